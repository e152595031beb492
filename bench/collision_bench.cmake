# Engine collision: cooking convexes, line traces and sphere sweeps against them.
if(TARGET benchmark::benchmark AND TARGET Engine)
  add_executable(collision_bench ${CMAKE_CURRENT_LIST_DIR}/collision_bench.cpp)
  target_link_libraries(collision_bench PRIVATE Engine benchmark::benchmark Threads::Threads)
endif()

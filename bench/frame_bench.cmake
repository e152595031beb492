# The engine stand-in's own cost per frame: a frame of the loop (no pacing) with ticking actors, and the
# collection that ends every frame, by number of live objects.
if(TARGET benchmark::benchmark AND TARGET Launch)
  add_executable(frame_bench ${CMAKE_CURRENT_LIST_DIR}/frame_bench.cpp)
  target_link_libraries(frame_bench PRIVATE Launch benchmark::benchmark Threads::Threads)
endif()

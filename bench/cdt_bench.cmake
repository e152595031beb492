# Constrained Delaunay triangulation of cut outlines.
if(TARGET benchmark::benchmark)
  add_executable(cdt_bench ${CMAKE_CURRENT_LIST_DIR}/cdt_bench.cpp)
  target_link_libraries(cdt_bench PRIVATE hs_cleave_internal benchmark::benchmark Threads::Threads)
endif()

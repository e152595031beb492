# The software renderer's cost per frame at the demonstration's headless size: the scene (a bowl of ~2300
# triangles and its hull outlines), the HUD canvas, and a frame written as PNG.
if(TARGET benchmark::benchmark AND TARGET Launch)
  add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
  target_link_libraries(render_bench PRIVATE Launch benchmark::benchmark Threads::Threads)
endif()

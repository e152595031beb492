# Hull builders: the exact hull and the single-precision quick hull on random clouds and shared meshes.
if(TARGET benchmark::benchmark)
  add_executable(hull_bench ${CMAKE_CURRENT_SOURCE_DIR}/hull_bench.cpp)
  target_link_libraries(hull_bench PRIVATE hs_cleave_internal benchmark::benchmark Threads::Threads)
  target_include_directories(hull_bench PRIVATE ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests)
  target_compile_definitions(hull_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
endif()

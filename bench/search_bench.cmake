# Tree search and decomposition driver timings.
if(benchmark_FOUND AND TARGET hs_cleave_internal)
  add_executable(search_bench ${CMAKE_CURRENT_LIST_DIR}/search_bench.cpp)
  target_include_directories(search_bench PRIVATE
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests)
  target_compile_definitions(search_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
  target_link_libraries(search_bench PRIVATE hs_cleave_internal benchmark::benchmark Threads::Threads)
endif()

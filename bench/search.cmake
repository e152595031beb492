# Tree search and decomposition driver timings.
if(benchmark_FOUND AND TARGET hs_cleave_internal)
  add_executable(hs_bench_search ${CMAKE_CURRENT_LIST_DIR}/SearchBench.cpp)
  target_include_directories(hs_bench_search PRIVATE
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests)
  target_compile_definitions(hs_bench_search PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
  target_link_libraries(hs_bench_search PRIVATE hs_cleave_internal benchmark::benchmark Threads::Threads)
endif()

# Benchmarks of the concavity cost (sampled surface distance, sampling, hull distance) and the 2-manifold check.
if(TARGET benchmark::benchmark)
  add_executable(cost_bench ${CMAKE_CURRENT_LIST_DIR}/cost_bench.cpp)
  target_link_libraries(cost_bench PRIVATE hs_cleave_internal benchmark::benchmark Threads::Threads)
  target_include_directories(cost_bench PRIVATE
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests)
  target_compile_definitions(cost_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
endif()

# Plane clipping: the decomposition's most frequent operation.
if(TARGET benchmark::benchmark)
  add_executable(clip_bench ${CMAKE_CURRENT_LIST_DIR}/clip_bench.cpp)
  target_link_libraries(clip_bench PRIVATE hs_cleave_internal benchmark::benchmark Threads::Threads)
  target_include_directories(clip_bench PRIVATE
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests)
  target_compile_definitions(clip_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
endif()

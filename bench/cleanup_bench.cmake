# Mesh clean-up (weld, filter, split, edge and fan checks, capping): time on the largest shared mesh and on
# generated grids of growing size, to show the weld stays near-linear.
if(TARGET benchmark::benchmark AND TARGET HullsmithCore)
  add_executable(cleanup_bench ${CMAKE_CURRENT_LIST_DIR}/cleanup_bench.cpp)
  target_link_libraries(cleanup_bench PRIVATE HullsmithCore benchmark::benchmark Threads::Threads)
  target_include_directories(cleanup_bench PRIVATE
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/include
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/HullsmithCore/Tests)
  target_compile_definitions(cleanup_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
endif()

# Walkable clearance: the fast winding-number tree's queries and the sample build at the largest budget, on
# the largest shared mesh (its own main, not a Google Benchmark program).
if(TARGET HullsmithCore)
  add_executable(walkable_bench ${CMAKE_CURRENT_LIST_DIR}/walkable_bench.cpp)
  target_link_libraries(walkable_bench PRIVATE HullsmithCore Threads::Threads)
  target_include_directories(walkable_bench PRIVATE
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/include
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/HullsmithCore/Tests)
  target_compile_definitions(walkable_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
endif()

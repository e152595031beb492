# The plugin's triangle tree: build time and nearest-triangle and ray queries per second, on code-made
# spheres and, when present, the shared meshes.
if(TARGET benchmark::benchmark AND TARGET HullsmithCore)
  add_executable(tree_bench ${CMAKE_CURRENT_LIST_DIR}/tree_bench.cpp)
  target_link_libraries(tree_bench PRIVATE HullsmithCore benchmark::benchmark Threads::Threads)
  target_include_directories(tree_bench PRIVATE
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/include
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests)
  target_compile_definitions(tree_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
endif()

# Single-shape fitting per kind, the collision quality check, and the 3D hull stand-in, on the shared
# meshes and on code-made clouds (its own main: prints one line per measurement).
if(TARGET HullsmithCore)
  add_executable(fit_bench ${CMAKE_CURRENT_LIST_DIR}/fit_bench.cpp)
  target_link_libraries(fit_bench PRIVATE HullsmithCore Threads::Threads)
  target_include_directories(fit_bench PRIVATE
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/include
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests
                             ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/HullsmithCore/Tests)
  target_compile_definitions(fit_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
endif()

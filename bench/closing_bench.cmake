# Automatic closing of open meshes: closing time, accepted cell size, candidates, coverage, mesher work.
if(TARGET HullsmithCore)
  add_executable(closing_bench ${CMAKE_CURRENT_LIST_DIR}/closing_bench.cpp)
  target_include_directories(closing_bench PRIVATE
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/HullsmithCore/Tests)
  target_compile_definitions(closing_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
  target_link_libraries(closing_bench PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,HullsmithCore> HullsmithCleave Threads::Threads)
endif()

# The Native backend, plain and with walkable clearance protected (its own main, not a Google Benchmark program).
if(TARGET HullsmithCore)
  add_executable(native_bench ${CMAKE_CURRENT_LIST_DIR}/native_bench.cpp)
  target_include_directories(native_bench PRIVATE
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/HullsmithCore/Tests
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/include
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/HullsmithCore/Private)
  target_compile_definitions(native_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
  target_link_libraries(native_bench PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,HullsmithCore> HullsmithCleave Threads::Threads)
endif()

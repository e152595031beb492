# The Cleave backend against the library called directly (its own main, not a Google Benchmark program).
if(TARGET HullsmithCore AND TARGET hs_cleave_internal)
  add_executable(backend_bench ${CMAKE_CURRENT_LIST_DIR}/backend_bench.cpp)
  target_include_directories(backend_bench PRIVATE
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/HullsmithCore/Tests
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/HullsmithCore/Private)
  target_compile_definitions(backend_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
  # Whole archive: the console variables register themselves while statics are initialised.
  target_link_libraries(backend_bench PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,HullsmithCore> HullsmithCleave
                        Threads::Threads)
endif()

# The whole generation core: every shared mesh through every backend and preset, or one OBJ file in detail.
if(TARGET HullsmithCore)
  add_executable(pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp)
  target_include_directories(pipeline_bench PRIVATE
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/HullsmithCore/Tests)
  target_compile_definitions(pipeline_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}")
  # Whole archive: the backends and console variables register themselves while statics are initialised.
  target_link_libraries(pipeline_bench PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,HullsmithCore> HullsmithCleave
                        Threads::Threads)
endif()

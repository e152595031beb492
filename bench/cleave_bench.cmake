# The decomposition library's benchmark program (its own main, not a Google Benchmark program): run by
# ./run.sh over the built-in solids and the OBJ files of the folders it is given.
if(TARGET hs_cleave_internal)
  add_executable(cleave_bench ${CMAKE_CURRENT_LIST_DIR}/cleave_bench.cpp)
  target_include_directories(cleave_bench PRIVATE
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests)
  target_compile_definitions(cleave_bench PRIVATE HS_SHARED_MESH_DIR="${HS_SHARED_MESH_DIR}"
                             HS_SHARED_CASE_DIR="${HS_SHARED_CASE_DIR}")
  target_link_libraries(cleave_bench PRIVATE hs_cleave_internal Threads::Threads)
endif()

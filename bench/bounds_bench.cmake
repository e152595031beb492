# Each decomposition setting at its smallest and largest allowed value on a small solid: time, peak
# memory and pieces per case (its own main; each case in a child process).
if(TARGET hs_cleave_internal)
  add_executable(bounds_bench ${CMAKE_CURRENT_LIST_DIR}/bounds_bench.cpp)
  target_include_directories(bounds_bench PRIVATE
    ${CMAKE_SOURCE_DIR}/Plugins/Hullsmith/Source/ThirdParty/Cleave/Tests)
  target_link_libraries(bounds_bench PRIVATE hs_cleave Threads::Threads)
endif()

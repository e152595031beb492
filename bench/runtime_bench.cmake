# The run-time service on the game thread: the longest frame of ours while 32 asynchronous requests run, and
# the delay from Cancel to the completion event.
if(TARGET benchmark::benchmark AND TARGET HullsmithRuntime AND TARGET Launch)
  add_executable(runtime_bench ${CMAKE_CURRENT_LIST_DIR}/runtime_bench.cpp)
  target_link_libraries(runtime_bench PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,HullsmithRuntime> Launch benchmark::benchmark Threads::Threads)
endif()

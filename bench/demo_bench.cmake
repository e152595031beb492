# The demonstration's costs: a physics step with 40 balls on the Smooth bowl collision, and each fixed
# quality's generation on the bowl.
if(TARGET benchmark::benchmark AND TARGET HSRuntimeSmokeModule)
  add_executable(demo_bench ${CMAKE_CURRENT_LIST_DIR}/demo_bench.cpp)
  target_link_libraries(demo_bench PRIVATE HSRuntimeSmokeModule benchmark::benchmark Threads::Threads)
  set_target_properties(demo_bench PROPERTIES
    LINK_LIBRARY_OVERRIDE_HSRuntimeSmokeModule WHOLE_ARCHIVE
    LINK_LIBRARY_OVERRIDE_HullsmithRuntime WHOLE_ARCHIVE
    LINK_LIBRARY_OVERRIDE_HullsmithCore WHOLE_ARCHIVE)
endif()

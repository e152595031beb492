# The packaged game's whole run, headless: its real length, its longest frame and the drain after the checks.
if(TARGET HSRuntimeSmoke)
  add_executable(smoke_bench ${CMAKE_CURRENT_LIST_DIR}/smoke_bench.cpp)
  add_dependencies(smoke_bench HSRuntimeSmoke)
  target_compile_definitions(smoke_bench PRIVATE HS_SMOKE_GAME_PATH="$<TARGET_FILE:HSRuntimeSmoke>")
endif()

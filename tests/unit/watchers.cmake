# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/watch_events_test.cpp)

# A library loaded, unloaded and loaded again while its watchers wait.
add_executable(watcher_reload_test ${CMAKE_CURRENT_LIST_DIR}/watcher_reload_test.cpp)
find_library(REGINA_LIBRARY NAMES regina REQUIRED)
# The interpreter runs the watchers' scripts.
target_link_libraries(watcher_reload_test PRIVATE ${REGINA_LIBRARY} ${CMAKE_DL_LIBS} pthread)
target_include_directories(watcher_reload_test PRIVATE ${REXXSAA_INCLUDE_DIR})
target_compile_definitions(watcher_reload_test PRIVATE KORVAN_LIBRARY="$<TARGET_FILE:korvan>")
add_dependencies(watcher_reload_test korvan)
add_test(NAME watcher_reload COMMAND watcher_reload_test)
# Nothing is released at the end by design.
set_tests_properties(watcher_reload PROPERTIES LABELS unit TIMEOUT 60
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_spawn_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guarded_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_runner_test.cpp)

# The console and tones on a real X server the script starts itself.
add_test(NAME x11.scripts
  COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../x11/scripts_x11_test.py
    ${REGINA} $<TARGET_FILE:korvan>)
set_tests_properties(x11.scripts PROPERTIES LABELS x11 TIMEOUT 120)

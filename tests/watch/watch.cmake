# The watchers against the real interpreter, once woken by inotify and once
# with every watcher polling.
foreach(mode inotify poll)
  add_test(NAME watchers.${mode}
    COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/watchers_test.py
      ${REGINA} $<TARGET_FILE:korvan> ${CMAKE_CURRENT_SOURCE_DIR}/rexx/dialog ${mode})
  set_tests_properties(watchers.${mode} PROPERTIES LABELS rexx TIMEOUT 300)
endforeach()

add_test(NAME x11.watchers
  COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/watchers_x11_test.py
    $<TARGET_FILE:korvan_testwin> ${REGINA} $<TARGET_FILE:korvan>)
set_tests_properties(x11.watchers PROPERTIES LABELS x11 TIMEOUT 180)

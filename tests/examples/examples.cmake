# Each example program, run as a user runs it, printing what it must.
set(KORVAN_EXAMPLES config_setting trim_log csv_report replace_word tree_size
  registry_settings work_queue mail_report process_tree)
foreach(example ${KORVAN_EXAMPLES})
  set(mode "")
  if(example STREQUAL "mail_report")
    set(mode mail)
  endif()
  add_test(NAME examples.${example}
    COMMAND ${KORVAN_TEST_WRAPPER} ${CMAKE_CURRENT_LIST_DIR}/run_example.sh ${REGINA} $<TARGET_FILE:korvan>
      ${PROJECT_SOURCE_DIR}/examples/${example}.rex ${CMAKE_CURRENT_LIST_DIR}/${example}.out ${mode})
  set_tests_properties(examples.${example} PROPERTIES LABELS examples TIMEOUT 120)
endforeach()

# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_process_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processes_test.cpp)

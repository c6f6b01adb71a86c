# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pattern_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_test.cpp
)


# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pattern_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_test.cpp
)

# The pattern fuzzer, built with clang by its script and run for 30 seconds.
add_test(NAME fuzz.pattern
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh ${CMAKE_BINARY_DIR}/fuzz 30)
set_tests_properties(fuzz.pattern PROPERTIES LABELS fuzz TIMEOUT 150)

# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/stemlist_store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lists_tool_test.cpp)
# The tool's tests run the built korvan-lists.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/lists_tool_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "KORVAN_LISTS_TOOL=\"$<TARGET_FILE:korvan-lists>\"")
add_dependencies(unit_tests korvan-lists)

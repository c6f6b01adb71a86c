# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_registry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_tool_test.cpp)
# The tool's tests run the built korvan-reg.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/registry_tool_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "KORVAN_REG_TOOL=\"$<TARGET_FILE:korvan-reg>\"")
add_dependencies(unit_tests korvan-reg)

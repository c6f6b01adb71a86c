# Command-line tools built with the package.
include(GNUInstallDirs)

# korvan-reg: looks at and repairs the registry database.
add_executable(korvan-reg
  ${PROJECT_SOURCE_DIR}/tools/korvan-reg/main.cpp
  ${PROJECT_SOURCE_DIR}/tools/korvan-reg/value_text.cpp)
target_link_libraries(korvan-reg PRIVATE korvan_platform)
set_target_properties(korvan-reg PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
install(TARGETS korvan-reg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# korvan-lists: the shared stem-list store from the shell, through the
# package's own store code.
add_executable(korvan-lists ${PROJECT_SOURCE_DIR}/tools/korvan-lists/main.cpp)
target_link_libraries(korvan-lists PRIVATE korvan_objects korvan_platform)
set_target_properties(korvan-lists PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
install(TARGETS korvan-lists RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Their manual pages.
install(FILES ${PROJECT_SOURCE_DIR}/tools/man/korvan-reg.1 ${PROJECT_SOURCE_DIR}/tools/man/korvan-lists.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

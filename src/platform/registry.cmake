# The registry, kept in a SQLite database.
find_package(SQLite3 REQUIRED)
target_sources(korvan_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_connection.cpp)
target_link_libraries(korvan_platform PRIVATE SQLite::SQLite3)

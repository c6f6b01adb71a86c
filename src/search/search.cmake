# Sources of this part, added to the package's objects.
target_sources(korvan_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_match.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_entries.cpp
)

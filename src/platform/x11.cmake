# The package's own X connections, shared by the bell and the dialogs.
target_sources(korvan_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x11.cpp)
target_link_libraries(korvan_platform PRIVATE X11)

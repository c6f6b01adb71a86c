# The beep: the X bell, else the terminal bell.
target_sources(korvan_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/beep.cpp)

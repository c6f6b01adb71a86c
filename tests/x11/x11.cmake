# The X tests' own programs and the harness's self-test. The test window is
# plain C against Xlib, started by the Python tests (tests/x11/xharness.py).
enable_language(C)
add_executable(korvan_testwin ${CMAKE_CURRENT_LIST_DIR}/testwin.c)
target_link_libraries(korvan_testwin PRIVATE X11)

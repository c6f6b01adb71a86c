# TCP connections with TLS for the mail session.
find_package(OpenSSL 3 REQUIRED)
target_sources(korvan_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/socket.cpp ${CMAKE_CURRENT_LIST_DIR}/clock.cpp)
target_link_libraries(korvan_platform PRIVATE OpenSSL::SSL OpenSSL::Crypto)

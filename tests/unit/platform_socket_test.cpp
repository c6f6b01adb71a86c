// Connections that cannot be made fail within their time, and wiped bytes
// are gone. Sessions over real sockets are tested against servers from the
// REXX and Python tests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/socket.h"

namespace {

TEST(PlatformSocket, FailedConnectsAnswerNull) {
  struct Case { const char* host; std::uint16_t port; };
  for (const Case c : {Case{"127.0.0.1", 1}, Case{"::1", 1}, Case{"name.invalid", 25}, Case{"", 25}}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, platform::ConnectTcp(c.host, c.port, 3000)) << c.host;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.host;
  }
}

TEST(PlatformSocket, SecureWipe) {
  std::string secret(40, 'p');
  const char* bytes = secret.data();
  platform::SecureWipe(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(std::string(40, '\0'), std::string(bytes, 40));
}

}  // namespace

#pragma once
// The session's link over a TCP connection: waits bounded by the timeout,
// then the question whether to wait on.
#include <cstdint>
#include <string>

#include "mail/session.h"
#include "platform/socket.h"

namespace mail {

// True when the user wants to wait another timeout.
using WaitQuestion = bool (*)();

// The question as a message box: "Timeout has expired. Do you want to wait?"
bool AskToWaitOn();

class SocketLink : public SmtpLink {
 public:
  SocketLink(platform::SocketPtr socket, std::string host, std::string ca_file, int timeout_ms,
             WaitQuestion ask)
      : socket_(std::move(socket)), host_(std::move(host)), ca_file_(std::move(ca_file)),
        timeout_ms_(timeout_ms), ask_(ask) {}

  bool Send(std::string_view bytes) override;
  bool Receive(std::string& into) override;
  bool StartTls() override;
  bool InputWaiting() override;
  bool IsTls() const override { return tls_; }
  void LimitWaits(int ms) override;

 private:
  // True to wait again after a timeout.
  bool WaitAgain();

  platform::SocketPtr socket_;
  std::string host_;
  std::string ca_file_;
  int timeout_ms_;
  WaitQuestion ask_;
  bool tls_ = false;
  bool broken_ = false;
};

// Connects to the server of the settings; null when it cannot be reached in time.
platform::SocketPtr ConnectToServer(const SmtpSettings& settings);

}  // namespace mail

/*
 * Carries a mail session's bytes over one socket, with each wait bounded by a timeout. When Send
 * or Receive times out, WaitAgain decides whether to repeat the call; a refusal or any other
 * failure sets broken_, which is not cleared again and makes later sends, receives and TLS starts
 * fail at once.
 */
#include "mail/link.h"

#include "platform/messagebox.h"

namespace mail {
namespace {

// Bytes asked of the socket at a time.
constexpr std::size_t kReceiveChunk = 16 * 1024;

}  // namespace

bool AskToWaitOn() {
  return platform::MessageBox("Timeout has expired. Do you want to wait?", "Send Mail",
                              platform::MB_YESNO) == platform::IDYES;
}

bool SocketLink::WaitAgain() {
  if (ask_ != nullptr && ask_()) return true;
  broken_ = true;
  return false;
}

void SocketLink::LimitWaits(int ms) {
  timeout_ms_ = ms;
  // With no question to ask, the next timeout in Send or Receive breaks the link.
  ask_ = nullptr;
}

bool SocketLink::Send(std::string_view bytes) {
  // Kept outside the loop, so a call repeated after a timeout does not start with a fresh counter.
  std::size_t sent = 0;
  while (!broken_) {
    switch (platform::SendSome(*socket_, bytes, sent, timeout_ms_)) {
      case platform::NetResult::kOk: return true;
      case platform::NetResult::kTimeout:
        if (WaitAgain()) continue;
        return false;
      default: broken_ = true;
    }
  }
  return false;
}

bool SocketLink::Receive(std::string& into) {
  const std::size_t start = into.size();
  into.resize(start + kReceiveChunk);
  std::size_t received = 0;
  while (!broken_) {
    switch (platform::ReceiveSome(*socket_, into.data() + start, kReceiveChunk, received,
                                  timeout_ms_)) {
      case platform::NetResult::kOk:
        into.resize(start + received);
        return true;
      case platform::NetResult::kTimeout:
        if (WaitAgain()) continue;
        break;
      default: broken_ = true;
    }
  }
  // Takes off the room added for this chunk, so a failed call leaves `into` as it was.
  into.resize(start);
  return false;
}

bool SocketLink::StartTls() {
  if (broken_) return false;
  if (platform::StartTls(*socket_, {host_, ca_file_}, timeout_ms_) != platform::NetResult::kOk) {
    // A timeout here breaks the link without a question, unlike in Send and Receive.
    broken_ = true;
    return false;
  }
  tls_ = true;
  return true;
}

bool SocketLink::InputWaiting() { return platform::InputWaiting(*socket_); }

platform::SocketPtr ConnectToServer(const SmtpSettings& settings) {
  return platform::ConnectTcp(settings.host, settings.port, settings.options.timeout_seconds * 1000);
}

}  // namespace mail

#pragma once
// TCP connections for the mail session: name lookup and connect bounded by a
// timeout, IPv6 and IPv4, non-blocking sockets with timed waits, and TLS
// (OpenSSL) verified against the system store and an optional CA file. No
// send raises SIGPIPE.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class NetResult {
  kOk,
  kTimeout,  // no progress within the wait
  kClosed,   // the other end closed the connection
  kFailed,   // any other error (TLS verification included)
};

class Socket;
struct SocketCloser {
  void operator()(Socket* socket) const;
};
// Closing drops the connection at once (no TLS close_notify, no lingering).
using SocketPtr = std::unique_ptr<Socket, SocketCloser>;

// Connects to `host` (a name or an address literal, without brackets) at
// `port`. The lookup is bounded by `timeout_ms` (a lookup still running
// then is abandoned to its own thread), then each address in turn gets a
// connect bounded by `timeout_ms`. Null when no address answered.
SocketPtr ConnectTcp(const std::string& host, std::uint16_t port, int timeout_ms);

// Sends bytes of `data` until all are sent, adding them to `sent`; kTimeout
// when the socket stayed unwritable for `timeout_ms` (call again with the
// rest to wait longer).
NetResult SendSome(Socket& socket, std::string_view data, std::size_t& sent, int timeout_ms);

// Receives at most `size` bytes once some arrive; `received` is their count.
NetResult ReceiveSome(Socket& socket, char* buffer, std::size_t size, std::size_t& received,
                      int timeout_ms);

// True when bytes have arrived that nobody has read yet.
bool InputWaiting(Socket& socket);

struct TlsPeer {
  std::string host;     // a DNS name or an address literal: what the certificate must name
  std::string ca_file;  // a PEM file trusted besides the system store, or empty
};

// The TLS 1.2+ handshake as client, the server's certificate verified for
// the peer's host (SNI for DNS names only). Later sends and receives go
// through TLS. kFailed for a certificate that does not verify.
NetResult StartTls(Socket& socket, const TlsPeer& peer, int timeout_ms);

// Overwrites the bytes in a way the compiler keeps.
void SecureWipe(void* data, std::size_t size);
void SecureWipe(std::string& text);

// A variable of the process's environment; empty when unset.
std::string GetEnvironmentVariable(const char* name);

}  // namespace platform

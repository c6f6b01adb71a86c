/*
 * Opens TCP connections with bounded waits and moves bytes over them, plain or through OpenSSL.
 * ConnectTcp resolves the host on a helper thread, tries the addresses in turn and wraps the
 * connected non-blocking descriptor in a Socket. StartTls can then add a TLS session; from there
 * on, whether tls is set decides which path SendSome, ReceiveSome and InputWaiting take. The send
 * and receive paths try the operation first and wait in WaitFor when it would block, so timeout_ms
 * limits a single wait, not the whole call.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

class Socket {
 public:
  int fd = -1;
  // Both stay null on a plain connection; StartTls fills them in.
  SSL_CTX* context = nullptr;
  SSL* tls = nullptr;
};

// Members are checked one by one because a failed StartTls can leave a socket half set up. The
// descriptor is closed here, not by SSL_free, since the BIO does not own it.
void SocketCloser::operator()(Socket* socket) const {
  if (socket->tls != nullptr) SSL_free(socket->tls);
  if (socket->context != nullptr) SSL_CTX_free(socket->context);
  if (socket->fd >= 0) close(socket->fd);
  delete socket;
}

namespace {

using Clock = std::chrono::steady_clock;

// --- Name lookup -------------------------------------------------------------

// getaddrinfo cannot be interrupted: the lookup runs on a thread of its own,
// which the caller abandons when its time is up. The state is shared, so the
// last of the two to finish releases it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  addrinfo* answer = nullptr;
  std::string host;
  std::string service;
  // Set under the mutex by a caller that gave up; the lookup thread must then free the answer
  // itself.
  bool abandoned = false;
};

void RunLookup(std::shared_ptr<Lookup> lookup) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* answer = nullptr;
  if (getaddrinfo(lookup->host.c_str(), lookup->service.c_str(), &hints, &answer) != 0)
    answer = nullptr;
  // Locked only after getaddrinfo returns, so the caller can time out while the lookup runs. The
  // lock settles who owns the answer: a caller still waiting, or else this thread, which frees it.
  std::lock_guard lock(lookup->mutex);
  if (lookup->abandoned) {
    if (answer != nullptr) freeaddrinfo(answer);
    return;
  }
  lookup->answer = answer;
  // Set for a failed lookup too, so the caller wakes at once with null instead of sitting out its
  // timeout.
  lookup->done = true;
  lookup->done_signal.notify_one();
}

// Starts a thread with the package's signals blocked, as every package
// thread must: it inherits the mask of the thread that creates it.
bool StartDetachedLookup(const std::shared_ptr<Lookup>& lookup) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&blocked, s);
  // Blocked before the thread exists, so it never runs with these signals open. The caller's own
  // mask is restored whether or not the thread starts.
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  bool started = true;
  try {
    std::thread(RunLookup, lookup).detach();
  } catch (...) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

// Returns a list the caller must release with freeaddrinfo, or null when the lookup failed, timed
// out or could not be started.
addrinfo* ResolveHost(const std::string& host, std::uint16_t port, int timeout_ms) {
  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  lookup->service = std::to_string(port);
  if (!StartDetachedLookup(lookup)) return nullptr;
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done_signal.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return lookup->done; })) {
    lookup->abandoned = true;
    return nullptr;
  }
  return lookup->answer;
}

// --- Connect and waits --------------------------------------------------------

// Waits for `events` on the descriptor; 1 ready, 0 timed out, -1 failed.
int WaitFor(int fd, short events, int timeout_ms) {
  // The deadline is fixed once, so a signal does not restart the wait: interrupted after 1200 of
  // 5000 ms, the next poll gets at most 3800.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{fd, events, 0};
    // Held at 0 or above, because poll takes a negative time as no limit.
    const int n = poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    // Errors and hang-ups count as ready too; the caller learns of them from its next operation on
    // the descriptor.
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

int ConnectOne(const addrinfo& address, int timeout_ms) {
  const int fd = socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int error = 0;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    error = errno;
    // Writable means only that the connect has ended; SO_ERROR then tells how, with 0 for success.
    // After a timeout, error still holds EINPROGRESS, so the descriptor is closed below.
    if (error == EINPROGRESS && WaitFor(fd, POLLOUT, timeout_ms) == 1) {
      socklen_t size = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    }
  }
  if (error != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  // Lets small writes leave at once rather than wait for earlier data to be acknowledged. The
  // result is ignored, as the connection works without it.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// --- TLS over the non-blocking socket ----------------------------------------

// OpenSSL's socket BIO writes with write(2), which raises SIGPIPE on a
// closed connection; this one sends with MSG_NOSIGNAL.
int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = send(static_cast<int>(BIO_get_fd(bio, nullptr)), data,
                         static_cast<std::size_t>(size), MSG_NOSIGNAL);
  // The retry flag makes SSL_get_error answer SSL_ERROR_WANT_WRITE, which WaitForTls turns into a
  // wait. Without it a full send buffer would look like a broken connection.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = recv(static_cast<int>(BIO_get_fd(bio, nullptr)), data,
                         static_cast<std::size_t>(size), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

// The descriptor is kept as an integer in the BIO's data pointer, so there is nothing to allocate
// or free.
long BioControl(BIO* bio, int command, [[maybe_unused]] long number, void* pointer) {
  switch (command) {
    case BIO_C_SET_FD:
      BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(pointer))));
      // OpenSSL refuses to read or write through a BIO that is not marked initialised.
      BIO_set_init(bio, 1);
      return 1;
    case BIO_C_GET_FD: {
      const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
      if (pointer != nullptr) *static_cast<int*>(pointer) = fd;
      return fd;
    }
    // Nothing is buffered here, but the handshake flushes its BIO and takes 0 as a failure.
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

// Built once, on first use, and never freed, because the BIOs made from it keep pointing to it.
BIO_METHOD* NoSignalSocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "korvan socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    return m;
  }();
  return method;
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

SSL_CTX* MakeClientContext(const std::string& ca_file) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // Makes the handshake fail when the certificate chain does not verify. The host name is a
  // separate check, set up by NamePeer.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR.
  bool trusted = SSL_CTX_set_default_verify_paths(context) == 1;
  // Adds the file to the default locations. Its result replaces the earlier one, so a CA file that
  // cannot be loaded fails the call instead of being passed over.
  if (!ca_file.empty()) trusted = SSL_CTX_load_verify_locations(context, ca_file.c_str(), nullptr) == 1;
  if (!trusted) {
    SSL_CTX_free(context);
    return nullptr;
  }
  return context;
}

// Must run before SSL_connect: without it a certificate with a valid chain would pass whatever
// host it names.
bool NamePeer(SSL* tls, const std::string& host) {
  if (IsAddressLiteral(host))
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), host.c_str()) == 1;
  return SSL_set_tlsext_host_name(tls, host.c_str()) == 1 && SSL_set1_host(tls, host.c_str()) == 1;
}

// What a TLS call that did not complete waits for: 1 ready, 0 timeout, -1 error.
int WaitForTls(Socket& socket, int result, int timeout_ms) {
  // A write can need input and a read can need output, so OpenSSL's answer picks the event, not
  // the caller's direction. The answer also depends on the thread's error queue, hence the
  // ERR_clear_error calls before TLS operations.
  switch (SSL_get_error(socket.tls, result)) {
    case SSL_ERROR_WANT_READ: return WaitFor(socket.fd, POLLIN, timeout_ms);
    case SSL_ERROR_WANT_WRITE: return WaitFor(socket.fd, POLLOUT, timeout_ms);
    default: return -1;
  }
}

// Starts at data[sent], so after kTimeout the caller can pass the same data and sent again to go
// on.
NetResult SendPlain(Socket& socket, std::string_view data, std::size_t& sent, int timeout_ms) {
  while (sent < data.size()) {
    const ssize_t n = send(socket.fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno == EPIPE ? NetResult::kClosed : NetResult::kFailed;
    const int ready = WaitFor(socket.fd, POLLOUT, timeout_ms);
    if (ready == 0) return NetResult::kTimeout;
    if (ready < 0) return NetResult::kFailed;
  }
  return NetResult::kOk;
}

// OpenSSL wants an unfinished write repeated with the same buffer, so after kTimeout call again
// with the same data and sent. A connection closed by the peer shows up here as kFailed.
NetResult SendTls(Socket& socket, std::string_view data, std::size_t& sent, int timeout_ms) {
  while (sent < data.size()) {
    std::size_t n = 0;
    ERR_clear_error();
    const int result = SSL_write_ex(socket.tls, data.data() + sent, data.size() - sent, &n);
    if (result == 1) {
      sent += n;
      continue;
    }
    const int ready = WaitForTls(socket, result, timeout_ms);
    if (ready == 0) return NetResult::kTimeout;
    if (ready < 0) return NetResult::kFailed;
  }
  return NetResult::kOk;
}

}  // namespace

// The timeout applies to the lookup and again to each address: with 10000 ms and three silent
// addresses the call can take about 40 seconds.
SocketPtr ConnectTcp(const std::string& host, std::uint16_t port, int timeout_ms) {
  addrinfo* addresses = ResolveHost(host, port, timeout_ms);
  if (addresses == nullptr) return nullptr;
  int fd = -1;
  for (const addrinfo* a = addresses; a != nullptr && fd < 0; a = a->ai_next)
    fd = ConnectOne(*a, timeout_ms);
  freeaddrinfo(addresses);
  if (fd < 0) return nullptr;
  SocketPtr socket(new Socket);
  socket->fd = fd;
  return socket;
}

NetResult SendSome(Socket& socket, std::string_view data, std::size_t& sent, int timeout_ms) {
  return socket.tls != nullptr ? SendTls(socket, data, sent, timeout_ms)
                               : SendPlain(socket, data, sent, timeout_ms);
}

// The size must be above 0, since a plain recv of no bytes returns 0, which counts here as closed.
NetResult ReceiveSome(Socket& socket, char* buffer, std::size_t size, std::size_t& received,
                      int timeout_ms) {
  received = 0;
  for (;;) {
    int ready = 0;
    if (socket.tls != nullptr) {
      ERR_clear_error();
      const int result = SSL_read_ex(socket.tls, buffer, size, &received);
      if (result == 1) return NetResult::kOk;
      if (SSL_get_error(socket.tls, result) == SSL_ERROR_ZERO_RETURN) return NetResult::kClosed;
      ready = WaitForTls(socket, result, timeout_ms);
      // With an empty error queue OpenSSL recorded no TLS error, so the end is reported as a
      // closed connection.
      if (ready < 0) return ERR_peek_error() == 0 ? NetResult::kClosed : NetResult::kFailed;
    } else {
      const ssize_t n = recv(socket.fd, buffer, size, 0);
      if (n > 0) {
        received = static_cast<std::size_t>(n);
        return NetResult::kOk;
      }
      if (n == 0) return NetResult::kClosed;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return NetResult::kFailed;
      ready = WaitFor(socket.fd, POLLIN, timeout_ms);
      if (ready < 0) return NetResult::kFailed;
    }
    if (ready == 0) return NetResult::kTimeout;
  }
}

bool InputWaiting(Socket& socket) {
  // Bytes OpenSSL has already decrypted are gone from the descriptor, so poll alone would miss
  // them.
  if (socket.tls != nullptr && SSL_pending(socket.tls) > 0) return true;
  return WaitFor(socket.fd, POLLIN, 0) == 1;
}

// Call it once per socket. After any result but kOk the socket is no longer usable for plain
// traffic and should be dropped; SocketCloser frees what was set up.
NetResult StartTls(Socket& socket, const TlsPeer& peer, int timeout_ms) {
  socket.context = MakeClientContext(peer.ca_file);
  if (socket.context == nullptr) return NetResult::kFailed;
  socket.tls = SSL_new(socket.context);
  BIO* bio = socket.tls != nullptr ? BIO_new(NoSignalSocketMethod()) : nullptr;
  if (bio == nullptr) return NetResult::kFailed;
  BIO_set_fd(bio, socket.fd, BIO_NOCLOSE);
  // The session takes over the BIO, one reference serving both directions, and SSL_free releases
  // it.
  SSL_set_bio(socket.tls, bio, bio);
  if (!NamePeer(socket.tls, peer.host)) return NetResult::kFailed;
  ERR_clear_error();
  for (;;) {
    const int result = SSL_connect(socket.tls);
    if (result == 1) return NetResult::kOk;
    const int ready = WaitForTls(socket, result, timeout_ms);
    if (ready == 0) return NetResult::kTimeout;
    if (ready < 0) return NetResult::kFailed;
  }
}

void SecureWipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

void SecureWipe(std::string& text) {
  // Covers the capacity, not just the length, as a longer earlier value may have left bytes behind
  // the end.
  SecureWipe(text.data(), text.capacity());
  text.clear();
}

std::string GetEnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace platform

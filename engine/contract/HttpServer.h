#pragma once
// An HTTP/1.1 server that hands every GET and POST to one handler. Used by
// the test stand-in and by the offline engine.
//
// It listens on 127.0.0.1 unless told another address (IPv4 or IPv6). It
// speaks HTTPS (TLS 1.2 or later, OpenSSL) when given a certificate and its
// key, and it refuses to listen on an address other machines can reach
// without them: requests carry keys and pictures, which never cross a
// network in clear text.
//
// It is built to stay available under load and against peers that misbehave:
// it listens with the system's largest backlog, and one thread reads and
// writes every connection (Boost.Beast over Asio), so a slow or idle peer
// costs a socket, never a worker. Each request's header must arrive within a
// deadline, its body within a deadline that grows with its size, and a
// kept-alive connection that stays idle is closed. Complete requests go to a
// fixed set of worker threads through a bounded queue; when it is full the
// request is answered at once with 503. Bodies have a size limit (413 past
// it, chunked bodies included), and all bodies held at once have a limit
// too. The TLS handshake counts against the header's deadline, so a peer
// that never finishes it is cut off like one that never sends its header. A
// head check may refuse a request before its body is read (a wrong
// access token, say). A body that stops short of its length, or a chunked
// body without its last chunk, never reaches the handler.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Result.h"
#include "engine/contract/ListenAddress.h"
#include "engine/contract/TlsFiles.h"

namespace velmora::contract {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::string query;                                         // the raw query, without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;                                          // empty in a head check

  // The header's value (name compared without case), empty when absent.
  std::string header(std::string_view name) const;
};

struct HttpResponse {
  enum class Cut {
    None,         // the whole reply is sent
    BeforeReply,  // the connection is closed without a byte of reply
    InBody,       // headers announce the whole body, bytesBeforeCut follow, then the close
  };

  int status = 200;
  std::string body;
  std::string contentType = "application/json;charset=utf-8";
  // The reply goes out after this wait; no worker is held meanwhile.
  std::chrono::milliseconds delay{0};
  Cut cut = Cut::None;
  std::size_t bytesBeforeCut = 0;
};

struct ServerLimits {
  std::size_t maxBodyBytes = std::size_t{256} << 20;    // 413 past it
  std::size_t maxHeldBodyBytes = std::size_t{1} << 30;  // all bodies being read or answered; 503 past it
  std::chrono::milliseconds headerDeadline{10'000};     // from the connection, or from a request's first byte
  std::chrono::milliseconds idleTimeout{5'000};         // a kept-alive connection waiting for its next request
  std::size_t bytesPerSecond = std::size_t{1} << 20;    // body and reply deadlines: headerDeadline + size / this
  std::size_t workers = 8;
  std::size_t queueLength = 256;      // requests waiting for a worker; 503 past it
  std::size_t maxConnections = 1024;  // further connections are closed at once
};

struct ListenOptions {
  ListenAddress at;
  std::optional<TlsFiles> tls;  // HTTPS with these; plain HTTP (loopback only) without
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  // Sees a request's method, target and headers before the body is read; a
  // reply it gives is sent instead, the body left unread.
  using HeadCheck = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

  explicit HttpServer(Handler handler, ServerLimits limits = {}, HeadCheck headCheck = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens as told, or says why it cannot: an address beyond this machine
  // without TLS, TLS files that cannot be used (see serverTlsContext), an
  // address that cannot be bound, a server already running.
  Result<void> start(const ListenOptions& options);
  // What start() would refuse before binding: an address beyond this
  // machine without TLS, TLS files that cannot be used.
  static Result<void> usable(const ListenOptions& options);
  // Plain HTTP on 127.0.0.1; port 0 lets the system choose a free port.
  // False when the port cannot be bound or the server already runs.
  bool start(int port = 0);
  // Stops listening, lets running handlers finish and closes every
  // connection. Also done on destruction.
  void stop();
  bool running() const { return running_ != nullptr; }
  int port() const;
  // The address and port listened on (the port the system chose, for 0).
  ListenAddress address() const;
  bool tls() const;
  // "http://127.0.0.1:<port>", "https://[::1]:<port>": the value for "Host"
  // in config.ini.
  std::string host() const;

 public:
  class Running;  // a started server, defined with it

 private:
  Handler handler_;
  ServerLimits limits_;
  HeadCheck headCheck_;
  std::unique_ptr<Running> running_;
};

}  // namespace velmora::contract

#include "engine/contract/HttpServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <type_traits>

#include "engine/contract/ServiceContract.h"
#include "engine/contract/TlsContext.h"
#include "engine/contract/WorkQueue.h"

namespace velmora::contract {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = beast::error_code;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kMaxHeaderBytes = 64 << 10;
constexpr std::size_t kReadBytes = 64 << 10;
// A connection refused before its body was read is drained this long before
// it closes, so the peer reads the refusal rather than a reset.
constexpr auto kDrainTime = 2s;
// After a failed accept (no descriptor left, say) the server waits this long
// before it accepts again, instead of spinning.
constexpr auto kAcceptPause = 100ms;

HttpResponse errorResponse(int status, const ServiceError& error) {
  HttpResponse response;
  response.status = status;
  response.body = errorBody(error);
  return response;
}

// The time a transfer of this many bytes may take: the header's deadline
// plus the bytes at the slowest rate still served.
std::chrono::milliseconds transferDeadline(const ServerLimits& limits, std::size_t bytes) {
  const std::size_t rate = std::max<std::size_t>(limits.bytesPerSecond, 1);
  return limits.headerDeadline + std::chrono::milliseconds(bytes / rate * 1000 + bytes % rate * 1000 / rate);
}

std::string serialized(const HttpResponse& response, bool withBody, bool keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(http::obsolete_reason(static_cast<http::status>(response.status))) + "\r\n";
  out += "Content-Type: " + response.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (withBody) {
    const bool cut = response.cut == HttpResponse::Cut::InBody;
    out.append(response.body, 0, cut ? response.bytesBeforeCut : std::string::npos);
  }
  return out;
}

HttpRequest headOf(const http::request<http::string_body>& message) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  const std::size_t q = request.target.find('?');
  request.path = request.target.substr(0, q);
  if (q != std::string::npos) request.query = request.target.substr(q + 1);
  for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
  return request;
}

// A head that is no HTTP (as opposed to a peer that left or was too slow).
bool isParseError(const ErrorCode& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (beast::iequals(key, beast::string_view(name.data(), name.size()))) return value;
  return {};
}

// The listening socket, the I/O thread and the workers of a started server.
// Members are declared in the order they must outlive one another: pending
// I/O and queued work hold sessions, and sessions count themselves here.
class HttpServer::Running {
 public:
  Running(const Handler& handler, const ServerLimits& limits, const HeadCheck& headCheck,
          std::shared_ptr<ssl::context> tls)
      : handler(handler),
        limits(limits),
        headCheck(headCheck),
        tls_(std::move(tls)),
        work(limits.workers, limits.queueLength) {}

  ~Running() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Binds the address and starts serving, or says why the address cannot be had.
  Result<void> listen(const ListenAddress& address) {
    ErrorCode failed;
    const tcp::endpoint at(asio::ip::make_address(address.address, failed), static_cast<unsigned short>(address.port));
    if (!failed) acceptor_.open(at.protocol(), failed);
    if (!failed) acceptor_.set_option(tcp::acceptor::reuse_address(true), failed);
    if (!failed) acceptor_.bind(at, failed);
    if (!failed) acceptor_.listen(asio::socket_base::max_listen_connections, failed);
    if (failed) return Failure{"cannot listen on " + address.text() + ": " + failed.message()};
    address_ = {address.address, acceptor_.local_endpoint().port()};
    accept();
    thread_ = std::thread([this] { io_.run(); });
    return {};
  }

  const ListenAddress& address() const { return address_; }
  bool tls() const { return tls_ != nullptr; }

  HttpResponse respond(const HttpRequest& request) const {
    try {
      return handler(request);
    } catch (...) {
      return errorResponse(500, kInternalError);
    }
  }

  // Takes bytes from the budget for bodies held; false when it is spent.
  bool reserve(std::size_t bytes) {
    std::size_t held = heldBytes.load();
    do {
      if (held + bytes > limits.maxHeldBodyBytes) return false;
    } while (!heldBytes.compare_exchange_weak(held, held + bytes));
    return true;
  }
  void release(std::size_t bytes) { heldBytes -= bytes; }

  const Handler& handler;
  const ServerLimits& limits;
  const HeadCheck& headCheck;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> heldBytes{0};

 private:
  void accept();

  std::shared_ptr<ssl::context> tls_;  // HTTPS when set; outlives the connections
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  asio::steady_timer acceptPause_{io_};
  ListenAddress address_;
  std::thread thread_;

 public:
  WorkQueue work;
};

namespace {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One connection, driven on the I/O thread: for HTTPS finish the handshake,
// then wait for a request, read its head, check it, read its body, hand it to
// a worker, write the reply, and again while the connection is kept alive.
template <typename Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  using Running = HttpServer::Running;
  using std::enable_shared_from_this<Session<Stream>>::shared_from_this;

  Session(Stream stream, Running& server)
      : stream_(std::move(stream)), server_(server), limits_(server.limits), pause_(stream_.get_executor()) {
    ++server_.connections;
  }
  ~Session() {
    server_.release(heldBytes_);
    --server_.connections;
  }

  // The handshake and the first request's header share one deadline from
  // the connection: a peer that stalls in either holds a socket until then.
  void start() {
    const auto deadline = std::chrono::steady_clock::now() + limits_.headerDeadline;
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      lowest().expires_at(deadline);
      stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this(), deadline](ErrorCode ec) {
        if (ec) return self->close();
        self->readHead(deadline);
      });
    } else {
      readHead(deadline);
    }
  }

 private:
  // A kept-alive connection waits for the next request's first byte.
  void awaitRequest() {
    if (buffer_.size() > 0) return readHead(std::chrono::steady_clock::now() + limits_.headerDeadline);
    lowest().expires_after(limits_.idleTimeout);
    stream_.async_read_some(buffer_.prepare(kReadBytes), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->readHead(std::chrono::steady_clock::now() + self->limits_.headerDeadline);
    });
  }

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void readHead(std::chrono::steady_clock::time_point deadline) {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    // The body's limit is set once the head has passed its check, so that a
    // request refused by its head is refused for that reason.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    lowest().expires_at(deadline);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](ErrorCode ec, std::size_t) { self->onHead(ec); });
  }

  void onHead(const ErrorCode& ec) {
    if (ec == http::error::header_limit) return answer(errorResponse(431, kInvalidParameter));
    if (isParseError(ec)) return answer(errorResponse(400, kInvalidParameter));
    if (ec) return close();  // the deadline passed, or the peer left

    request_ = headOf(parser_->get());
    headOnly_ = request_.method == "HEAD";
    if (request_.method != "GET" && request_.method != "POST" && !headOnly_)
      return answer(errorResponse(405, kUnsupportedMethod));
    if (server_.headCheck) {
      if (std::optional<HttpResponse> refused = server_.headCheck(request_)) return answer(std::move(*refused));
    }
    const std::uint64_t announced = parser_->content_length().value_or(0);
    if (announced > limits_.maxBodyBytes) return answer(errorResponse(413, kOcrImageSize));
    const std::size_t expected = parser_->chunked() ? limits_.maxBodyBytes : static_cast<std::size_t>(announced);
    if (!server_.reserve(expected)) return answer(errorResponse(503, kServiceBusy));
    heldBytes_ = expected;
    parser_->body_limit(limits_.maxBodyBytes);
    bodyStarted_ = std::chrono::steady_clock::now();

    if (!parser_->is_done() && beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      out_ = "HTTP/1.1 100 Continue\r\n\r\n";
      lowest().expires_after(limits_.headerDeadline);
      asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](ErrorCode ec, std::size_t) {
        if (ec) return self->close();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  // The body is read piece by piece against a deadline that grows with its
  // size: the announced length, or for a chunked body what has come so far,
  // so a chunked body that stops coming is cut off like any other.
  void readBody() {
    if (parser_->is_done()) return dispatch();
    const std::size_t allowed = parser_->chunked() ? parser_->get().body().size() : heldBytes_;
    lowest().expires_at(bodyStarted_ + transferDeadline(limits_, allowed));
    http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](ErrorCode ec, std::size_t) {
      if (ec == http::error::body_limit) return self->answer(errorResponse(413, kOcrImageSize));
      // A body cut short, a chunked body without its last chunk, a body too
      // slow for its deadline: never handled, the connection just ends.
      if (ec) return self->close();
      self->readBody();
    });
  }

  void dispatch() {
    lowest().expires_never();
    auto request = std::make_shared<HttpRequest>(std::move(request_));
    request->body = std::move(parser_->get().body());
    const bool queued = server_.work.tryPush([self = shared_from_this(), request] {
      HttpResponse response = self->server_.respond(*request);
      asio::post(self->stream_.get_executor(),
                 [self, response = std::move(response)]() mutable { self->answer(std::move(response)); });
    });
    if (!queued) answer(errorResponse(503, kServiceBusy));
  }

  void answer(HttpResponse response) {
    if (response.delay.count() > 0) {
      pause_.expires_after(response.delay);
      response.delay = {};
      pause_.async_wait([self = shared_from_this(), response = std::move(response)](ErrorCode ec) mutable {
        if (!ec) self->answer(std::move(response));
      });
      return;
    }
    if (response.cut == HttpResponse::Cut::BeforeReply) return close();

    const bool bodyRead = parser_->is_done();
    const bool keepAlive = bodyRead && parser_->keep_alive() && response.cut == HttpResponse::Cut::None;
    out_ = serialized(response, !headOnly_, keepAlive);
    lowest().expires_after(transferDeadline(limits_, out_.size()));
    asio::async_write(stream_, asio::buffer(out_),
                      [self = shared_from_this(), keepAlive, bodyRead](ErrorCode ec, std::size_t) {
                        self->server_.release(self->heldBytes_);
                        self->heldBytes_ = 0;
                        self->out_ = {};
                        if (ec) return self->close();
                        if (keepAlive) return self->awaitRequest();
                        if (!bodyRead) return self->drain();
                        self->close();
                      });
  }

  // Reads and drops what the peer still sends, for a short while, then closes.
  void drain() {
    ErrorCode ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    lowest().expires_after(kDrainTime);
    drainMore();
  }
  void drainMore() {
    stream_.async_read_some(buffer_.prepare(kReadBytes), [self = shared_from_this()](ErrorCode ec, std::size_t) {
      if (ec) return self->close();
      self->drainMore();
    });
  }

  void close() {
    ErrorCode ignored;
    pause_.cancel();
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().close();
  }

  Stream stream_;
  Running& server_;
  const ServerLimits& limits_;
  asio::steady_timer pause_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;  // the head of the request being read
  bool headOnly_ = false;
  std::size_t heldBytes_ = 0;  // taken from the server's budget for this request's body
  std::chrono::steady_clock::time_point bodyStarted_;
  std::string out_;
};

}  // namespace

void HttpServer::Running::accept() {
  acceptor_.async_accept([this](ErrorCode ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      acceptPause_.expires_after(kAcceptPause);
      acceptPause_.async_wait([this](ErrorCode waited) {
        if (!waited) accept();
      });
      return;
    }
    if (connections.load() >= limits.maxConnections) {
      ErrorCode ignored;
      socket.close(ignored);
    } else {
      ErrorCode ignored;
      // A reply goes out in one write, but the client's next request should
      // not wait for a delayed acknowledgement either.
      socket.set_option(tcp::no_delay(true), ignored);
      if (tls_)
        std::make_shared<Session<TlsStream>>(TlsStream(std::move(socket), *tls_), *this)->start();
      else
        std::make_shared<Session<PlainStream>>(PlainStream(std::move(socket)), *this)->start();
    }
    accept();
  });
}

HttpServer::HttpServer(Handler handler, ServerLimits limits, HeadCheck headCheck)
    : handler_(std::move(handler)), limits_(limits), headCheck_(std::move(headCheck)) {}

HttpServer::~HttpServer() { stop(); }

namespace {

// The TLS context the options ask for (none for plain HTTP), or why the
// server must not listen as asked.
Result<std::shared_ptr<ssl::context>> tlsContextFor(const ListenOptions& options) {
  if (!options.tls && !options.at.loopback()) {
    return Failure{"refusing to listen on " + options.at.text() +
                   " without TLS: other machines can reach it, and keys and pictures must not cross a network in "
                   "clear text; give a certificate and its key"};
  }
  if (!options.tls) return std::shared_ptr<ssl::context>();
  return serverTlsContext(*options.tls);
}

}  // namespace

Result<void> HttpServer::usable(const ListenOptions& options) {
  const Result<std::shared_ptr<ssl::context>> tls = tlsContextFor(options);
  if (!tls) return Failure{tls.error()};
  return {};
}

Result<void> HttpServer::start(const ListenOptions& options) {
  if (running_) return Failure{"the server already listens on " + running_->address().text()};
  Result<std::shared_ptr<ssl::context>> tls = tlsContextFor(options);
  if (!tls) return Failure{tls.error()};
  auto running = std::make_unique<Running>(handler_, limits_, headCheck_, std::move(tls).value());
  const Result<void> listening = running->listen(options.at);
  if (!listening) return listening;
  running_ = std::move(running);
  return {};
}

bool HttpServer::start(int port) { return start(ListenOptions{{"127.0.0.1", port}, std::nullopt}).ok(); }

void HttpServer::stop() { running_.reset(); }

int HttpServer::port() const { return running_ ? running_->address().port : 0; }

ListenAddress HttpServer::address() const { return running_ ? running_->address() : ListenAddress{}; }

bool HttpServer::tls() const { return running_ && running_->tls(); }

std::string HttpServer::host() const {
  const ListenAddress at = address();
  return (tls() ? "https://" : "http://") + at.text();
}

}  // namespace velmora::contract

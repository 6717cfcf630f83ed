#pragma once
// A plain TCP connection to a loopback server, for requests no HTTP client
// would send: a header a byte at a time, a body cut short, a chunked body
// without its last chunk.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace velmora::testing {

class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<unsigned short>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // False when the server has closed the connection (or reset it).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  void endSending() { ::shutdown(fd_, SHUT_WR); }

  struct Received {
    std::string bytes;
    bool closed = false;  // the server ended the connection
  };

  // What arrives until the server closes the connection or nothing has come
  // for quietFor.
  Received receive(std::chrono::milliseconds quietFor) {
    Received received;
    char chunk[4096];
    pollfd waiting{fd_, POLLIN, 0};
    while (::poll(&waiting, 1, static_cast<int>(quietFor.count())) > 0) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        received.closed = true;
        break;
      }
      received.bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
  }

  // Whether the server has closed the connection, waiting at most this long.
  bool closedWithin(std::chrono::milliseconds wait) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(wait.count())) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace velmora::testing

// Raw TCP to a network label printer: our own non-blocking connect with a deadline, then a
// non-blocking write of everything with a deadline of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/printers.h"

namespace tolvo::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

std::string os_error_text(int error) { return std::generic_category().message(error); }

bool parse_decimal(std::string_view digits, std::uint64_t limit, std::uint64_t& out) {
  if (digits.empty() || digits.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > limit) return false;
  out = value;
  return true;
}

// "a.b.c.d:port" or "[v6]:port" (an optional numeric scope after "%"); host names are not
// looked up. inet_pton is strict: four decimal parts without leading zeros for IPv4.
std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  // inet_pton reads C strings; a NUL inside would cut the text short unseen.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  SocketAddress out;
  std::uint64_t port = 0;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return std::nullopt;
    if (!parse_decimal(text.substr(close + 2), 65535, port)) return std::nullopt;
    std::string_view ip = text.substr(1, close - 1);
    std::uint64_t scope = 0;
    if (const std::size_t percent = ip.find('%'); percent != std::string_view::npos) {
      if (!parse_decimal(ip.substr(percent + 1), 0xFFFFFFFFu, scope)) return std::nullopt;
      ip = ip.substr(0, percent);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (inet_pton(AF_INET6, std::string(ip).c_str(), &v6->sin6_addr) != 1) return std::nullopt;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    v6->sin6_scope_id = static_cast<std::uint32_t>(scope);
    out.size = sizeof(sockaddr_in6);
    return out;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (!parse_decimal(text.substr(colon + 1), 65535, port)) return std::nullopt;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
  if (inet_pton(AF_INET, std::string(text.substr(0, colon)).c_str(), &v4->sin_addr) != 1) {
    return std::nullopt;
  }
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<std::uint16_t>(port));
  out.size = sizeof(sockaddr_in);
  return out;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }
  // Close with a reset, throwing away whatever is still unsent.
  void reset_on_close() {
    const linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }

 private:
  int fd_;
};

// Connects `fd` (non-blocking) within `timeout`; 0 or the socket error.
int connect_within(int fd, const SocketAddress& address, std::chrono::milliseconds timeout) {
  if (::connect(fd, address.get(), address.size) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (ready == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }
}

// Waits until `fd` takes more bytes (or has an error for the next send to report); 0, or
// ETIMEDOUT once `deadline` has passed first, or the error of the wait itself.
int wait_writable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready > 0) return 0;
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

Status send_via_tcp(std::string_view host, std::uint16_t port, std::string_view bytes,
                    std::chrono::milliseconds connect_timeout,
                    std::chrono::milliseconds send_timeout) {
  const std::string address_text = fmt::format("{}:{}", host, port);
  const auto address = parse_socket_address(address_text);
  if (!address) {
    return AppError::internal(
        fmt::format("주소 파싱 실패 ({}): invalid socket address syntax", address_text));
  }

  Socket sock(::socket(address->storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  int error = sock.get() < 0 ? errno : connect_within(sock.get(), *address, connect_timeout);
  if (error != 0) {
    return AppError::internal(
        fmt::format("프린터 TCP 연결 실패 ({}): {}", address_text, os_error_text(error)));
  }

  // The socket stays non-blocking: a printer that took the connection but reads nothing (its
  // buffer full, or hung) would otherwise hold the write, and the worker, for ever.
  const auto send_deadline = Clock::now() + send_timeout;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a printer that hangs up must give an error, not end the program.
    const ssize_t n = ::send(sock.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return AppError::internal("ZPL 전송 실패: failed to write whole buffer");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return AppError::internal(fmt::format("ZPL 전송 실패: {}", os_error_text(errno)));
    }
    const int wait_error = wait_writable(sock.get(), send_deadline);
    if (wait_error == ETIMEDOUT) {
      // Reset rather than close: the rest of a label we have given up on must not reach the
      // printer later, when it reads again, as a label cut short.
      sock.reset_on_close();
      return AppError::internal(
          fmt::format("ZPL 전송 실패: 프린터가 {}초 안에 라벨을 다 받지 않았습니다 (시간 초과)",
                      std::chrono::duration_cast<std::chrono::seconds>(send_timeout).count()));
    }
    if (wait_error != 0) {
      return AppError::internal(fmt::format("ZPL 전송 실패: {}", os_error_text(wait_error)));
    }
  }
  return ok_status();
}

}  // namespace tolvo::platform

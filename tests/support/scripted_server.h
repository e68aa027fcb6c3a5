// In-process HTTP/1.1 servers for tests: a scripted server that records every
// request and plays prepared answers, and a few misbehaving peers (a port that
// refuses, a listener that never answers, a TLS server nobody trusts).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ludaro::test {

using Headers = std::vector<std::pair<std::string, std::string>>;
using std::chrono::milliseconds;

// One request as the server read it.
struct Request {
  std::string method;
  std::string target;                                      // as on the request line
  std::string path;                                        // target up to "?"
  std::string raw_query;                                   // after "?", still encoded
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  Headers headers;                                         // in order, names as sent
  std::string body;
  int connection = 0;  // 1 for the first accepted connection, and so on

  // Case-insensitive; the first header of that name.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> query_param(std::string_view name) const;
};

// One scripted answer, and how to misbehave while giving it.
struct Answer {
  int status = 200;
  Headers headers;  // Content-Length is added unless given here
  std::string body;
  milliseconds delay_before_head{0};
  // Before the head: this many interim "102 Processing" heads, `interim_every` apart.
  std::size_t interim_heads = 0;
  milliseconds interim_every{0};
  // Stall: send `stall_after` bytes of the body, wait `stall_for`, then the rest.
  std::optional<std::size_t> stall_after;
  milliseconds stall_for{0};
  enum class Break {
    none,
    close_before_head,  // read the request, then close without a byte
    reset_before_head,  // read the request, then reset the connection
    close_in_body,      // send the head and `break_after` body bytes, then close
  } breaks = Break::none;
  std::size_t break_after = 0;
  bool keep_alive = true;  // false sends "Connection: close" and closes after
  // An endless body after `body`: `repeat` again and again (chunked, unless
  // `headers` declare a Content-Length), `repeat_every` apart, until the client
  // stops reading or `repeat_cap` bytes have gone. The cap is only the safety
  // net of a test whose client fails to stop.
  std::string repeat;
  milliseconds repeat_every{0};
  std::size_t repeat_cap = std::size_t{1} << 30;

  static Answer json(std::string body, int status = 200);
  static Answer text(std::string content_type, std::string body, int status = 200);
  static Answer bytes(std::string content_type, std::string body);  // pictures and the like
  static Answer no_content();                                       // 204
  // `prefix`, then `repeat` for ever, as fast as the client reads.
  static Answer endless(std::string content_type, std::string prefix, std::string repeat);
  Answer& with_header(std::string name, std::string value);
};

// Binds 127.0.0.1 on a free port and serves until destroyed. A thread per
// connection; keep-alive; every accessor is thread-safe.
//
// An answer is chosen by method and path (without the query): first the queue
// of that route, then the route's default, then the handler, then 404.
class ScriptedServer {
 public:
  ScriptedServer();
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // Played once, in order, before the route's default.
  void push(const std::string& method, const std::string& path, Answer answer);
  // Played whenever the route's queue is empty.
  void set_default(const std::string& method, const std::string& path, Answer answer);
  // Decides for every request no route answers; nothing means 404.
  void set_handler(std::function<std::optional<Answer>(const Request&)> handler);

  std::vector<Request> requests() const;
  std::size_t request_count() const;
  Request last_request() const;  // an empty Request when none came
  // True once at least n requests have been read, false at the deadline.
  bool wait_for_requests(std::size_t n, milliseconds timeout = milliseconds(5000)) const;
  void clear_requests();
  int connections_accepted() const;
  // Bytes of answer bodies that went out, over every connection so far.
  std::size_t body_bytes_sent() const;

 private:
  void accept_loop();
  void serve(int fd, int index);
  Answer choose(const Request& request);
  bool pause(milliseconds duration);  // false when the server is stopping

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, std::deque<Answer>> queued_;
  std::map<std::string, Answer> defaults_;
  std::function<std::optional<Answer>(const Request&)> handler_;
  std::vector<Request> requests_;
  int accepted_ = 0;
  std::size_t body_bytes_sent_ = 0;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// Holds chosen requests inside the server until the test lets them go; a
// test that ends early lets them go too, so the server can stop.
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A port on 127.0.0.1 where nothing listens: every connection is refused.
// The socket stays bound, so no one else can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }
  std::string base_url(std::string_view scheme = "http") const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Accepts connections and reads whatever comes, but never sends a byte.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  std::string base_url(std::string_view scheme = "http") const;
  int connections_accepted() const;
  bool wait_for_connections(int n, milliseconds timeout = milliseconds(5000)) const;
  // Accepted connections that the client has not closed.
  int connections_open() const;

 private:
  void loop();
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int accepted_ = 0;
  std::vector<int> held_;  // kept open, unanswered, until the listener goes
  std::thread thread_;
};

// HTTPS on 127.0.0.1 with a certificate made up at start and signed by
// itself, so a client that verifies certificates must refuse it. Should a
// handshake succeed anyway, it answers every request with 200 and "{}".
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer();
  ~SelfSignedTlsServer();
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;
  int port() const { return port_; }
  std::string base_url() const;  // "https://127.0.0.1:<port>"
  int connections_accepted() const;
  int handshakes_completed() const;
  bool wait_for_connections(int n, milliseconds timeout = milliseconds(5000)) const;

 private:
  struct Tls;
  void loop();
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int accepted_ = 0;
  int handshakes_ = 0;
  int current_fd_ = -1;
  bool stopping_ = false;
  std::thread thread_;
};

// What the kernel may hold on a loopback connection past the point where the
// client stopped reading: the most a TCP receive buffer and a send buffer may
// grow to on this machine (they tune themselves up to that), and a margin for
// the client's own buffer and the block the server was writing.
std::size_t loopback_in_flight();

}  // namespace ludaro::test

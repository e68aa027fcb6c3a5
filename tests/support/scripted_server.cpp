#include "scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ludaro::test {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

// A TCP socket bound to 127.0.0.1 on a free port; listening unless backlog < 0.
int bind_loopback(int backlog, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fail("socket");
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below finds out which one it was.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    fail("bind");
  }
  if (backlog >= 0 && listen(fd, backlog) != 0) {
    close(fd);
    fail("listen");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fail("pipe");
  }
}

void close_pipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    // Closed ends are marked -1, so a second call does nothing.
    if (fds[i] >= 0) {
      close(fds[i]);
      fds[i] = -1;
    }
  }
}

// Nothing reads this byte back, so the pipe stays readable and every later poll on it returns at
// once. That makes the wake permanent, even when it is written before the thread starts to wait.
void wake(int fds[2]) {
  char byte = 'x';
  [[maybe_unused]] auto n = write(fds[1], &byte, 1);
}

// Waits for a connection, or -1 once the wake pipe is written.
int accept_or_wake(int listen_fd, int wake_fd) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    // The wake end is looked at first, so that a connection arriving at the same moment cannot
    // delay a shutdown.
    if (fds[1].revents != 0) {
      return -1;
    }
    if (fds[0].revents != 0) {
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        return fd;
      }
    }
  }
}

// Keeps sending until the whole of `data` has been handed to the kernel, since one send may take
// only part of it. False means the connection can no longer be written to.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE and
    // end the whole test process.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Texts of different length compare unequal because both ends are given to std::equal. The casts
// matter because tolower is undefined for negative char values.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Decodes form-style text: "a%20b+c" gives "a b c", where %20 is 2 * 16 + 0 = 32, a space. A
// percent sign without two hex digits after it is kept as it stands, so "100%" and "%zz" come out
// unchanged.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Keeps the order and the duplicates of the parameters. "a=1&&b&c=x=y" gives a with "1", b with an
// empty value and c with "x=y": empty parts are skipped and only the first "=" divides name from
// value. Decoding comes after the splitting, so an encoded "&" or "=" stays inside its value.
std::vector<std::pair<std::string, std::string>> decode_query(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> params;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (part.empty()) {
      continue;
    }
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      params.emplace_back(form_decode(part), std::string());
    } else {
      params.emplace_back(form_decode(part.substr(0, eq)), form_decode(part.substr(eq + 1)));
    }
  }
  return params;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& h) { return equals_ignoring_case(h.first, name); });
}

// The path is compared without its query, so an answer set for "/plays" also serves
// "/plays?page=2".
std::string route_key(const std::string& method, const std::string& path) {
  return method + " " + path;
}

}  // namespace

// Header names match in any case, and the first of several equal names wins.
std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

// Parameter names are compared exactly, case included, after decoding; the first of several wins.
// A parameter given without "=" yields an empty string, an absent one nothing.
std::optional<std::string> Request::query_param(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) {
      return value;
    }
  }
  return std::nullopt;
}

Answer Answer::json(std::string body, int status) {
  return text("application/json", std::move(body), status);
}

Answer Answer::text(std::string content_type, std::string body, int status) {
  Answer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", std::move(content_type));
  answer.body = std::move(body);
  return answer;
}

Answer Answer::bytes(std::string content_type, std::string body) {
  return text(std::move(content_type), std::move(body), 200);
}

Answer Answer::no_content() {
  Answer answer;
  answer.status = 204;
  return answer;
}

// The prefix is sent once as the body, then `repeat` over and over up to the answer's repeat_cap.
// An empty `repeat` makes this an ordinary answer with a Content-Length.
Answer Answer::endless(std::string content_type, std::string prefix, std::string repeat) {
  Answer answer = text(std::move(content_type), std::move(prefix), 200);
  answer.repeat = std::move(repeat);
  return answer;
}

// Gives back the same answer so that calls can be chained. A Content-Length added here replaces
// the computed one, which lets a test declare a length that the body does not have.
Answer& Answer::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// ---------------------------------------------------------------------------

ScriptedServer::ScriptedServer() {
  // The socket already listens before the thread starts, so a client may connect as soon as the
  // constructor returns. The thread comes last because it uses both the socket and the pipe.
  listen_fd_ = bind_loopback(64, port_);
  make_pipe(wake_pipe_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
  {
    // Setting stopping_ ends the pauses, and shutting the sockets down ends the blocked reads and
    // writes. Without both, joining the workers could wait as long as a client or a scripted delay
    // cares to last.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) {
      shutdown(fd, SHUT_RDWR);
    }
  }
  changed_.notify_all();
  wake(wake_pipe_);
  // The acceptor has to be gone before the loop below, because it is the one that adds to
  // workers_.
  acceptor_.join();
  for (auto& worker : workers_) {
    worker.join();
  }
  close(listen_fd_);
  close_pipe(wake_pipe_);
}

std::string ScriptedServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Queued answers are used up one per request, in the order pushed, and go before the default for
// the same method and path.
void ScriptedServer::push(const std::string& method, const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  queued_[route_key(method, path)].push_back(std::move(answer));
}

// Unlike a queued answer this one is not used up; setting it again replaces it.
void ScriptedServer::set_default(const std::string& method, const std::string& path,
                                 Answer answer) {
  std::lock_guard lock(mutex_);
  defaults_[route_key(method, path)] = std::move(answer);
}

// The handler is asked only when neither a queued answer nor a default fits. It runs on the
// connection's thread, so several calls may overlap.
void ScriptedServer::set_handler(std::function<std::optional<Answer>(const Request&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<Request> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

Request ScriptedServer::last_request() const {
  std::lock_guard lock(mutex_);
  return requests_.empty() ? Request{} : requests_.back();
}

// Counts the requests recorded since the last clear_requests. A request is recorded before its
// answer is chosen, so true does not mean that the client has its answer yet.
bool ScriptedServer::wait_for_requests(std::size_t n, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void ScriptedServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

int ScriptedServer::connections_accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::size_t ScriptedServer::body_bytes_sent() const {
  std::lock_guard lock(mutex_);
  return body_bytes_sent_;
}

// True when the whole duration went by, false when the server began to stop; callers then give up
// the connection.
bool ScriptedServer::pause(milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

void ScriptedServer::accept_loop() {
  for (;;) {
    int fd = accept_or_wake(listen_fd_, wake_pipe_[0]);
    if (fd < 0) {
      return;
    }
    std::lock_guard lock(mutex_);
    // The check and the entry into open_fds_ happen under one lock. Either the destructor finds
    // this descriptor and shuts it down, or this thread sees stopping_ and closes it, so no
    // connection slips through in between.
    if (stopping_) {
      close(fd);
      return;
    }
    // Connections are numbered from 1, and each request carries its number, so a test can tell
    // whether two requests shared a connection.
    int index = ++accepted_;
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd, index] { serve(fd, index); });
    changed_.notify_all();
  }
}

// Looks in the queue first, then at the default, then asks the handler, and ends with a 404.
Answer ScriptedServer::choose(const Request& request) {
  std::function<std::optional<Answer>(const Request&)> handler;
  {
    std::lock_guard lock(mutex_);
    std::string key = route_key(request.method, request.path);
    if (auto q = queued_.find(key); q != queued_.end() && !q->second.empty()) {
      Answer answer = std::move(q->second.front());
      q->second.pop_front();
      return answer;
    }
    if (auto d = defaults_.find(key); d != defaults_.end()) {
      return d->second;
    }
    // The handler is copied out and called without the lock, so it may itself call methods such as
    // push or requests that take the mutex.
    handler = handler_;
  }
  if (handler) {
    if (std::optional<Answer> answer = handler(request)) {
      return std::move(*answer);
    }
  }
  return Answer::json(R"({"detail": "Not found."})", 404);
}

// Serves one connection from its first byte to its close. Each turn of the loop handles one
// request; leaving the loop by any break leads to the clean-up at the end.
void ScriptedServer::serve(int fd, int index) {
  std::string buffer;
  char chunk[16384];
  auto read_more = [&] {
    ssize_t n;
    do {
      n = recv(fd, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };

  for (;;) {
    std::size_t head_end;
    bool open = true;
    // The buffer is searched before anything is received, so a request that arrived together with
    // the previous one is served without waiting for more bytes.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos && (open = read_more())) {
    }
    if (!open) {
      break;
    }

    Request request;
    request.connection = index;
    std::string_view head(buffer.data(), head_end);
    auto line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    // A request line needs two separate spaces, as in "GET /plays HTTP/1.1"; otherwise the
    // connection is closed without an answer and nothing is recorded.
    if (sp1 == std::string_view::npos || sp2 == sp1) {
      break;
    }
    request.method = std::string(request_line.substr(0, sp1));
    request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string version(request_line.substr(sp2 + 1));
    auto qmark = request.target.find('?');
    request.path = request.target.substr(0, qmark);
    if (qmark != std::string::npos) {
      request.raw_query = request.target.substr(qmark + 1);
      request.query = decode_query(request.raw_query);
    }
    std::string_view rest =
        line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!rest.empty()) {
      auto end = rest.find("\r\n");
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        request.headers.emplace_back(std::string(line.substr(0, colon)),
                                     trim(line.substr(colon + 1)));
      }
    }
    std::size_t length = 0;
    if (auto value = request.header("Content-Length")) {
      length = std::strtoull(value->c_str(), nullptr, 10);
    }
    // The 4 is the blank line's "\r\n\r\n". With a head of 60 bytes and a Content-Length of 10 the
    // body starts at 64 and the request ends at 74.
    std::size_t total = head_end + 4 + length;
    while (buffer.size() < total && (open = read_more())) {
    }
    if (!open) {
      break;
    }
    request.body = buffer.substr(head_end + 4, length);
    // Only this request's bytes go; those of a following one stay for the next turn. `head` and
    // the views cut from it point into the buffer and must not be used after this.
    buffer.erase(0, total);

    bool wants_close = version == "HTTP/1.0" ||
                       equals_ignoring_case(request.header("Connection").value_or(""), "close");
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer is chosen, so a handler that asks for last_request or
      // request_count already sees this request.
      requests_.push_back(request);
    }
    changed_.notify_all();

    Answer answer = choose(request);
    if (answer.delay_before_head.count() > 0 && !pause(answer.delay_before_head)) {
      break;
    }
    bool interim_sent = true;
    for (std::size_t i = 0; interim_sent && i < answer.interim_heads; ++i) {
      // Every interim head has its own wait before it, so a client sees signs of life at that
      // interval but no final status.
      interim_sent = pause(answer.interim_every) && send_all(fd, "HTTP/1.1 102 Processing\r\n\r\n");
    }
    if (!interim_sent || answer.breaks == Answer::Break::close_before_head) {
      break;
    }
    if (answer.breaks == Answer::Break::reset_before_head) {
      // Lingering for zero seconds makes the close at the end send a reset rather than an orderly
      // end of stream.
      linger hard{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      break;
    }

    bool closing = wants_close || !answer.keep_alive;
    std::string out =
        "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) {
      out += name + ": " + value + "\r\n";
    }
    // Answers with these statuses carry no body in HTTP, so neither the body nor a computed
    // Content-Length is sent. Extra bytes would be taken for the start of the next answer on a
    // kept connection.
    bool bodiless = answer.status == 204 || answer.status == 304 || answer.status < 200;
    const bool endless = !bodiless && !answer.repeat.empty();
    // With a Content-Length set by the test, the pieces go out raw instead of as chunks.
    const bool chunked = endless && !has_header(answer.headers, "Content-Length");
    if (chunked) {
      out += "Transfer-Encoding: chunked\r\n";
    } else if (!bodiless && !has_header(answer.headers, "Content-Length")) {
      out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    }
    if (closing) {
      out += "Connection: close\r\n";
    }
    out += "\r\n";
    std::string_view body = bodiless ? std::string_view() : std::string_view(answer.body);
    auto count_sent = [this](std::size_t n) {
      std::lock_guard lock(mutex_);
      body_bytes_sent_ += n;
    };

    if (endless) {
      // Sent piece by piece, so the count says how far the client let it get.
      auto piece = [chunked](std::string_view data) {
        if (!chunked) {
          return std::string(data);
        }
        char size[32];
        // A chunk is its size in hexadecimal, then the data, each followed by a line end: 16 bytes
        // are announced as "10".
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return size + std::string(data) + "\r\n";
      };
      bool open = send_all(fd, out);
      if (open && !body.empty()) {
        open = send_all(fd, piece(body));
        if (open) {
          count_sent(body.size());
        }
      }
      // The cap is checked before each piece and leaves out the prefix. With a cap of 10 and a
      // `repeat` of 4 bytes, pieces go out at 0, 4 and 8, 12 bytes in all.
      for (std::size_t sent = 0; open && sent < answer.repeat_cap; sent += answer.repeat.size()) {
        if (answer.repeat_every.count() > 0 && !pause(answer.repeat_every)) {
          break;
        }
        open = send_all(fd, piece(answer.repeat));
        if (open) {
          count_sent(answer.repeat.size());
        }
      }
      // An endless answer always costs the connection, whether the client left, the server is
      // stopping or the cap was reached.
      break;
    }

    if (answer.breaks == Answer::Break::close_in_body) {
      // The head still declares the full body, so the client can tell that it was cut short.
      send_all(fd, out + std::string(body.substr(0, answer.break_after)));
      break;
    }
    if (answer.stall_after) {
      // A stall point beyond the end of the body is moved to the end; the pause then follows the
      // last byte.
      std::size_t first = std::min(*answer.stall_after, body.size());
      if (!send_all(fd, out + std::string(body.substr(0, first))) || !pause(answer.stall_for) ||
          !send_all(fd, body.substr(first))) {
        break;
      }
    } else if (!send_all(fd, out + std::string(body))) {
      break;
    }
    // Only reached when the whole body was handed over. The count tells what the kernel accepted,
    // not what the client has read.
    count_sent(body.size());
    if (closing) {
      break;
    }
  }

  {
    std::lock_guard lock(mutex_);
    // The descriptor leaves the list before it is closed. Once closed, its number may be given to
    // another socket, which the destructor would then shut down by mistake.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  }
  close(fd);
}

// ---------------------------------------------------------------------------

RefusingPort::RefusingPort() {
  // Bound but not listening: connections to it are refused, and holding the socket keeps other
  // programs from taking the port.
  fd_ = bind_loopback(-1, port_);
}

RefusingPort::~RefusingPort() {
  close(fd_);
}

std::string RefusingPort::base_url(std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

// ---------------------------------------------------------------------------

SilentListener::SilentListener() {
  listen_fd_ = bind_loopback(64, port_);
  make_pipe(wake_pipe_);
  thread_ = std::thread([this] { loop(); });
}

SilentListener::~SilentListener() {
  // The thread closes the held connections itself on its way out, so after the join only the
  // listening socket and the pipe are left.
  wake(wake_pipe_);
  thread_.join();
  close(listen_fd_);
  close_pipe(wake_pipe_);
}

std::string SilentListener::base_url(std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

int SilentListener::connections_accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool SilentListener::wait_for_connections(int n, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return accepted_ >= n; });
}

// Asks the kernel about each held connection without waiting. A client that has closed, or only
// ended its sending side, counts as gone; since nothing is read here, this is how its leaving is
// noticed.
int SilentListener::connections_open() const {
  std::lock_guard lock(mutex_);
  int open = 0;
  for (int fd : held_) {
    pollfd peer{fd, POLLRDHUP, 0};
    const bool gone = poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR));
    open += gone ? 0 : 1;
  }
  return open;
}

// Accepts connections and then neither reads nor writes, so a client gets connected but waits for
// its answer in vain. The descriptors are kept open until shutdown, as closing one would end that
// wait.
void SilentListener::loop() {
  for (;;) {
    int fd = accept_or_wake(listen_fd_, wake_pipe_[0]);
    if (fd < 0) {
      break;
    }
    {
      std::lock_guard lock(mutex_);
      held_.push_back(fd);
      ++accepted_;
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  for (int fd : held_) {
    close(fd);
  }
  held_.clear();
}

// ---------------------------------------------------------------------------

struct SelfSignedTlsServer::Tls {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SSL_CTX* ctx = nullptr;

  Tls() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    ctx = SSL_CTX_new(TLS_server_method());
    if (key == nullptr || cert == nullptr || ctx == nullptr) {
      throw std::runtime_error("could not set up OpenSSL");
    }
    // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day from now, in seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    // The name matches the address, so only the untrusted issuer is wrong.
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
      X509_add_ext(cert, san, -1);
      X509_EXTENSION_free(san);
    }
    // Signing comes after all the fields and the extension are set, because the signature covers
    // them.
    if (X509_sign(cert, key, EVP_sha256()) == 0 || SSL_CTX_use_certificate(ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key) != 1) {
      throw std::runtime_error("could not make a self-signed certificate");
    }
  }

  ~Tls() {
    SSL_CTX_free(ctx);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// The certificate is made before the socket and the thread exist, so the loop finds a ready
// context from its first connection.
SelfSignedTlsServer::SelfSignedTlsServer() : tls_(std::make_unique<Tls>()) {
  listen_fd_ = bind_loopback(64, port_);
  make_pipe(wake_pipe_);
  thread_ = std::thread([this] { loop(); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A handshake or read may be blocked on this connection; shutting it down ends that at once
    // instead of after the receive timeout.
    if (current_fd_ >= 0) {
      shutdown(current_fd_, SHUT_RDWR);
    }
  }
  wake(wake_pipe_);
  thread_.join();
  close(listen_fd_);
  close_pipe(wake_pipe_);
}

std::string SelfSignedTlsServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

int SelfSignedTlsServer::connections_accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int SelfSignedTlsServer::handshakes_completed() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

bool SelfSignedTlsServer::wait_for_connections(int n, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return accepted_ >= n; });
}

void SelfSignedTlsServer::loop() {
  for (;;) {
    int fd = accept_or_wake(listen_fd_, wake_pipe_[0]);
    if (fd < 0) {
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // As the destructor sets stopping_ under the same lock, it either finds current_fd_ set or
      // this thread stops here.
      if (stopping_) {
        close(fd);
        return;
      }
      ++accepted_;
      current_fd_ = fd;
    }
    changed_.notify_all();

    // One connection at a time; a peer that goes quiet is dropped.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate makes this fail. The connection is then already in
    // accepted_ but never reaches handshakes_, and that difference is what a test can check.
    if (SSL_accept(ssl) == 1) {
      {
        std::lock_guard lock(mutex_);
        ++handshakes_;
      }
      std::string head;
      char chunk[4096];
      int n;
      // Reads up to the end of the request head only; the answer below is the same whatever was
      // asked.
      while (head.find("\r\n\r\n") == std::string::npos &&
             (n = SSL_read(ssl, chunk, sizeof chunk)) > 0) {
        head.append(chunk, static_cast<std::size_t>(n));
      }
      static constexpr std::string_view ok =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
          "Connection: close\r\n\r\n{}";
      SSL_write(ssl, ok.data(), static_cast<int>(ok.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    {
      std::lock_guard lock(mutex_);
      // Cleared before the close, so the destructor cannot shut down a descriptor number that has
      // since been reused.
      current_fd_ = -1;
    }
    close(fd);
  }
}

namespace {

// The largest of the three sizes in /proc/sys/net/ipv4/tcp_rmem or tcp_wmem;
// a generous guess when the file cannot be read.
std::size_t largest_tcp_buffer(const char* path) {
  std::ifstream file(path);
  std::size_t least = 0, initial = 0, largest = 0;
  // The file holds three numbers, such as "4096 131072 6291456"; the last, here 6 MiB, is the one
  // returned.
  if (file >> least >> initial >> largest) {
    return largest;
  }
  return std::size_t{64} << 20;
}

}  // namespace

// An estimate of how many bytes may sit between the two ends while the client reads nothing: the
// largest receive and send buffers plus 1 MiB to spare. With neither file readable that is 64 + 64
// + 1 = 129 MiB.
std::size_t loopback_in_flight() {
  return largest_tcp_buffer("/proc/sys/net/ipv4/tcp_rmem") +
         largest_tcp_buffer("/proc/sys/net/ipv4/tcp_wmem") + (std::size_t{1} << 20);
}

}  // namespace ludaro::test

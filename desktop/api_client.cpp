#include "api_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http_transfer.h"
#include "i18n.h"

namespace ludaro {

// An empty detail is replaced by a general sentence for the kind, so a failure made this way never
// has an empty text for a known kind.
RequestFailure::RequestFailure(FailureKind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)) {
  if (detail_.empty()) {
    switch (kind_) {
      case FailureKind::connection:
        detail_ = "no connection to the server";
        break;
      case FailureKind::timeout:
        detail_ = "the server did not answer in time";
        break;
      case FailureKind::status:
        detail_ = "the server refused the request";
        break;
      case FailureKind::other:
        detail_ = "the request failed";
        break;
    }
  }
}

// For answers with an error status: the body is kept for the caller, while the detail holds only
// the number, as in "HTTP status 404".
RequestFailure::RequestFailure(int status, std::string body)
    : kind_(FailureKind::status),
      status_(status),
      body_(std::move(body)),
      detail_("HTTP status " + std::to_string(status)) {}

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') {
    url.pop_back();
  }
  return url;
}

namespace {

using Clock = std::chrono::steady_clock;

enum class Method { get, post, patch, del };

// One operation as the server sees it.
struct Call {
  Method method = Method::get;
  std::string path;                 // begins and ends with "/"
  std::string query;                // form-encoded, without the "?"
  std::optional<std::string> body;  // JSON text; a POST without one sends nothing
  bool authorize = true;
  // A server other than the client's; such a call never reads the token.
  std::optional<std::string> base_url;
  int limit_seconds = 10;
  // The bound on the whole exchange; by default WHOLE_EXCHANGE_WAITS waits.
  std::optional<std::chrono::seconds> whole_exchange;
  // When false, run returns a null Json without parsing, so an empty success answer is not an
  // error.
  bool reads_body = true;
};

// application/x-www-form-urlencoded over the UTF-8 bytes: a blank becomes "+".
std::string form_encode(std::string_view text) {
  // Letters, digits and "-._~" pass unchanged and any other byte but the blank becomes "%" and two
  // hex digits: "a b&" gives "a+b%26", and a two-byte letter gives two such groups.
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The bytes must be unsigned: a negative char would make c >> 4 a negative index into HEX.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    }
  }
  return out;
}

bool parses_as_web_url(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    return false;
  }
  bool ok = false;
  // Without flags curl guesses no scheme, so a text that lacks one fails here.
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      std::string_view s(scheme);
      ok = (s == "http" || s == "https") && host[0] != '\0';
    }
    // curl allocates both strings for the caller. Either may still be null if its lookup failed,
    // which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return ok;
}

// Only an absolute http or https base URL with a host may cause traffic. The
// authority must follow "//" directly: curl would read "http://" + "/api/..."
// as the host "api".
bool is_web_url(const std::string& base, const std::string& url) {
  auto separator = base.find("://");
  if (separator == std::string::npos || separator + 3 >= base.size() ||
      base[separator + 3] == '/') {
    return false;
  }
  return parses_as_web_url(base) && parses_as_web_url(url);
}

std::string to_json_text(const Json& value) {
  try {
    return value.dump(-1, ' ', false);
  } catch (const Json::exception&) {
    // Only a text that is not valid UTF-8 ends here.
    throw RequestFailure(FailureKind::other, "the request holds text that is not UTF-8");
  }
}

// Errors before any connection existed that are ours, not the network's.
bool is_local_error(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_FAILED_INIT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
      return true;
    default:
      return false;
  }
}

// Errors after connecting that mean the connection broke or could not be used.
bool is_link_error(CURLcode code) {
  switch (code) {
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

// One exchange, handed from the calling thread to the network thread and back.
struct Transfer {
  // Set by the caller before it is queued; read-only afterwards.
  std::string url;
  Method method = Method::get;
  std::optional<std::string> body;
  curl_slist* headers = nullptr;
  long connect_timeout_ms = 0;
  std::string proxy;           // as set_proxy takes it; may hold a password
  Clock::time_point deadline;  // the end of the whole exchange

  // Touched only on the network thread until `done`.
  CURL* easy = nullptr;
  SilenceWatch watch;             // started once a connection exists and the request goes out
  bool head_complete = false;     // the final answer head has arrived
  // Points at string literals only, so nothing has to be freed.
  const char* refused = nullptr;  // why a callback ended the transfer
  char error[CURL_ERROR_SIZE] = {};

  // The result, published under `mutex` by setting `done`.
  std::optional<FailureKind> failure;
  std::string detail;
  // Stays 0 unless curl reports the exchange as completed.
  long status = 0;
  std::string answer;

  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;

  ~Transfer() { curl_slist_free_all(headers); }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  t->watch.note_activity(Clock::now());
  // Any count but `bytes` makes curl end the transfer at once.
  if (bytes > MAX_ANSWER_BYTES - t->answer.size()) {
    t->refused = "the answer is larger than the client reads";
    return 0;
  }
  try {
    t->answer.append(data, bytes);
  } catch (...) {
    // No exception may pass through curl's C frames.
    t->refused = "no memory left for the answer";
    return 0;
  }
  return bytes;
}

// curl hands over one header line per call, and a blank line ends a head. Every line counts as a
// sign of life, so a slowly sent head does not run into the silence limit.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->watch.note_activity(Clock::now());
  std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // An interim 1xx head is followed by the real one.
    if (code >= 200) {
      t->head_complete = true;
      // A body declared too large is refused before any of it is read.
      curl_off_t declared = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
      if (declared > 0 && static_cast<std::uintmax_t>(declared) > MAX_ANSWER_BYTES) {
        t->refused = "the answer is larger than the client reads";
        return 0;
      }
    }
  }
  return size * count;
}

}  // namespace

struct APIClient::Impl {
  // Set once by the constructor, before any call can run, and only read afterwards, so it needs no
  // lock.
  double time_scale = 1.0;

  mutable std::mutex state_mutex;  // base_url and token
  std::string base_url;
  std::optional<std::string> token;

  std::mutex queue_mutex;  // pending, stopping, network thread start
  std::deque<std::shared_ptr<Transfer>> pending;
  bool stopping = false;
  // Created by the first submit together with the thread, and released by network_loop when it
  // ends.
  CURLM* multi = nullptr;
  std::thread network;

  // The flag is set first, then the wakeup ends a poll in progress so the thread sees it promptly.
  // The join must finish before the members the thread uses are destroyed. Without any earlier
  // request there is no thread and nothing to wake.
  ~Impl() {
    {
      std::lock_guard lock(queue_mutex);
      stopping = true;
    }
    if (network.joinable()) {
      curl_multi_wakeup(multi);
      network.join();
    }
  }

  Json run(const Call& call);
  void submit(const std::shared_ptr<Transfer>& transfer);

  // The network thread: the only place that touches curl handles, so the
  // connection cache and the cookie jar are never used from two threads.
  void network_loop();
};

Json APIClient::Impl::run(const Call& call) {
  init_curl_once();
  std::string base;
  std::optional<std::string> current_token;
  if (call.base_url) {
    base = without_trailing_slashes(*call.base_url);
  } else {
    std::lock_guard lock(state_mutex);
    base = base_url;
    current_token = token;
  }

  auto t = std::make_shared<Transfer>();
  t->url = base + call.path;
  if (!call.query.empty()) {
    t->url += "?" + call.query;
  }
  if (!is_web_url(base, t->url)) {
    throw RequestFailure(FailureKind::other, "the server address is not an http or https URL");
  }
  t->method = call.method;
  t->body = call.body;

  auto add_header = [&t](const std::string& line) {
    curl_slist* grown = curl_slist_append(t->headers, line.c_str());
    if (grown == nullptr) {
      throw RequestFailure(FailureKind::other, "out of memory");
    }
    t->headers = grown;
  };
  if (call.authorize && current_token && !current_token->empty()) {
    // A line break would let the token write headers of its own.
    if (current_token->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      throw RequestFailure(FailureKind::other, "the session token is not a valid header value");
    }
    add_header("Authorization: Token " + *current_token);
  }
  if (call.body) {
    add_header("Content-Type: application/json");
  } else if (call.method == Method::post) {
    add_header("Content-Type:");  // no body, so no form content type either
  }
  add_header("Expect:");  // never wait for a 100 Continue
  // So that a server that speaks the person's language can word its own texts in it.
  add_header("Accept-Language: " + person_accept_language());

  const auto scaled = [this](double seconds) {
    return std::chrono::milliseconds(
        std::max(1L, static_cast<long>(seconds * 1000.0 * time_scale)));
  };
  const std::chrono::milliseconds limit = scaled(call.limit_seconds);
  t->connect_timeout_ms = static_cast<long>(limit.count());
  t->watch.set_limit(limit);
  const std::chrono::seconds whole =
      call.whole_exchange.value_or(std::chrono::seconds(call.limit_seconds * WHOLE_EXCHANGE_WAITS));

  t->deadline = Clock::now() + scaled(static_cast<double>(whole.count()));
  // Asked here, on the caller's thread: the resolver may take its time, and
  // the network thread serves every other call meanwhile.
  std::optional<std::string> proxy = desktop_proxy(t->url, limit);
  if (!proxy) {
    throw RequestFailure(FailureKind::connection,
                         "the desktop's proxy settings give no usable proxy");
  }
  t->proxy = std::move(*proxy);

  submit(t);
  {
    std::unique_lock lock(t->mutex);
    t->finished.wait(lock, [&t] { return t->done; });
  }

  if (t->failure) {
    throw RequestFailure(*t->failure, t->detail);
  }
  // Only a 2xx is a success: a redirect (a sign-in gateway pointing at its
  // own login page, say) is never taken for the server's answer.
  if (t->status < 200 || t->status > 299) {
    throw RequestFailure(static_cast<int>(t->status), std::move(t->answer));
  }
  if (!call.reads_body) {
    return Json();
  }
  std::optional<Json> parsed = parse_answer(t->answer);
  if (!parsed) {
    throw RequestFailure(FailureKind::other, "the server's answer is not JSON");
  }
  return std::move(*parsed);
}

// Hands a transfer to the network thread, starting that thread on first use. If it throws, the
// transfer was never queued and the caller must not wait for it.
void APIClient::Impl::submit(const std::shared_ptr<Transfer>& transfer) {
  {
    // Held across the start and the push, so two first calls at the same moment create one thread
    // between them.
    std::lock_guard lock(queue_mutex);
    // The thread empties the queue a last time when it stops. Anything added later would never be
    // finished.
    if (stopping) {
      throw RequestFailure(FailureKind::other, "the client is shutting down");
    }
    if (!network.joinable()) {
      multi = curl_multi_init();
      if (multi == nullptr) {
        throw RequestFailure(FailureKind::other, "could not set up the HTTP client");
      }
      // Room for every idle connection of a busy moment; curl's default
      // scales with the transfers running right now and drops the rest.
      curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 32L);
      try {
        network = std::thread([this] { network_loop(); });
      } catch (const std::system_error&) {
        // Leaves multi null and no thread running, so the next call can try again from the
        // beginning.
        curl_multi_cleanup(multi);
        multi = nullptr;
        throw RequestFailure(FailureKind::other, "could not start the network thread");
      }
    }
    pending.push_back(transfer);
  }
  // curl remembers a wakeup sent while nobody is polling and lets the next poll return at once, so
  // a transfer queued just before the thread goes to sleep is not left waiting.
  curl_multi_wakeup(multi);
}

void APIClient::Impl::network_loop() {
  CURLSH* share = curl_share_init();
  if (share != nullptr) {
    // Used from this thread only, so it needs no lock callbacks.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;

  auto finish = [](Transfer& t) {
    std::lock_guard lock(t.mutex);
    t.done = true;
    t.finished.notify_all();
  };
  auto fail = [&finish](Transfer& t, FailureKind kind, std::string detail) {
    t.failure = kind;
    t.detail = std::move(detail);
    finish(t);
  };
  // The caller keeps its own reference, so t outlives its entry here.
  auto drop = [this, &active](Transfer& t) {
    CURL* easy = t.easy;
    t.easy = nullptr;
    active.erase(easy);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  };

  auto start = [&](const std::shared_ptr<Transfer>& t) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
      fail(*t, FailureKind::other, "could not set up the request");
      return;
    }
    t->easy = easy;
    Transfer* raw = t.get();
    set_common_options(easy, t->url.c_str(), t->connect_timeout_ms);
    set_proxy(easy, t->proxy);
    if (share != nullptr) {
      curl_easy_setopt(easy, CURLOPT_SHARE, share);
    }
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory only
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, raw);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, raw);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, start_silence_watch);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t->watch);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, raw);
    switch (t->method) {
      case Method::get:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
      case Method::del:
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
      case Method::post:
      case Method::patch: {
        const std::string& body = t->body ? *t->body : std::string();
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        if (t->method == Method::patch) {
          curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PATCH");
        }
        break;
      }
    }
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      curl_easy_cleanup(easy);
      t->easy = nullptr;
      fail(*t, FailureKind::other, "could not start the request");
      return;
    }
    active.emplace(easy, t);
  };

  auto complete = [&](Transfer& t, CURLcode code) {
    std::string detail = t.error[0] != '\0' ? t.error : curl_easy_strerror(code);
    if (t.refused != nullptr) {
      // Ended by one of our callbacks within the answer: broken off, whatever its status.
      drop(t);
      fail(t, FailureKind::other, t.refused);
    } else if (code == CURLE_OK) {
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
      drop(t);
      finish(t);
    } else if (!t.watch.started()) {
      drop(t);
      fail(t, is_local_error(code) ? FailureKind::other : FailureKind::connection, detail);
    } else if (!t.head_complete && is_link_error(code)) {
      drop(t);
      fail(t, FailureKind::connection, detail);
    } else {
      // Broke off within the answer, or the answer itself was malformed.
      drop(t);
      fail(t, FailureKind::other, detail);
    }
  };

  // Aborts every exchange that has waited too long for the server, or has
  // lasted past its whole bound; gives the time until the next deadline.
  auto watch = [&](Clock::time_point now) {
    auto next = std::chrono::milliseconds(1000);
    std::vector<std::shared_ptr<Transfer>> silent;
    std::vector<std::shared_ptr<Transfer>> overdue;
    for (auto& [easy, t] : active) {
      if (now >= t->deadline) {
        overdue.push_back(t);
        continue;
      }
      next = std::min(next, std::chrono::ceil<std::chrono::milliseconds>(t->deadline - now));
      if (!t->watch.started()) {
        continue;  // the connect time-out covers this phase
      }
      auto left = t->watch.left(easy, now);
      if (left <= Clock::duration::zero()) {
        silent.push_back(t);
      } else {
        next = std::min(next, std::chrono::ceil<std::chrono::milliseconds>(left));
      }
    }
    for (auto& t : overdue) {
      drop(*t);
      fail(*t, FailureKind::timeout, "the exchange lasted past its bound");
    }
    for (auto& t : silent) {
      bool in_body = t->head_complete;
      drop(*t);
      if (in_body) {
        fail(*t, FailureKind::other, "the answer stopped arriving");
      } else {
        fail(*t, FailureKind::timeout, "the server sent nothing in time");
      }
    }
    return next;
  };

  for (;;) {
    std::deque<std::shared_ptr<Transfer>> incoming;
    bool stop;
    {
      std::lock_guard lock(queue_mutex);
      incoming.swap(pending);
      stop = stopping;
    }
    if (stop) {
      for (auto& t : incoming) {
        fail(*t, FailureKind::other, "the client is shutting down");
      }
      while (!active.empty()) {
        auto t = active.begin()->second;
        drop(*t);
        fail(*t, FailureKind::other, "the client is shutting down");
      }
      break;
    }
    for (auto& t : incoming) {
      start(t);
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) {
        continue;
      }
      auto it = active.find(msg->easy_handle);
      if (it != active.end()) {
        auto t = it->second;
        complete(*t, msg->data.result);
      }
    }

    auto wait = watch(Clock::now());
    long curl_wait = -1;
    curl_multi_timeout(multi, &curl_wait);
    if (curl_wait >= 0) {
      wait = std::min(wait, std::chrono::milliseconds(curl_wait));
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }

  curl_multi_cleanup(multi);
  multi = nullptr;
  if (share != nullptr) {
    curl_share_cleanup(share);
  }
}

// Opens no connection and starts no thread; that waits for the first call. A malformed address is
// not reported here either, but by each call that uses it.
APIClient::APIClient(std::string base_url, std::optional<std::string> token, double time_scale)
    : impl_(std::make_unique<Impl>()) {
  impl_->time_scale = time_scale;
  impl_->base_url = without_trailing_slashes(std::move(base_url));
  impl_->token = std::move(token);
}

// Defined here because unique_ptr needs the complete Impl to delete it. Its destructor stops the
// network thread.
APIClient::~APIClient() = default;

// Affects later calls only; a transfer already built keeps the address it was given.
void APIClient::set_base_url(std::string base_url) {
  std::string stripped = without_trailing_slashes(std::move(base_url));
  std::lock_guard lock(impl_->state_mutex);
  impl_->base_url = std::move(stripped);
}

std::string APIClient::base_url() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->base_url;
}

void APIClient::set_token(std::optional<std::string> token) {
  std::lock_guard lock(impl_->state_mutex);
  impl_->token = std::move(token);
}

// Returns a copy, so the value stays usable after another thread replaces the token.
std::optional<std::string> APIClient::token() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->token;
}

// Both change under one lock. Calling set_base_url and then set_token would leave a moment in
// which a call could send the old token to the new server.
void APIClient::set_session(std::string base_url, std::optional<std::string> token) {
  std::string stripped = without_trailing_slashes(std::move(base_url));
  std::lock_guard lock(impl_->state_mutex);
  impl_->base_url = std::move(stripped);
  impl_->token = std::move(token);
}

namespace {

Call get(std::string path, int limit) {
  Call call;
  call.path = std::move(path);
  call.limit_seconds = limit;
  return call;
}

// The JSON text is made here, so a body that is not valid UTF-8 throws before anything is queued.
Call with_body(Method method, std::string path, const Json& body, int limit) {
  Call call;
  call.method = method;
  call.path = std::move(path);
  call.body = to_json_text(body);
  call.limit_seconds = limit;
  return call;
}

// Keeps the default limit of 10 seconds and ignores the body of a successful answer; an error
// status still throws.
Call remove(std::string path) {
  Call call;
  call.method = Method::del;
  call.path = std::move(path);
  call.reads_body = false;
  return call;
}

std::string id(std::int64_t value) {
  return std::to_string(value);
}

Json play_body(const std::string& date_played, const std::string& notes) {
  Json body = Json::object();
  body["date_played"] = date_played;
  body["notes"] = notes;
  return body;
}

}  // namespace

namespace {

Call login_call(const std::string& username, const std::string& password) {
  Json body = Json::object();
  body["username"] = username;
  body["password"] = password;
  Call call = with_body(Method::post, "/api/auth/login/", body, 10);
  // A token left from an earlier session is not sent along with the credentials.
  call.authorize = false;
  return call;
}

Call register_call(const std::string& username, const std::string& email,
                   const std::string& password, const std::string& first_name) {
  Json body = Json::object();
  body["username"] = username;
  body["email"] = email;
  body["password"] = password;
  body["first_name"] = first_name;
  Call call = with_body(Method::post, "/api/auth/register/", body, 15);
  call.authorize = false;
  return call;
}

}  // namespace

Json APIClient::login(const std::string& username, const std::string& password) {
  return impl_->run(login_call(username, password));
}

Json APIClient::login_at(const std::string& base_url, const std::string& username,
                         const std::string& password) {
  Call call = login_call(username, password);
  // Applies to this one call; the client's own address and token stay as they were.
  call.base_url = base_url;
  return impl_->run(call);
}

Json APIClient::register_account(const std::string& username, const std::string& email,
                                 const std::string& password, const std::string& first_name) {
  return impl_->run(register_call(username, email, password, first_name));
}

Json APIClient::register_account_at(const std::string& base_url, const std::string& username,
                                    const std::string& email, const std::string& password,
                                    const std::string& first_name) {
  Call call = register_call(username, email, password, first_name);
  call.base_url = base_url;
  return impl_->run(call);
}

Json APIClient::get_collection() {
  return impl_->run(get("/api/collection/", 15));
}

// The fields are sent as given, without a check here. The answer is returned parsed.
Json APIClient::update_entry(std::int64_t entry_id, const Json& fields) {
  return impl_->run(with_body(Method::patch, "/api/collection/" + id(entry_id) + "/", fields, 10));
}

void APIClient::remove_entry(std::int64_t entry_id) {
  impl_->run(remove("/api/collection/" + id(entry_id) + "/"));
}

Json APIClient::search_bgg(const std::string& query) {
  Call call = get("/api/bgg/search/", 20);
  // Encoding keeps a "&" or "#" in the search text from ending the parameter: "ticket to ride" is
  // sent as q=ticket+to+ride.
  call.query = "q=" + form_encode(query);
  return impl_->run(call);
}

Json APIClient::import_bgg(std::int64_t bgg_id, const std::string& entry_status) {
  Json body = Json::object();
  body["bgg_id"] = bgg_id;
  body["status"] = entry_status;
  return impl_->run(with_body(Method::post, "/api/bgg/import/", body, 30));
}

Json APIClient::get_plays(std::int64_t game_id) {
  return impl_->run(get("/api/games/" + id(game_id) + "/plays/", 10));
}

Json APIClient::log_play(std::int64_t game_id, const std::string& date_played,
                         std::optional<std::int64_t> num_players, const std::string& notes,
                         const std::optional<Json>& participants) {
  Json body = play_body(date_played, notes);
  // A missing count and a count of 0 are treated alike: the field is left out.
  if (num_players && *num_players != 0) {
    body["num_players"] = *num_players;
  }
  if (participants) {
    body["participants"] = *participants;
  }
  return impl_->run(with_body(Method::post, "/api/games/" + id(game_id) + "/plays/", body, 10));
}

Json APIClient::update_play(std::int64_t play_id, const std::string& date_played,
                            std::optional<std::int64_t> num_players, const std::string& notes,
                            const std::optional<Json>& participants) {
  Json body = play_body(date_played, notes);
  // Unlike in log_play the field is sent each time: no value becomes an explicit null, and 0 is
  // sent as 0.
  body["num_players"] = num_players ? Json(*num_players) : Json(nullptr);
  // Without a value the key is absent from the request, which differs from sending an empty list.
  if (participants) {
    body["participants"] = *participants;
  }
  return impl_->run(with_body(Method::patch, "/api/plays/" + id(play_id) + "/", body, 10));
}

void APIClient::delete_play(std::int64_t play_id) {
  impl_->run(remove("/api/plays/" + id(play_id) + "/"));
}

Json APIClient::get_players() {
  return impl_->run(get("/api/players/", 10));
}

Json APIClient::add_player(const std::string& name, const std::string& bgg_username) {
  Json body = Json::object();
  body["name"] = name;
  body["bgg_username"] = bgg_username;
  return impl_->run(with_body(Method::post, "/api/players/", body, 10));
}

void APIClient::delete_player(std::int64_t player_id) {
  impl_->run(remove("/api/players/" + id(player_id) + "/"));
}

Json APIClient::get_player(std::int64_t player_id) {
  return impl_->run(get("/api/players/" + id(player_id) + "/", 10));
}

Json APIClient::get_stats() {
  return impl_->run(get("/api/stats/", 20));
}

Json APIClient::sync_bgg_plays() {
  Call call;
  call.method = Method::post;
  call.path = "/api/bgg/sync-plays/";
  call.limit_seconds = 180;
  call.whole_exchange = SYNC_WHOLE_EXCHANGE;
  return impl_->run(call);
}

}  // namespace ludaro

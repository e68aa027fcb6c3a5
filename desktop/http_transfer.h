// What every HTTP transfer of the program shares, the server's and the
// pictures' alike: curl set up once, the same safe options, the desktop's
// proxy, and a watchdog for a server that has gone quiet.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

namespace ludaro {

// curl_global_init, once for the process.
void init_curl_once();

// http and https only, no redirects followed, no signals, certificates
// verified, and the time limit of setting up the connection.
void set_common_options(CURL* easy, const char* url, long connect_timeout_ms);

// The proxy for `url` as curl takes it (CURLOPT_PROXY): "" for a direct
// connection, else a proxy URL, credentials and all. Loopback addresses go
// direct without asking; every other address is looked up with GIO's default
// proxy resolver, which reads the desktop's network settings and the usual
// environment variables. Nothing when the lookup fails, takes longer than
// `limit`, or names no proxy that curl can use: such a transfer must not go
// out around the proxy. Waits for the resolver, so never call it on the main
// thread or on a loop that serves other transfers. The answer may hold a
// password: never show or log it.
std::optional<std::string> desktop_proxy(const std::string& url, std::chrono::milliseconds limit);

// The first of GIO's proxy answers ("direct://", "http://host:port",
// "socks://host:port", ...) that curl can use, as curl takes it.
std::optional<std::string> curl_proxy(const char* const* gio_answers);

// Whether the host of `url` is a loopback address or a name for one.
bool is_loopback_url(const std::string& url);

// Sets a proxy from desktop_proxy on a transfer; "" also keeps curl from
// reading proxies of its own from the environment.
void set_proxy(CURL* easy, const std::string& proxy);

// Ends a transfer once its connection stands and nothing has moved either way
// for longer than the limit: the time limit of each wait for the server,
// which does not bound the whole exchange.
class SilenceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  void set_limit(std::chrono::milliseconds limit) { limit_ = limit; }

  // The connection stands and the request goes out: silence counts from now.
  void start(Clock::time_point now);
  bool started() const { return started_; }
  // Bytes arrived or left.
  void note_activity(Clock::time_point now);
  // Time left before the transfer counts as silent, after a look at how many
  // bytes it has moved so far; zero or less when it is silent, the whole
  // limit while it has not started.
  Clock::duration left(CURL* easy, Clock::time_point now);

 private:
  std::chrono::milliseconds limit_{0};
  bool started_ = false;
  Clock::time_point last_activity_{};
  curl_off_t seen_up_ = 0;
  curl_off_t seen_down_ = 0;
  long seen_head_ = 0;
};

// A CURLOPT_PREREQFUNCTION that starts the SilenceWatch given as its data.
int start_silence_watch(void* watch, char*, char*, int, int);

}  // namespace ludaro

// What every HTTP transfer of the program shares, the server's and the
// pictures' alike: curl set up once, the same safe options, and a watchdog
// for a server that has gone quiet.
#pragma once

#include <curl/curl.h>

#include <chrono>

namespace ludaro {

// curl_global_init, once for the process.
void init_curl_once();

// http and https only, no redirects followed, no signals, certificates
// verified, and the time limit of setting up the connection.
void set_common_options(CURL* easy, const char* url, long connect_timeout_ms);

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

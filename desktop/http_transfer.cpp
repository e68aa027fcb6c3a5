/*
 * Prepares libcurl handles and measures how long a transfer has been silent. The watch begins when
 * libcurl calls start_silence_watch, with the connection ready but the request not yet sent. From
 * then on, left compares libcurl's counters with those last seen to detect activity.
 */
#include "http_transfer.h"

#include <algorithm>
#include <mutex>

namespace ludaro {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void set_common_options(CURL* easy, const char* url, long connect_timeout_ms) {
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
}

void SilenceWatch::start(Clock::time_point now) {
  started_ = true;
  last_activity_ = now;
}

void SilenceWatch::note_activity(Clock::time_point now) {
  // An older time can't move the mark back.
  last_activity_ = std::max(last_activity_, now);
}

SilenceWatch::Clock::duration SilenceWatch::left(CURL* easy, Clock::time_point now) {
  if (!started_) {
    return limit_;  // the connect time-out covers this phase
  }
  curl_off_t up = 0;
  curl_off_t down = 0;
  long head = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
  curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &head);
  if (up != seen_up_ || down != seen_down_ || head != seen_head_) {
    seen_up_ = up;
    seen_down_ = down;
    seen_head_ = head;
    note_activity(now);
  }
  // With a limit of 30 s, activity at 10 s and now at 25 s, 15 s remain; zero or less means the
  // limit is used up.
  return last_activity_ + limit_ - now;
}

int start_silence_watch(void* watch, char*, char*, int, int) {
  static_cast<SilenceWatch*>(watch)->start(SilenceWatch::Clock::now());
  return CURL_PREREQFUNC_OK;
}

}  // namespace ludaro

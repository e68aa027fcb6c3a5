#include "http_transfer.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace ludaro {

namespace {

bool curl_has_https_proxy() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && (info->features & CURL_VERSION_HTTPS_PROXY) != 0;
}

bool is_loopback_host(std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  while (!lower.empty() && lower.back() == '.') {
    lower.pop_back();  // "localhost." is localhost too
  }
  if (lower == "localhost" || lower.ends_with(".localhost")) {
    return true;
  }
  if (lower.size() > 2 && lower.front() == '[' && lower.back() == ']') {
    lower = lower.substr(1, lower.size() - 2);
  }
  in_addr v4{};
  if (inet_pton(AF_INET, lower.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, lower.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

}  // namespace

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void set_common_options(CURL* easy, const char* url, long connect_timeout_ms) {
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
}

bool is_loopback_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return false;
  }
  const bool loopback = is_loopback_host(host);
  curl_free(host);
  return loopback;
}

std::optional<std::string> curl_proxy(const char* const* gio_answers) {
  for (const char* const* answer = gio_answers; answer != nullptr && *answer != nullptr; ++answer) {
    const std::string_view proxy(*answer);
    const auto separator = proxy.find("://");
    if (separator == std::string_view::npos) {
      continue;
    }
    std::string scheme(proxy.substr(0, separator));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    const std::string_view rest = proxy.substr(separator);
    if (scheme == "direct") {
      return std::string();
    }
    if (scheme == "http" || scheme == "socks4" || scheme == "socks4a" ||
        (scheme == "https" && curl_has_https_proxy())) {
      return scheme + std::string(rest);
    }
    // GIO's SOCKS 5 hands the host name to the proxy, as socks5h does.
    if (scheme == "socks" || scheme == "socks5" || scheme == "socks5h") {
      return "socks5h" + std::string(rest);
    }
  }
  return std::nullopt;
}

namespace {

// One lookup, shared by the asker and GIO's answer; freed by whichever of
// them is the last: GIO may answer after the asker stopped waiting.
struct ProxyLookup {
  bool answered = false;
  bool abandoned = false;
  gchar** answers = nullptr;
  ~ProxyLookup() { g_strfreev(answers); }
};

void on_proxy_answer(GObject* resolver, GAsyncResult* result, gpointer data) {
  auto* lookup = static_cast<ProxyLookup*>(data);
  lookup->answers = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, nullptr);
  lookup->answered = true;
  if (lookup->abandoned) {
    delete lookup;
  }
}

gboolean on_lookup_too_long(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Runs `context` until the lookup has its answer or `limit` has passed;
// whether it has its answer.
bool await_answer(GMainContext* context, const ProxyLookup& lookup,
                  std::chrono::milliseconds limit) {
  bool too_long = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(limit.count(), 1)));
  g_source_set_callback(timer, on_lookup_too_long, &too_long, nullptr);
  g_source_attach(timer, context);
  while (!lookup.answered && !too_long) {
    g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(timer);
  g_source_unref(timer);
  return lookup.answered;
}

// Told that it is cancelled, a resolver answers at once (GIO's own and
// glib-networking's do), and its answer, run on the lookup's context, frees
// what the lookup took; it is awaited this long at most.
constexpr std::chrono::milliseconds CANCELLED_LOOKUP_GRACE{1000};

}  // namespace

std::optional<std::string> desktop_proxy(const std::string& url, std::chrono::milliseconds limit) {
  if (is_loopback_url(url)) {
    return std::string();
  }
  // The resolver may fetch a proxy script from the network, so its answer is
  // awaited on a context of this thread's own, and only up to the limit.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  g_autoptr(GCancellable) cancellable = g_cancellable_new();
  auto* lookup = new ProxyLookup;
  g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), url.c_str(), cancellable,
                                on_proxy_answer, lookup);
  const bool in_time = await_answer(context, *lookup, limit);
  if (!in_time) {
    g_cancellable_cancel(cancellable);
    await_answer(context, *lookup, CANCELLED_LOOKUP_GRACE);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);

  if (!lookup->answered) {
    // A resolver that takes no notice of the cancellation: the lookup is left
    // to its answer, should one ever come.
    lookup->abandoned = true;
    return std::nullopt;
  }
  std::optional<std::string> proxy;
  if (in_time && lookup->answers != nullptr) {
    proxy = curl_proxy(lookup->answers);
  }
  delete lookup;
  return proxy;
}

void set_proxy(CURL* easy, const std::string& proxy) {
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  // The resolver has decided for this address; curl's own reading of
  // no_proxy must not undo it.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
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

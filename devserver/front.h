// The HTTP side: routes requests to the handlers, checks tokens, and (for
// tests only) plays scripted answers.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "app.h"

namespace ludaro::devserver {

// An answer a test asked for, for the next requests that match.
struct Script {
  std::string method = "*";  // "*" matches every method
  std::string path;          // exact, or a prefix ending in "*"
  int count = 1;
  int status = 0;  // 0: the server's own answer
  std::string body;
  std::string content_type = "application/json";
  int delay_ms = 0;  // wait before answering
  int stall_ms = 0;  // pause after the first half of the body
  // "before_head": close without answering; "in_body": close after half the body.
  std::string drop;
};

class Front {
 public:
  Front(App& app, bool test_control);

  // Binds and listens; gives the port, or -1 when the address cannot be bound.
  int bind(const std::string& host, int port);
  // Serves until stop(); call after bind().
  void serve();
  void stop();

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  Reply dispatch(const httplib::Request& request);
  Reply control(const httplib::Request& request);
  std::optional<Script> take_script(const httplib::Request& request);

  App& app_;
  bool test_control_;
  httplib::Server server_;
  std::atomic<std::uint64_t> accepted_{0};
  std::mutex scripts_mutex_;
  std::deque<Script> scripts_;
};

}  // namespace ludaro::devserver

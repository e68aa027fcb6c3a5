/*
 * Runs the HTTP side of the server: every request enters through handle(), which sends it to
 * dispatch() and turns the Reply into a response. dispatch() looks the path up in a route table,
 * checks the token where one is needed and calls the handler. With test control on, paths under
 * /__control/ queue scripts that delay, replace, stall or cut later answers, and handle() takes a
 * matching one before anything else happens. Requests run on many threads at once, so the script
 * list has its own mutex and the connection count is atomic. bind() has to succeed before serve()
 * is called.
 */
#include "front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "handlers.h"
#include "text.h"

namespace ludaro::devserver {

namespace {

// A worker stays with its connection for as long as that is kept alive, and scripted delays sleep
// on it too, so this bounds how many connections are served at the same time.
constexpr std::size_t WORKER_THREADS = 64;
// 1,048,576 bytes; the HTTP library refuses a larger body itself.
constexpr std::size_t MAX_BODY_BYTES = 1u << 20;
// A header on every answer that went through our own code.
constexpr const char* OWN_ANSWER = "X-Content-Type-Options";

using Handler = Reply (*)(App&, Call&);

struct Route {
  const char* method;
  // Segments between "/": literal, "<id>" (digits), "<any>" (not empty) or
  // "<picture>" ("cover.png" or "thumbnail.png"); the last three are the
  // handler's arguments.
  const char* pattern;
  bool open;  // served without a token
  Handler handler;
};

const Route ROUTES[] = {
    {"POST", "/api/auth/login/", true, login},
    {"POST", "/api/auth/register/", true, register_account},
    {"GET", "/api/auth/verify/<any>/", true, verify_account},
    {"GET", "/api/collection/", false, get_collection},
    {"PATCH", "/api/collection/<id>/", false, update_entry},
    {"DELETE", "/api/collection/<id>/", false, remove_entry},
    {"GET", "/api/bgg/search/", false, search_catalogue},
    {"POST", "/api/bgg/import/", false, import_game},
    {"POST", "/api/bgg/sync-plays/", false, sync_plays},
    {"GET", "/api/games/<id>/plays/", false, get_plays},
    {"POST", "/api/games/<id>/plays/", false, log_play},
    {"PATCH", "/api/plays/<id>/", false, update_play},
    {"DELETE", "/api/plays/<id>/", false, delete_play},
    {"GET", "/api/players/", false, get_players},
    {"POST", "/api/players/", false, add_player},
    {"GET", "/api/players/<id>/", false, get_player},
    {"DELETE", "/api/players/<id>/", false, delete_player},
    {"GET", "/api/stats/", false, get_stats},
    {"GET", "/media/games/<id>/<picture>", true, game_picture},
};

// Matches a path against a route pattern, collecting the arguments.
bool matches(std::string_view pattern, std::string_view path, std::vector<std::string>& args) {
  args.clear();
  while (true) {
    const std::size_t pattern_end = pattern.find('/');
    const std::size_t path_end = path.find('/');
    // Pattern and path have to run out of segments together, so the final slash counts:
    // "/api/players" does not match "/api/players/".
    if ((pattern_end == std::string_view::npos) != (path_end == std::string_view::npos)) {
      return false;
    }
    const std::string_view want = pattern.substr(0, pattern_end);
    const std::string_view have = path.substr(0, path_end);
    if (want == "<id>") {
      // Only the characters are checked, not the length, so a handler can be given digits too long
      // for an integer.
      if (have.empty() || have.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
      }
      args.emplace_back(have);
    } else if (want == "<any>") {
      if (have.empty()) {
        return false;
      }
      args.emplace_back(have);
    } else if (want == "<picture>") {
      if (have != "cover.png" && have != "thumbnail.png") {
        return false;
      }
      // Cuts off ".png", so the handler gets "cover" or "thumbnail".
      args.emplace_back(have.substr(0, have.size() - 4));
    } else if (want != have) {
      return false;
    }
    if (pattern_end == std::string_view::npos) {
      return true;
    }
    // Drops the segment and its slash. "/api/players/7/" is read as "", "api", "players", "7" and
    // "", which leaves "7" as the one argument.
    pattern.remove_prefix(pattern_end + 1);
    path.remove_prefix(path_end + 1);
  }
}

// Hands accepted connections to a thread pool and counts them.
class CountingQueue : public httplib::TaskQueue {
 public:
  CountingQueue(std::size_t threads, std::atomic<std::uint64_t>& accepted)
      : pool_(threads), accepted_(accepted) {}
  bool enqueue(std::function<void()> fn) override {
    // Counts connections, not requests: ten requests over one kept-alive connection add one. It is
    // counted before the pool has accepted it.
    ++accepted_;
    return pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  // Belongs to the Front, so the count can be read while the server owns the queue.
  std::atomic<std::uint64_t>& accepted_;
};

Json detail(std::string text) {
  Json body = Json::object();
  body["detail"] = std::move(text);
  return body;
}

std::string dump(const Json& value) {
  // Compact output with UTF-8 left as it is. Invalid bytes become the replacement character; the
  // default would throw in the middle of building an answer.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// For any other address family the text is empty and the port is left untouched, so the caller's
// starting value of -1 remains and matches no connection.
std::string peer_text(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  return text;
}

// Shuts the connection of this request down: the client sees it close. The
// server's own code closes the socket afterwards as usual.
void drop_connection(const std::string& remote_addr, int remote_port, int local_port) {
  std::error_code error;
  // Handlers are not given the socket, so it is looked for among the process's open descriptors,
  // which Linux lists here. If the directory cannot be opened, the loop is empty and nothing is
  // dropped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t peer_size = sizeof peer;
    socklen_t local_size = sizeof local;
    // Files, pipes and the listening socket have no peer and are passed over.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) {
      continue;
    }
    int peer_port = -1;
    int own_port = -1;
    const std::string peer_address = peer_text(peer, peer_port);
    peer_text(local, own_port);
    // The client's address and port together with the local port single out one connection. It is
    // shut down and not closed, because the library still owns the descriptor and a closed number
    // could be reused under it.
    if (peer_port == remote_port && own_port == local_port && peer_address == remote_addr) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

int integer_member(const Json& body, const char* key, int fallback) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) {
    return fallback;
  }
  // Held between 0 and 3,600,000, so -5 becomes 0. A missing member or one such as 2.5 gives the
  // fallback, which is not clamped.
  return static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, 3600000));
}

}  // namespace

Front::Front(App& app, bool test_control) : app_(app), test_control_(test_control) {
  // The server owns the queue this returns and deletes it when it stops listening.
  server_.new_task_queue = [this] { return new CountingQueue(WORKER_THREADS, accepted_); };
  server_.set_keep_alive_max_count(1000);
  server_.set_keep_alive_timeout(10);
  server_.set_payload_max_length(MAX_BODY_BYTES);
  server_.set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  };
  // One catch-all for each method, so unknown paths reach dispatch() and get its 404 or 405. The
  // library also sends HEAD requests to the Get handler.
  server_.Get("(.*)", handler);
  server_.Post("(.*)", handler);
  server_.Put("(.*)", handler);
  server_.Patch("(.*)", handler);
  server_.Delete("(.*)", handler);
  server_.Options("(.*)", handler);
  // Failures the HTTP library answers itself (too large, malformed) get a
  // JSON body like every other refusal; answers of our own carry the marker.
  server_.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // The library calls this for every error status, including those dispatch() chose; without the
    // check their bodies would be overwritten.
    if (!response.has_header(OWN_ANSWER)) {
      response.set_content(dump(detail(httplib::status_message(response.status))),
                           "application/json");
    }
  });
  // Catches what escapes handle(), such as an exception from control(), which dispatch() calls
  // outside its own try block.
  server_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content(dump(detail("The server had a problem.")), "application/json");
      });
}

// Port 0 lets the system choose a free port. The result is the port really bound, or -1 on
// failure.
int Front::bind(const std::string& host, int port) {
  if (port == 0) {
    return server_.bind_to_any_port(host);
  }
  return server_.bind_to_port(host, port) ? port : -1;
}

void Front::serve() {
  // Blocks until stop() is called from another thread.
  server_.listen_after_bind();
}

void Front::stop() {
  server_.stop();
}

Reply Front::dispatch(const httplib::Request& request) {
  // Tested before the routes and without a token. With test control off, these paths fall through
  // and get a 404 like any unknown one.
  if (test_control_ && request.path.starts_with("/__control/")) {
    return control(request);
  }
  // HEAD uses the GET route; the library leaves the body out when it sends the answer.
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  const Route* chosen = nullptr;
  std::vector<std::string> args;
  std::vector<std::string> found;
  std::string allowed;
  // Goes through the whole table even after a hit, because the 405 answer lists each method the
  // path has: "/api/collection/7/" gives "PATCH, DELETE".
  for (const Route& route : ROUTES) {
    if (!matches(route.pattern, request.path, found)) {
      continue;
    }
    allowed += (allowed.empty() ? "" : ", ") + std::string(route.method);
    if (chosen == nullptr && method == route.method) {
      chosen = &route;
      // Copied, because the next call to matches() clears the list it fills.
      args = found;
    }
  }
  if (allowed.empty()) {
    return json_reply(detail("Not found."), 404);
  }
  if (chosen == nullptr) {
    Reply reply = json_reply(detail("Method \"" + request.method + "\" not allowed."), 405);
    reply.headers.emplace_back("Allow", allowed);
    return reply;
  }
  Call call(request, std::move(args));
  try {
    if (!chosen->open) {
      const std::string header = request.get_header_value("Authorization");
      // A missing header and a rejected token both end in 401 but with different texts. The
      // handler runs only after the user's id and name have been put into the call.
      auto user = header.empty() ? std::nullopt : authenticate(app_, header);
      if (!user) {
        Reply reply =
            json_reply(detail(header.empty() ? "Authentication credentials were not provided."
                                             : "Invalid token."),
                       401);
        reply.headers.emplace_back("WWW-Authenticate", "Token");
        return reply;
      }
      call.user_id = user->first;
      call.username = user->second;
    }
    return chosen->handler(app_, call);
  } catch (const HttpError& error) {
    return json_reply(error.body(), error.status());
  } catch (const std::exception& error) {
    // The cause goes to the log only; the client gets a general text.
    std::cerr << "ludaro-devserver: " << request.method << ' ' << chosen->pattern
              << " failed: " << error.what() << std::endl;
    return json_reply(detail("The server had a problem."), 500);
  }
}

// Answers three commands: read the number of accepted connections, which includes the one asking,
// clear the scripts, or add one.
Reply Front::control(const httplib::Request& request) {
  if (request.path == "/__control/connections" && request.method == "GET") {
    Json body = Json::object();
    body["accepted"] = accepted_.load();
    return json_reply(std::move(body));
  }
  if (request.path == "/__control/script" && request.method == "DELETE") {
    std::lock_guard lock(scripts_mutex_);
    scripts_.clear();
    return json_reply(Json::object({{"pending", 0}}));
  }
  if (request.path == "/__control/script" && request.method == "POST") {
    // With exceptions off, unreadable JSON gives a value that is not an object, so it ends in the
    // 400 below.
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
      return json_reply(detail("Send an object with at least a \"path\"."), 400);
    }
    Script script;
    script.method = upper(body.value("method", "*"));
    script.path = body["path"].get<std::string>();
    script.count = std::max(1, integer_member(body, "count", 1));
    // 0 means the script has no answer of its own: the request still goes to its handler, while
    // delay, stall and drop apply.
    script.status = integer_member(body, "status", 0);
    if (auto it = body.find("body"); it != body.end()) {
      // A string is sent as it stands, without quotes; any other value is sent as its JSON text.
      script.body = it->is_string() ? it->get<std::string>() : dump(*it);
    }
    script.content_type = body.value("content_type", script.content_type);
    script.delay_ms = integer_member(body, "delay_ms", 0);
    script.stall_ms = integer_member(body, "stall_ms", 0);
    if (auto it = body.find("drop"); it != body.end()) {
      if (it->is_boolean()) {
        script.drop = it->get<bool>() ? "before_head" : "";
      } else if (it->is_string()) {
        script.drop = it->get<std::string>();
      }
    }
    if (!script.drop.empty() && script.drop != "before_head" && script.drop != "in_body") {
      return json_reply(detail("\"drop\" is \"before_head\", \"in_body\" or false."), 400);
    }
    // Taken only now, after the input has been checked, so other requests wait just for the
    // append.
    std::lock_guard lock(scripts_mutex_);
    scripts_.push_back(std::move(script));
    Json answer = Json::object();
    // Counts scripts and not uses: one with a count of 3 adds 1.
    answer["pending"] = scripts_.size();
    return json_reply(std::move(answer));
  }
  return json_reply(detail("Not found."), 404);
}

std::optional<Script> Front::take_script(const httplib::Request& request) {
  std::lock_guard lock(scripts_mutex_);
  // The oldest match wins, so scripts for the same path are used in the order they were added.
  for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
    const bool method_matches = it->method == "*" || it->method == request.method;
    const bool path_matches =
        it->path == request.path ||
        (it->path.ends_with('*') &&
         request.path.starts_with(std::string_view(it->path).substr(0, it->path.size() - 1)));
    if (method_matches && path_matches) {
      // Copied first, since the entry may be erased next. A count of 2 is lowered to 1 on the
      // first use and the script is removed on the second.
      Script script = *it;
      if (--it->count <= 0) {
        scripts_.erase(it);
      }
      return script;
    }
  }
  return std::nullopt;
}

void Front::handle(const httplib::Request& request, httplib::Response& response) {
  // Set before any return, so that the error handler recognises this answer as ours.
  response.set_header(OWN_ANSWER, "nosniff");
  std::optional<Script> script;
  // Control requests never use up a script, so a "*" script cannot block the request that clears
  // it.
  if (test_control_ && !request.path.starts_with("/__control/")) {
    script = take_script(request);
  }
  if (script && script->delay_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(script->delay_ms));
  }
  // Returns before dispatch(), so a request dropped here changes no data.
  if (script && script->drop == "before_head") {
    drop_connection(request.remote_addr, request.remote_port, request.local_port);
    response.status = 500;
    return;
  }

  Reply reply;
  // The scripted answer replaces the handler completely: no token is checked and nothing is
  // stored.
  if (script && script->status != 0) {
    reply.status = script->status;
    reply.bytes = std::make_shared<const std::string>(script->body);
    reply.content_type = script->content_type;
  } else {
    reply = dispatch(request);
  }

  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) {
    response.set_header(name, value);
  }
  std::shared_ptr<const std::string> body = reply.bytes;
  std::string content_type = reply.content_type;
  // If a reply has both JSON and bytes, the JSON wins.
  if (reply.json) {
    body = std::make_shared<const std::string>(dump(*reply.json));
    content_type = "application/json";
  }
  if (!body) {
    return;
  }
  const bool stall = script && (script->stall_ms > 0 || script->drop == "in_body");
  if (!stall) {
    response.set_content(*body, content_type);
    return;
  }
  // Rounds down: 101 bytes are sent as 50 and then 51. A body of one byte has an empty first half,
  // so it stalls or drops before anything is sent.
  const std::size_t half = body->size() / 2;
  const int stall_ms = script->stall_ms;
  const bool drop = script->drop == "in_body";
  const std::string remote_addr = request.remote_addr;
  const int remote_port = request.remote_port;
  const int local_port = request.local_port;
  // The library calls this after handle() has returned, so everything is captured by value and the
  // shared pointer keeps the body alive.
  response.set_content_provider(body->size(), content_type,
                                [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  // Called again until the full length is written. The first half
                                  // goes out at once; the call that starts at its end does the
                                  // stall or the drop.
                                  if (offset < half) {
                                    return sink.write(body->data() + offset, half - offset);
                                  }
                                  if (drop) {
                                    drop_connection(remote_addr, remote_port, local_port);
                                    // The head already promised the full length, so the client
                                    // sees the body break off.
                                    return false;
                                  }
                                  std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
                                  return sink.write(body->data() + offset, body->size() - offset);
                                });
}

}  // namespace ludaro::devserver

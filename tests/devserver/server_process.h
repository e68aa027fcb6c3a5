// Runs ludaro-devserver as a child process on a free loopback port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ludaro::test {

class ServerProcess {
 public:
  // Starts the binary named by LUDARO_DEVSERVER with "--port 0" and `args`,
  // and waits for its "listening on" line.
  explicit ServerProcess(std::vector<std::string> args);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& url() const { return url_; }

  // The first output line holding `text`, waiting up to `limit` for it.
  std::optional<std::string> line_with(std::string_view text,
                                       std::chrono::milliseconds limit = std::chrono::seconds(5));
  std::vector<std::string> lines();

  // Stops the server with SIGTERM; gives its exit status (-1 when it died
  // of a signal).
  int stop();

 private:
  void read_output(int fd);

  pid_t pid_ = -1;
  std::string url_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool closed_ = false;
  std::optional<int> status_;
};

}  // namespace ludaro::test

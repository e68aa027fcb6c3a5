/*
 * Starts the server binary as a child process, collects its standard output and stops it again. A
 * reader thread splits the piped output into lines under a mutex and wakes whoever waits for one.
 * The constructor returns once the address line has arrived. Stopping ends the child first and
 * joins the reader afterwards, because the reader runs until the pipe closes.
 */
#include "server_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace ludaro::test {

ServerProcess::ServerProcess(std::vector<std::string> args) {
  const char* binary = std::getenv("LUDARO_DEVSERVER");
  if (binary == nullptr || *binary == '\0') {
    throw std::runtime_error("LUDARO_DEVSERVER does not name the server binary");
  }
  args.insert(args.begin(), {binary, "--port", "0"});
  // argv points into the strings of `args`, so the vector must not change after this loop and has
  // to outlive the spawn.
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  const int spawned = posix_spawn(&pid_, binary, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the write end, or the reader would not see the end of the
  // output after the child exits.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error(std::string("cannot start ") + binary);
  }
  reader_ = std::thread([this, fd = pipe_fds[0]] { read_output(fd); });

  const auto line = line_with("listening on ", std::chrono::seconds(20));
  if (!line) {
    // A constructor that throws gets no destructor call, so the child and the running reader
    // thread have to be dealt with here.
    stop();
    throw std::runtime_error("the server did not report that it is listening");
  }
  // 13 is the length of "listening on ", which leaves the address alone.
  url_ = line->substr(line->find("listening on ") + 13);
}

ServerProcess::~ServerProcess() {
  stop();
}

void ServerProcess::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::optional<std::string> ServerProcess::line_with(std::string_view text,
                                                    std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // Waiting ends with a match, at the end of the output or at the limit; in the last two cases
  // `found` stays empty. Lines received earlier count as well.
  changed_.wait_for(lock, limit, [&] {
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) {
        found = line;
        return true;
      }
    }
    return closed_;
  });
  return found;
}

std::vector<std::string> ServerProcess::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

int ServerProcess::stop() {
  if (status_) {
    return *status_;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int raw = 0;
    // A stuck server is killed for good after a while.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        break;
      }
      usleep(50000);
    }
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &raw, 0);
      status_ = -1;
    }
  }
  if (reader_.joinable()) {
    reader_.join();
  }
  return status_.value_or(-1);
}

}  // namespace ludaro::test

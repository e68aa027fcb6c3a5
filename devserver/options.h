// The command line of ludaro-devserver.
#pragma once

#include <optional>
#include <string>

namespace ludaro::devserver {

inline constexpr const char* DEFAULT_DEMO_PASSWORD = "ludaro-demo";

struct Options {
  std::string host = "127.0.0.1";
  int port = 8000;
  std::string db_path;  // empty: in memory
  bool seed_demo = false;
  int demo_games = 0;
  std::optional<std::string> demo_password;
  bool auto_verify = false;
  bool test_control = false;
  int signup_limit = 10;
  bool odd_entries = false;
  bool help = false;
};

// Reads the arguments; on a mistake gives nothing and sets `error`.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);

extern const char* const USAGE;

// Whether the host only accepts connections from this machine.
bool loopback_host(const std::string& host);

}  // namespace ludaro::devserver

/*
 * Turns the command line into an Options value in one pass from left to right, starting from the
 * defaults in Options. Each argument is split at "=" if it has one, matched by name, and given its
 * value from the same argument or the next one. The first mistake ends the pass with nothing
 * returned and a message in `error`, which main prints above USAGE. An option given twice keeps
 * its last value.
 */
#include "options.h"

#include <charconv>
#include <string_view>

namespace ludaro::devserver {

// The defaults in this text are written by hand and repeat those in Options and
// DEFAULT_DEMO_PASSWORD, so change them together.
const char* const USAGE =
    "Usage: ludaro-devserver [OPTION...]\n"
    "A development server for ludaro: accounts, collections, plays and a bundled\n"
    "catalogue of board games.\n"
    "\n"
    "  --host HOST          address to listen on (default 127.0.0.1)\n"
    "  --port N             port to listen on; 0 picks a free one (default 8000)\n"
    "  --db PATH            SQLite database file (default: in memory for this run)\n"
    "  --seed-demo          create the verified demo account with demo data\n"
    "  --demo-games N       grow the demo collection to N games with made-up ones\n"
    "  --demo-password P    the demo account's password (default ludaro-demo on a\n"
    "                       loopback address, a random one otherwise)\n"
    "  --auto-verify        new accounts need no e-mail verification\n"
    "  --signup-limit N     sign-up attempts per client address and hour (default 10)\n"
    "  --odd-entries        make ten entries of every collection answer odd, as other\n"
    "                       servers send them (three of them unusable)\n"
    "  --test-control       open the /__control/ endpoints that tests use to script\n"
    "                       answers (never on a server others can reach)\n"
    "  --help               show this text\n";

namespace {

// Accepts the text only if all of it is one number from low to high; `out` stays untouched
// otherwise. "80x" fails because parsing stops at the x, "" because there is no digit, and a
// number too big for int through the error code.
bool to_int(std::string_view text, int low, int high, int& out) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    bool has_value = false;
    // Only the first "=" splits, so "--db=a=b" gives the name "--db" and the value "a=b".
    if (auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      value = std::string(arg.substr(equals + 1));
      arg = arg.substr(0, equals);
      has_value = true;
    }
    // has_value, not an empty string, tells "--db=" from "--db": the first has a value that is
    // empty, the second takes the next argument. The ++i moves the outer loop past that argument
    // so it isn't read as an option.
    auto take_value = [&]() -> bool {
      if (has_value) {
        return true;
      }
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    // "--seed-demo=no" is refused here rather than switching the option on.
    auto flag = [&](bool& target) -> bool {
      if (has_value) {
        error = std::string(arg) + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a mistake later on the line still gives an error instead of the help
      // text.
      options.help = true;
    } else if (arg == "--host") {
      if (!take_value()) {
        return std::nullopt;
      }
      if (value.empty()) {
        error = "--host needs an address";
        return std::nullopt;
      }
      options.host = value;
    } else if (arg == "--port") {
      if (!take_value()) {
        return std::nullopt;
      }
      if (!to_int(value, 0, 65535, options.port)) {
        error = "--port takes a number from 0 to 65535";
        return std::nullopt;
      }
    } else if (arg == "--db") {
      if (!take_value()) {
        return std::nullopt;
      }
      // An empty path means "in memory" in Options, so "--db=" with nothing after it must not
      // pass: the data would be gone after the run.
      if (value.empty()) {
        error = "--db needs a file name";
        return std::nullopt;
      }
      options.db_path = value;
    } else if (arg == "--seed-demo") {
      if (!flag(options.seed_demo)) {
        return std::nullopt;
      }
    } else if (arg == "--demo-games") {
      if (!take_value()) {
        return std::nullopt;
      }
      if (!to_int(value, 0, 1000000, options.demo_games)) {
        error = "--demo-games takes a number from 0 to 1000000";
        return std::nullopt;
      }
    } else if (arg == "--demo-password") {
      if (!take_value()) {
        return std::nullopt;
      }
      if (value.size() < 8) {
        error = "--demo-password needs at least 8 characters";
        return std::nullopt;
      }
      // Stays unset unless given, which lets main choose a password that depends on the host.
      options.demo_password = value;
    } else if (arg == "--auto-verify") {
      if (!flag(options.auto_verify)) {
        return std::nullopt;
      }
    } else if (arg == "--odd-entries") {
      if (!flag(options.odd_entries)) {
        return std::nullopt;
      }
    } else if (arg == "--test-control") {
      if (!flag(options.test_control)) {
        return std::nullopt;
      }
    } else if (arg == "--signup-limit") {
      if (!take_value()) {
        return std::nullopt;
      }
      if (!to_int(value, 0, 1000000, options.signup_limit)) {
        error = "--signup-limit takes a number from 0 to 1000000";
        return std::nullopt;
      }
    } else {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
  }
  return options;
}

bool loopback_host(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace ludaro::devserver

// Arbitrary bytes as the configuration file, and the deep and long files built
// from them (deep_input.h): load never fails, a save of what it gave works,
// and the saved file reads back to the same map.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <glib.h>
#include <glib/gstdio.h>

#include "config.h"
#include "deep_input.h"

namespace {

using namespace ludaro;

// The fuzzed file must never reach a real keyring.
class NoTokenStore final : public TokenStore {
 public:
  std::optional<std::string> lookup_token(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void store_token(const std::string&, const std::string&, const std::string&) override {}
  void clear_token(const std::string&, const std::string&) override {}
};

std::string home;

void remove_home() {
  g_unlink(config_file().c_str());
  g_rmdir(config_dir().c_str());
  g_rmdir((home + "/.config").c_str());
  g_rmdir(home.c_str());
}

// A home folder of the run's own, so no person's configuration is touched.
void use_private_home() {
  if (!home.empty()) {
    return;
  }
  gchar* made = g_dir_make_tmp("ludaro-fuzz-config-XXXXXX", nullptr);
  if (made == nullptr) {
    std::abort();
  }
  home = made;
  g_free(made);
  g_setenv("HOME", home.c_str(), TRUE);
  if (g_mkdir_with_parents(config_dir().c_str(), 0700) != 0) {
    std::abort();
  }
  std::atexit(remove_home);
}

void write_file(std::string_view bytes) {
  std::FILE* file = std::fopen(config_file().c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::abort();
  }
}

void run(std::string_view bytes) {
  NoTokenStore store;
  write_file(bytes);
  ConfigMap map = load(store);
  if (!save(map)) {
    std::abort();
  }
  // The file only ever holds a null token; everything else comes back as it was.
  ConfigMap back = load(store);
  map["token"] = nullptr;
  if (back != map) {
    std::abort();
  }
}

}  // namespace

extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  use_private_home();
  try {
    fuzz::run_given_or_built(data, size, run);
  } catch (...) {
    // load never fails, and a save reports its failure rather than throwing.
    std::abort();
  }
  return 0;
}

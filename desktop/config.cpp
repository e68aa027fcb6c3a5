#include "config.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <libsecret/secret.h>

#include "i18n.h"

namespace ludaro {
namespace {

// The item's attributes: every one must match, so one item per pair.
const SecretSchema* token_schema() {
  static const SecretSchema* schema = secret_schema_new(
      "app.ludaro.Ludaro", SECRET_SCHEMA_NONE, "api_url", SECRET_SCHEMA_ATTRIBUTE_STRING,
      "username", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// Without a bus address GDBus would try to autolaunch one (dbus-launch under X11), which can
// start stray daemons or wait; a store that cannot be reached must give nothing at once.
bool session_bus_reachable() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') {
    return true;
  }
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') {
    return false;
  }
  const std::string socket = std::string(runtime) + "/bus";
  GStatBuf info;
  return g_stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

class SecretTokenStore final : public TokenStore {
 public:
  std::optional<std::string> lookup_token(const std::string& api_url,
                                          const std::string& username) override {
    if (!session_bus_reachable()) {
      return std::nullopt;
    }
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(token_schema(), nullptr, &error, "api_url", api_url.c_str(),
                                    "username", username.c_str(), nullptr);
    g_clear_error(&error);
    if (secret == nullptr) {
      return std::nullopt;
    }
    std::string token(secret);
    secret_password_free(secret);
    return token;
  }

  void store_token(const std::string& api_url, const std::string& username,
                   const std::string& token) override {
    if (!session_bus_reachable()) {
      return;
    }
    // The item's name in the desktop's password manager.
    std::string label;
    if (username.empty()) {
      // Translators: how a password manager lists the stored sign-in; {server} is the server's
      // address.
      label = format_message(_("ludaro session token on {server}"), {{"server", api_url}});
    } else {
      // Translators: how a password manager lists the stored sign-in; {username} is the user
      // name, {server} the server's address.
      label = format_message(_("ludaro session token for {username} on {server}"),
                             {{"username", username}, {"server", api_url}});
    }
    GError* error = nullptr;
    secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                               token.c_str(), nullptr, &error, "api_url", api_url.c_str(),
                               "username", username.c_str(), nullptr);
    g_clear_error(&error);
  }

  void clear_token(const std::string& api_url, const std::string& username) override {
    if (!session_bus_reachable()) {
      return;
    }
    GError* error = nullptr;
    secret_password_clear_sync(token_schema(), nullptr, &error, "api_url", api_url.c_str(),
                               "username", username.c_str(), nullptr);
    g_clear_error(&error);
  }
};

std::string home_dir() {
  const char* home = g_getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return home;
  }
  // g_get_home_dir() keeps its first answer for the whole process, so ask the account itself.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc == 0 && found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  return g_get_home_dir();
}

// The file's object, or nothing when there is no usable one.
std::optional<Json> read_config_object() {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(config_file().c_str(), &contents, &length, nullptr)) {
    return std::nullopt;
  }
  std::string text(contents, length);
  g_free(contents);
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
    return std::nullopt;
  }
  std::optional<Json> value = parse_json(text);
  if (!value || !value->is_object()) {
    return std::nullopt;
  }
  return value;
}

bool fail(std::string* error, std::string reason) {
  if (error != nullptr) {
    *error = std::move(reason);
  }
  return false;
}

// Writes the text to a new file beside the target and renames it over the target, so the old
// file stays whole until the new one is complete on disk.
bool replace_file(const std::string& dir, const std::string& path, const std::string& text,
                  std::string* error) {
  std::string temp = dir + "/.config.json.XXXXXX";
  const int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int code = errno;
    return fail(error, "Could not write " + path + ": " + g_strerror(code));
  }
  auto abandon = [&](int code) {
    g_unlink(temp.c_str());
    return fail(error, "Could not write " + path + ": " + g_strerror(code));
  };
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int code = errno;
      close(fd);
      return abandon(code);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (fsync(fd) != 0) {
    const int code = errno;
    close(fd);
    return abandon(code);
  }
  if (close(fd) != 0) {
    return abandon(errno);
  }
  if (g_rename(temp.c_str(), path.c_str()) != 0) {
    return abandon(errno);
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return true;
}

}  // namespace

TokenStore& default_token_store() {
  // Lives for the whole process, like the rest of the process-wide machinery.
  static TokenStore* store = new SecretTokenStore;
  return *store;
}

ConfigMap config_defaults() {
  ConfigMap map = ConfigMap::object();
  map["api_url"] = DEFAULT_API_URL;
  map["token"] = nullptr;
  map["username"] = nullptr;
  map["collection_view"] = "standard";
  return map;
}

std::string config_dir() {
  return home_dir() + "/.config/ludaro-desktop";
}

std::string config_file() {
  return config_dir() + "/config.json";
}

ConfigMap load(TokenStore& store) {
  ConfigMap map = config_defaults();
  try {
    if (std::optional<Json> file = read_config_object()) {
      for (auto& [key, value] : file->items()) {
        // Known keys keep their place; others follow in the file's order.
        map[key] = std::move(value);
      }
    }
  } catch (...) {
    map = config_defaults();
  }

  // The sign-in window's server row and the client's base URL read the address as a text.
  if (!map["api_url"].is_string()) {
    map["api_url"] = DEFAULT_API_URL;
  }
  const std::string api_url = map["api_url"].get<std::string>();
  // A user name that is not a text stays in the map, so that no save loses what the file held;
  // the token store's pair then has no user name.
  const std::string username = text_of(map, "username").value_or("");

  Json& token = map["token"];
  if (token.is_string() && !token.get_ref<const std::string&>().empty()) {
    // A file from before the token store: move the token there, and take the secret out of the
    // file at once rather than at some later save. A failed save leaves it to the next one.
    store.store_token(api_url, username, token.get<std::string>());
    save(map);
  } else if (std::optional<std::string> stored = store.lookup_token(api_url, username)) {
    token = *stored;
  } else {
    token = nullptr;
  }
  return map;
}

std::string format_config(const ConfigMap& map) {
  ConfigMap written = map;
  if (written.is_object() && written.contains("token")) {
    written["token"] = nullptr;
  }
  // Two-blank indentation, ASCII only with lower-case \u escapes, [] and {} for empty
  // containers, shortest round-trip numbers, no final line break; broken UTF-8 becomes U+FFFD
  // rather than an exception.
  return written.dump(2, ' ', true, Json::error_handler_t::replace);
}

bool save(const ConfigMap& map, std::string* error) {
  const std::string dir = config_dir();
  if (g_mkdir_with_parents(dir.c_str(), 0777) != 0) {
    const int code = errno;
    return fail(error, "Could not create the folder " + dir + ": " + g_strerror(code));
  }
  return replace_file(dir, config_file(), format_config(map), error);
}

}  // namespace ludaro

/*
 * These tests run the configuration code against real files in a temporary home folder and compare
 * maps and written bytes exactly. Most pass load an in-memory token store, so the file and the
 * store can be inspected separately after each load or save. Two fixtures built on the common one
 * use the process-wide token store instead: one needs a working keyring, the other a session bus
 * address that leads nowhere, and each skips itself when the environment does not fit. HOME must
 * point at the temporary folder before load or save is called, which the common SetUp ensures.
 */
#include "config.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include <glib.h>
#include <libsecret/secret.h>

namespace ludaro {
namespace {

namespace fs = std::filesystem;

// The exact bytes of a saved default map: two-space indent, known keys in this order and no
// newline at the end. Tests compare whole files with it, so a change in spacing or key order fails
// them.
const char* const DEFAULTS_TEXT =
    "{\n"
    "  \"api_url\": \"https://api.ludaro.app\",\n"
    "  \"token\": null,\n"
    "  \"username\": null,\n"
    "  \"collection_view\": \"standard\"\n"
    "}";

const char* const DEAD_BUS = "unix:path=/nonexistent";

// Keeps tokens in a map keyed by the exact address and user name, with an empty string for no
// user. The map is public so that tests can seed it and compare its whole content.
class FakeTokenStore : public TokenStore {
 public:
  using Pair = std::pair<std::string, std::string>;

  std::optional<std::string> lookup_token(const std::string& api_url,
                                          const std::string& username) override {
    ++lookups;
    auto it = items.find({api_url, username});
    if (it == items.end()) {
      return std::nullopt;
    }
    return it->second;
  }
  void store_token(const std::string& api_url, const std::string& username,
                   const std::string& token) override {
    // Assigning through the index replaces an earlier token, so a pair holds at most one.
    items[{api_url, username}] = token;
  }
  void clear_token(const std::string& api_url, const std::string& username) override {
    // Erasing a pair that is not there does nothing.
    items.erase({api_url, username});
  }

  std::map<Pair, std::string> items;
  int lookups = 0;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // The text is copied before the variable changes, because the pointer from getenv may not
      // stay valid after setenv or unsetenv.
      old_ = old;
    }
    // A null value means the variable is removed, which differs from setting it to an empty
    // string.
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty optional means the variable did not exist before, so it is removed again; one that
    // was set to an empty string comes back as an empty string.
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  // A copy would restore the variable a second time, possibly after later code had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A file-size limit for one scope, as a full disk would set one: a write past it fails rather
// than raising SIGXFSZ.
class ScopedFileSizeLimit {
 public:
  // The signal is ignored before the limit drops, so that no write can meet the small limit while
  // the default action, ending the process, is still in place.
  explicit ScopedFileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    if (getrlimit(RLIMIT_FSIZE, &old_limit_) == 0) {
      rlimit small = old_limit_;
      // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
      // the soft one again in the destructor.
      small.rlim_cur = bytes;
      active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
  }
  ~ScopedFileSizeLimit() {
    // Without this check a failed getrlimit would leave old_limit_ zeroed, and restoring it would
    // set a limit of zero bytes.
    if (active_) {
      setrlimit(RLIMIT_FSIZE, &old_limit_);
    }
    // The handler comes back after the limit is lifted, the reverse of the order in the
    // constructor.
    std::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  // Tests assert this first: if the limit could not be set, a save would succeed and the test
  // would say nothing about a full disk.
  bool active() const { return active_; }

 private:
  void (*old_handler_)(int);
  rlimit old_limit_{};
  bool active_ = false;
};

std::string read_bytes(const fs::path& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and a
  // following load sees the full content. Existing content is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Returns the keys in the map's iteration order, so comparing the result checks the order as well
// as which keys exist.
std::vector<std::string> keys_of(const ConfigMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map.items()) {
    keys.push_back(key);
  }
  return keys;
}

const std::vector<std::string> KNOWN_KEYS = {"api_url", "token", "username", "collection_view"};

// Every test gets a home folder of its own.
class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("ludaro-config-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    // The string from GLib belongs to the caller: it is copied into home_ and then freed.
    home_ = dir;
    g_free(dir);
    // ScopedEnv cannot be copied, so it is built in place. The optional lets TearDown end its
    // scope at a chosen moment.
    home_env_.emplace("HOME", home_.c_str());
  }
  void TearDown() override {
    // HOME is put back before the folder goes, so it does not name a deleted folder. When SetUp
    // was skipped there is nothing to restore and home_ is empty.
    home_env_.reset();
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed cleanup does not fail the test.
    fs::remove_all(home_, ignored);
  }

  // Built from home_ without asking the code under test, so that config_file() can be checked
  // against it.
  fs::path file() const { return home_ / ".config/ludaro-desktop/config.json"; }
  void write_config(const std::string& bytes) const { write_bytes(file(), bytes); }

  fs::path home_;
  std::optional<ScopedEnv> home_env_;
  FakeTokenStore store_;
};

TEST_F(Config, NoFileGivesDefaultsAndNothingIsWrittenUntilSave) {
  EXPECT_EQ(config_dir(), (home_ / ".config/ludaro-desktop").string());
  EXPECT_EQ(config_file(), file().string());

  ConfigMap map = load(store_);
  EXPECT_EQ(keys_of(map), KNOWN_KEYS);
  EXPECT_EQ(map, config_defaults());
  EXPECT_EQ(map["api_url"], DEFAULT_API_URL);
  EXPECT_TRUE(map["token"].is_null());
  EXPECT_TRUE(map["username"].is_null());
  EXPECT_EQ(map["collection_view"], "standard");
  // Loading with no file present must not even create the parent folder.
  EXPECT_FALSE(fs::exists(home_ / ".config"));

  // A fixed mask makes the permissions predictable: 0666 without 022 gives 0644 for the file, and
  // 0777 without 022 gives 0755 for the folder. The old mask returns before the assertion, so a
  // failure cannot leave it changed.
  const mode_t old_mask = umask(022);
  std::string error;
  const bool saved = save(map, &error);
  umask(old_mask);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(read_bytes(file()), DEFAULTS_TEXT);
  // The user's default permissions, not those of a private temporary file.
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(file().parent_path()).permissions(), fs::perms(0755));
  // The temporary file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(Config, FolderComesFromHomeOnly) {
  // The variable points to another folder to show that it has no influence on the result.
  ScopedEnv xdg("XDG_CONFIG_HOME", (home_ / "elsewhere").c_str());
  EXPECT_EQ(config_dir(), home_.string() + "/.config/ludaro-desktop");

  // The strings in the account entry, pw_dir among them, point into this buffer, so it must live
  // as long as they are used.
  std::vector<char> buffer(65536);
  passwd entry{};
  passwd* account = nullptr;
  ASSERT_EQ(getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &account), 0);
  // getpwuid_r returns 0 with a null result when the user has no entry, so both values need a
  // check.
  ASSERT_NE(account, nullptr);
  // An unset and an empty HOME both fall back to the folder from the user database. Only the path
  // is asked for here, because a load or save would touch the real home folder.
  for (const char* unset_home : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv home("HOME", unset_home);
    EXPECT_EQ(config_file(), std::string(account->pw_dir) + "/.config/ludaro-desktop/config.json");
  }
}

TEST_F(Config, FileValuesReplaceDefaultsInPlace) {
  write_config(R"({"collection_view": "compact"})");
  ConfigMap map = load(store_);
  // The file names only the last known key; the other three keep their defaults and the order does
  // not change.
  EXPECT_EQ(map.dump(), R"({"api_url":"https://api.ludaro.app","token":null,"username":null,)"
                        R"("collection_view":"compact"})");

  write_config(
      R"({"username": "bob", "collection_view": "large", "api_url": "http://localhost:8000"})");
  // This file lists its keys in another order, yet the map keeps the order of the defaults.
  map = load(store_);
  EXPECT_EQ(map.dump(), R"({"api_url":"http://localhost:8000","token":null,"username":"bob",)"
                        R"("collection_view":"large"})");
}

TEST_F(Config, OtherKeysFollowKnownKeysAndAreWrittenBackUnchanged) {
  write_config(R"({"zeta": [1, [2, []], {"k": {}}], "collection_view": "large",
                   "alpha": {"nested": {"deep": [true, null, 2.5, 2.0, -7]}},
                   "api_url": "http://localhost:8000", "count": 7, "note": "caf\u00e9"})");
  ConfigMap map = load(store_);
  // Unknown keys come last in the order of the file, not sorted: zeta stays before alpha.
  EXPECT_EQ(keys_of(map),
            (std::vector<std::string>{"api_url", "token", "username", "collection_view", "zeta",
                                      "alpha", "count", "note"}));
  ASSERT_TRUE(save(map));
  // Empty arrays and objects stay on one line while filled ones are spread out. The number 2.0
  // keeps its fraction, and the accented letter is written as an escape.
  const std::string expected =
      "{\n"
      "  \"api_url\": \"http://localhost:8000\",\n"
      "  \"token\": null,\n"
      "  \"username\": null,\n"
      "  \"collection_view\": \"large\",\n"
      "  \"zeta\": [\n"
      "    1,\n"
      "    [\n"
      "      2,\n"
      "      []\n"
      "    ],\n"
      "    {\n"
      "      \"k\": {}\n"
      "    }\n"
      "  ],\n"
      "  \"alpha\": {\n"
      "    \"nested\": {\n"
      "      \"deep\": [\n"
      "        true,\n"
      "        null,\n"
      "        2.5,\n"
      "        2.0,\n"
      "        -7\n"
      "      ]\n"
      "    }\n"
      "  },\n"
      "  \"count\": 7,\n"
      "  \"note\": \"caf\\u00e9\"\n"
      "}";
  EXPECT_EQ(read_bytes(file()), expected);
  EXPECT_EQ(load(store_), map);
}

TEST_F(Config, UnusableFileGivesDefaultsAndIsReplacedByTheNextSave) {
  // The last two cases pass their lengths, 6 and 31 bytes, because a string built from the literal
  // alone would stop at the first NUL.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"top-level array", R"([{"collection_view": "compact"}])"},
      {"top-level text", R"("compact")"},
      {"top-level null", "null"},
      {"not JSON", R"({"collection_view": "compact",)"},
      {"empty", ""},
      {"not UTF-8", "{\"collection_view\": \"compact\", \"username\": \"Zo\xeb\"}"},
      {"UTF-16", std::string("\xff\xfe{\0}\0", 6)},
      {"NUL byte", std::string("{\"collection_view\": \"compact\"}\0", 31)},
  };
  // The defaults have no user name, so the lookup after an unusable file uses the default address
  // with an empty user.
  store_.items[{DEFAULT_API_URL, ""}] = "stored";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.bytes);
    ConfigMap map = load(store_);
    ConfigMap expected = config_defaults();
    expected["token"] = "stored";
    EXPECT_EQ(map, expected);
    // Loading leaves an unusable file as it was; the save below is what replaces it.
    EXPECT_EQ(read_bytes(file()), c.bytes);
    ASSERT_TRUE(save(map));
    // The map holds the token from the store, but the file still gets null.
    EXPECT_EQ(read_bytes(file()), DEFAULTS_TEXT);
  }

  // A config.json that cannot be read as a file.
  fs::remove(file());
  // A folder in the place of the file exists as a path but has no content to read.
  fs::create_directories(file());
  ConfigMap expected = config_defaults();
  expected["token"] = "stored";
  EXPECT_EQ(load(store_), expected);
}

TEST_F(Config, TokenInTheFileMovesIntoTheStore) {
  const struct {
    const char* username_json;
    const char* store_username;
  } cases[] = {{R"("bob")", "bob"}, {"null", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username_json);
    // Emptied for each case, so that the entry checked below can only come from this load.
    store_.items.clear();
    write_config(std::string(R"({"api_url": "https://example.test", "token": "abc123",)") +
                 R"( "username": )" + c.username_json + "}");
    ConfigMap map = load(store_);
    EXPECT_EQ(map["token"], "abc123");
    EXPECT_EQ(store_.items, (std::map<FakeTokenStore::Pair, std::string>{
                                {{"https://example.test", c.store_username}, "abc123"}}));

    ASSERT_TRUE(save(map));
    EXPECT_EQ(map["token"], "abc123");  // the running process keeps it
    const std::string written = read_bytes(file());
    EXPECT_EQ(written.find("abc123"), std::string::npos);
    // Matching the whole line shows that the key is still written, with null, and not just left
    // out.
    EXPECT_NE(written.find("\n  \"token\": null,\n"), std::string::npos);

    // The file now holds null, so this token can only come from the store.
    EXPECT_EQ(load(store_)["token"], "abc123");
  }
}

// The secret leaves the file as soon as it is in the store, not at some later save that may never
// come; a save that fails then leaves it for the next one and the run goes on.
TEST_F(Config, TokenInTheFileLeavesTheFileAtLoad) {
  // This text is on one line, unlike what format_config writes, so the comparison after the load
  // proves that the file was rewritten.
  const std::string old_file =
      R"({"api_url": "https://example.test", "token": "abc123", "username": "bob", "extra": [1]})";
  write_config(old_file);
  ConfigMap map = load(store_);
  EXPECT_EQ(map["token"], "abc123");
  EXPECT_EQ(
      store_.items,
      (std::map<FakeTokenStore::Pair, std::string>{{{"https://example.test", "bob"}, "abc123"}}));
  const std::string written = read_bytes(file());
  // The map holds the token while format_config writes null for it, so the two agree on everything
  // but the secret. The extra member is kept.
  EXPECT_EQ(written, format_config(map));
  EXPECT_NE(written.find("\n  \"token\": null,\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("abc123"), std::string::npos) << written;

  // A disk too full for the new file: load still gives the token and the old file stays whole.
  store_.items.clear();
  write_config(old_file);
  {
    // Sixteen bytes are fewer than the first two lines of any output here, so the rewrite must
    // fail.
    ScopedFileSizeLimit full_disk(16);
    ASSERT_TRUE(full_disk.active());
    map = load(store_);
  }
  EXPECT_EQ(map["token"], "abc123");
  // The token reached the store even though the file could not be rewritten.
  EXPECT_EQ(store_.items.size(), 1u);
  EXPECT_EQ(read_bytes(file()), old_file);
}

// A member nested a million levels deep would make every copy and write of the map recurse that
// deep; such a file counts as one that cannot be read.
TEST_F(Config, FileNestedPastTheBoundGivesDefaultsAndSavesWork) {
  // Nests empty arrays: a depth of 3 gives [[[]]] as the value of the deep member.
  auto with_member = [](std::size_t depth) {
    return R"({"collection_view": "compact", "deep": )" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
  };
  write_config(with_member(1'000'000));
  ConfigMap map = load(store_);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both maps, which would walk the
  // nested member level by level.
  EXPECT_TRUE(map == config_defaults()) << "the file was read";
  ASSERT_TRUE(save(map));
  EXPECT_EQ(read_bytes(file()), DEFAULTS_TEXT);

  // Just inside the bound (the file's object is one level) the member is kept and written back.
  write_config(with_member(MAX_JSON_DEPTH - 1));
  map = load(store_);
  EXPECT_EQ(map["collection_view"], "compact");
  ASSERT_TRUE(map.contains("deep"));
  ASSERT_TRUE(save(map));
  EXPECT_TRUE(load(store_) == map);
}

TEST_F(Config, TokenIsLookedUpForTheFilesServerAndUser) {
  // Each pair has a different token, so a lookup with the wrong server or user gives a visibly
  // wrong value.
  store_.items = {{{"https://example.test", "bob"}, "t-bob"},
                  {{"https://example.test", ""}, "t-nobody"},
                  {{"https://other.test", "bob"}, "t-other"}};
  // An empty string, a number, null and false in the file all count as no token and lead to the
  // store. The last case has no address, so the default one is used, which has no entry.
  const struct {
    const char* file;
    Json token;
  } cases[] = {
      {R"({"api_url": "https://example.test", "username": "bob"})", "t-bob"},
      {R"({"api_url": "https://example.test", "username": "bob", "token": ""})", "t-bob"},
      {R"({"api_url": "https://example.test", "username": "bob", "token": 42})", "t-bob"},
      {R"({"api_url": "https://example.test", "token": null})", "t-nobody"},
      {R"({"api_url": "https://example.test", "username": "alice"})", nullptr},
      {R"({"api_url": "https://example.test", "username": "alice", "token": false})", nullptr},
      {R"({"username": "bob"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_config(c.file);
    EXPECT_EQ(load(store_)["token"], c.token);
  }
  EXPECT_EQ(store_.items.size(), 3u);  // lookups never write
}

// The address falls back to the default; a user name that is no text stays as the file held it
// (a save writes it back) and looks the token up with no user name.
TEST_F(Config, ServerReadsAsATextAndAnOddUserNameIsKept) {
  store_.items = {{{DEFAULT_API_URL, ""}, "t-default"}};
  const struct {
    const char* file;
    const char* api_url;
    Json username;
  } cases[] = {
      {R"({"api_url": null})", DEFAULT_API_URL, nullptr},
      {R"({"api_url": 8000})", DEFAULT_API_URL, nullptr},
      {R"({"api_url": ["https://x.test"]})", DEFAULT_API_URL, nullptr},
      {R"({"api_url": {"url": "https://x.test"}, "username": 5})", DEFAULT_API_URL, 5},
      {R"({"username": true})", DEFAULT_API_URL, true},
      {R"({"username": ["bob", {"at": 1.5}]})", DEFAULT_API_URL,
       Json::array({"bob", {{"at", 1.5}}})},
      // An empty address is kept: it can be corrected in the sign-in window.
      {R"({"api_url": "", "username": "bob"})", "", "bob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_config(c.file);
    ConfigMap map = load(store_);
    EXPECT_EQ(keys_of(map), KNOWN_KEYS);
    EXPECT_EQ(map["api_url"], c.api_url);
    EXPECT_EQ(map["username"], c.username);
    // A user name that is not text is looked up as an empty one and finds t-default. The last
    // case, with an empty address and bob, matches no entry and gives null.
    EXPECT_EQ(map["token"],
              !c.username.is_string() && *c.api_url != '\0' ? Json("t-default") : Json(nullptr));
    ASSERT_TRUE(save(map));
    EXPECT_EQ(load(store_)["username"], c.username) << "saved back unchanged";
  }
}

TEST_F(Config, FileFormatIsExactAscii) {
  ConfigMap map = config_defaults();
  map["api_url"] = "https://games.example/api/";
  map["token"] = "never-written";
  map["username"] = "Zoë 日本 😀";
  map["collection_view"] = "compact";
  map["escapes"] = "q\" b\\ s/ \n\t\b\f\r \x01\x1f\x7f";
  // The literal is split because b is a hexadecimal digit and would otherwise belong to the escape
  // before it. The byte 0xff is not valid UTF-8 and is written as U+FFFD.
  map["broken"] =
      "a\xff"
      "b";
  // The third number is the largest unsigned 64-bit value, which a double cannot hold exactly. The
  // others fix the text of floats: 2.0 keeps its fraction, -0.0 its sign, and an exponent gets a
  // sign and at least two digits.
  map["numbers"] = {
      0, -3, 18446744073709551615ull, 0.1, 2.0, -0.0, 1e300, 1e-7, 1.5e-5, 1e15, 1e16, 123456.789};
  map["flags"] = {true, false, nullptr};
  map["empty"] = {{"list", Json::array()}, {"object", Json::object()}};
  const std::string expected =
      "{\n"
      "  \"api_url\": \"https://games.example/api/\",\n"
      "  \"token\": null,\n"
      "  \"username\": \"Zo\\u00eb \\u65e5\\u672c \\ud83d\\ude00\",\n"
      "  \"collection_view\": \"compact\",\n"
      "  \"escapes\": \"q\\\" b\\\\ s/ \\n\\t\\b\\f\\r \\u0001\\u001f\\u007f\",\n"
      "  \"broken\": \"a\\ufffdb\",\n"
      "  \"numbers\": [\n"
      "    0,\n"
      "    -3,\n"
      "    18446744073709551615,\n"
      "    0.1,\n"
      "    2.0,\n"
      "    -0.0,\n"
      "    1e+300,\n"
      "    1e-07,\n"
      "    1.5e-05,\n"
      "    1e+15,\n"
      "    1e+16,\n"
      "    123456.789\n"
      "  ],\n"
      "  \"flags\": [\n"
      "    true,\n"
      "    false,\n"
      "    null\n"
      "  ],\n"
      "  \"empty\": {\n"
      "    \"list\": [],\n"
      "    \"object\": {}\n"
      "  }\n"
      "}";
  EXPECT_EQ(format_config(map), expected);

  ASSERT_TRUE(save(map));
  EXPECT_EQ(read_bytes(file()), expected);
  EXPECT_EQ(map["token"], "never-written");  // save leaves the map alone

  // What was written reads back to the same values, numbers included.
  ConfigMap back = load(store_);
  EXPECT_EQ(back["username"], "Zoë 日本 😀");
  EXPECT_EQ(back["escapes"], map["escapes"]);
  EXPECT_EQ(back["numbers"], map["numbers"]);
  // Index 4 is 2.0; the written fraction makes it return as a float and not as the integer 2.
  EXPECT_TRUE(back["numbers"][4].is_number_float());
}

TEST_F(Config, NumbersReadBackExactly) {
  // The list includes the smallest and the largest finite positive double, and whole numbers such
  // as 100.0 that must not turn into integers.
  for (double value : {0.1, 1.0 / 3, 2.0 / 3e10, 5e-324, 1.7976931348623157e308, 1e21, 1e-4,
                       9.5e-05, 42.5, 100.0, -1e15, 123456789012345678.0}) {
    SCOPED_TRACE(value);
    ConfigMap map = config_defaults();
    map["value"] = value;
    std::optional<Json> back = parse_json(format_config(map));
    ASSERT_TRUE(back);
    ASSERT_TRUE((*back)["value"].is_number_float());
    // The comparison is exact, without a tolerance, so a single lost digit that changes the value
    // fails.
    EXPECT_EQ((*back)["value"].get<double>(), value);
  }
}

TEST_F(Config, SaveReportsAFolderThatCannotBeMade) {
  // A plain file named .config makes it impossible to create a folder below it.
  write_bytes(home_ / ".config", "a file where the folder should be");
  std::string error;
  EXPECT_FALSE(save(config_defaults(), &error));
  EXPECT_NE(error.find(".config/ludaro-desktop"), std::string::npos) << error;
  EXPECT_FALSE(save(config_defaults()));  // the reason is optional
}

// A full disk, simulated with a file-size limit: the old file stays whole and no temporary file
// is left behind.
TEST_F(Config, FailedWriteLeavesTheOldFileWhole) {
  // This save runs before the limit is set, so a complete old file exists for the failed write to
  // leave alone.
  ASSERT_TRUE(save(config_defaults()));
  ConfigMap big = config_defaults();
  big["padding"] = std::string(4096, 'x');

  std::string error;
  // Declared outside the block so that the checks, which read files and may report failures, run
  // after the limit is lifted.
  bool saved = false;
  {
    ScopedFileSizeLimit full_disk(64);
    ASSERT_TRUE(full_disk.active());
    saved = save(big, &error);
  }

  EXPECT_FALSE(saved);
  EXPECT_NE(error.find("config.json"), std::string::npos) << error;
  EXPECT_EQ(read_bytes(file()), DEFAULTS_TEXT);
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1);
}

// The real Secret Service: the test command runs every test in a private D-Bus session with an
// unlocked gnome-keyring. Elsewhere these tests are skipped rather than touch a person's keyring.
class SecretServiceStore : public Config {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The null test comes first because a std::string must not be built from a null pointer.
    if (bus == nullptr || std::string(bus) == DEAD_BUS ||
        std::getenv("GNOME_KEYRING_CONTROL") == nullptr) {
      // The skip leaves SetUp at once, but googletest still calls TearDown, which must therefore
      // cope with members that were not set.
      GTEST_SKIP() << "needs the test command's private session bus and keyring";
    }
    Config::SetUp();
    service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    ASSERT_NE(service_, nullptr) << "no Secret Service on the session bus";
    // Without an unlocked default collection every store would wait on a prompt nobody answers.
    collection_ = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT,
                                                   SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection_, nullptr)
        << "the keyring has no default collection: gnome-keyring-daemon --unlock creates the "
           "login keyring only when it reads a password (printf '\\n' | gnome-keyring-daemon ...)";
    ASSERT_FALSE(secret_collection_get_locked(collection_)) << "the default collection is locked";
    static int serial = 0;
    // The process number and the counter keep tests apart, both within one run and between runs at
    // the same time. The address is set last, so TearDown clears items only when the steps before
    // it succeeded.
    api_url_ =
        "https://keyring-test.invalid/" + std::to_string(getpid()) + "/" + std::to_string(++serial);
  }
  void TearDown() override {
    if (!api_url_.empty()) {
      // These are the user names the tests of this fixture store. A test that stores another one
      // must add it here, or its item stays in the keyring.
      for (const char* user : {"alice", "", "bob"}) {
        default_token_store().clear_token(api_url_, user);
      }
    }
    // g_clear_object accepts a null member, as after a skipped SetUp, and sets the pointer to
    // null.
    g_clear_object(&collection_);
    g_clear_object(&service_);
    Config::TearDown();
  }

  // Items of the application's schema for the pair in the default collection, with their labels
  // and secrets, found without the store under test.
  std::vector<std::pair<std::string, std::string>> items_in_default_collection(
      const std::string& username) {
    // The schema is built once and kept for the whole process. Its name and attributes must match
    // those of the stored items, or the search finds nothing.
    static const SecretSchema* schema = secret_schema_new(
        "app.ludaro.Ludaro", SECRET_SCHEMA_NONE, "api_url", SECRET_SCHEMA_ATTRIBUTE_STRING,
        "username", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    GHashTable* attributes = secret_attributes_build(schema, "api_url", api_url_.c_str(),
                                                     "username", username.c_str(), nullptr);
    // Without SECRET_SEARCH_ALL the search would return a single item and hide duplicates. Loading
    // the secrets with it makes them available without a further call for each item.
    GList* items = secret_collection_search_sync(
        collection_, schema, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        nullptr);
    std::vector<std::pair<std::string, std::string>> found;
    for (GList* l = items; l != nullptr; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      gchar* label = secret_item_get_label(item);
      SecretValue* value = secret_item_get_secret(item);
      // Label and secret are copied, so the result stays valid after the items are released. An
      // item whose secret was not loaded is recorded with an empty one.
      found.emplace_back(label, value != nullptr ? secret_value_get_text(value) : "");
      g_free(label);
      if (value != nullptr) {
        secret_value_unref(value);
      }
    }
    // Drops the reference held on each item together with the list.
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    return found;
  }

  SecretService* service_ = nullptr;
  SecretCollection* collection_ = nullptr;
  std::string api_url_;
};

TEST_F(SecretServiceStore, StoresLooksUpReplacesAndClearsOneItemPerPair) {
  TokenStore& store = default_token_store();
  EXPECT_EQ(store.lookup_token(api_url_, "alice"), std::nullopt);

  store.store_token(api_url_, "alice", "first");
  EXPECT_EQ(store.lookup_token(api_url_, "alice"), "first");
  store.store_token(api_url_, "alice", "second");
  EXPECT_EQ(store.lookup_token(api_url_, "alice"), "second");
  // A lookup returns one token even if an older item remained, so the collection itself is
  // searched to show that the second store replaced the first.
  const auto items = items_in_default_collection("alice");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].second, "second");
  // The label names the user so that the item can be recognised, and the next check makes sure
  // that it does not show the token.
  EXPECT_NE(items[0].first.find("alice"), std::string::npos) << items[0].first;
  EXPECT_EQ(items[0].first.find("second"), std::string::npos) << "the label shows the token";

  // The same server with no user name is a pair of its own.
  store.store_token(api_url_, "", "anonymous");
  EXPECT_EQ(store.lookup_token(api_url_, ""), "anonymous");
  EXPECT_EQ(store.lookup_token(api_url_, "bob"), std::nullopt);
  // Addresses are compared as exact text: one more slash makes a different pair.
  EXPECT_EQ(store.lookup_token(api_url_ + "/", "alice"), std::nullopt);

  store.clear_token(api_url_, "alice");
  EXPECT_EQ(store.lookup_token(api_url_, "alice"), std::nullopt);
  EXPECT_TRUE(items_in_default_collection("alice").empty());
  // Clearing one user leaves the other pair of the same server in place.
  EXPECT_EQ(store.lookup_token(api_url_, ""), "anonymous");
  store.clear_token(api_url_, "alice");  // a missing item is fine
  store.clear_token(api_url_, "");
  EXPECT_EQ(store.lookup_token(api_url_, ""), std::nullopt);
}

TEST_F(SecretServiceStore, TokenFromAnOldFileSurvivesTheNextStart) {
  write_config(R"({"api_url": ")" + api_url_ + R"(", "token": "from-file", "username": "bob"})");
  ConfigMap map = load();
  EXPECT_EQ(map["token"], "from-file");
  ASSERT_TRUE(save(map));
  EXPECT_EQ(read_bytes(file()).find("from-file"), std::string::npos);

  // The file no longer contains the token, so this load must get it from the keyring.
  ConfigMap next = load();
  EXPECT_EQ(next["token"], "from-file");
  // Two loads and a save have left one item, not one for each pass.
  EXPECT_EQ(items_in_default_collection("bob").size(), 1u);
}

// Run by the config-no-secret-service test, whose session bus address leads nowhere.
class NoSecretService : public Config {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || std::string(bus) != DEAD_BUS) {
      GTEST_SKIP() << "runs with DBUS_SESSION_BUS_ADDRESS=" << DEAD_BUS;
    }
    Config::SetUp();
  }

  // Far below the D-Bus call timeout (25 s): a store that cannot be reached must not hold up
  // the start.
  static void expect_nothing_at_once(TokenStore& store) {
    // The three calls share one limit of ten seconds, so a single call that waits for the full
    // timeout fails the test. A steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    store.store_token("https://example.test", "bob", "token");
    // The token just stored is not found: the store does not fall back to keeping it in memory.
    EXPECT_EQ(store.lookup_token("https://example.test", "bob"), std::nullopt);
    store.clear_token("https://example.test", "bob");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
};

TEST_F(NoSecretService, StoreDoesNothingAndSignInLastsOneRun) {
  expect_nothing_at_once(default_token_store());

  // A token from an old file still serves this run; after the save it is gone.
  write_config(R"({"token": "from-file", "username": "bob"})");
  ConfigMap map = load();
  EXPECT_EQ(map["token"], "from-file");
  ASSERT_TRUE(save(map));
  EXPECT_EQ(load()["token"], nullptr);

  // A sign-in: the file has a null token and the next start is signed out.
  map["token"] = "signed-in";
  map["username"] = "carol";
  // Nothing is kept by this call, so the token lives only in the map of this run.
  default_token_store().store_token(map["api_url"].get<std::string>(), "carol", "signed-in");
  ASSERT_TRUE(save(map));
  ConfigMap next = load();
  // The user name survives in the file although the token does not.
  EXPECT_EQ(next["username"], "carol");
  EXPECT_EQ(next["token"], nullptr);
}

// With nowhere to move it, a token from an old file still serves this run, and is gone from the
// file as soon as the run has read it.
TEST_F(NoSecretService, TokenFromAnOldFileLastsOneRun) {
  write_config(R"({"token": "from-file", "username": "bob"})");
  EXPECT_EQ(load()["token"], "from-file");
  EXPECT_EQ(read_bytes(file()).find("from-file"), std::string::npos);
  // The first load removed the token from the file and no store took it, so the second finds none.
  EXPECT_EQ(load()["token"], nullptr);
}

TEST_F(NoSecretService, NoSessionBusAtAll) {
  // With no bus address set, GLib may look for a socket in the runtime folder. An empty folder
  // makes sure that it finds none there.
  const fs::path runtime = home_ / "runtime";
  fs::create_directories(runtime);
  // Null removes the variable, unlike the dead address of the other tests, so the code for a
  // missing address is reached.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.c_str());
  expect_nothing_at_once(default_token_store());
  EXPECT_EQ(load(), config_defaults());
}

}  // namespace
}  // namespace ludaro

// The configuration file and the token store.
#pragma once

#include <optional>
#include <string>

#include "records.h"

namespace ludaro {

// The ordered map of configuration keys: a JSON object, one per run.
using ConfigMap = Json;

// The product's public server.
inline constexpr const char* DEFAULT_API_URL = "https://api.ludaro.app";

// Keeps the session token in the desktop's secret store.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // Nothing when there is none or the store cannot be used.
  virtual std::optional<std::string> lookup_token(const std::string& api_url,
                                                  const std::string& username) = 0;
  // Replaces the item for that pair; failures are ignored.
  virtual void store_token(const std::string& api_url, const std::string& username,
                           const std::string& token) = 0;
  // Failures and missing items are ignored.
  virtual void clear_token(const std::string& api_url, const std::string& username) = 0;
};

// The Secret Service through libsecret, schema app.ludaro.Ludaro.
TokenStore& default_token_store();

// DEFAULTS: "api_url", "token", "username", "collection_view", in that order.
ConfigMap config_defaults();
std::string config_dir();   // $HOME/.config/ludaro-desktop
std::string config_file();  // config_dir()/config.json

// Never fails: anything unusable gives the defaults. An "api_url" that is not a text becomes the
// default server and a "username" that is neither text nor null becomes null, so both always read
// as texts (a null user name is the empty text in the token store). A non-empty "token" in the
// file is moved into the store and the file saved at once (a failed save is ignored); otherwise
// "token" is what the store holds for the pair, or null.
ConfigMap load(TokenStore& store = default_token_store());
// Writes the map (with a null "token") in one step, creating the folder; the map is unchanged.
// False, with a reason, when it could not; an existing file then stays as it was.
bool save(const ConfigMap& map, std::string* error = nullptr);
// The file's exact text for a map: "token" null, two-blank indentation, ASCII only, no final
// line break.
std::string format_config(const ConfigMap& map);

}  // namespace ludaro

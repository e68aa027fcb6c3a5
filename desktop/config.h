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

// Never fails: anything unusable gives the defaults.
ConfigMap load(TokenStore& store = default_token_store());
// Writes the map (with a null "token") in one step; false, with a reason, when it could not.
bool save(const ConfigMap& map, std::string* error = nullptr);
// The file's exact text for a map.
std::string format_config(const ConfigMap& map);

}  // namespace ludaro

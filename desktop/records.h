// The server's records and the JSON readers that every caller uses.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ludaro {

// Keeps member order and tells integers from other numbers.
using Json = nlohmann::ordered_json;

// Parses a whole text as JSON; nothing when it is not JSON. Never throws.
std::optional<Json> parse_json(std::string_view text);

}  // namespace ludaro

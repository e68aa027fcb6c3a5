// The JSON value type of the development server.
#pragma once

#include <nlohmann/json.hpp>

namespace ludaro::devserver {

// Keeps member order (answers list members in a fixed order) and tells
// integers from other numbers.
using Json = nlohmann::ordered_json;

}  // namespace ludaro::devserver

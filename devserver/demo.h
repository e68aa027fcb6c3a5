// The demo account and its data.
#pragma once

#include <string>

#include "app.h"

namespace ludaro::devserver {

inline constexpr const char* DEMO_USERNAME = "demo";

// Creates the verified account "demo" with a collection of about 120 games
// across every status, a roster of six, about 300 plays over the last
// twelve months and part of its BoardGameGeek plays already synced; then
// adds synthetic games until the collection holds `games` entries. An
// existing demo account (a reused database) only grows.
void seed_demo(App& app, const std::string& password, int games);

}  // namespace ludaro::devserver

// The operations of the server API, one function each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app.h"

namespace ludaro::devserver {

// Accounts
Reply register_account(App& app, Call& call);
Reply login(App& app, Call& call);
Reply verify_account(App& app, Call& call);
// The active user behind an "Authorization: Token ..." header value.
std::optional<std::pair<std::int64_t, std::string>> authenticate(App& app, std::string_view header);
// Makes an account without the web form (the demo account); gives its id.
std::int64_t create_account(App& app, const std::string& username, const std::string& email,
                            const std::string& password, bool active);

// Collection and catalogue
Reply get_collection(App& app, Call& call);
Reply update_entry(App& app, Call& call);
Reply remove_entry(App& app, Call& call);
Reply search_catalogue(App& app, Call& call);
Reply import_game(App& app, Call& call);
Reply game_picture(App& app, Call& call);

// Plays
Reply get_plays(App& app, Call& call);
Reply log_play(App& app, Call& call);
Reply update_play(App& app, Call& call);
Reply delete_play(App& app, Call& call);
Reply sync_plays(App& app, Call& call);

// Players and statistics
Reply get_players(App& app, Call& call);
Reply add_player(App& app, Call& call);
Reply delete_player(App& app, Call& call);
Reply get_player(App& app, Call& call);
Reply get_stats(App& app, Call& call);

}  // namespace ludaro::devserver

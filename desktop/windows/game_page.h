// One game of the collection, opened in the main window's content pane: its
// cover, catalogue data, the user's own data on it and its play log, with
// what acts on the open game (editing it, logging and editing plays,
// deleting a play, removing the game).
//
// The page owns the open entry and its generation: every showing takes a new
// one, and an answer for an older showing never lands. It reports to its
// window through signals; the window keeps the collection and applies them:
//   "entry-updated" (LudaroEntry): the edited entry as the server returned it;
//   "entry-removed" (gint64): the id of the entry the server removed.
// Its property "removing" is true from a confirmed removal until the server's
// answer, so that the game is not asked to go twice.
// Failures it cannot show itself go to the toasts of the window that holds it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <adwaita.h>

#include "api_client.h"
#include "records.h"

#define LUDARO_TYPE_GAME_PAGE (ludaro_game_page_get_type())
G_DECLARE_FINAL_TYPE(LudaroGamePage, ludaro_game_page, LUDARO, GAME_PAGE, AdwBin)

// The client every call of the page goes through; set once by its window.
void ludaro_game_page_set_client(LudaroGamePage* self, std::shared_ptr<ludaro::APIClient> client);

// Opens an entry: a new generation, the page built anew, the cover and the
// plays fetched.
void ludaro_game_page_show(LudaroGamePage* self, ludaro::CollectionEntryPtr entry);
// No entry is open any more. The generation stays, so answers for the last
// showing still fill the hidden page.
void ludaro_game_page_close(LudaroGamePage* self);
// The open entry, or null.
ludaro::CollectionEntryPtr ludaro_game_page_get_entry(LudaroGamePage* self);
// Fetches the open game's plays again, keeping the rows on show until the
// answer replaces them; nothing when no entry is open.
void ludaro_game_page_reload_plays(LudaroGamePage* self);

// The content header's buttons; each does nothing while no entry is open.
void ludaro_game_page_edit(LudaroGamePage* self);
void ludaro_game_page_log_play(LudaroGamePage* self);
void ludaro_game_page_remove(LudaroGamePage* self);

namespace ludaro {

// Edge of the cover area, a minimum size.
inline constexpr int COVER_SIZE = 150;
// Longest description shown, in code points, before "…".
inline constexpr std::size_t DESCRIPTION_LIMIT = 1500;

// The seats of a play: "Ann 🏆 31 · Tom 27"; empty for no participants.
std::string format_participants(const std::vector<Participant>& participants);
// "2–4 players", "30–60 min", "BGG 7.5": those that apply, in this order.
std::vector<std::string> chip_texts(const Game& game);
// The description trimmed, cut at DESCRIPTION_LIMIT code points with "…" as
// `bounded` cuts (its marks bounded too); empty when there is nothing to show.
std::string description_text(std::string_view description);
// The lines under a play's date: players and winner, then the seats.
std::string play_subtitle(const Play& play);

}  // namespace ludaro

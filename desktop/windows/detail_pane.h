// The pieces of the main window's detail pane: one game with its catalogue
// data, the user's own data on it and its play log. The window puts them
// together and runs the fetches (main_window.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <adwaita.h>

#include "records.h"

namespace ludaro {

// Edge of the cover area, a minimum size.
inline constexpr int COVER_SIZE = 150;
// Longest description shown, in code points, before "…".
inline constexpr std::size_t DESCRIPTION_LIMIT = 1500;

// The seats of a play: "Ann 🏆 31 · Tom 27"; empty for no participants.
std::string format_participants(const std::vector<Participant>& participants);

// "2–4 players", "30–60 min", "BGG 7.5": those that apply, in this order.
std::vector<std::string> chip_texts(const Game& game);
// A small tag label.
GtkWidget* chip(const std::string& text);

// The description trimmed, cut at DESCRIPTION_LIMIT code points with "…";
// empty when there is nothing to show.
std::string description_text(std::string_view description);

// The lines under a play's date: players and winner, then the seats.
std::string play_subtitle(const Play& play);

// The cover of one showing: a stack with the pages "empty", "loading" and
// "image".
struct CoverSlot {
  GtkStack* stack = nullptr;
  GtkPicture* picture = nullptr;
  GtkSpinner* spinner = nullptr;
};

// The cover and the information column (title, year, chips). The cover
// starts on "empty"; the caller turns it to "loading" when it fetches.
GtkWidget* build_top_row(const Game& game, CoverSlot& cover);
// "My Collection": status, rating and notes.
GtkWidget* build_collection_group(const CollectionEntry& entry);
// "Description", or null when the game has none.
GtkWidget* build_description_group(const Game& game);

// A row of the play log with its two buttons.
struct PlayRow {
  GtkWidget* row = nullptr;
  GtkWidget* edit_button = nullptr;
  GtkWidget* delete_button = nullptr;
};
PlayRow build_play_row(const Play& play);

}  // namespace ludaro

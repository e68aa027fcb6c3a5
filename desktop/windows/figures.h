// Pieces that the players, player record and statistics dialogs share: tiles
// of figures, figures at the end of rows, record lines and win rates.
#pragma once

#include <cstdint>
#include <string>

#include <adwaita.h>

#include "records.h"

namespace ludaro {

// A figure over its caption.
GtkWidget* tile(const std::string& value, const char* caption);

// A horizontal row of equally wide tiles, 12 px apart, 4 px below what is above.
GtkWidget* tile_strip();

// A figure at the end of a row, vertically centred, in "title-4" and, when
// given, one more style class ("accent", "dim-label").
GtkWidget* figure_label(const std::string& text, const char* style = nullptr);

// A win rate as shown: the rate and "%".
std::string percent_text(const Number& rate);

// The win rate as a row's suffix: percent_text, in "accent" from 50 up,
// "dim-label" below.
GtkWidget* win_rate_label(const Number& rate);

// "5 wins from 12 plays", or "No plays recorded yet" when plays is not given.
std::string record(const RosterPlayer& player);

// A pattern for a count, chosen by g_dngettext with plural_count(count), with
// the count in its "{count}": "1 play", "3 plays".
std::string counted(std::int64_t count, const char* pattern);

}  // namespace ludaro

// The collection-wide figures: counts, the average rating, a bar per month of
// plays, the leaderboard, the most played games and the shelf of shame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <adwaita.h>

#include "api_client.h"
#include "records.h"

#define LUDARO_TYPE_STATS_DIALOG (ludaro_stats_dialog_get_type())
G_DECLARE_FINAL_TYPE(LudaroStatsDialog, ludaro_stats_dialog, LUDARO, STATS_DIALOG, AdwDialog)

// Starts fetching the figures at once.
//
// Signal "player-selected" (gint64 id): a leaderboard row was activated; the
// dialog closes itself right after.
LudaroStatsDialog* ludaro_stats_dialog_new(std::shared_ptr<ludaro::APIClient> client);

namespace ludaro {

// Pixel heights of the monthly bars.
inline constexpr int MIN_BAR_HEIGHT = 2;
inline constexpr int MAX_BAR_HEIGHT = 72;

// "🥇", "🥈", "🥉" for the first three ranks, the rank's digits after them.
std::string medal(std::int64_t rank);

// A month's bar as tall as its share of the busiest month, `peak`, over its
// caption.
GtkWidget* bar(const MonthCount& month, std::int64_t peak);

}  // namespace ludaro

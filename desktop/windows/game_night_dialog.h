// Helps choose tonight's game from the owned ones: three filters narrow them,
// and a match is opened by hand or picked at random.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <adwaita.h>

#include "i18n.h"
#include "records.h"

namespace ludaro {

enum class WeightBucket { light, medium, heavy };

// The "Time available" choices and their limits in minutes; "Any" has none.
// The labels are shown looked up in TIME_CONTEXT.
inline constexpr const char* TIME_CONTEXT = "time available";
inline constexpr std::array<std::string_view, 5> TIME_LABELS = {
    // Translators: the choices of how long the game may take; "Any" sets no limit.
    NC_("time available", "Any"),    NC_("time available", "30 min"), NC_("time available", "1 hr"),
    NC_("time available", "90 min"), NC_("time available", "2 hr"),
};
inline constexpr std::array<std::optional<std::int64_t>, 5> TIME_CHOICES = {
    std::nullopt, 30, 60, 90, 120,
};

// The "Complexity" choices and the bucket each asks for; "Any" asks none.
// The labels are shown looked up in COMPLEXITY_CONTEXT.
inline constexpr const char* COMPLEXITY_CONTEXT = "complexity";
inline constexpr std::array<std::string_view, 4> COMPLEXITY_LABELS = {
    // Translators: the choices of a game's complexity, its BoardGameGeek weight from 1 to 5;
    // "Any" asks for none.
    NC_("complexity", "Any"),
    NC_("complexity", "Light (< 2)"),
    NC_("complexity", "Medium (2\u20133.5)"),
    NC_("complexity", "Heavy (> 3.5)"),
};
inline constexpr std::array<std::optional<WeightBucket>, 4> COMPLEXITY_CHOICES = {
    std::nullopt,
    WeightBucket::light,
    WeightBucket::medium,
    WeightBucket::heavy,
};

// Light below 2, medium from 2 up to and including 3.5, heavy above; no
// bucket without a weight.
std::optional<WeightBucket> weight_bucket(std::optional<double> weight) noexcept;

// What a match row shows under the title: "2–4p · 45–90 min · weight 2.2",
// the pieces that apply.
std::string night_subtitle(const Game& game);

}  // namespace ludaro

// Emits "game-picked" (a LudaroEntry) at most once, then closes.
#define LUDARO_TYPE_GAME_NIGHT_DIALOG (ludaro_game_night_dialog_get_type())
G_DECLARE_FINAL_TYPE(LudaroGameNightDialog, ludaro_game_night_dialog, LUDARO, GAME_NIGHT_DIALOG,
                     AdwDialog)

// Offers the entries whose status is "own", as they are now.
LudaroGameNightDialog* ludaro_game_night_dialog_new(const ludaro::CollectionEntries& entries);

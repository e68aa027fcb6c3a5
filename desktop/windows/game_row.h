// The sidebar row of one collection entry, drawn at a row density.
#pragma once

#include <string_view>

#include <adwaita.h>

#include "cover_art.h"
#include "records.h"

#define LUDARO_TYPE_GAME_ROW (ludaro_game_row_get_type())
G_DECLARE_FINAL_TYPE(LudaroGameRow, ludaro_game_row, LUDARO, GAME_ROW, AdwActionRow)

// Title, subtitle, thumbnail and rating as the density `view` asks; an
// unknown density is drawn as "standard". A picture already fetched shows at
// once; any other starts loading.
LudaroGameRow* ludaro_game_row_new(ludaro::CollectionEntryPtr entry, std::string_view view);

const ludaro::CollectionEntryPtr& ludaro_game_row_get_entry(LudaroGameRow* self);
// The card of its picture; null for a row without one.
LudaroCoverArt* ludaro_game_row_get_art(LudaroGameRow* self);

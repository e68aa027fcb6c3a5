// The tile of one collection entry in the cover grid.
#pragma once

#include <adwaita.h>

#include "cover_art.h"
#include "records.h"

#define LUDARO_TYPE_COVER_TILE (ludaro_cover_tile_get_type())
G_DECLARE_FINAL_TYPE(LudaroCoverTile, ludaro_cover_tile, LUDARO, COVER_TILE, GtkBox)

// Art, title and caption of the entry. A click on the art (primary button or
// touch, released on it) emits "cover-activated"; the title and the caption
// do not react, and the tile has no keyboard activation.
LudaroCoverTile* ludaro_cover_tile_new(ludaro::CollectionEntryPtr entry);

const ludaro::CollectionEntryPtr& ludaro_cover_tile_get_entry(LudaroCoverTile* self);
// The card of its picture.
LudaroCoverArt* ludaro_cover_tile_get_art(LudaroCoverTile* self);

// Records that travel in signals ("game-added", "entry-updated",
// "play-logged", "game-picked"): one boxed type per record, each holding the
// shared, immutable record itself.
//
//   LudaroEntry boxed{entry};
//   g_signal_emit(self, signals[GAME_ADDED], 0, &boxed);
//
// Declare the signal's argument as LUDARO_TYPE_ENTRY | G_SIGNAL_TYPE_STATIC_SCOPE
// so the emission hands the stack value to the handlers without a copy; a
// handler that keeps the record copies the pointer inside.
#pragma once

#include <memory>

#include <glib-object.h>

#include "records.h"

struct LudaroEntry {
  ludaro::CollectionEntryPtr entry;
};

struct LudaroPlay {
  std::shared_ptr<const ludaro::Play> play;
};

#define LUDARO_TYPE_ENTRY (ludaro_entry_get_type())
GType ludaro_entry_get_type();

#define LUDARO_TYPE_PLAY (ludaro_play_get_type())
GType ludaro_play_get_type();

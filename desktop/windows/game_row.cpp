/*
 * Turns a collection entry into a finished list row in one pass: the layout looked up for the
 * requested view decides which parts are added around the title. Nothing here redraws a row later,
 * so another entry or density needs a new row. The C++ members sit in a separate heap object,
 * created in init and deleted in finalize, because GObject runs no C++ constructors or destructors
 * on the instance itself.
 */
#include "game_row.h"

#include <string>
#include <utility>

#include "collection_view.h"
#include "cover_art.h"
#include "text_util.h"
#include "widgets.h"

namespace {

struct RowState {
  ludaro::CollectionEntryPtr entry;
  LudaroCoverArt* art = nullptr;  // a child of the row; none in compact rows
};

}  // namespace

struct _LudaroGameRow {
  AdwActionRow parent_instance;

  RowState* state;
};

G_DEFINE_FINAL_TYPE(LudaroGameRow, ludaro_game_row, ADW_TYPE_ACTION_ROW)

namespace {

void ludaro_game_row_finalize(GObject* object) {
  // Must come before chaining up, since the instance is not to be touched once the parent's
  // finalize has run.
  delete LUDARO_GAME_ROW(object)->state;
  G_OBJECT_CLASS(ludaro_game_row_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_game_row_class_init(LudaroGameRowClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_game_row_finalize;
}

static void ludaro_game_row_init(LudaroGameRow* self) {
  self->state = new RowState();
}

LudaroGameRow* ludaro_game_row_new(ludaro::CollectionEntryPtr entry, std::string_view view) {
  auto* self = LUDARO_GAME_ROW(g_object_new(LUDARO_TYPE_GAME_ROW, "activatable", true, nullptr));
  self->state->entry = std::move(entry);
  // The parameter was moved from above, so the entry is read back from the state; it and its game
  // must not be null.
  const ludaro::CollectionEntry& shown = *self->state->entry;
  const ludaro::Game& game = *shown.game;
  const ludaro::ViewSpec& row_spec = ludaro::spec(view);

  // Adwaita parses row titles and subtitles as Pango markup by default, so a raw "&" in a name
  // would break them; the rating's plain label needs no markup.
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(self),
                                ludaro::shown_markup(game.title).c_str());

  if (row_spec.subtitle) {
    const std::string subtitle = ludaro::row_subtitle(shown);
    adw_action_row_set_subtitle(ADW_ACTION_ROW(self), ludaro::shown_markup(subtitle).c_str());
  }

  if (row_spec.thumb) {
    const int size = *row_spec.thumb;
    GtkWidget* art = GTK_WIDGET(ludaro_cover_art_new(game.list_image_url(), size, size / 2));
    self->state->art = LUDARO_COVER_ART(art);
    gtk_widget_set_valign(art, GTK_ALIGN_CENTER);
    adw_action_row_add_prefix(ADW_ACTION_ROW(self), art);
  } else {
    // Lets the row shrink below the usual row height (the window's style sheet).
    gtk_widget_add_css_class(GTK_WIDGET(self), "ludaro-compact-row");
  }

  // An empty text covers both a density without ratings and an entry with nothing to show, so
  // neither gets an empty suffix.
  const std::string text = row_spec.rating ? ludaro::row_rating(shown) : std::string();
  if (!text.empty()) {
    GtkWidget* rating = gtk_label_new(ludaro::shown_line(text).c_str());
    gtk_widget_add_css_class(rating, "dim-label");
    gtk_widget_add_css_class(rating, "numeric");
    gtk_widget_set_valign(rating, GTK_ALIGN_CENTER);
    adw_action_row_add_suffix(ADW_ACTION_ROW(self), rating);
  }
  return self;
}

// The reference points into the row's state: copy it to keep the entry beyond the row's life.
const ludaro::CollectionEntryPtr& ludaro_game_row_get_entry(LudaroGameRow* self) {
  return self->state->entry;
}

LudaroCoverArt* ludaro_game_row_get_art(LudaroGameRow* self) {
  return self->state->art;
}

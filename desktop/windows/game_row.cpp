#include "game_row.h"

#include <string>
#include <utility>

#include "collection_view.h"
#include "text_util.h"
#include "thumb_cache.h"

namespace {

struct RowState {
  ludaro::CollectionEntryPtr entry;
};

}  // namespace

struct _LudaroGameRow {
  AdwActionRow parent_instance;

  GtkStack* art;  // null without a thumbnail
  GtkPicture* picture;
  // Cleared when the row leaves the window: a late picture is then only cached.
  bool alive;

  RowState* state;
};

G_DEFINE_FINAL_TYPE(LudaroGameRow, ludaro_game_row, ADW_TYPE_ACTION_ROW)

namespace {

void on_thumb(LudaroGameRow* self, GdkTexture* texture) {
  if (self->alive) {
    ludaro::show_thumb(self->art, self->picture, texture);
  }
}

void ludaro_game_row_unroot(GtkWidget* widget) {
  LUDARO_GAME_ROW(widget)->alive = false;
  GTK_WIDGET_CLASS(ludaro_game_row_parent_class)->unroot(widget);
}

void ludaro_game_row_finalize(GObject* object) {
  delete LUDARO_GAME_ROW(object)->state;
  G_OBJECT_CLASS(ludaro_game_row_parent_class)->finalize(object);
}

// A square slot at the start of the row: a card holding the dice until the
// picture is there.
void add_thumbnail(LudaroGameRow* self, int size) {
  GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(frame, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(frame, "card");
  gtk_widget_set_overflow(frame, GTK_OVERFLOW_HIDDEN);

  GtkWidget* stack = gtk_stack_new();
  // Both pages are s x s: measuring the shown one is enough, and halves the
  // layout work of a long list.
  gtk_stack_set_hhomogeneous(GTK_STACK(stack), false);
  gtk_stack_set_vhomogeneous(GTK_STACK(stack), false);
  GtkWidget* placeholder = gtk_image_new_from_icon_name("ludaro-dice-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(placeholder), size / 2);
  gtk_widget_set_halign(placeholder, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(placeholder, GTK_ALIGN_CENTER);
  gtk_widget_set_opacity(placeholder, 0.3);
  gtk_widget_set_size_request(placeholder, size, size);
  gtk_stack_add_named(GTK_STACK(stack), placeholder, "placeholder");

  GtkWidget* picture = gtk_picture_new();
  gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_COVER);
  gtk_picture_set_can_shrink(GTK_PICTURE(picture), true);
  gtk_widget_set_size_request(picture, size, size);
  gtk_stack_add_named(GTK_STACK(stack), picture, "image");

  gtk_box_append(GTK_BOX(frame), stack);
  adw_action_row_add_prefix(ADW_ACTION_ROW(self), frame);
  self->art = GTK_STACK(stack);
  self->picture = GTK_PICTURE(picture);

  const std::string url = self->state->entry->game->list_image_url();
  if (ludaro::show_cached_thumb(self->art, self->picture, url, size)) {
    ludaro::load_thumb(self, url, size, on_thumb);
  }
}

}  // namespace

static void ludaro_game_row_class_init(LudaroGameRowClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_game_row_finalize;
  GTK_WIDGET_CLASS(klass)->unroot = ludaro_game_row_unroot;
}

static void ludaro_game_row_init(LudaroGameRow* self) {
  self->state = new RowState();
  self->alive = true;
}

LudaroGameRow* ludaro_game_row_new(ludaro::CollectionEntryPtr entry, std::string_view view) {
  auto* self = LUDARO_GAME_ROW(g_object_new(LUDARO_TYPE_GAME_ROW, "activatable", true, nullptr));
  self->state->entry = std::move(entry);
  const ludaro::CollectionEntry& shown = *self->state->entry;
  const ludaro::Game& game = *shown.game;
  const ludaro::ViewSpec& row_spec = ludaro::spec(view);

  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(self), ludaro::escape_markup(game.title).c_str());

  if (row_spec.subtitle) {
    std::string subtitle;
    if (game.year_published.value_or(0) != 0) {
      subtitle = ludaro::format_number(*game.year_published);
    }
    if (!shown.status_display.empty()) {
      subtitle += subtitle.empty() ? "" : " \u00b7 ";
      subtitle += shown.status_display;
    }
    adw_action_row_set_subtitle(ADW_ACTION_ROW(self), ludaro::escape_markup(subtitle).c_str());
  }

  if (row_spec.thumb) {
    add_thumbnail(self, *row_spec.thumb);
  } else {
    // Lets the row shrink below the usual row height (the window's style sheet).
    gtk_widget_add_css_class(GTK_WIDGET(self), "ludaro-compact-row");
  }

  if (row_spec.rating && shown.personal_rating.value_or(0) != 0) {
    const std::string text = "\u2605 " + ludaro::format_number(*shown.personal_rating);
    GtkWidget* rating = gtk_label_new(text.c_str());
    gtk_widget_add_css_class(rating, "dim-label");
    gtk_widget_add_css_class(rating, "numeric");
    gtk_widget_set_valign(rating, GTK_ALIGN_CENTER);
    adw_action_row_add_suffix(ADW_ACTION_ROW(self), rating);
  }
  return self;
}

const ludaro::CollectionEntryPtr& ludaro_game_row_get_entry(LudaroGameRow* self) {
  return self->state->entry;
}

GtkStack* ludaro_game_row_get_art(LudaroGameRow* self) {
  return self->art;
}

GtkPicture* ludaro_game_row_get_picture(LudaroGameRow* self) {
  return self->picture;
}

/*
 * Lets a person change the status, rating and notes of one collection entry and sends them to the
 * server. The constructor function fills the widgets from the entry; on_save reads them back and
 * starts the call, and on_saved takes its outcome. A failure leaves the dialog open with a banner,
 * while a success emits "entry-updated" with the entry parsed from the server's answer and then
 * closes the dialog. The entry the dialog was opened with is not modified, so listeners must take
 * the new one from the signal. The save button's sensitivity doubles as the mark that a save is
 * running.
 */
#include "edit_entry_dialog.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "collection_list.h"
#include "i18n.h"
#include "record_types.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

namespace {

struct EditEntryState {
  std::shared_ptr<ludaro::APIClient> client;
  ludaro::CollectionEntryPtr entry;
  // The entry's notes are too long to edit: shown cut, sent back whole.
  bool notes_kept = false;
  // Cleared when the person closes the dialog; a late success then only reports.
  bool open = true;
};

enum { ENTRY_UPDATED, N_SIGNALS };
guint signals[N_SIGNALS];

}  // namespace

struct _LudaroEditEntryDialog {
  AdwDialog parent_instance;

  AdwBanner* banner;
  AdwPreferencesGroup* game_group;
  AdwComboRow* status_row;
  AdwSpinRow* rating_row;
  AdwPreferencesGroup* notes_group;
  GtkTextView* notes_view;
  GtkButton* save_button;

  EditEntryState* state;
};

G_DEFINE_FINAL_TYPE(LudaroEditEntryDialog, ludaro_edit_entry_dialog, ADW_TYPE_DIALOG)

namespace {

// The position of a status among the five; "Own" for any other, none included.
guint status_position(const std::string& status) {
  // The index found here is used as the combo row's position, and read_fields turns the position
  // back into a value, so STATUS_VALUES and STATUS_LABELS must keep the same order.
  for (guint i = 0; i < ludaro::STATUS_VALUES.size(); ++i) {
    if (ludaro::STATUS_VALUES[i] == status) {
      return i;
    }
  }
  return 0;
}

// The three fields, in the order the server is sent them.
ludaro::Json read_fields(LudaroEditEntryDialog* self) {
  // A number typed but not yet confirmed counts as well.
  adw_spin_row_update(self->rating_row);
  // The row holds a double; rounding gives 7 for a value such as 6.9999999, where a plain cast
  // would give 6.
  const auto rating =
      static_cast<std::int64_t>(std::llround(adw_spin_row_get_value(self->rating_row)));

  GtkTextBuffer* buffer = gtk_text_view_get_buffer(self->notes_view);
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  g_autofree char* notes = gtk_text_buffer_get_text(buffer, &start, &end, false);

  ludaro::Json fields = ludaro::Json::object();
  fields["status"] = std::string(
      ludaro::chosen(ludaro::STATUS_VALUES, adw_combo_row_get_selected(self->status_row)));
  // Zero is the row's way of saying "no rating" and goes out as JSON null; 7 goes out as 7. The
  // constructor function does the reverse with value_or(0).
  fields["personal_rating"] = rating > 0 ? ludaro::Json(rating) : ludaro::Json(nullptr);
  // When the notes are kept, the view holds the shortened text, and reading it here would
  // overwrite the stored notes with the cut version.
  fields["notes"] = ludaro::trim(self->state->notes_kept ? self->state->entry->notes : notes);
  return fields;
}

void set_saving(LudaroEditEntryDialog* self, bool saving) {
  gtk_widget_set_sensitive(GTK_WIDGET(self->save_button), !saving);
}

void on_saved(LudaroEditEntryDialog* self,
              ludaro::CallOutcome<ludaro::CollectionEntryPtr>&& outcome) {
  // The button has to be enabled again, or on_save would return early on each further try. The
  // fields are left as typed, so the person can simply save once more.
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    set_saving(self, false);
    ludaro::show_banner(
        self->banner,
        // Translators: {error} is a whole sentence saying what went wrong.
        ludaro::format_message(_("Could not save: {error}"), {{"error", failure->message}}));
    return;
  }
  // This box lives on the stack and is gone when the function returns; a handler that wants the
  // entry later must copy it during the emission.
  LudaroEntry boxed{std::get<ludaro::CollectionEntryPtr>(outcome)};
  g_signal_emit(self, signals[ENTRY_UPDATED], 0, &boxed);
  // Checked after the emission, because a handler may itself have closed the dialog or taken it
  // out of its window. A dialog already closed still reports its saved entry above.
  if (self->state->open && gtk_widget_get_root(GTK_WIDGET(self)) != nullptr) {
    self->state->open = false;
    adw_dialog_close(ADW_DIALOG(self));
  }
}

void on_save(LudaroEditEntryDialog* self) {
  // Enter reaches here through the default widget too; one save at a time.
  if (!gtk_widget_get_sensitive(GTK_WIDGET(self->save_button))) {
    return;
  }
  ludaro::Json fields = read_fields(self);
  set_saving(self, true);
  // An error from an earlier try would otherwise stay on show while the new one runs.
  adw_banner_set_revealed(self->banner, false);
  // The job captures the client, the id and the fields by value and touches no widget, so edits
  // made while it runs do not reach the request.
  ludaro::run_call(
      self,
      [client = self->state->client, entry_id = self->state->entry->id,
       fields = std::move(fields)] {
        return ludaro::usable(
            ludaro::parse_collection_entry(client->update_entry(entry_id, fields)),
            "a collection entry");
      },
      ludaro::default_wording, on_saved);
}

// Closing does not cancel a save under way; it just keeps on_saved from closing the dialog a
// second time.
void on_closed(LudaroEditEntryDialog* self) {
  self->state->open = false;
}

void ludaro_edit_entry_dialog_finalize(GObject* object) {
  delete LUDARO_EDIT_ENTRY_DIALOG(object)->state;
  G_OBJECT_CLASS(ludaro_edit_entry_dialog_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_edit_entry_dialog_class_init(LudaroEditEntryDialogClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_edit_entry_dialog_finalize;

  // Static scope makes GObject pass the boxed entry to handlers without copying it for the
  // emission, which suits the stack value in on_saved.
  signals[ENTRY_UPDATED] = g_signal_new(
      "entry-updated", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr, nullptr,
      G_TYPE_NONE, 1, LUDARO_TYPE_ENTRY | G_SIGNAL_TYPE_STATIC_SCOPE);

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/app/ludaro/Ludaro/ui/edit_entry_dialog.ui");
  // Each bound field name must equal the id of an object in the template, and the callback on_save
  // is likewise looked up there by its function name.
  gtk_widget_class_bind_template_child(widget_class, LudaroEditEntryDialog, banner);
  gtk_widget_class_bind_template_child(widget_class, LudaroEditEntryDialog, game_group);
  gtk_widget_class_bind_template_child(widget_class, LudaroEditEntryDialog, status_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroEditEntryDialog, rating_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroEditEntryDialog, notes_group);
  gtk_widget_class_bind_template_child(widget_class, LudaroEditEntryDialog, notes_view);
  gtk_widget_class_bind_template_child(widget_class, LudaroEditEntryDialog, save_button);
  gtk_widget_class_bind_template_callback(widget_class, on_save);
}

static void ludaro_edit_entry_dialog_init(LudaroEditEntryDialog* self) {
  self->state = new EditEntryState();
  // The template must be set up before the lines below, since it is what fills the bound widget
  // pointers they use.
  gtk_widget_init_template(GTK_WIDGET(self));
  g_signal_connect(self, "closed", G_CALLBACK(on_closed), nullptr);
  // Translators: the game's collection status: own, want to buy, wishlist, played, solo.
  ludaro::set_row_texts(self->status_row, _("Status"));
  ludaro::set_row_texts(self->rating_row, _("My Rating"),
                        // Translators: under the personal rating: a rating of 0 means the game
                        // has none.
                        _("0 = no rating"));
  ludaro::set_group_texts(self->notes_group, _("Notes"));

  g_autoptr(GtkStringList) labels = gtk_string_list_new(nullptr);
  for (std::string_view label : ludaro::STATUS_LABELS) {
    // The copy guarantees a terminating null, which a string_view does not. Without a translation
    // gettext returns the pointer it was given, here into that temporary, and the list copies the
    // text before the temporary ends with the statement.
    gtk_string_list_append(labels, _(std::string(label).c_str()));
  }
  // The row takes its own reference to the model, so the local one can be dropped on return.
  adw_combo_row_set_model(self->status_row, G_LIST_MODEL(labels));
}

LudaroEditEntryDialog* ludaro_edit_entry_dialog_new(std::shared_ptr<ludaro::APIClient> client,
                                                    ludaro::CollectionEntryPtr entry) {
  auto* self = LUDARO_EDIT_ENTRY_DIALOG(g_object_new(LUDARO_TYPE_EDIT_ENTRY_DIALOG, nullptr));
  self->state->client = std::move(client);
  self->state->entry = std::move(entry);
  const ludaro::CollectionEntry& shown = *self->state->entry;

  ludaro::set_group_texts(self->game_group, shown.game->title);
  adw_combo_row_set_selected(self->status_row, status_position(shown.status));
  adw_spin_row_set_value(self->rating_row, static_cast<double>(shown.personal_rating.value_or(0)));
  // The limit counts bytes, not characters: an "é" in UTF-8 takes two. Notes of exactly
  // EDITABLE_BYTES can still be edited.
  if (shown.notes.size() <= ludaro::EDITABLE_BYTES) {
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(self->notes_view), shown.notes.c_str(), -1);
  } else {
    self->state->notes_kept = true;
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(self->notes_view),
                             ludaro::shown_block(shown.notes).c_str(), -1);
    // Just the notes are locked; status and rating can still be changed and saved for such an
    // entry.
    gtk_text_view_set_editable(self->notes_view, false);
  }
  return self;
}

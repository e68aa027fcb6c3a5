/*
 * Searches for board games through the API client, lists the hits as tickable rows and imports the
 * ticked ones one after another. A search replaces the listed rows; each tick then leads back to
 * recompute_counter, which derives the counter and the button labels from the rows themselves.
 * Starting a batch copies the ticked rows into a queue, and import_next and on_imported hand
 * control to each other until the queue is empty and finish_batch closes the dialog or lists the
 * failures. The flags in AddGameState are shared by these handlers and keep a search and a batch
 * from overlapping.
 */
#include "add_game_dialog.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "collection_list.h"
#include "gref.h"
#include "i18n.h"
#include "record_types.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

// ---------------------------------------------------------------------------
// ResultRow

namespace {

// Kept behind a pointer because GObject allocates an instance as zeroed memory and runs no C++
// constructors or destructors on it, which std::string needs. The init function creates it and
// finalize deletes it.
struct ResultRowState {
  std::int64_t bgg_id = 0;
  std::string title;
  bool added = false;
};

}  // namespace

struct _LudaroResultRow {
  AdwActionRow parent_instance;

  // Borrowed: the box belongs to the row's widget tree, so finalize does not release it.
  GtkCheckButton* check;

  ResultRowState* state;
};

G_DEFINE_FINAL_TYPE(LudaroResultRow, ludaro_result_row, ADW_TYPE_ACTION_ROW)

static void ludaro_result_row_finalize(GObject* object) {
  delete LUDARO_RESULT_ROW(object)->state;
  G_OBJECT_CLASS(ludaro_result_row_parent_class)->finalize(object);
}

static void ludaro_result_row_class_init(LudaroResultRowClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_result_row_finalize;
}

static void ludaro_result_row_init(LudaroResultRow* self) {
  self->state = new ResultRowState();
  self->check = GTK_CHECK_BUTTON(gtk_check_button_new());
  gtk_widget_set_valign(GTK_WIDGET(self->check), GTK_ALIGN_CENTER);
  adw_action_row_add_suffix(ADW_ACTION_ROW(self), GTK_WIDGET(self->check));
  // Makes a click anywhere on the row toggle the box, and not only a click on the box itself.
  adw_action_row_set_activatable_widget(ADW_ACTION_ROW(self), GTK_WIDGET(self->check));
}

LudaroResultRow* ludaro_result_row_new(const ludaro::SearchResult& hit) {
  auto* self = LUDARO_RESULT_ROW(g_object_new(LUDARO_TYPE_RESULT_ROW, nullptr));
  self->state->bgg_id = hit.bgg_id;
  self->state->title = hit.title;
  // The row reads its title as markup, so it gets the prepared form, while the state keeps the
  // plain title for later messages.
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(self), ludaro::shown_markup(hit.title).c_str());
  // A missing year and a year of 0 are both treated as unknown and leave the row without a
  // subtitle.
  if (hit.year_published && *hit.year_published != 0) {
    adw_action_row_set_subtitle(ADW_ACTION_ROW(self),
                                ludaro::format_number(*hit.year_published).c_str());
  }
  // The row names its box after the bare title; the box says what ticking it does.
  // Translators: the name of a search hit's tick box; {title} is the game's title.
  const std::string name = ludaro::format_message(_("Select {title}"), {{"title", hit.title}});
  // A labelled-by relation takes precedence over a label when the accessible name is worked out,
  // so the relation has to go before the label set next can be heard.
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(self->check), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(self->check), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 name.c_str(), -1);
  return self;
}

std::int64_t ludaro_result_row_get_bgg_id(LudaroResultRow* self) {
  return self->state->bgg_id;
}

const std::string& ludaro_result_row_get_title(LudaroResultRow* self) {
  return self->state->title;
}

GtkCheckButton* ludaro_result_row_get_check(LudaroResultRow* self) {
  return self->check;
}

bool ludaro_result_row_get_selected(LudaroResultRow* self) {
  return gtk_check_button_get_active(self->check);
}

// When this changes the box it emits "toggled" at once, so connected handlers run before the call
// returns; setting the value it already has emits nothing.
void ludaro_result_row_set_selected(LudaroResultRow* self, bool selected) {
  gtk_check_button_set_active(self->check, selected);
}

void ludaro_result_row_mark_added(LudaroResultRow* self) {
  // Set before the box is unticked: unticking emits "toggled", and a handler that counts rows must
  // already see this one as added.
  self->state->added = true;
  gtk_check_button_set_active(self->check, false);
  // Translators: beside a search hit that is now in the collection.
  GtkWidget* label = gtk_label_new(_("Added"));
  gtk_widget_add_css_class(label, "dim-label");
  adw_action_row_add_suffix(ADW_ACTION_ROW(self), label);
  // Insensitivity stops only the user. Code can still tick the box, so callers that tick rows have
  // to skip added ones themselves.
  gtk_widget_set_sensitive(GTK_WIDGET(self), false);
}

bool ludaro_result_row_get_added(LudaroResultRow* self) {
  return self->state->added;
}

// Swapped, so the handler receives `object` as its first argument. The connection ends by itself
// when `object` is finalized.
void ludaro_result_row_connect_toggled(LudaroResultRow* self, GCallback handler, gpointer object) {
  g_signal_connect_object(self->check, "toggled", handler, object, G_CONNECT_SWAPPED);
}

// ---------------------------------------------------------------------------
// AddGameDialog

namespace {

using ResultRowRef = ludaro::GRef<LudaroResultRow>;

// The dialog's C++ members, held by pointer for the same reason as ResultRowState.
struct AddGameState {
  std::shared_ptr<ludaro::APIClient> client;
  bool searching = false;
  bool importing = false;
  bool closed = false;
  // The add button reads "Close" after a batch with failures.
  bool offers_close = false;

  // The batch: fixed when it starts.
  std::deque<ResultRowRef> queue;
  ResultRowRef current;  // the one import in flight
  // `total` stays fixed for the whole batch, while `done` counts the imports started, including
  // the one in flight.
  std::size_t total = 0;
  std::size_t done = 0;
  std::vector<std::string> failures;
  std::string status;
};

enum { GAME_ADDED, N_SIGNALS };
guint signals[N_SIGNALS];

}  // namespace

struct _LudaroAddGameDialog {
  AdwDialog parent_instance;

  // The widgets down to add_button are borrowed from the template and are filled in by
  // gtk_widget_init_template.
  GtkSearchEntry* search_entry;
  GtkButton* search_button;
  GtkDropDown* status_dropdown;
  GtkSpinner* spinner;
  GtkListBox* results;
  GtkProgressBar* progress;
  GtkScrolledWindow* failures_scroller;
  GtkLabel* failures_label;
  GtkButton* select_all_button;
  GtkLabel* counter_label;
  GtkButton* add_button;

  AddGameState* state;
};

G_DEFINE_FINAL_TYPE(LudaroAddGameDialog, ludaro_add_game_dialog, ADW_TYPE_DIALOG)

namespace {

// Collects the hits in display order and leaves out message rows, such as the one for a failed
// search. The pointers are borrowed, so they are good only while the rows stay in the list.
std::vector<LudaroResultRow*> result_rows(LudaroAddGameDialog* self) {
  std::vector<LudaroResultRow*> rows;
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(self->results)); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (LUDARO_IS_RESULT_ROW(child)) {
      rows.push_back(LUDARO_RESULT_ROW(child));
    }
  }
  return rows;
}

// Zero gets its own wording without a number. Otherwise the count picks the plural form: 1 gives
// "Add 1 Game" and 3 gives "Add 3 Games" in English.
std::string add_label(std::size_t ticked) {
  if (ticked == 0) {
    return _("Add Games");
  }
  const char* pattern =
      // Translators: the button that imports the ticked search hits; {count} is their number.
      g_dngettext(GETTEXT_PACKAGE, "Add {count} Game", "Add {count} Games", ticked);
  return ludaro::format_message(pattern, {{"count", std::to_string(ticked)}});
}

// Recounts from the rows each time, so no running total can drift. With 5 hits of which 2 are
// already added and the other 3 ticked, the counter reads "3 of 5 selected", and since 3 of 3
// tickable rows are ticked the button reads "Deselect All". With no hits the counter is empty.
void recompute_counter(LudaroAddGameDialog* self) {
  const std::vector<LudaroResultRow*> rows = result_rows(self);
  const std::size_t total = rows.size();
  std::size_t ticked = 0;
  std::size_t tickable = 0;  // rows not imported yet
  for (LudaroResultRow* row : rows) {
    ticked += ludaro_result_row_get_selected(row) ? 1 : 0;
    tickable += ludaro_result_row_get_added(row) ? 0 : 1;
  }
  std::string counter;
  if (total > 0) {
    // Translators: below the search hits; {ticked} of the {total} hits are ticked. The English
    // uses one form for every count.
    const char* pattern = g_dngettext(GETTEXT_PACKAGE, "{ticked} of {total} selected",
                                      "{ticked} of {total} selected", ticked);
    counter = ludaro::format_message(
        pattern, {{"ticked", std::to_string(ticked)}, {"total", std::to_string(total)}});
  }
  gtk_label_set_text(self->counter_label, counter.c_str());
  if (self->state->importing) {
    return;  // the buttons wait for the batch to end
  }
  // A changed tick or a new search turns "Close" back into the add button. The flag and the label
  // set below must change together, since on_add_clicked acts on the flag.
  self->state->offers_close = false;
  // Rows already added can no longer be ticked, so "all" means the others.
  gtk_widget_set_sensitive(GTK_WIDGET(self->select_all_button), tickable > 0);
  // Without the test for zero, an empty list would compare 0 with 0 and offer "Deselect All".
  gtk_button_set_label(self->select_all_button,
                       tickable > 0 && ticked == tickable ? _("Deselect All") : _("Select All"));
  gtk_widget_set_sensitive(GTK_WIDGET(self->add_button), ticked > 0);
  gtk_button_set_label(self->add_button, add_label(ticked).c_str());
}

// Does nothing once the dialog has closed, so a batch that ends afterwards does not ask for a
// second close.
void close_dialog(LudaroAddGameDialog* self) {
  if (!self->state->closed) {
    adw_dialog_close(ADW_DIALOG(self));
  }
}

// ----- search

using Hits = std::vector<std::shared_ptr<const ludaro::SearchResult>>;

void on_search_answered(LudaroAddGameDialog* self, ludaro::CallOutcome<Hits>&& outcome) {
  AddGameState& state = *self->state;
  state.searching = false;
  gtk_spinner_stop(self->spinner);
  ludaro::make_sensitive_again(GTK_WIDGET(self->search_button));
  // The counter needs no update here: on_search already reset it when it emptied the list.
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    gtk_list_box_append(self->results,
                        ludaro::message_row(ludaro::format_message(
                            // Translators: {error} is a whole sentence saying what went wrong.
                            _("Search failed: {error}"), {{"error", failure->message}})));
    return;
  }
  const Hits& hits = std::get<Hits>(outcome);
  // Hits past MAX_RESULT_ROWS are dropped, and the counter's total covers only the rows shown.
  for (std::size_t i = 0; i < hits.size() && i < ludaro::MAX_RESULT_ROWS; ++i) {
    LudaroResultRow* row = ludaro_result_row_new(*hits[i]);
    ludaro_result_row_connect_toggled(row, G_CALLBACK(recompute_counter), self);
    gtk_list_box_append(self->results, GTK_WIDGET(row));
  }
  if (hits.empty()) {
    gtk_list_box_append(self->results, ludaro::message_row(_("No results found.")));
  }
  recompute_counter(self);
}

void on_search(LudaroAddGameDialog* self) {
  AddGameState& state = *self->state;
  const std::string query = ludaro::trim(ludaro::editable_text(self->search_entry));
  // A search during a batch would clear the rows being imported, and a second search during the
  // first would mix two answers in one list.
  if (query.empty() || state.importing || state.searching) {
    return;
  }
  // Clearing first also means nothing is ticked while the search runs, so on_add_clicked finds an
  // empty queue and no batch can start. The recount then resets the counter and buttons.
  gtk_list_box_remove_all(self->results);
  recompute_counter(self);
  state.searching = true;
  gtk_spinner_start(self->spinner);
  gtk_widget_set_sensitive(GTK_WIDGET(self->search_button), false);
  ludaro::run_call(
      self,
      [client = state.client, query] {
        const ludaro::Json answer = client->search_bgg(query);
        // A missing answer counts as an empty list, so it ends in "No results found." and not in a
        // failure.
        if (ludaro::missing(&answer)) {
          return Hits{};
        }
        return ludaro::usable(ludaro::parse_search_results(answer), "a list of hits");
      },
      ludaro::default_wording, on_search_answered);
}

// Escape in the search field closes the dialog, as it does everywhere else in it.
void on_stop_search(LudaroAddGameDialog* self) {
  close_dialog(self);
}

// Ticks every row that is not yet added, unless all of them are ticked already, in which case it
// unticks them. With 2 of 3 ticked the first click ticks the third, and the next click clears all
// 3.
void on_select_all(LudaroAddGameDialog* self) {
  if (self->state->importing) {
    return;
  }
  std::vector<LudaroResultRow*> rows = result_rows(self);
  // Setting a box from code works on insensitive rows too, so an added row left in here would be
  // ticked and queued again.
  std::erase_if(rows, ludaro_result_row_get_added);
  const bool all_ticked = std::ranges::all_of(rows, ludaro_result_row_get_selected);
  for (LudaroResultRow* row : rows) {
    ludaro_result_row_set_selected(row, !all_ticked);
  }
  recompute_counter(self);
}

// ----- batch

void import_next(LudaroAddGameDialog* self);

// Runs once from the main loop after the last answer; G_SOURCE_REMOVE keeps it from being called
// again. A batch without failures closes the dialog, any other leaves it open with the list of
// failures.
gboolean finish_batch(gpointer data) {
  auto* self = LUDARO_ADD_GAME_DIALOG(data);
  AddGameState& state = *self->state;
  gtk_progress_bar_set_fraction(self->progress, 1.0);
  state.importing = false;
  if (state.failures.empty()) {
    close_dialog(self);
    return G_SOURCE_REMOVE;
  }
  const std::size_t failed = state.failures.size();
  // Translators: the end of a batch of imports; {added} games were added, {failed} were not.
  // The English uses one form for every count.
  const char* pattern = g_dngettext(GETTEXT_PACKAGE, "Done: {added} added, {failed} failed",
                                    "Done: {added} added, {failed} failed", failed);
  // Whatever did not fail was added: 5 games with 2 failures give "Done: 3 added, 2 failed".
  const std::string text = ludaro::format_message(
      pattern,
      {{"added", std::to_string(state.total - failed)}, {"failed", std::to_string(failed)}});
  gtk_progress_bar_set_text(self->progress, text.c_str());
  // Which games to try again, without another click.
  std::string lines;
  // Each failure is cut on its own, so one very long title cannot push the other games out of the
  // list.
  for (const std::string& failure : state.failures) {
    lines += (lines.empty() ? "" : "\n") + ludaro::shown_line(failure);
  }
  gtk_label_set_text(self->failures_label, lines.c_str());
  gtk_widget_set_visible(GTK_WIDGET(self->failures_scroller), true);
  state.offers_close = true;
  gtk_button_set_label(self->add_button, _("Close"));
  ludaro::make_sensitive_again(GTK_WIDGET(self->add_button));
  return G_SOURCE_REMOVE;
}

void on_imported(LudaroAddGameDialog* self,
                 ludaro::CallOutcome<ludaro::CollectionEntryPtr>&& outcome) {
  AddGameState& state = *self->state;
  // Takes the reference out of `current`, so the row stays alive to the end of this function
  // although import_next puts the next row there.
  const ResultRowRef row = std::move(state.current);
  // A failure is only noted; the batch goes on with the next game.
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    state.failures.push_back(ludaro::format_message(
        // Translators: one line of the games that could not be added; {title} is the game's
        // title, {error} a whole sentence saying what went wrong.
        _("{title}: {error}"),
        {{"title", ludaro_result_row_get_title(row.get())}, {"error", failure->message}}));
  } else {
    // Ticked or not, it cannot go into a later batch.
    ludaro_result_row_mark_added(row.get());
    // Lives on the stack for the length of the emission. The signal is declared with static scope,
    // so GObject passes this value without copying it, and a handler that wants to keep the entry
    // must take its own copy.
    LudaroEntry boxed{std::get<ludaro::CollectionEntryPtr>(outcome)};
    g_signal_emit(self, signals[GAME_ADDED], 0, &boxed);
  }
  import_next(self);
}

// One import in flight at a time: the next starts once this answer is handled.
void import_next(LudaroAddGameDialog* self) {
  AddGameState& state = *self->state;
  if (state.queue.empty()) {
    // The idle source holds a reference to the dialog, released when the source is removed, so
    // finish_batch has a valid object even if everyone else has let go.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, finish_batch, g_object_ref(self), g_object_unref);
    return;
  }
  state.current = std::move(state.queue.front());
  state.queue.pop_front();
  ++state.done;
  LudaroResultRow* row = state.current.get();
  const std::string& title = ludaro_result_row_get_title(row);
  // The bar shows finished games while the text counts the current one. In a batch of 4 the first
  // reads "Adding 1 of 4" at 0.0 and the last "Adding 4 of 4" at 0.75; finish_batch sets 1.0.
  // `total` cannot be 0, because on_add_clicked starts no empty batch.
  gtk_progress_bar_set_fraction(
      self->progress, static_cast<double>(state.done - 1) / static_cast<double>(state.total));
  const std::string text = ludaro::format_message(
      // Translators: the progress of a batch of imports; the {done}th game of {total}, {title}
      // its title.
      _("Adding {done} of {total}: {title}"), {{"done", std::to_string(state.done)},
                                               {"total", std::to_string(state.total)},
                                               {"title", title}});
  gtk_progress_bar_set_text(self->progress, ludaro::shown_line(text).c_str());
  // The id and the status are captured by value, so the call reads neither the row nor the
  // dialog's state.
  ludaro::run_call(
      self,
      [client = state.client, bgg_id = ludaro_result_row_get_bgg_id(row), status = state.status] {
        return ludaro::usable(ludaro::parse_collection_entry(client->import_bgg(bgg_id, status)),
                              "a collection entry");
      },
      ludaro::default_wording, on_imported);
}

void on_add_clicked(LudaroAddGameDialog* self) {
  AddGameState& state = *self->state;
  // Tested first because the same button serves both purposes; otherwise a click on "Close" would
  // start another batch with the rows still ticked.
  if (state.offers_close) {
    close_dialog(self);
    return;
  }
  if (state.importing) {
    return;
  }
  // Built locally, so a click with nothing ticked leaves the state of the last batch untouched.
  std::deque<ResultRowRef> queue;
  for (LudaroResultRow* row : result_rows(self)) {
    if (ludaro_result_row_get_selected(row)) {
      queue.emplace_back(row);
    }
  }
  if (queue.empty()) {
    return;
  }
  // From here on_search and on_select_all refuse to act, and recompute_counter updates only the
  // counter text.
  state.importing = true;
  state.queue = std::move(queue);
  state.total = state.queue.size();
  state.done = 0;
  state.failures.clear();
  // Read once, so all games of the batch get the same status.
  state.status = std::string(
      ludaro::chosen(ludaro::STATUS_VALUES, gtk_drop_down_get_selected(self->status_dropdown)));

  for (GtkWidget* widget : {GTK_WIDGET(self->search_button), GTK_WIDGET(self->select_all_button),
                            GTK_WIDGET(self->add_button), GTK_WIDGET(self->status_dropdown)}) {
    gtk_widget_set_sensitive(widget, false);
  }
  gtk_widget_set_visible(GTK_WIDGET(self->failures_scroller), false);
  gtk_progress_bar_set_fraction(self->progress, 0.0);
  gtk_widget_set_visible(GTK_WIDGET(self->progress), true);
  import_next(self);
}

void ludaro_add_game_dialog_closed(AdwDialog* dialog) {
  // Recorded before the parent's handler runs, so a close_dialog call reached from there already
  // sees it.
  LUDARO_ADD_GAME_DIALOG(dialog)->state->closed = true;
  auto* parent = ADW_DIALOG_CLASS(ludaro_add_game_dialog_parent_class);
  if (parent->closed != nullptr) {
    parent->closed(dialog);
  }
}

void ludaro_add_game_dialog_finalize(GObject* object) {
  delete LUDARO_ADD_GAME_DIALOG(object)->state;
  G_OBJECT_CLASS(ludaro_add_game_dialog_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_add_game_dialog_class_init(LudaroAddGameDialogClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_add_game_dialog_finalize;
  ADW_DIALOG_CLASS(klass)->closed = ludaro_add_game_dialog_closed;

  // Emitted once for each imported game, with the new entry as its only argument.
  signals[GAME_ADDED] =
      g_signal_new("game-added", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 1, LUDARO_TYPE_ENTRY | G_SIGNAL_TYPE_STATIC_SCOPE);

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/app/ludaro/Ludaro/ui/add_game_dialog.ui");
  // Each name must match both an object id in the template and a field of the instance struct.
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, search_entry);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, search_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, status_dropdown);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, spinner);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, results);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, progress);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, failures_scroller);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, failures_label);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, select_all_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, counter_label);
  gtk_widget_class_bind_template_child(widget_class, LudaroAddGameDialog, add_button);
  // The template refers to these handlers by function name, so renaming one means changing the .ui
  // file too.
  gtk_widget_class_bind_template_callback(widget_class, on_search);
  gtk_widget_class_bind_template_callback(widget_class, on_stop_search);
  gtk_widget_class_bind_template_callback(widget_class, on_select_all);
  gtk_widget_class_bind_template_callback(widget_class, on_add_clicked);
}

static void ludaro_add_game_dialog_init(LudaroAddGameDialog* self) {
  // Must come before the template is set up, because the template's handlers read the state
  // without checking for null.
  self->state = new AddGameState();
  gtk_widget_init_template(GTK_WIDGET(self));
  GtkStringList* labels = gtk_string_list_new(nullptr);
  // The labels are translated here, at run time. Their order matters: on_add_clicked uses the
  // selected position as an index into STATUS_VALUES, so both arrays must list the statuses in the
  // same order.
  for (std::string_view label : ludaro::STATUS_LABELS) {
    gtk_string_list_append(labels, _(std::string(label).c_str()));
  }
  gtk_drop_down_set_model(self->status_dropdown, G_LIST_MODEL(labels));
  // The drop-down holds its own reference to the model, so the one from creation is released.
  g_object_unref(labels);
  gtk_drop_down_set_selected(self->status_dropdown, 0);
}

// The client is set after construction, so the handlers that make calls must not run before this
// function returns.
LudaroAddGameDialog* ludaro_add_game_dialog_new(std::shared_ptr<ludaro::APIClient> client) {
  auto* self = LUDARO_ADD_GAME_DIALOG(g_object_new(LUDARO_TYPE_ADD_GAME_DIALOG, nullptr));
  self->state->client = std::move(client);
  return self;
}

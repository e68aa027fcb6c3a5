// Arbitrary bytes as a server answer: no reader, record parser, collection
// rule or failure wording may throw or crash on them, nor on the deep and
// long answers built from them (deep_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api_client.h"
#include "collection_list.h"
#include "collection_view.h"
#include "deep_input.h"
#include "errors.h"
#include "records.h"
#include "text_util.h"

namespace {

using namespace ludaro;

constexpr std::string_view KEYS[] = {
    "id",         "game",           "title",        "status",     "personal_rating",
    "bgg_rating", "win_rate",       "participants", "score",      "error",
    "detail",     "name",           "date_added",   "image_url",  "thumbnail_url",
    "monthly",    "year_published", "min_players",  "play_count", "status_display",
    "",
};

// Calls the readers on a value of whatever type the input gave. The results are thrown away, since
// only a crash or an exception counts here.
void read_value(const Json& value) {
  (void)text_of(&value);
  (void)integer_of(&value);
  (void)whole_number_of(&value);
  (void)decimal_of(&value);
  (void)given(&value);
  (void)view_from_stored(value);
  // Formatting needs a number that was really read, so it runs only when number_of gave one.
  if (auto number = number_of(&value)) {
    (void)format_number(*number);
    (void)format_one_decimal(number->to_double());
  }
  if (auto text = text_of(&value)) {
    (void)image_address(*text);
    (void)date_part(*text);
    (void)parse_decimal(*text);
  }
  // The value need not be an object, and whatever member returns goes on to the next readers
  // unchecked, so they must cope with a key that is absent.
  for (std::string_view key : KEYS) {
    const Json* found = member(value, key);
    (void)missing(found);
    (void)text_of(found);
    (void)array_of(found);
  }
}

// Everything a row, a tile or a dialog shows of an entry.
void show_entry(const CollectionEntry& entry) {
  (void)grid_caption(entry);
  (void)row_subtitle(entry);
  (void)row_rating(entry);
  for (std::string_view key : {"personal_rating", "play_count", "status"}) {
    (void)entry.shown(key);
  }
  for (std::string_view key :
       {"year_published", "min_players", "max_players", "min_playtime", "max_playtime", "title"}) {
    (void)entry.game->shown(key);
  }
  (void)entry.game->list_image_url();
  (void)entry.game->detail_image_url();
}

// Every parser gets every value, whatever record it resembles, so each must turn down the shapes
// meant for the others.
void parse_records(const Json& value) {
  (void)parse_game(value);
  // An entry that parses must also be fit to show, so it goes on to the display helpers.
  if (auto entry = parse_collection_entry(value)) {
    show_entry(*entry);
  }
  (void)parse_search_result(value);
  (void)parse_play(value);
  (void)parse_roster_player(value);
  (void)parse_player_record(value);
  (void)parse_stats(value);
  (void)parse_login_result(value);
  (void)parse_register_result(value);
  (void)parse_sync_result(value);
  (void)parse_search_results(value);
  (void)parse_plays(value);
  (void)parse_roster(value);
  (void)parse_collection(Json(value));
  // The call above passed a temporary copy; this one passes the value itself and keeps the answer
  // for the steps below.
  if (auto answer = parse_collection(value)) {
    for (const CollectionEntryPtr& entry : answer->entries) {
      show_entry(*entry);
    }
    // Each sort order runs twice, with an ASCII and a Greek search text, and with the last filter
    // set and unset.
    for (std::string_view sort : SORT_KEYS) {
      (void)visible_entries(answer->entries, "I", "solo", sort, 2);
      (void)visible_entries(answer->entries, "\u03A3", "own", sort, std::nullopt);
    }
  }
}

void run(std::string_view bytes) {
  (void)trim(bytes);
  (void)fold_case(bytes);
  (void)to_lower(bytes);
  (void)parse_decimal(bytes);
  (void)sync_failure_text(bytes);
  const std::optional<Json> exact = parse_json(bytes);
  const std::optional<Json> value = parse_answer(bytes);
  // An answer that is JSON as it stands reads the same either way.
  if (exact && (!value || *value != *exact)) {
    std::abort();
  }
  if (value) {
    read_value(*value);
    parse_records(*value);
    for (const Json& item : array_of(&*value)) {
      read_value(item);
      parse_records(item);
    }
  }
  for (int status : {400, 404, 409, 429, 502}) {
    RequestFailure failure(status, std::string(bytes));
    (void)field_error(failure);
    (void)humanize(failure, "Could not load.");
    (void)signup_error(failure);
    (void)unreachable(failure);
  }
}

}  // namespace

// Undefined behaviour anywhere, the core library included, stops the run
// instead of scrolling by.
extern "C" const char* __ubsan_default_options() {
  // Without halting, the sanitizer would only print a report and the fuzzer would count the run as
  // passed.
  return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    // Bytes starting with 0xFF may be expanded into a much longer input before run sees them.
    fuzz::run_given_or_built(data, size, run);
  } catch (...) {
    // Nothing may escape a reader or the wording of a failure.
    std::abort();
  }
  return 0;
}

// The server's records and the JSON readers that every caller uses.
//
// No code outside this unit indexes JSON directly: nlohmann's accessors throw
// on a wrong type and its const operator[] on a missing key is undefined
// behaviour. The readers below never throw on any answer, however malformed.
//
// Collection entries are read one by one, so that one odd entry never empties
// the collection: an entry is usable when it is an object with an integer
// "id" and a "game" object with an integer "id"; its other members read as
// missing when they are missing or unusable, and numbers that come as numeric
// texts or whole floats read as those numbers. Every other parse_* function
// gives nothing (nullptr / nullopt) when the answer lacks a required member or
// holds a member of another JSON type than the server promises; the caller
// then counts the whole call as failed and shows its failure state. Records
// are built once, on the worker thread that read the answer, and never
// changed afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ludaro {

// Keeps member order and tells integers from other numbers.
using Json = nlohmann::ordered_json;

// How deep arrays and objects from a server or a settings file may nest: far
// above any real answer or settings, and low enough that copying, comparing
// and writing a value, which recurse, stay far from the end of the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// Parses a whole text as JSON; nothing when it is not JSON or nests deeper
// than MAX_JSON_DEPTH. Never throws. For what this program wrote itself.
std::optional<Json> parse_json(std::string_view text);

// Parses a server's answer as parse_json does, except that what servers
// write but JSON does not allow sinks no more than the value it is in: in a
// text, a byte that is not UTF-8 or a lone surrogate escape ("\ud800") reads
// as U+FFFD; a number past the range of a double (1e400) and the literals NaN,
// Infinity and -Infinity read as a value of a type that no reader takes (an
// empty binary value: no number, text, container or flag, and never given).
// Such a value is never written back anywhere.
std::optional<Json> parse_answer(std::string_view text);

// ---------------------------------------------------------------------------
// Readers. A `const Json*` is a value that may be absent (nullptr).

// The member `key` of `object`; nullptr when `object` is absent, is not an
// object or has no such member.
const Json* member(const Json* object, std::string_view key) noexcept;
const Json* member(const Json& object, std::string_view key) noexcept;

// Absent or null.
bool missing(const Json* value) noexcept;
bool missing(const Json& object, std::string_view key) noexcept;

// Present and none of null, false, zero, "", [] or {}. The text "0" is given.
bool given(const Json* value) noexcept;
bool given(const Json& object, std::string_view key) noexcept;

// A JSON text; nothing for any other value.
std::optional<std::string> text_of(const Json* value);
std::optional<std::string> text_of(const Json& object, std::string_view key);

// A JSON integer that fits in 64 signed bits; nothing for any other value
// (a number with a fraction or an exponent, or an integer beyond 64 bits).
std::optional<std::int64_t> integer_of(const Json* value) noexcept;
std::optional<std::int64_t> integer_of(const Json& object, std::string_view key) noexcept;

// A number that remembers whether it was written as an integer, so that 50
// and 50.0 show differently. Integers beyond 64 signed bits are held as
// doubles, as the JSON reader itself does beyond 64 unsigned bits.
struct Number {
  std::variant<std::int64_t, double> value;

  bool is_integer() const noexcept { return std::holds_alternative<std::int64_t>(value); }
  double to_double() const noexcept;
  bool operator==(const Number&) const = default;
};

// A JSON number; nothing for any other value, numeric texts included.
std::optional<Number> number_of(const Json* value) noexcept;
std::optional<Number> number_of(const Json& object, std::string_view key) noexcept;

// A JSON number, or a text that reads as a decimal number (parse_decimal);
// nothing for anything else.
std::optional<double> decimal_of(const Json* value) noexcept;
std::optional<double> decimal_of(const Json& object, std::string_view key) noexcept;

// A text read as a decimal number: Unicode white space around it, an optional
// sign, digits with an optional fraction (at least one digit in all), and an
// optional exponent ("7.85", " -1.5e3 ", ".5", "7."). Hex, "inf", "nan",
// digit separators and values beyond the range of a double give nothing.
std::optional<double> parse_decimal(std::string_view text) noexcept;

// A whole number by the number rule: a JSON integer, a float with a whole
// value, or a text that reads as a decimal number (parse_decimal) with a
// whole value, within 64 signed bits; nothing for anything else ("7.5", 7.5,
// "n/a", an array).
std::optional<std::int64_t> whole_number_of(const Json* value) noexcept;

// A JSON array's items; an empty array for every other value.
const Json::array_t& array_of(const Json* value) noexcept;
const Json::array_t& array_of(const Json& object, std::string_view key) noexcept;

// ---------------------------------------------------------------------------
// Display rules for values from the server.

// Integers as their digits; other numbers as the shortest text that reads back
// to the same double, with at least one digit after the point, in exponent
// form from 1e16 up and below 1e-4: 42, 42.5, 50.0, 1e+16, 9.5e-05.
std::string format_number(const Number& number);
std::string format_number(std::int64_t number);
std::string format_number(double number);

// Exactly one digit after the point, the exact value rounded half to even:
// 7.45 -> "7.5", 7.25 -> "7.2", 8 -> "8.0". Independent of the locale.
std::string format_one_decimal(double number);

// A picture address as fetched: trimmed, "https:" put before "//"; empty when
// there is no picture.
std::string image_address(std::string_view raw);

// The first 10 characters of an ISO 8601 date-time (its date); a shorter
// text whole.
std::string date_part(std::string_view date_time);

// A score or similar value that the server sends as a text or a number.
struct TextOrNumber {
  std::variant<std::string, Number> value;

  // A text verbatim, a number by format_number.
  std::string display() const;
  bool operator==(const TextOrNumber&) const = default;
};

// ---------------------------------------------------------------------------
// Records. Optional members that are texts read as "" when missing.

// The number members that came as a text or as a float rather than as a
// JSON integer, by key, with the text they show as: a text verbatim, a float
// by format_number ("2019.0"). Empty for records whose numbers are integers.
using SentForms = std::vector<std::pair<std::string, std::string>>;

struct Game {
  std::int64_t id = 0;
  std::string title;  // "" when missing or not a text
  // These read by whole_number_of: "2019" and 2019.0 give 2019.
  std::optional<std::int64_t> year_published;
  std::optional<std::int64_t> min_players;
  std::optional<std::int64_t> max_players;
  std::optional<std::int64_t> min_playtime;
  std::optional<std::int64_t> max_playtime;
  // A number, or a text read as a decimal number; a text that is no number,
  // or any other value, is no value.
  std::optional<double> bgg_rating;
  std::optional<double> bgg_weight;
  std::string thumbnail_url;
  std::string image_url;
  std::string description;

  // Worked out once when the record is built, so that a keystroke never does:
  std::string title_folded;  // full case folding, for the title sort
  std::string title_lower;   // full lower-case mapping, for the text filter
  SentForms sent_forms;

  // A whole-number member (year_published, min_players, max_players,
  // min_playtime, max_playtime) as shown: as it came, "" when it has none.
  std::string shown(std::string_view key) const;

  // Rows and tiles: the thumbnail when given, else the full image.
  std::string list_image_url() const;
  // The detail pane: the full image only.
  std::string detail_image_url() const;
};

struct CollectionEntry {
  Json raw;  // the whole object as received; unknown members travel along
  std::int64_t id = 0;
  std::shared_ptr<const Game> game;  // never null
  std::string status;                // "" when missing or not a text
  std::string status_display;
  // These read by whole_number_of: "7" and 7.0 give 7.
  std::optional<std::int64_t> personal_rating;
  std::string notes;
  std::string date_added;
  std::optional<std::int64_t> play_count;
  SentForms sent_forms;

  // A whole-number member (personal_rating, play_count) as shown: as it
  // came, "" when it has none.
  std::string shown(std::string_view key) const;
};

using CollectionEntryPtr = std::shared_ptr<const CollectionEntry>;
using CollectionEntries = std::vector<CollectionEntryPtr>;

struct SearchResult {
  std::int64_t bgg_id = 0;
  std::string title;
  std::optional<std::int64_t> year_published;
};

struct Participant {
  std::int64_t player_id = 0;
  std::string name;
  bool won = false;
  std::optional<TextOrNumber> score;
};

struct Play {
  std::int64_t id = 0;
  std::string date_played;
  std::optional<std::int64_t> num_players;
  std::string notes;
  std::string winner;
  std::vector<Participant> participants;  // winners first, as sent
};

struct RosterPlayer {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> plays;
  std::optional<std::int64_t> wins;  // there whenever plays is given
  std::optional<Number> win_rate;    // a percentage
};

struct HeadToHead {
  std::string opponent_name;
  std::int64_t plays = 0;
  std::int64_t my_wins = 0;
  std::int64_t their_wins = 0;
};

struct MostWon {
  std::string title;
  std::int64_t wins = 0;
};

struct RecentPlay {
  std::string date_played;
  std::optional<TextOrNumber> score;
  std::string game_title;
  bool won = false;
};

struct PlayerRecord {
  std::string name;
  std::int64_t plays = 0;
  std::int64_t wins = 0;
  std::optional<Number> win_rate;
  std::vector<HeadToHead> head_to_head;
  std::vector<MostWon> most_won;
  std::vector<RecentPlay> recent;
};

struct MonthCount {
  std::string label;
  std::int64_t count = 0;
};

struct TopGame {
  std::string title;
  std::string last_played;
  std::int64_t play_count = 0;
};

struct ShelfGame {
  std::string title;
  std::string date_added;
};

struct Stats {
  std::int64_t total_games = 0;
  std::int64_t total_plays = 0;
  std::int64_t unique_played = 0;
  std::int64_t unplayed_owned = 0;
  std::optional<double> avg_bgg_rating;   // a JSON number only
  std::vector<MonthCount> monthly;        // oldest first
  std::vector<RosterPlayer> leaderboard;  // rank order
  std::vector<TopGame> top_games;
  std::vector<ShelfGame> shelf_of_shame;
};

struct LoginResult {
  std::string token;
  std::optional<std::string> username;
};

struct RegisterResult {
  std::optional<std::string> detail;
};

struct SyncResult {
  std::int64_t imported = 0;
  std::int64_t skipped = 0;
};

// A collection answer: its usable entries in the answer's order, and how
// many items were left out as unusable.
struct CollectionAnswer {
  CollectionEntries entries;
  std::size_t left_out = 0;
};

// Games and entries: nothing only when unusable (see the top of this file).
std::shared_ptr<const Game> parse_game(const Json& value);
CollectionEntryPtr parse_collection_entry(const Json& value);
// Nothing when the answer is not an array.
std::optional<CollectionAnswer> parse_collection(const Json& value);
// The same, moving the raw objects out of `value` instead of copying them.
// Besides saving the copy, this keeps each record's own allocations close
// together, which the filter and the sorts feel with large collections.
CollectionEntryPtr parse_collection_entry(Json&& value);
std::optional<CollectionAnswer> parse_collection(Json&& value);

// The other parsers: nothing when a required member is missing or a member
// has another type than the server promises. Lists fail as a whole when one
// item fails.
std::shared_ptr<const SearchResult> parse_search_result(const Json& value);
std::optional<std::vector<std::shared_ptr<const SearchResult>>> parse_search_results(
    const Json& value);
std::shared_ptr<const Play> parse_play(const Json& value);
std::optional<std::vector<std::shared_ptr<const Play>>> parse_plays(const Json& value);
std::shared_ptr<const RosterPlayer> parse_roster_player(const Json& value);
std::optional<std::vector<std::shared_ptr<const RosterPlayer>>> parse_roster(const Json& value);
std::shared_ptr<const PlayerRecord> parse_player_record(const Json& value);
std::shared_ptr<const Stats> parse_stats(const Json& value);
std::optional<LoginResult> parse_login_result(const Json& value);
std::optional<RegisterResult> parse_register_result(const Json& value);
std::optional<SyncResult> parse_sync_result(const Json& value);

// The "error" text of a failed sync's body, when it is given.
std::optional<std::string> sync_failure_text(std::string_view body);

// Participant items as sent with a play. The score is left out when empty.
Json roster_participant(std::int64_t player_id, bool won, const std::string& score);
Json new_participant(const std::string& name);

}  // namespace ludaro

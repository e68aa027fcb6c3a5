/*
 * Answers the HTTP requests that list, log, change, delete and sync a user's game plays. Logging
 * and updating read the JSON body through small readers that share one FieldErrors, so a single
 * answer can name several refused fields. A reader returns an empty optional both for a field that
 * was not sent and for one that was refused, so raise_if_any has to run before its result is used.
 * Handlers take the database hold before they check ownership, and logging and updating open their
 * transaction after the input has passed.
 */
#include <set>

#include "handlers.h"
#include "text.h"

namespace ludaro::devserver {

namespace {

constexpr std::size_t MAX_NOTES_LENGTH = 10000;
constexpr std::size_t MAX_NAME_LENGTH = 100;
constexpr std::size_t MAX_SCORE_LENGTH = 20;
constexpr std::int64_t MAX_PLAYERS = 100;

// With `required` false no message is handed to read_text, and update_play takes an empty result
// as "keep the stored date". Trimming comes first because valid_date wants exactly ten bytes and
// would refuse " 2024-02-29".
std::optional<std::string> read_date(const Json& body, FieldErrors& errors, bool required) {
  auto date = read_text(body, "date_played", errors, required ? "A date is required." : nullptr);
  if (!date) {
    return std::nullopt;
  }
  std::string trimmed = trim(*date);
  if (!valid_date(trimmed)) {
    errors.add("date_played", "Enter a real date in the form YYYY-MM-DD.");
    return std::nullopt;
  }
  return trimmed;
}

// Whether "num_players" was sent, and its value (null clears it).
std::pair<bool, std::optional<std::int64_t>> read_num_players(const Json& body,
                                                              FieldErrors& errors) {
  auto it = body.find("num_players");
  if (it == body.end()) {
    return {false, std::nullopt};
  }
  if (it->is_null()) {
    return {true, std::nullopt};
  }
  // The JSON type must be an integer, so 2.0 and "2" are refused, while 1 and 100 are both
  // accepted. After a refusal the returned false is not acted on, because the recorded error ends
  // the request.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 1 &&
      it->get<std::int64_t>() <= MAX_PLAYERS) {
    return {true, it->get<std::int64_t>()};
  }
  errors.add("num_players", "Enter a whole number of players from 1 to 100.");
  return {false, std::nullopt};
}

std::optional<std::string> read_notes(const Json& body, FieldErrors& errors) {
  auto notes = read_text(body, "notes", errors);
  // The limit counts code points of the text as sent, before trimming, so blanks at the ends use
  // it up too.
  if (notes && utf8_length(*notes) > MAX_NOTES_LENGTH) {
    errors.add("notes", "Use at most 10000 characters.");
    return std::nullopt;
  }
  if (notes) {
    return trim(*notes);
  }
  return notes;
}

// The "participants" array as seats, when it was sent; every refused item
// is reported under "participants".
std::optional<std::vector<Seat>> read_seats(App& app, std::int64_t user_id, const Json& body,
                                            FieldErrors& errors) {
  auto it = body.find("participants");
  if (it == body.end()) {
    return std::nullopt;
  }
  if (!it->is_array()) {
    errors.add("participants", "Send a list of participants, or leave the field out.");
    return std::nullopt;
  }
  std::vector<Seat> seats;
  std::set<std::int64_t> seated_ids;
  std::set<std::string> seated_names;
  // Kept apart from `errors`, which may already hold refusals of other fields and so cannot tell
  // whether this list passed.
  bool refused = false;
  auto refuse = [&](std::string message) {
    errors.add("participants", std::move(message));
    refused = true;
  };
  std::size_t number = 0;
  for (const Json& item : *it) {
    ++number;
    const std::string which = "Participant " + std::to_string(number);
    if (!item.is_object()) {
      refuse(which + " is not an object.");
      continue;
    }
    Seat seat;
    std::string name;
    auto player = item.find("player_id");
    auto new_name = item.find("name");
    if (player != item.end() && !player->is_null()) {
      if (!player->is_number_integer()) {
        refuse(which + ": player_id must be a whole number.");
        continue;
      }
      const auto id = player->get<std::int64_t>();
      // The user_id condition makes another user's player look the same as one that does not
      // exist; both get the roster message.
      Stmt row(app.db.handle(), "SELECT name FROM players WHERE id = ? AND user_id = ?", id,
               user_id);
      if (!row.step()) {
        refuse("Player " + std::to_string(id) + " is not on your roster.");
        continue;
      }
      seat.player_id = id;
      name = row.text(0);
    } else if (new_name != item.end() && !new_name->is_null()) {
      if (!new_name->is_string()) {
        refuse(which + ": name must be text.");
        continue;
      }
      name = trim(new_name->get<std::string>());
      if (name.empty()) {
        refuse(which + ": a new player needs a name.");
        continue;
      }
      if (utf8_length(name) > MAX_NAME_LENGTH || !printable_utf8(name)) {
        refuse(which + ": use at most 100 characters, without line breaks.");
        continue;
      }
      // An id of 0 marks a name that matches no roster player; the duplicate check below then
      // compares such a seat by its name.
      seat.player_id = player_named(app, user_id, name);
      seat.new_name = name;
    } else {
      refuse(which + " needs a player_id or a name.");
      continue;
    }

    if (auto won = item.find("won"); won != item.end() && !won->is_null()) {
      if (!won->is_boolean()) {
        refuse(which + ": won must be true or false.");
        continue;
      }
      seat.won = won->get<bool>();
    }
    if (auto score = item.find("score"); score != item.end() && !score->is_null()) {
      if (score->is_string()) {
        std::string text = trim(score->get<std::string>());
        if (utf8_length(text) > MAX_SCORE_LENGTH || !printable_utf8(text)) {
          refuse(which + ": a score has at most 20 characters.");
          continue;
        }
        // A blank score counts as not given, so the seat keeps its default score instead of an
        // empty text.
        if (!text.empty()) {
          seat.score = std::move(text);
        }
      } else if (score->is_number()) {
        seat.score = *score;
      } else {
        refuse(which + ": score must be text or a number.");
        continue;
      }
    }

    // Seats with an id are compared by id, the others by folded name. If Ann is player 7,
    // {"player_id": 7} and {"name": "ANN"} both come out as 7 and clash; two unknown names "Cy"
    // and "CY" clash as "cy".
    const bool repeated = seat.player_id != 0 ? !seated_ids.insert(seat.player_id).second
                                              : !seated_names.insert(fold(name)).second;
    if (repeated) {
      refuse(name + " is listed more than once.");
      continue;
    }
    seats.push_back(std::move(seat));
  }
  // One refused item discards the whole list, so no partial table reaches the caller. An empty
  // list that was sent passes as an empty vector, which is not the same as nullopt.
  if (refused) {
    return std::nullopt;
  }
  return seats;
}

}  // namespace

Reply get_plays(App& app, Call& call) {
  const std::int64_t game_id = call.id_arg(0);
  auto hold = app.db.hold();
  if (!game_visible(app, call.user_id, game_id)) {
    not_found();
  }
  return json_reply(plays_of_game(app, call.user_id, game_id));
}

Reply log_play(App& app, Call& call) {
  const std::int64_t game_id = call.id_arg(0);
  const Json& body = call.body();
  auto hold = app.db.hold();
  // A game the user cannot see is answered before the fields are read, so not_found takes
  // precedence over field errors. The code below relies on not_found throwing.
  if (!game_visible(app, call.user_id, game_id)) {
    not_found();
  }
  FieldErrors errors;
  const auto date = read_date(body, errors, true);
  const auto num_players = read_num_players(body, errors).second;
  const auto notes = read_notes(body, errors);
  const auto seats = read_seats(app, call.user_id, body, errors);
  // Dereferencing `date` below relies on this call throwing when the date is missing or refused.
  // It also stands before the transaction, so refused input writes nothing.
  errors.raise_if_any();

  Transaction transaction(app.db);
  const std::int64_t play_id = insert_play(app, call.user_id, game_id, *date, num_players,
                                           notes.value_or(""), seats.value_or(std::vector<Seat>()));
  transaction.commit();
  return json_reply(*find_play(app, call.user_id, play_id), 201);
}

Reply update_play(App& app, Call& call) {
  const std::int64_t play_id = call.id_arg(0);
  const Json& body = call.body();
  auto hold = app.db.hold();
  // The UPDATE statements below select by id alone, so this check is what confines them to the
  // user's own plays.
  if (!app.db.scalar("SELECT id FROM plays WHERE id = ? AND user_id = ?", play_id, call.user_id)) {
    not_found();
  }
  FieldErrors errors;
  const auto date = read_date(body, errors, false);
  const auto [has_num_players, num_players] = read_num_players(body, errors);
  const auto notes = read_notes(body, errors);
  const auto seats = read_seats(app, call.user_id, body, errors);
  errors.raise_if_any();

  Transaction transaction(app.db);
  if (date) {
    app.db.run("UPDATE plays SET date_played = ? WHERE id = ?", *date, play_id);
  }
  // The flag tells a null, which clears the stored count, from a field left out, which keeps it.
  if (has_num_players) {
    app.db.run("UPDATE plays SET num_players = ? WHERE id = ?", num_players, play_id);
  }
  if (notes) {
    app.db.run("UPDATE plays SET notes = ? WHERE id = ?", *notes, play_id);
  }
  // A sent list replaces every seat; without one the seats stay as they are.
  if (seats) {
    replace_seats(app, call.user_id, play_id, *seats);
  }
  transaction.commit();
  return json_reply(*find_play(app, call.user_id, play_id));
}

Reply delete_play(App& app, Call& call) {
  const std::int64_t play_id = call.id_arg(0);
  auto hold = app.db.hold();
  app.db.run("DELETE FROM plays WHERE id = ? AND user_id = ?", play_id, call.user_id);
  // The DELETE tests existence and ownership itself: no changed row means this user has no such
  // play. The count has to be read before another statement replaces it.
  if (app.db.changes() == 0) {
    not_found();
  }
  return empty_reply();
}

Reply sync_plays(App& app, Call& call) {
  auto hold = app.db.hold();
  Transaction transaction(app.db);
  const auto counts = sync_from_fixture(app, call.user_id, call.username);
  // No result means the user name has no linked plays. Throwing here leaves the transaction
  // without its commit.
  if (!counts) {
    Json body = Json::object();
    body["error"] = "No BoardGameGeek plays are linked to this account.";
    throw HttpError(400, std::move(body));
  }
  transaction.commit();
  Json answer = Json::object();
  answer["imported"] = counts->imported;
  answer["skipped"] = counts->skipped;
  return json_reply(std::move(answer));
}

}  // namespace ludaro::devserver

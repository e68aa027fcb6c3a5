/*
 * Signs users up, activates their accounts, signs them in and matches the token of a later request
 * to its user. Registration collects the errors of all its fields before it hashes or writes, then
 * stores either an active user or an inactive one with a one-time link. Opening that link
 * activates the account, and signing in hands out a token that authenticate looks up. The tables
 * keep SHA-256 hashes of both kinds of token, so a plain token cannot be read back from them.
 * Passwords are hashed and checked outside the database hold, so slow work does not block other
 * requests.
 */
#include <httplib.h>

#include <algorithm>
#include <iostream>

#include "crypto.h"
#include "handlers.h"
#include "text.h"

namespace ludaro::devserver {

namespace {

// Counted with utf8_length, for user names and first names alike. The error messages spell out
// 150, so they must change with it.
constexpr std::size_t MAX_NAME_LENGTH = 150;

bool has_inner_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

// True for an empty text as well, so the caller tests for emptiness first.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares folded names, the form kept in username_key, so two spellings that fold alike count as
// one name. It takes no hold itself: the answer lasts only as long as the caller's hold does.
bool username_taken(App& app, const std::string& username) {
  return app.db.scalar("SELECT id FROM users WHERE username_key = ?", fold(username)).has_value();
}

// Stores the hash and returns the plain token inside the link, its one way out. Runs within the
// caller's transaction, so the user and the link are stored together.
std::string announce_verification(App& app, std::int64_t user_id) {
  const std::string token = random_token();
  app.db.run("INSERT INTO verifications (token_hash, user_id) VALUES (?, ?)", sha256_hex(token),
             user_id);
  return app.settings.base_url + "/api/auth/verify/" + token + "/";
}

}  // namespace

// Checks neither the fields nor the sign-up limit; that is up to the caller. A name that folds
// like an existing one meets the UNIQUE constraint on username_key.
std::int64_t create_account(App& app, const std::string& username, const std::string& email,
                            const std::string& password, bool active) {
  const std::string hash = hash_password(password);
  auto hold = app.db.hold();
  app.db.run(
      "INSERT INTO users (username, username_key, email, password_hash, is_active, date_joined) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      username, fold(username), email, hash, active, now_iso());
  // Read under the same hold as the insert, so that no other request's insert comes between them.
  return app.db.last_id();
}

Reply register_account(App& app, Call& call) {
  // Asked before the body is read, so sign-ups that later fail on a field count towards the limit
  // too.
  if (!app.throttle.allow(call.remote_addr(), app.settings.signup_limit)) {
    Json body = Json::object();
    body["detail"] = "Too many sign-ups from this address. Try again in an hour.";
    Reply reply = json_reply(std::move(body), 429);
    // The whole window of SignupThrottle in seconds. The wait may be shorter, as the oldest
    // attempt may be about to expire.
    reply.headers.emplace_back("Retry-After", "3600");
    return reply;
  }
  const Json& body = call.body();
  FieldErrors errors;

  std::string username =
      trim(read_text(body, "username", errors, "A user name is required.").value_or(std::string()));
  // When read_text has already recorded an error, the empty fallback must not add a second
  // message.
  if (!errors.has("username")) {
    if (username.empty()) {
      errors.add("username", "A user name is required.");
    } else if (utf8_length(username) > MAX_NAME_LENGTH) {
      errors.add("username", "Use at most 150 characters.");
    } else if (!printable_utf8(username) || has_inner_space(username)) {
      errors.add("username", "Use letters, digits and symbols, without spaces.");
    } else {
      // Held for the lookup only. This early check lets a taken name be reported along with the
      // other fields' errors; the one after hashing decides.
      auto hold = app.db.hold();
      if (username_taken(app, username)) {
        errors.add("username", "A user with that username already exists.");
      }
    }
  }

  const std::string email = trim(
      read_text(body, "email", errors, "An e-mail address is required.").value_or(std::string()));
  if (!errors.has("email")) {
    if (email.empty()) {
      errors.add("email", "An e-mail address is required.");
    } else if (!email_shaped(email)) {
      errors.add("email", "Enter a valid e-mail address.");
    }
  }

  // Passwords are taken exactly as typed.
  const std::string password =
      read_text(body, "password", errors, "A password is required.").value_or(std::string());
  if (!errors.has("password")) {
    if (password.empty()) {
      errors.add("password", "A password is required.");
    } else {
      // Both tests run, so "1234567" gets two messages: it has 7 characters and is entirely
      // numeric.
      if (utf8_length(password) < 8) {
        errors.add("password",
                   "This password is too short. It must contain at least 8 characters.");
      }
      if (all_digits(password)) {
        errors.add("password", "This password is entirely numeric.");
      }
    }
  }

  // Optional: with no message for a missing field, read_text stays silent and the name is empty. A
  // null or a number is still an error.
  const std::string first_name = trim(read_text(body, "first_name", errors).value_or(""));
  if (!errors.has("first_name") && utf8_length(first_name) > MAX_NAME_LENGTH) {
    errors.add("first_name", "Use at most 150 characters.");
  }
  errors.raise_if_any();

  const std::string hash = hash_password(password);
  std::string link;
  {
    // One hold spans the check, the insert and last_id, so the name cannot be taken in between.
    auto hold = app.db.hold();
    // Checked again: another sign-up may have taken the name while hashing.
    if (username_taken(app, username)) {
      FieldErrors taken;
      taken.add("username", "A user with that username already exists.");
      // Always throws here, as an error was just added, so the insert below is not reached.
      taken.raise_if_any();
    }
    // Covers both rows: an inactive user stored without a link would occupy the name with no way
    // to activate it.
    Transaction transaction(app.db);
    app.db.run(
        "INSERT INTO users (username, username_key, email, first_name, password_hash, is_active, "
        "date_joined) VALUES (?, ?, ?, ?, ?, ?, ?)",
        username, fold(username), email, first_name, hash, app.settings.auto_verify, now_iso());
    const std::int64_t user_id = app.db.last_id();
    if (!app.settings.auto_verify) {
      link = announce_verification(app, user_id);
    }
    transaction.commit();
  }

  Json answer = Json::object();
  if (app.settings.auto_verify) {
    answer["detail"] = "Your account is ready. You can sign in now.";
  } else {
    // The development server's stand-in for the e-mail.
    std::cout << "ludaro-devserver: verification link for " << username << ": " << link
              << std::endl;
    answer["detail"] =
        "Account created. Open the link in the e-mail we sent you to activate it, then sign in.";
  }
  answer["username"] = username;
  return json_reply(std::move(answer), 201);
}

Reply login(App& app, Call& call) {
  const Json& body = call.body();
  FieldErrors errors;
  const auto username = read_text(body, "username", errors, "This field is required.");
  const auto password = read_text(body, "password", errors, "This field is required.");
  if (username && trim(*username).empty()) {
    errors.add("username", "This field may not be blank.");
  }
  if (password && password->empty()) {
    errors.add("password", "This field may not be blank.");
  }
  // Past this point both optionals hold a value, because read_text records an error whenever it
  // returns none for a required field.
  errors.raise_if_any();

  struct Account {
    std::int64_t id;
    std::string username;
    std::string hash;
    bool active;
  };
  // Copied out of the row so that the hold ends before the password is checked.
  std::optional<Account> account;
  {
    auto hold = app.db.hold();
    Stmt row(app.db.handle(),
             "SELECT id, username, password_hash, is_active FROM users WHERE username_key = ?",
             fold(trim(*username)));
    if (row.step()) {
      account = Account{row.integer(0), row.text(1), row.text(2), row.integer(3) != 0};
    }
  }
  // An unknown name gets the same status and words as a wrong password, so the reply does not tell
  // the two apart.
  if (!account) {
    burn_password_check(*password);
    fail(401, "Incorrect username or password.");
  }
  if (!check_password(*password, account->hash)) {
    fail(401, "Incorrect username or password.");
  }
  // Tested after the password, so only someone who knows it learns that the account is inactive.
  if (!account->active) {
    fail(400,
         "This account is not active yet. Open the link in the e-mail we sent you, then sign in.");
  }
  const std::string token = random_token();
  {
    auto hold = app.db.hold();
    // Adds a row and removes none, so signing in on a second device leaves the first one signed
    // in.
    app.db.run("INSERT INTO tokens (token_hash, user_id, created) VALUES (?, ?, ?)",
               sha256_hex(token), account->id, now_iso());
  }
  Json answer = Json::object();
  answer["token"] = token;
  // The spelling chosen at sign-up, which may differ from the one typed now.
  answer["username"] = account->username;
  return json_reply(std::move(answer));
}

// The link carries the plain token; its hash finds the user. Activation and removal of the link
// share a transaction, so a link is spent exactly when it has worked, and opening it again gives
// 404.
Reply verify_account(App& app, Call& call) {
  const std::string hash = sha256_hex(call.arg(0));
  auto hold = app.db.hold();
  const auto user_id =
      app.db.scalar("SELECT user_id FROM verifications WHERE token_hash = ?", hash);
  if (!user_id) {
    fail(404, "This verification link is not valid, or it was used already.");
  }
  Transaction transaction(app.db);
  app.db.run("UPDATE users SET is_active = 1 WHERE id = ?", *user_id);
  app.db.run("DELETE FROM verifications WHERE user_id = ?", *user_id);
  transaction.commit();
  Json answer = Json::object();
  answer["detail"] = "Your account is active. You can sign in now.";
  return json_reply(std::move(answer));
}

// Returns the user's id and name, or nothing for a missing, malformed or unknown token alike; the
// caller decides what that means.
std::optional<std::pair<std::int64_t, std::string>> authenticate(App& app,
                                                                 std::string_view header) {
  constexpr std::string_view SCHEME = "token ";
  // Only the header's side is folded, so SCHEME must itself stay in folded form. The size test
  // also turns away a scheme with nothing after it.
  if (header.size() <= SCHEME.size() || fold(header.substr(0, SCHEME.size())) != SCHEME) {
    return std::nullopt;
  }
  const std::string token = trim(header.substr(SCHEME.size()));
  if (token.size() != 64) {
    return std::nullopt;
  }
  auto hold = app.db.hold();
  // The join asks for is_active, so deactivating a user stops all their tokens at once without
  // deleting any.
  Stmt row(app.db.handle(),
           "SELECT u.id, u.username FROM tokens t JOIN users u ON u.id = t.user_id "
           "WHERE t.token_hash = ? AND u.is_active = 1",
           sha256_hex(token));
  if (!row.step()) {
    return std::nullopt;
  }
  return std::make_pair(row.integer(0), row.text(1));
}

}  // namespace ludaro::devserver

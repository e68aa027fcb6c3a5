/*
 * Turns SQLite's C interface into objects that throw DbError on failure and release what they
 * hold. A Stmt is prepared and bound in its constructor, stepped row by row, read by column, and
 * can be rebound for another round. Db opens the one connection the statements share, and
 * Transaction brackets work on it, undoing that work unless commit() succeeds.
 */
#include "db.h"

#include <iostream>

namespace ludaro::devserver {

Stmt::~Stmt() {
  sqlite3_finalize(stmt_);
}

void Stmt::prepare(std::string_view sql) {
  check(sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr));
}

void Stmt::check(int code) const {
  if (code != SQLITE_OK) {
    throw DbError(sqlite3_errmsg(db_));
  }
}

bool Stmt::step() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) {
    return true;
  }
  if (code == SQLITE_DONE) {
    return false;
  }
  throw DbError(sqlite3_errmsg(db_));
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  // A reset alone keeps the old bindings; clearing them leaves a parameter that is not bound again
  // as NULL, not as a leftover value.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Stmt::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Stmt::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Stmt::optional_integer(int column) const {
  if (is_null(column)) {
    return std::nullopt;
  }
  return integer(column);
}

double Stmt::real(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string Stmt::text(int column) const {
  const auto* data = sqlite3_column_text(stmt_, column);
  // Asked for after the text, because fetching the text may convert the value and change its byte
  // count. A NULL column comes back as an empty string, so use is_null() where the difference
  // matters.
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

Json Stmt::value(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return integer(column);
    case SQLITE_FLOAT:
      return real(column);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return text(column);
    default:
      return nullptr;
  }
}

void Stmt::bind(int index, std::nullptr_t) {
  check(sqlite3_bind_null(stmt_, index));
}

void Stmt::bind(int index, std::int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
}

void Stmt::bind(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
}

void Stmt::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer need not live until
  // step().
  check(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Stmt::bind(int index, const Json& value) {
  // Integers are tested before numbers in general, which include them: 7 is bound as an integer,
  // 7.0 as a real. Arrays and objects end up as NULL.
  if (value.is_string()) {
    bind(index, value.get_ref<const std::string&>());
  } else if (value.is_number_integer()) {
    bind(index, value.get<std::int64_t>());
  } else if (value.is_number()) {
    bind(index, value.get<double>());
  } else if (value.is_boolean()) {
    bind(index, value.get<bool>());
  } else {
    bind(index, nullptr);
  }
}

Db::Db(const std::string& path) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // One connection serves every thread, so an in-memory database is one
  // shared database for the whole run.
  const char* name = path.empty() ? ":memory:" : path.c_str();
  if (sqlite3_open_v2(name, &db_, flags, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle. It holds the message and must be closed here, since
    // the destructor does not run when the constructor throws.
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw DbError("cannot open the database: " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA foreign_keys = ON");
  if (!path.empty()) {
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
  }
}

Db::~Db() {
  sqlite3_close(db_);
}

void Db::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "unknown error";
    sqlite3_free(error);
    throw DbError(message);
  }
}

Transaction::Transaction(Db& db) : db_(db) {
  // Takes the write lock now, not at the first write. Transactions do not nest: a second BEGIN on
  // this connection throws.
  db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.exec("ROLLBACK");
    } catch (const DbError& error) {
      std::cerr << "ludaro-devserver: rollback failed: " << error.what() << '\n';
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Set only once COMMIT went through, so a failed one is still rolled back by the destructor.
  done_ = true;
}

}  // namespace ludaro::devserver

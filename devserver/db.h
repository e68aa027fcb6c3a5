// A thin SQLite layer: one connection behind one lock, statements that only
// ever take their values as bound parameters.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "json.h"

namespace ludaro::devserver {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Stmt {
 public:
  template <typename... Args>
  Stmt(sqlite3* db, std::string_view sql, const Args&... args) : db_(db) {
    prepare(sql);
    int index = 1;
    (bind(index++, args), ...);
  }
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Steps once; true while a row is there.
  bool step();
  // Steps a statement that returns no rows.
  void run();
  // Makes the statement ready for new values.
  void reset();

  template <typename... Args>
  void rebind(const Args&... args) {
    reset();
    int index = 1;
    (bind(index++, args), ...);
  }

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  // An integer, a real, a text or null, as stored.
  Json value(int column) const;

  void bind(int index, std::nullptr_t);
  void bind(int index, std::int64_t value);
  void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, bool value) { bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  void bind(int index, double value);
  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  // A scalar JSON value: null, integer, number or text.
  void bind(int index, const Json& value);
  template <typename T>
  void bind(int index, const std::optional<T>& value) {
    if (value) {
      bind(index, *value);
    } else {
      bind(index, nullptr);
    }
  }

 private:
  void prepare(std::string_view sql);
  void check(int code) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Db {
 public:
  // An empty path opens a private in-memory database.
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Every use of the connection happens while this is held.
  [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }

  sqlite3* handle() { return db_; }
  void exec(const char* sql);
  std::int64_t last_id() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }

  template <typename... Args>
  std::optional<std::int64_t> scalar(std::string_view sql, const Args&... args) {
    Stmt stmt(db_, sql, args...);
    if (!stmt.step() || stmt.is_null(0)) {
      return std::nullopt;
    }
    return stmt.integer(0);
  }

  template <typename... Args>
  void run(std::string_view sql, const Args&... args) {
    Stmt(db_, sql, args...).run();
  }

 private:
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

// BEGIN IMMEDIATE now; ROLLBACK unless commit() was called.
class Transaction {
 public:
  explicit Transaction(Db& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace ludaro::devserver

/*
 * Keeps typed preferences in memory and persists them in one SQLite table. Except for close(), the
 * public calls go through store(), which loads the file on first use and again when the data
 * folder changes. Reads look only at `values`; changes go to `values` and are noted in `pending`,
 * which save() writes in one transaction. A file judged corrupt is moved aside and a new one
 * started; if none can be opened, the store works in memory only. Nothing here takes a lock, so
 * calls from different threads must not overlap.
 */
#include "engine/core/Prefs.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <variant>

#include "engine/core/App.h"
#include "engine/core/Log.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

// Column "type" of the table.
enum StoredType : int { kInt = 0, kFloat = 1, kString = 2 };

using Value = std::variant<int32_t, float, std::string>;

// Everything lives in memory once loaded (preferences are small); the file is read at open and
// written at save. `pending` holds the keys changed since the last save (nullopt: deleted).
struct PrefsState {
  // Null while closed and after a failed open; save() then reports failure.
  sqlite3* db = nullptr;
  bool opened = false;  // an open was attempted for `folder`
  std::string folder;
  std::string file;
  // What readers see, unsaved changes included.
  std::map<std::string, Value, std::less<>> values;
  std::map<std::string, std::optional<Value>, std::less<>> pending;
  // Needed besides `pending` because deleteAll() also has to remove rows whose keys are not listed
  // there.
  bool clearAll = false;  // deleteAll() since the last save
};

PrefsState& state() {
  static PrefsState s;
  return s;
}

constexpr const char* kFileName = "prefs.sqlite";

// SQLite reads a NULL data pointer as SQL NULL, so empty keys and strings need a real pointer.
int bindBytes(sqlite3_stmt* st, int index, std::string_view bytes) {
  static const char kEmpty = 0;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer need not outlive the
  // call. Binding as a blob with a length keeps embedded zero bytes.
  return sqlite3_bind_blob(st, index, bytes.empty() ? &kEmpty : bytes.data(), static_cast<int>(bytes.size()),
                           SQLITE_TRANSIENT);
}

std::string columnBytes(sqlite3_stmt* st, int column) {
  // SQLite returns a null pointer for a zero-length blob, so null here becomes an empty string.
  // The size is asked for after the blob, the order SQLite advises, as fetching may convert the
  // value.
  const void* p = sqlite3_column_blob(st, column);
  int n = sqlite3_column_bytes(st, column);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// Owns one prepared statement. When preparing fails, `st` stays null, which sqlite3_finalize
// accepts. Copying is disabled because two owners would finalize the same statement.
struct Statement {
  sqlite3_stmt* st = nullptr;
  Statement(sqlite3* db, const char* sql, int* rc) { *rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
  ~Statement() { sqlite3_finalize(st); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

bool isCorruption(int rc) {
  // Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and
  // 267 & 0xff is 11, SQLITE_CORRUPT. SQLITE_ERROR counts too, since a `prefs` table with other
  // columns makes the SELECT fail that way. Codes such as SQLITE_BUSY do not, so a merely locked
  // file stays where it is.
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_ERROR || primary == SQLITE_FORMAT;
}

struct OpenResult {
  int rc = SQLITE_OK;
  std::string message;
};

// Opens the file and loads every row into `values`. On failure the connection is closed again.
OpenResult openAndLoad(PrefsState& s) {
  OpenResult r;
  auto fail = [&](int rc) {
    r.rc = rc;
    // The message must be read before the connection closes. sqlite3_open_v2 can leave a handle
    // even when it fails, so closing is needed there too.
    r.message = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
    // The v2 close is required: a Statement may still be alive when fail() runs, and the
    // connection is then released once that statement is finalized.
    sqlite3_close_v2(s.db);
    s.db = nullptr;
    s.values.clear();
    return r;
  };

  int rc = sqlite3_open_v2(s.file.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  // Waits up to 2000 ms for another connection's lock before giving up with SQLITE_BUSY.
  sqlite3_busy_timeout(s.db, 2000);
  // WAL with synchronous=FULL: a committed save survives both a killed process and a power cut.
  rc = sqlite3_exec(s.db,
                    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                    "CREATE TABLE IF NOT EXISTS prefs ("
                    " key BLOB PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);",
                    nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);

  {
    // quick_check answers with a single row "ok" for a sound file and with descriptions of the
    // problems otherwise. It runs before any row is loaded, so `values` is still empty on this
    // path.
    Statement check(s.db, "PRAGMA quick_check;", &rc);
    if (rc != SQLITE_OK) return fail(rc);
    rc = sqlite3_step(check.st);
    if (rc != SQLITE_ROW) return fail(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(check.st, 0));
    if (!text || std::string_view(text) != "ok") {
      r.rc = SQLITE_CORRUPT;
      std::string detail = text ? text : "no answer";
      sqlite3_close_v2(s.db);
      s.db = nullptr;
      r.message = "integrity check failed: " + detail;
      return r;
    }
  }

  Statement load(s.db, "SELECT key, type, value FROM prefs;", &rc);
  if (rc != SQLITE_OK) return fail(rc);
  int skipped = 0;
  // A row is accepted only if its storage class suits its declared type. For example, type 0 with
  // a text value is skipped and counted, while the rest still loads.
  while ((rc = sqlite3_step(load.st)) == SQLITE_ROW) {
    std::string key = columnBytes(load.st, 0);
    int type = sqlite3_column_int(load.st, 1);
    int storage = sqlite3_column_type(load.st, 2);
    if (type == kInt && storage == SQLITE_INTEGER) {
      s.values[key] = static_cast<int32_t>(sqlite3_column_int64(load.st, 2));
    } else if (type == kFloat && (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER)) {
      s.values[key] = static_cast<float>(sqlite3_column_double(load.st, 2));
    } else if (type == kFloat && storage == SQLITE_NULL) {
      s.values[key] = std::nanf("");  // SQLite stores NaN as NULL
    } else if (type == kString && storage != SQLITE_NULL) {
      s.values[key] = columnBytes(load.st, 2);
    } else {
      ++skipped;
    }
  }
  // The loop also ends on an error; fail() then drops the rows read so far rather than keep a
  // partial set.
  if (rc != SQLITE_DONE) return fail(rc);
  if (skipped) Log::warning("Prefs: ignored " + std::to_string(skipped) + " malformed entries in " + s.file);
  return r;
}

// Moves a broken file (and its journal) aside so that the store can start empty without
// destroying what might still be recovered by hand.
void moveAside(const std::string& file) {
  auto stamp =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::error_code ec;
  std::string target = file + ".broken-" + std::to_string(stamp);
  // Adds "-1", "-2" and so on until the name is free, so an earlier broken file is not
  // overwritten.
  for (int n = 1; fs::exists(target, ec); ++n)
    target = file + ".broken-" + std::to_string(stamp) + "-" + std::to_string(n);
  fs::rename(file, target, ec);
  if (ec) {
    Log::error("Prefs: cannot move " + file + " aside: " + ec.message());
    // If the rename fails the file is deleted, as the next open would otherwise meet the same
    // damage.
    fs::remove(file, ec);
  }
  fs::rename(file + "-wal", target + "-wal", ec);
  // Covers a failed rename of the journal: a leftover -wal beside a new database could be taken
  // for its own. The -shm file is only an index that SQLite rebuilds.
  fs::remove(file + "-wal", ec);
  fs::remove(file + "-shm", ec);
}

// Drops unsaved changes without writing them; clearing `opened` makes the next store() load the
// file again.
void closeState(PrefsState& s) {
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
  s.opened = false;
  s.folder.clear();
  s.file.clear();
  s.values.clear();
  s.pending.clear();
  s.clearAll = false;
}

// The store for the current data folder, opened on first use.
PrefsState& store() {
  PrefsState& s = state();
  std::string folder = App::persistentDataPath();
  // A failed open also counts as opened, so it is not retried on every call; closing or changing
  // the folder allows another attempt.
  if (s.opened && s.folder == folder) return s;
  if (s.opened) {
    if (!s.pending.empty() || s.clearAll)
      Log::warning("Prefs: data folder changed; unsaved changes to " + s.file + " dropped");
    closeState(s);
  }
  s.opened = true;
  s.folder = folder;
  s.file = folder + "/" + kFileName;

  OpenResult r = openAndLoad(s);
  if (r.rc != SQLITE_OK && isCorruption(r.rc)) {
    Log::error("Prefs: " + s.file + " is unreadable (" + r.message + "); moved aside, starting empty");
    moveAside(s.file);
    // One retry only. If this fails as well, `db` stays null and preferences last until the store
    // is closed.
    r = openAndLoad(s);
  }
  if (r.rc != SQLITE_OK) Log::error("Prefs: cannot open " + s.file + " (" + r.message + "); values will not be saved");
  return s;
}

// The pointer refers into `values`, so use it before the key is changed or deleted or the store is
// reopened.
const Value* lookup(std::string_view key) {
  PrefsState& s = store();
  auto it = s.values.find(key);
  return it == s.values.end() ? nullptr : &it->second;
}

void put(std::string_view key, Value v) {
  PrefsState& s = store();
  std::string k(key);
  // Both maps must change together: `values` serves reads at once, and `pending` tells save() what
  // to write. Repeated writes to one key leave just the last value pending.
  s.values[k] = v;
  s.pending[std::move(k)] = std::move(v);
}

}  // namespace

int32_t Prefs::getInt(std::string_view key, int32_t defaultValue) {
  const Value* v = lookup(key);
  // No conversion between types: a key stored as a float gives `defaultValue` here. The other
  // getters follow the same rule.
  return v && std::holds_alternative<int32_t>(*v) ? std::get<int32_t>(*v) : defaultValue;
}

void Prefs::setInt(std::string_view key, int32_t value) { put(key, value); }

float Prefs::getFloat(std::string_view key, float defaultValue) {
  const Value* v = lookup(key);
  return v && std::holds_alternative<float>(*v) ? std::get<float>(*v) : defaultValue;
}

void Prefs::setFloat(std::string_view key, float value) { put(key, value); }

std::string Prefs::getString(std::string_view key, std::string_view defaultValue) {
  const Value* v = lookup(key);
  return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string(defaultValue);
}

void Prefs::setString(std::string_view key, std::string_view value) { put(key, std::string(value)); }

bool Prefs::hasKey(std::string_view key) { return lookup(key) != nullptr; }

void Prefs::deleteKey(std::string_view key) {
  PrefsState& s = store();
  auto it = s.values.find(key);
  if (it == s.values.end()) return;
  s.values.erase(it);
  // Recorded even if the key was never saved; deleting a row that does not exist does nothing.
  s.pending[std::string(key)] = std::nullopt;
}

void Prefs::deleteAll() {
  PrefsState& s = store();
  s.values.clear();
  // Earlier changes are moot now. Later ones collect afresh and are applied after the wipe:
  // setInt("a", 1), deleteAll(), setInt("b", 2) saves only "b".
  s.pending.clear();
  s.clearAll = true;
}

bool Prefs::save() {
  PrefsState& s = store();
  if (s.pending.empty() && !s.clearAll) return true;
  if (!s.db) {
    Log::error("Prefs: no file open; " + std::to_string(s.pending.size()) + " changes not saved");
    return false;
  }

  // IMMEDIATE takes the write lock up front, so contention with another writer shows here and not
  // halfway through the changes.
  int rc = sqlite3_exec(s.db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
  auto fail = [&](const char* what) {
    // Logged before the rollback, which would replace the connection's error message. `pending`
    // and `clearAll` are kept, so a later save() tries the same changes again.
    Log::error(std::string("Prefs: save failed (") + what + "): " + sqlite3_errmsg(s.db));
    sqlite3_exec(s.db, "ROLLBACK;", nullptr, nullptr, nullptr);
    return false;
  };
  if (rc != SQLITE_OK) return fail("begin");

  // Must precede the pending writes, or it would erase the values set after deleteAll().
  if (s.clearAll && sqlite3_exec(s.db, "DELETE FROM prefs;", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail("delete all");

  Statement upsert(s.db, "INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3);", &rc);
  if (rc != SQLITE_OK) return fail("prepare");
  Statement remove(s.db, "DELETE FROM prefs WHERE key = ?1;", &rc);
  if (rc != SQLITE_OK) return fail("prepare");

  for (const auto& [key, value] : s.pending) {
    sqlite3_stmt* st = value ? upsert.st : remove.st;
    // A stepped statement has to be reset before it takes new bindings; clearing them keeps values
    // of the previous key from lingering.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    bindBytes(st, 1, key);
    if (value) {
      if (auto* i = std::get_if<int32_t>(&*value)) {
        sqlite3_bind_int(st, 2, kInt);
        sqlite3_bind_int64(st, 3, *i);
      } else if (auto* f = std::get_if<float>(&*value)) {
        sqlite3_bind_int(st, 2, kFloat);
        sqlite3_bind_double(st, 3, *f);
      } else {
        sqlite3_bind_int(st, 2, kString);
        bindBytes(st, 3, std::get<std::string>(*value));
      }
    }
    if (sqlite3_step(st) != SQLITE_DONE) return fail("write");
  }
  if (sqlite3_exec(s.db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("commit");
  // Forgotten only after the commit succeeded, since until then the file does not hold them.
  s.pending.clear();
  s.clearAll = false;
  return true;
}

void Prefs::close() { closeState(state()); }

std::string Prefs::filePath() {
  PrefsState& s = store();
  // Opens the store if needed; empty when no file could be opened.
  return s.db ? s.file : std::string();
}

}  // namespace engine

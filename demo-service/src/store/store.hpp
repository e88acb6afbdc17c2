#pragma once
// The service's embedded SQLite database: one connection, WAL journal, foreign keys, a busy
// timeout. Each area owns its tables as a list of forward migration steps (AreaSchema) and
// applies them through migrate() when it is built; the file records each area's version, and a
// file written by a newer program is refused, never opened for writing.
//
// Writes run in one transaction each (write()); the caller keeps its in-memory view in step only
// after the transaction has committed, so an answer is sent only for what is on disk.
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace selmora::demo::store {

// Broken set-up or a failed statement; the message names the file and SQLite's reason.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct AreaSchema {
    std::string area;               // "auth", "risk", …: a stable name, recorded in the file
    std::vector<std::string> steps; // step i takes the area from version i to i + 1; never edit a shipped one
};

// A Blob marks bytes (digests, salts, sealed secrets) that must be stored as BLOB, not text.
struct Blob {
    std::string_view bytes;
};

class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind_blob(int index, std::string_view bytes);
    Statement& bind_null(int index);
    template <class... Args> Statement& bind_all(const Args&... args) {
        int index = 1;
        (bind_one(index++, args), ...);
        return *this;
    }

    bool step(); // true: a row is ready
    void run() {
        while (step()) {
        }
    }
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const; // text or blob bytes; "" for NULL
    bool is_null(int column) const;

  private:
    void bind_one(int index, std::int64_t value) { bind(index, value); }
    void bind_one(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
    void bind_one(int index, std::uint64_t value) { bind(index, static_cast<std::int64_t>(value)); }
    void bind_one(int index, bool value) { bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    void bind_one(int index, double value) { bind(index, value); }
    void bind_one(int index, std::string_view text) { bind(index, text); }
    void bind_one(int index, const std::string& text) { bind(index, std::string_view(text)); }
    void bind_one(int index, const char* text) { bind(index, std::string_view(text)); }
    void bind_one(int index, std::nullptr_t) { bind_null(index); }
    void bind_one(int index, Blob blob) { bind_blob(index, blob.bytes); }
    template <class T> void bind_one(int index, const std::optional<T>& value) {
        if (value)
            bind_one(index, *value);
        else
            bind_null(index);
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// The handle an area gets inside read() or write().
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : m_db(db) {}
    Statement prepare(std::string_view sql) const { return Statement(m_db, sql); }
    // Runs a statement with its parameters bound in order; answers the rows changed.
    template <class... Args> int run(std::string_view sql, const Args&... args) const {
        Statement statement(m_db, sql);
        statement.bind_all(args...);
        statement.run();
        return changes();
    }
    int changes() const;

  private:
    sqlite3* m_db;
};

class Store {
  public:
    // The store's own bookkeeping layout (the area_versions table), kept in PRAGMA user_version.
    static constexpr int layout_version = 1;

    // ":memory:" keeps nothing. A file is created 0600 and its folder 0700 when they are new.
    // The sealing key lives at `key_path` (0600; empty: "<file>.key" beside the database); a key
    // found beside the database moves there once.
    explicit Store(const std::string& path, const std::string& key_path = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& path() const { return m_path; }
    bool in_memory() const { return m_path == ":memory:"; }
    // The AES-256-GCM key for secrets that must be read back (authenticator keys): kept in its
    // own file, never inside the database; a random one for ":memory:".
    const std::string& sealing_key() const { return m_key; }
    // True when the file had no tables of any area before this program opened it.
    bool fresh() const { return m_fresh; }

    // Applies the steps this file has not seen yet, each step and its version record in one
    // transaction. Throws StoreError when the file holds a newer version of the area.
    void migrate(const AreaSchema& schema);
    int version_of(const std::string& area);

    // One transaction; commits when `work` returns, rolls back when it throws.
    template <class Work> auto write(Work&& work) {
        std::lock_guard lock(m_mutex);
        begin("BEGIN IMMEDIATE");
        try {
            Transaction transaction(m_db);
            if constexpr (std::is_void_v<decltype(work(transaction))>) {
                work(transaction);
                commit();
            } else {
                auto result = work(transaction);
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }
    template <class Work> auto read(Work&& work) {
        std::lock_guard lock(m_mutex);
        Transaction transaction(m_db);
        return work(transaction);
    }

  private:
    void exec(const char* sql);
    void begin(const char* sql);
    void commit();
    void rollback() noexcept;
    [[noreturn]] void fail(const std::string& what) const;

    std::string m_path;
    sqlite3* m_db = nullptr;
    bool m_fresh = false;
    std::string m_key;
    std::mutex m_mutex;
};

} // namespace selmora::demo::store

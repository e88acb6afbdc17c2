/*
 * Opens the service's SQLite store: it makes the folder and file with owner-only modes, loads or
 * creates the sealing key kept in its own file, opens one connection and sets it up. Statement
 * wraps a prepared statement, turning step errors into StoreError, and Transaction lends it the
 * connection. The constructor refuses files from a newer layout or from another program, and lays
 * down the area_versions table on an empty file; after that, migrate brings each area forward one
 * step per write transaction.
 */
#include "store/store.hpp"

#include "common/crypto.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace selmora::demo::store {
namespace {

// Makes the folder (0700) when it does not exist yet; an existing folder keeps its mode,
// since it may be shared (/tmp) and is not ours to change.
void prepare_folder(const std::filesystem::path& file) {
    const auto folder = file.parent_path();
    // An existing folder is left entirely as it is, mode included.
    if (folder.empty() || std::filesystem::exists(folder))
        return;
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (std::filesystem::exists(partial))
            continue;
        // EEXIST is tolerated so that a folder made by another process in between does not fail
        // the start.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            throw StoreError("error: " + partial.string() +
                             ": cannot create the data folder: " + std::strerror(errno));
    }
}

// Creates the file 0600 before SQLite opens it (its journal files then get the same mode),
// and takes group and other rights away from an existing one.
void prepare_file(const std::string& path) {
    // O_NOFOLLOW makes open fail when the final path component is a symbolic link; fchmod then
    // narrows a file that already existed with wider rights.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw StoreError("error: " + path + ": cannot open the data file: " + std::strerror(errno));
    ::fchmod(fd, 0600);
    ::close(fd);
}

std::string read_key(const std::string& key_path, int fd) {
    // Asks for one byte more than a key so that a longer file reads 33 bytes and is rejected, just
    // like a shorter one.
    std::string key(33, '\0');
    const ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (got != 32)
        throw StoreError("error: " + key_path + ": not a key file (32 bytes expected)");
    key.resize(32);
    return key;
}

// Writes a new key file (0600) that must not exist yet; false when another start made it first.
bool write_new_key(const std::string& key_path, const std::string& key) {
    // O_EXCL makes creation atomic: of two starts racing here, only one creates the file and the
    // other gets EEXIST.
    const int fd = ::open(key_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw StoreError("error: " + key_path + ": cannot create the key file: " + std::strerror(errno));
    }
    // The bytes are forced to disk before the file counts as written; a short write or failed
    // fsync removes the half-made file.
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(key_path.c_str());
        throw StoreError("error: " + key_path + ": cannot write the key file");
    }
    // The name must reach the disk too before anything relies on it.
    const auto folder = std::filesystem::path(key_path).parent_path();
    // Opens the containing folder (the current one for a bare name) and syncs it so that the new
    // directory entry is durable too.
    if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The key at `key_path`, made when there is none. A key left beside the database by an older
// start (`old_path`) moves there first, so that what it sealed still opens; it is removed only
// once the new file holds it.
std::string load_or_create_key(const std::string& key_path, const std::string& old_path) {
    prepare_folder(key_path);
    int fd = ::open(key_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Only a missing file leads to creating one; any other open error falls through to the throw
    // below.
    if (fd < 0 && errno == ENOENT) {
        std::string key;
        // A key beside the database is reused when it exists, so what it sealed keeps opening;
        // otherwise 32 fresh random bytes are made.
        if (!old_path.empty() && old_path != key_path) {
            const int old = ::open(old_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (old >= 0)
                key = read_key(old_path, old);
        }
        const bool moved = !key.empty();
        if (key.empty())
            key = crypto::random_bytes(32);
        // The old copy is unlinked only after the new file is written and synced, so a crash in
        // between leaves both files and never none.
        if (write_new_key(key_path, key)) {
            if (moved)
                ::unlink(old_path.c_str());
            return key;
        }
        // write_new_key answered false, so another start created the file; this start reads that
        // key instead of its own.
        fd = ::open(key_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // another start made it in between
    }
    if (fd < 0)
        throw StoreError("error: " + key_path + ": cannot open the key file: " + std::strerror(errno));
    std::string key = read_key(key_path, fd);
    // Both exist (a move cut short): the new file won; the copy beside the database goes if it agrees.
    if (!old_path.empty() && old_path != key_path)
        if (const int old = ::open(old_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); old >= 0) {
            // Identical copies mean an interrupted move, and the old one is removed; different
            // keys stop the start rather than guess which one sealed the data.
            if (read_key(old_path, old) == key)
                ::unlink(old_path.c_str());
            else
                throw StoreError("error: " + old_path + " and " + key_path +
                                 " are different keys; keep the one that opens this database and remove the other");
        }
    return key;
}

} // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : m_db(db) {
    // Passing the length lets the SQL be any string_view, without a terminating NUL; the error
    // quotes at most the first 60 characters of it.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        throw StoreError("store: cannot prepare \"" + std::string(sql.substr(0, 60)) +
                         "\": " + sqlite3_errmsg(db));
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}
Statement& Statement::bind(int index, double value) {
    sqlite3_bind_double(m_stmt, index, value);
    return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound view may end right after bind
    // returns.
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bind_blob(int index, std::string_view bytes) {
    sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bind_null(int index) {
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

// Any status other than a row or done, busy after the timeout included, becomes a StoreError
// carrying SQLite's message.
bool Statement::step() {
    const int status = sqlite3_step(m_stmt);
    if (status == SQLITE_ROW)
        return true;
    if (status == SQLITE_DONE)
        return false;
    throw StoreError(std::string("store: ") + sqlite3_errmsg(m_db));
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}
std::string Statement::text(int column) const {
    // Read as a blob so that text and blob columns both come back as raw bytes; a NULL column
    // gives a null pointer and so an empty string.
    const void* data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}
bool Statement::is_null(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int Transaction::changes() const {
    // Rows changed by the connection's most recently completed INSERT, UPDATE or DELETE.
    return sqlite3_changes(m_db);
}

Store::Store(const std::string& path, const std::string& key_path) : m_path(path) {
    // Folder, file and key are prepared before SQLite opens the path, so SQLite finds a 0600 file
    // and its journal files take that mode.
    if (!in_memory()) {
        prepare_folder(path);
        prepare_file(path);
        // The second argument is always the path beside the database, so a key left there moves to
        // `key_path`; when both name the same file, nothing is moved.
        m_key = load_or_create_key(key_path.empty() ? path + ".key" : key_path, path + ".key");
    } else {
        m_key = crypto::random_bytes(32);
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("error: " + path + ": cannot open the database: " + why);
    }
    try {
        // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA foreign_keys = ON");
        // Reading the version first also checks that the file is a database at all.
        int version = 0;
        {
            Statement statement(m_db, "PRAGMA user_version");
            statement.step();
            version = static_cast<int>(statement.integer(0));
        }
        // Checked before the journal mode is switched, so a newer program's file is refused before
        // this program writes anything to it.
        if (version > layout_version)
            fail("it was written by a newer selmora-demo-service (store layout " + std::to_string(version) +
                 ", this program knows up to " + std::to_string(layout_version) +
                 "); use that program, or start afresh with another --data file");
        exec("PRAGMA journal_mode = WAL");
        // In WAL mode NORMAL loses nothing when the process dies (the log is written before the
        // commit returns); only a power cut may drop the newest transactions.
        exec("PRAGMA synchronous = NORMAL");
        // Version 0 is either a new file or some other SQLite file; m_fresh is set only on this
        // path, so a store that already has a layout never reports fresh.
        if (version == 0) {
            Statement tables(m_db, "SELECT count(*) FROM sqlite_master");
            tables.step();
            m_fresh = tables.integer(0) == 0;
            if (!m_fresh)
                fail("it holds tables but no selmora-demo-service store layout; is it another program's "
                     "file?");
            // The bookkeeping table and its layout version commit together, so a crash leaves
            // either both or neither.
            begin("BEGIN IMMEDIATE");
            exec("CREATE TABLE area_versions (area TEXT PRIMARY KEY, version INTEGER NOT NULL)");
            exec(("PRAGMA user_version = " + std::to_string(layout_version)).c_str());
            commit();
        }
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Store::~Store() {
    // m_db is null after a failed construction, so it is closed only when open.
    if (m_db)
        sqlite3_close(m_db);
}

void Store::fail(const std::string& what) const {
    throw StoreError("error: " + m_path + ": " + what);
}

void Store::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Prefers the message sqlite3_exec allocated, which is freed with sqlite3_free, and
        // otherwise the connection's last error.
        const std::string why = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        fail(why);
    }
}

void Store::begin(const char* sql) {
    exec(sql);
}

void Store::commit() {
    exec("COMMIT");
}

void Store::rollback() noexcept {
    // The result is ignored because this runs inside a catch that is already rethrowing, and it
    // must not throw again.
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

int Store::version_of(const std::string& area) {
    return read([&](Transaction& tx) {
        Statement statement = tx.prepare("SELECT version FROM area_versions WHERE area = ?");
        statement.bind_all(area);
        // No row means the area has never migrated, so it counts as version 0 and starts from step
        // 0.
        return statement.step() ? static_cast<int>(statement.integer(0)) : 0;
    });
}

void Store::migrate(const AreaSchema& schema) {
    const int known = static_cast<int>(schema.steps.size());
    const int version = version_of(schema.area);
    if (version > known)
        fail("its \"" + schema.area + "\" tables are at version " + std::to_string(version) +
             ", newer than this program knows (" + std::to_string(known) +
             "); use the newer selmora-demo-service, or start afresh with another --data file");
    // At version 1 with three steps, this runs steps[1] and steps[2], recording 2 and then 3; each
    // earlier step stays committed when a later one fails.
    for (int step = version; step < known; ++step) {
        write([&](Transaction& tx) {
            char* message = nullptr;
            // sqlite3_exec runs every statement in the step's text, whereas a Statement would
            // prepare only the first.
            if (sqlite3_exec(m_db, schema.steps[static_cast<std::size_t>(step)].c_str(), nullptr, nullptr,
                             &message) != SQLITE_OK) {
                const std::string why = message ? message : "unknown error";
                sqlite3_free(message);
                fail("migrating \"" + schema.area + "\" to version " + std::to_string(step + 1) + ": " + why);
            }
            // Throwing inside write rolls the failed step back together with this record, so the
            // recorded version always matches the tables.
            tx.run("INSERT INTO area_versions (area, version) VALUES (?, ?) "
                   "ON CONFLICT (area) DO UPDATE SET version = excluded.version",
                   schema.area, step + 1);
        });
    }
}

} // namespace selmora::demo::store

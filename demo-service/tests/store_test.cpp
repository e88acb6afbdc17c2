// The store: what a restart keeps, migrations forward, refusal of newer files, file modes, and
// no secret in clear in the file.
#include "common/crypto.hpp"
#include "service_fixture.hpp"
#include "temp_files.hpp"
#include "store/store.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace selmora::demo::testing {
namespace {

namespace fs = std::filesystem;


// Only the permission bits are returned. The stat result is not checked, so a missing path reads
// as mode 0 from the zeroed struct and fails the comparison.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Opens the file with SQLite directly, not through Store, to make changes that Store itself would
// not make.
void raw_sql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    // sqlite3_free does nothing on a null pointer, so this line runs whether or not the statement
    // failed.
    sqlite3_free(message);
    sqlite3_close(db);
}

TEST(Store, MigratesAnOlderFileForwardAndKeepsItsRows) {
    TempFolder folder{"selmora-store-test"};
    const auto file = folder.path / "data.sqlite3";
    // A schema is an area name plus an ordered list of steps; its version is the number of steps,
    // here 1.
    const store::AreaSchema first{"notes",
                                  {"CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)"}};
    {
        // The block closes this Store before the second one opens the same file.
        store::Store store(file);
        store.migrate(first);
        store.write([](store::Transaction& tx) { tx.run("INSERT INTO notes (text) VALUES (?)", "kept"); });
    }
    store::AreaSchema later = first;
    // The added step makes the schema version 2. Only that step should run on reopening, so the
    // kept row gains pinned with its default of 0.
    later.steps.push_back("ALTER TABLE notes ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0");
    store::Store store(file);
    store.migrate(later);
    EXPECT_EQ(store.version_of("notes"), 2);
    const auto row = store.read([](store::Transaction& tx) {
        auto query = tx.prepare("SELECT text, pinned FROM notes");
        EXPECT_TRUE(query.step());
        // step() returning true means the row survived. Joining text and integer gives one string
        // to compare, here "kept/0".
        return query.text(0) + "/" + std::to_string(query.integer(1));
    });
    EXPECT_EQ(row, "kept/0");
}

TEST(Store, RefusesAFileFromANewerProgramWithoutTouchingIt) {
    TempFolder folder{"selmora-store-test"};
    struct Case {
        const char* name;
        const char* sql;
        const char* message;
    } cases[] = {
        {"newer store layout", "PRAGMA user_version = 99", "newer selmora-demo-service (store layout 99"},
        {"newer area version", "UPDATE area_versions SET version = 7 WHERE area = 'notes'",
         "\"notes\" tables are at version 7, newer than this program knows (1)"},
        {"another program's file", "PRAGMA user_version = 0", "no selmora-demo-service store layout"},
    };
    const store::AreaSchema schema{"notes", {"CREATE TABLE notes (id INTEGER PRIMARY KEY)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, so one case's damage cannot leak into the next.
        const auto file = folder.path / (std::string(c.name) + ".sqlite3");
        {
            store::Store store(file);
            store.migrate(schema);
        }
        // Each case damages a freshly migrated file differently: a layout number above what the
        // program knows, an area version above the schema's 1, or layout 0.
        raw_sql(file, c.sql);
        // The bytes are read before the refused open, so the comparison after it proves neither
        // constructing nor migrating wrote anything.
        const std::string before = file_bytes(file);
        try {
            store::Store store(file);
            store.migrate(schema);
            // Reaching this line means neither the constructor nor migrate threw.
            ADD_FAILURE() << "the file was opened";
        } catch (const store::StoreError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            // The error must also name the file's path, so the message points at the file
            // concerned.
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
        }
        EXPECT_EQ(file_bytes(file), before);
    }
}

TEST(Store, NewFilesAreOwnerOnlyAndSoIsTheirNewFolder) {
    TempFolder folder{"selmora-store-test"};
    // Neither nested folder exists yet, so Store must create both.
    const auto file = folder.path / "nested" / "deeper" / "data.sqlite3";
    store::Store store(file);
    store.migrate({"notes", {"CREATE TABLE notes (id INTEGER PRIMARY KEY)"}});
    // The test expects the database, its .key file and a -wal file all to exist after migrate,
    // each readable and writable by the owner alone.
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.string() + ".key"), 0600u);
    EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
    // Both folders Store created are mode 0700, not just the one holding the file.
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    EXPECT_EQ(mode_of(file.parent_path().parent_path()), 0700u);
}

TEST(Store, TheSealingKeyMovesOutOfTheDataFolderOnceWithNothingLost) {
    TempFolder folder{"selmora-store-test"};
    const auto file = folder.path / "data" / "data.sqlite3";
    // The key's new home lies outside the data folder, under a config folder that does not exist
    // yet.
    const auto key_file = folder.path / "config" / "selmora-trading-bot" / "data.sqlite3.key";
    std::string sealed, key;
    {
        store::Store before(file); // an older start: the key beside the database
        key = before.sealing_key();
        // Data sealed with the old key, to show it can still be opened once the key has moved.
        sealed = crypto::seal(key, "authenticator secret");
    }
    ASSERT_TRUE(fs::exists(file.string() + ".key"));
    {
        // Passing a key path makes Store take the existing key from beside the database instead of
        // making a new one.
        store::Store moved(file, key_file);
        EXPECT_EQ(moved.sealing_key(), key);
        EXPECT_EQ(crypto::open(moved.sealing_key(), sealed), "authenticator secret");
    }
    EXPECT_FALSE(fs::exists(file.string() + ".key")) << "nothing that unseals is left in the data folder";
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(key_file.parent_path()), 0700u);
    // A third open finds the key only at its new path and returns the same key, not a new one.
    EXPECT_EQ(store::Store(file, key_file).sealing_key(), key) << "and it stays there";

    // A different key reappearing beside the database is not silently dropped.
    std::ofstream(file.string() + ".key", std::ios::binary) << std::string(32, 'k');
    // Both a moved key and another key beside the database exist now. Store throws rather than
    // pick one, and the stray file stays put.
    EXPECT_THROW(store::Store(file, key_file), store::StoreError);
    EXPECT_TRUE(fs::exists(file.string() + ".key"));
}

// A whole service on a file, stopped and started again on it.
class Restart : public ServiceTest {
  public:
    // As a member, the folder is created during construction, before the fixture calls configure,
    // so the path is ready when the service opens its file.
    TempFolder folder{"selmora-store-test"};
    void configure(http::ServiceConfig& config) override {
        // The service keeps its store in the temporary folder, so restart() can start a new
        // service on the same file.
        config.data = (folder.path / "service.sqlite3").string();
    }

    void restart(const std::function<void(http::ServiceConfig&)>& change = {}) {
        // The old service object is still alive after TearDown, so its clock's current time can
        // carry into the new config.
        TearDown();
        http::ServiceConfig config;
        config.now = service->clock().now();
        // The low iteration count only speeds up password hashing in tests.
        config.accounts.pbkdf2_iterations = 1000;
        config.request_log = false;
        config.limits.workers = 8;
        // The same pro account is seeded again; the second test below shows a seed is ignored once
        // the store already exists.
        config.seeded = {{pro_email, pro_password, auth::Plan::pro, false, ""}};
        configure(config);
        // The change runs after configure, so it can override any setting, the data path included.
        if (change)
            change(config);
        service.reset();
        service = std::make_unique<http::Service>(config);
        // Port 0 lets the operating system pick a free port, which bind returns.
        port = service->bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        server_thread = std::thread([this] { service->run(); });
        // The client is made only once the service reports it is running, so the first call does
        // not race the start.
        while (!service->running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(10);
    }
    std::string outbox_token(const std::string& to, const std::string& kind) {
        // Returns the token from the first outbox message for that address with the given
        // template.
        for (const auto& message : call("GET", "/api/v1/dev/outbox?to=" + to).body)
            if (message["template"] == kind)
                return message["payload"]["token"];
        // An empty token makes the call that uses it fail visibly, instead of this helper failing.
        return {};
    }
};

TEST_F(Restart, KeepsAccountsRiskSessionsAndLinks) {
    const std::string email = "new.user@test.example";
    const std::string password = "a-long-enough-password";
    // The account is registered and verified before the restart, so signing in after it proves the
    // verification was stored.
    ASSERT_EQ(call("POST", "/api/v1/auth/register",
                   {{"email", email}, {"password", password}, {"accepted_terms", "2026-01"}})
                  .status,
              201);
    ASSERT_EQ(
        call("POST", "/api/v1/auth/verify-email", {{"token", outbox_token(email, "verify_email")}}).status,
        200);

    const json session = sign_in(pro_email, pro_password);
    const std::string access = session["access_token"];
    json limits = call("GET", "/api/v1/risk", nullptr, bearer(access)).body;
    limits["max_order_value"] = 1234.5;
    limits["approved_symbols"] = {"SPY", "QQQ"};
    // Changing risk limits needs a step-up token on top of the access token.
    ASSERT_EQ(call("PUT", "/api/v1/risk", limits, bearer(access, step_up(access, pro_password))).status, 200);
    ASSERT_EQ(call("POST", "/api/v1/risk/kill-switch", nullptr, bearer(access)).status, 200);
    // A second sign-in whose refresh token is used once before the restart and once after.
    const json other = sign_in(pro_email, pro_password);
    // The other sign-in's refresh token is spent once here, so after the restart both it and its
    // replacement can be tested.
    const json rotated =
        call("POST", "/api/v1/auth/refresh", {{"refresh_token", other["refresh_token"]}}).body;
    ASSERT_TRUE(rotated.contains("refresh_token"));
    // The reset link is mailed before the restart and used only after it.
    ASSERT_EQ(call("POST", "/api/v1/auth/password/forgot", {{"email", email}}).status, 200);
    const std::string reset_token = outbox_token(email, "reset_password");

    restart();

    EXPECT_EQ(sign_in(email, password).value("token_type", ""), "bearer") << "a verified account signs in";
    const json again =
        call("POST", "/api/v1/auth/refresh", {{"refresh_token", session["refresh_token"]}}).body;
    ASSERT_TRUE(again.contains("access_token")) << again.dump();
    const json risk = call("GET", "/api/v1/risk", nullptr, bearer(again["access_token"])).body;
    EXPECT_EQ(risk["max_order_value"], 1234.5);
    EXPECT_EQ(risk["approved_symbols"], json({"SPY", "QQQ"}));
    EXPECT_EQ(risk["kill_switch"], true);
    EXPECT_EQ(call("POST", "/api/v1/auth/refresh", {{"refresh_token", session["refresh_token"]}}).status, 401)
        << "a refresh token works once, across a restart too";
    // The spent token of the other sign-in comes back: its whole family ends, the fresh token too.
    EXPECT_EQ(call("POST", "/api/v1/auth/refresh", {{"refresh_token", other["refresh_token"]}}).status, 401);
    EXPECT_EQ(call("POST", "/api/v1/auth/refresh", {{"refresh_token", rotated["refresh_token"]}}).status,
              401);
    // A link e-mailed before the restart still works after it.
    EXPECT_EQ(call("POST", "/api/v1/auth/password/reset",
                   {{"token", reset_token}, {"new_password", "another-long-password"}})
                  .status,
              200);
    // The new password is the one that signs in now.
    EXPECT_EQ(sign_in(email, "another-long-password").value("token_type", ""), "bearer");
}

TEST_F(Restart, SeedsOnlyAFreshStore) {
    // Only the seeded password changes, on a store that already holds the account.
    restart([](http::ServiceConfig& config) { config.seeded[0].password = "a-changed-seed-password"; });
    EXPECT_EQ(call("POST", "/api/v1/auth/login", {{"email", pro_email}, {"password", pro_password}}).status,
              200)
        << "an existing store keeps the password it has";
    // The changed seed password is refused with 400, so the seed did not overwrite the stored
    // account.
    EXPECT_EQ(
        call("POST", "/api/v1/auth/login", {{"email", pro_email}, {"password", "a-changed-seed-password"}})
            .status,
        400);
}

TEST_F(Restart, TheFileHoldsNoSecretInClear) {
    const json session = sign_in(pro_email, pro_password);
    const std::string access = session["access_token"];
    // The authenticator secret comes back base32-encoded from an enrolment that needs a step-up.
    const std::string secret =
        call("POST", "/api/v1/auth/mfa/enroll", nullptr, bearer(access, step_up(access, pro_password))).body["secret"];
    ASSERT_EQ(call("POST", "/api/v1/auth/password/forgot", {{"email", pro_email}}).status, 200);
    const std::string link = outbox_token(pro_email, "reset_password");
    // The raw decoded bytes are searched for too, so the secret must be absent in either encoding.
    const std::string raw_secret = *crypto::base32_decode(secret);
    // The -wal file is included because SQLite may not yet have moved recent writes from it into
    // the main file.
    const std::string stored =
        file_bytes(folder.path / "service.sqlite3") + file_bytes(folder.path / "service.sqlite3-wal");
    ASSERT_FALSE(stored.empty());
    for (const std::string& clear : {std::string(pro_password), session["refresh_token"].get<std::string>(),
                                     access, link, secret, raw_secret})
        EXPECT_EQ(stored.find(clear), std::string::npos)
            << "found in the file: " << clear.substr(0, 8) << "…";
    EXPECT_NE(stored.find(pro_email), std::string::npos) << "the scan reads the right file";
}

TEST(Outbox, KeepsTheNewestMessagesAndOnlyOnDevelopmentServices) {
    for (bool development : {true, false}) {
        SCOPED_TRACE(development ? "development" : "production");
        http::ServiceConfig config;
        config.request_log = false;
        config.accounts.pbkdf2_iterations = 1000;
        config.development = development;
        // Capacity 3 with 5 messages sent checks that the oldest messages are dropped.
        config.outbox_capacity = 3;
        config.seeded = {{pro_email, pro_password, auth::Plan::pro, false, ""}};
        // handle() is called directly, with no socket or server thread.
        http::Service service(config);
        http::Request forgot{"POST", "/api/v1/auth/password/forgot",    {},
                             {},     json{{"email", pro_email}}.dump(), ""};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(service.handle(forgot).status, 200);
        if (development) {
            // Five requests leave three messages in a development service.
            EXPECT_EQ(service.outbox()->size(), 3u);
        } else {
            // A production service has no outbox at all.
            EXPECT_EQ(service.outbox(), nullptr);
        }
    }
}

} // namespace
} // namespace selmora::demo::testing

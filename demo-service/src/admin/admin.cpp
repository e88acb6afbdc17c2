/*
 * Keeps the operator's admin state: a global halt flag, sealed provider secrets and plain
 * settings, each persisted in its own store table and all loaded into memory maps when the object
 * is built. After construction, reads are served from memory. Each change writes the store first
 * and then updates the matching map, with m_mutex held by the public method. The read_* functions
 * check request bodies into CardKeys, PaypalKeys or a token, leaving field errors in the
 * FieldReader; the set_* methods then store the result. doctor grades the stored payment setup
 * check by check, and the object also keeps a bounded list of recent errors and the last run of
 * each named worker.
 */
#include "admin/admin.hpp"

#include "common/crypto.hpp"
#include "store/store.hpp"

#include <algorithm>

namespace selmora::demo::admin {
namespace {

// The halt log only grows, and at load its newest row (highest id) is the current state. Secrets
// and settings are keyed by name, so saving a name again replaces its row instead of adding one.
const store::AreaSchema schema{
    "admin",
    {"CREATE TABLE admin_halt_log ("
     " id INTEGER PRIMARY KEY AUTOINCREMENT,"
     " halted INTEGER NOT NULL,"
     " operator_email TEXT NOT NULL,"
     " at INTEGER NOT NULL);"
     // One sealed value per secret: nonce | ciphertext | tag; the hint is what the status shows.
     "CREATE TABLE admin_secrets ("
     " name TEXT PRIMARY KEY,"
     " sealed BLOB NOT NULL,"
     " hint TEXT NOT NULL);"
     // Settings that are not secret: price and plan ids, the PayPal environment.
     "CREATE TABLE admin_settings ("
     " name TEXT PRIMARY KEY,"
     " value TEXT NOT NULL);"}};

// Row names used alike in the tables, in m_secrets or m_settings, and in erase.
const char* const stripe_key = "stripe.secret_key";
const char* const stripe_webhook = "stripe.webhook_secret";
const char* const paypal_client = "paypal.client_id";
const char* const paypal_secret = "paypal.secret";
const char* const paypal_mode = "paypal.mode";
const char* const x_token = "x.bearer_token";

// Per-plan row names: plan "pro" gives "stripe.price_pro" here and "paypal.plan_pro" below.
std::string stripe_price(const std::string& plan) {
    return "stripe.price_" + plan;
}
std::string paypal_plan(const std::string& plan) {
    return "paypal.plan_" + plan;
}

// Times are stored as whole microseconds since the clock's epoch; from_micros reverses this, so a
// halt time read back formats like the one written, to the microsecond.
std::int64_t micros(TimePoint at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}
TimePoint from_micros(std::int64_t us) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(us)));
}

// Strips ASCII whitespace from both ends only; blanks inside are left for has_blank_or_control to
// reject.
std::string trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Flags space, every byte below it and DEL; bytes of 0x80 and above pass, so UTF-8 text is not
// rejected here.
bool has_blank_or_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

// Empty text fails; otherwise only ASCII letters, digits, '_' and '-' pass.
bool token_chars(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// A secret read from a body: trimmed, present, without blanks inside, of a bounded length.
std::optional<std::string> secret_field(FieldReader& in, const std::string& name, bool required,
                                        std::size_t min_length = 1) {
    // A missing optional field yields nullopt, and so does one that is blank after trimming. A
    // required field that trims to empty falls under min_length (0 < 1) and gets an error. The
    // value is returned even when an error was added, so callers must check the reader's errors
    // before storing it.
    const auto raw = required ? std::optional<std::string>(in.text(name)) : in.optional_text(name);
    if (!raw)
        return std::nullopt;
    std::string value = trim(*raw);
    if (value.empty() && !required)
        return std::nullopt;
    if (value.size() < min_length)
        in.add(name, name + " must be at least " + std::to_string(min_length) + " characters.");
    else if (value.size() > max_secret_length)
        in.add(name, name + " is too long.");
    else if (has_blank_or_control(value))
        in.add(name, name + " must not contain blanks or control characters.");
    return value;
}

// Checks one optional id per paid plan under prefix + plan. Blank or absent ids are skipped. An
// invalid id still goes into out, with its error recorded in the reader.
void id_fields(FieldReader& in, const std::string& prefix, std::map<std::string, std::string>& out) {
    for (const std::string& plan : paid_plans) {
        const std::string name = prefix + plan;
        auto raw = in.optional_text(name);
        if (!raw)
            continue;
        std::string value = trim(*raw);
        if (value.empty())
            continue;
        if (value.size() > max_id_length || has_blank_or_control(value))
            in.add(name, name + " must be an id without blanks, at most " + std::to_string(max_id_length) +
                             " characters.");
        out[plan] = std::move(value);
    }
}

// Upper-cases the first letter by shifting it from the lowercase range, e.g. "pro" gives "Pro"; an
// empty plan stays empty.
std::string plan_title(const std::string& plan) {
    return plan.empty() ? plan : std::string(1, static_cast<char>(plan[0] - 'a' + 'A')) + plan.substr(1);
}

// Enough to recognise a stored value, too little to use it: its last four characters and the day
// it was stored.
std::string hint_of(std::string_view value, TimePoint now) {
    // The first ten characters of the ISO timestamp are its date part.
    const std::string day = format_iso_datetime(now).substr(0, 10);
    // Values shorter than 12 characters show only the date, so no characters of a short value
    // appear. A 20-character value shows "…" and its last four characters.
    if (value.size() < 12)
        return "set " + day;
    return "…" + std::string(value.substr(value.size() - 4)) + ", set " + day;
}

} // namespace

// Empty changed_by or changed_at become JSON null, as in the default state before any halt row
// exists.
void to_json(nlohmann::json& out, const HaltState& state) {
    out = {{"global_halt", state.halted},
           {"changed_by", state.changed_by.empty() ? nlohmann::json(nullptr) : nlohmann::json(state.changed_by)},
           {"changed_at", state.changed_at.empty() ? nlohmann::json(nullptr) : nlohmann::json(state.changed_at)}};
}

// Only the two live prefixes give "live"; any other text, malformed keys included, counts as
// "test".
std::string card_mode(std::string_view secret_key) {
    return secret_key.starts_with("sk_live_") || secret_key.starts_with("rk_live_") ? "live" : "test";
}

// A missing webhook secret stays nullopt, so set_card keeps any stored one. Prices go into
// keys.prices only for the plans the body names.
CardKeys read_card_keys(FieldReader& in) {
    CardKeys keys;
    keys.secret_key = secret_field(in, "secret_key", true).value_or("");
    keys.webhook_secret = secret_field(in, "webhook_secret", false);
    id_fields(in, "price_", keys.prices);
    return keys;
}

PaypalKeys read_paypal_keys(FieldReader& in) {
    PaypalKeys keys;
    keys.client_id = secret_field(in, "client_id", true, min_paypal_length).value_or("");
    keys.secret = secret_field(in, "secret", true, min_paypal_length).value_or("");
    keys.mode = trim(in.text("mode"));
    // The mode is only checked when the body carries a mode field at all.
    if (in.raw("mode") && keys.mode != "sandbox" && keys.mode != "live")
        in.add("mode", "mode must be sandbox or live.");
    id_fields(in, "plan_", keys.plans);
    return keys;
}

std::string read_x_token(FieldReader& in) {
    return secret_field(in, "bearer_token", true, min_x_token_length).value_or("");
}

// Loads all three tables into memory in one read transaction. With no halt rows, m_halt keeps its
// default.
Admin::Admin(store::Store& store, const Clock& clock) : m_store(store), m_clock(clock) {
    store.migrate(schema);
    store.read([&](store::Transaction& tx) {
        // Freed pages are zeroed, so a removed key leaves no sealed bytes behind in the file.
        tx.run("PRAGMA secure_delete = ON");
        auto halt = tx.prepare("SELECT halted, operator_email, at FROM admin_halt_log ORDER BY id DESC LIMIT 1");
        if (halt.step())
            m_halt = HaltState{halt.integer(0) != 0, halt.text(1), format_iso_datetime(from_micros(halt.integer(2)))};
        auto secrets = tx.prepare("SELECT name, sealed, hint FROM admin_secrets");
        while (secrets.step())
            m_secrets[secrets.text(0)] = Secret{secrets.text(1), secrets.text(2)};
        auto settings = tx.prepare("SELECT name, value FROM admin_settings");
        while (settings.step())
            m_settings[settings.text(0)] = settings.text(1);
    });
    // Mirrors the loaded flag into the atomic, so a plain atomic load sees the same value m_halt
    // holds.
    m_halted.store(m_halt.halted, std::memory_order_release);
}

HaltState Admin::halt_state() const {
    std::lock_guard lock(m_mutex);
    return m_halt;
}

// The clock is read before the lock is taken. The log row is written before m_halt and m_halted
// change, so memory only moves to the new state after the store call returns. Each call appends a
// row, even when the flag does not change.
HaltState Admin::set_halt(bool halted, const std::string& operator_email) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO admin_halt_log (halted, operator_email, at) VALUES (?, ?, ?)", halted, operator_email,
               micros(now));
    });
    m_halt = HaltState{halted, operator_email, format_iso_datetime(now)};
    m_halted.store(halted, std::memory_order_release);
    return m_halt;
}

// The value is sealed with the store's key and only the sealed bytes and the hint are kept. This
// touches m_secrets without locking; every caller in this file already holds m_mutex.
void Admin::put_secret(const std::string& name, const std::string& value, TimePoint now) {
    Secret secret{crypto::seal(m_store.sealing_key(), value), hint_of(value, now)};
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO admin_secrets (name, sealed, hint) VALUES (?, ?, ?) "
               "ON CONFLICT(name) DO UPDATE SET sealed = excluded.sealed, hint = excluded.hint",
               name, store::Blob{secret.sealed}, secret.hint);
    });
    m_secrets[name] = std::move(secret);
}

// Like put_secret: store first, then the map, with the caller holding m_mutex.
void Admin::put_setting(const std::string& name, const std::string& value) {
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO admin_settings (name, value) VALUES (?, ?) "
               "ON CONFLICT(name) DO UPDATE SET value = excluded.value",
               name, value);
    });
    m_settings[name] = value;
}

// All deletes run in one write transaction; the maps are cleared only afterwards. Names with no
// row are harmless no-ops.
void Admin::erase(const std::vector<std::string>& names) {
    m_store.write([&](store::Transaction& tx) {
        for (const std::string& name : names) {
            tx.run("DELETE FROM admin_secrets WHERE name = ?", name);
            tx.run("DELETE FROM admin_settings WHERE name = ?", name);
        }
    });
    for (const std::string& name : names) {
        m_secrets.erase(name);
        m_settings.erase(name);
    }
}

// Returns whatever crypto::open gives for the sealed bytes, so a value that no longer opens is
// reported the same way as an absent one only when open returns nullopt. doctor relies on this to
// tell unreadable values from missing ones.
std::optional<std::string> Admin::open_secret(const std::string& name) const {
    auto it = m_secrets.find(name);
    if (it == m_secrets.end())
        return std::nullopt;
    return crypto::open(m_store.sealing_key(), it->second.sealed);
}

// Unlocked lookup; callers in this file hold m_mutex.
std::optional<std::string> Admin::setting(const std::string& name) const {
    auto it = m_settings.find(name);
    if (it == m_settings.end())
        return std::nullopt;
    return it->second;
}

// The mode is derived from the key itself, not taken from the body. Prices for plans not named in
// keys stay as they were.
void Admin::set_card(const CardKeys& keys) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    put_secret(stripe_key, keys.secret_key, now);
    put_setting("stripe.mode", card_mode(keys.secret_key));
    if (keys.webhook_secret)
        put_secret(stripe_webhook, *keys.webhook_secret, now);
    for (const auto& [plan, id] : keys.prices)
        put_setting(stripe_price(plan), id);
}

// Removes the mode and a price row for every paid plan, whether set or not, so the card state
// returns to empty.
void Admin::remove_card() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names{stripe_key, stripe_webhook, "stripe.mode"};
    for (const std::string& plan : paid_plans)
        names.push_back(stripe_price(plan));
    erase(names);
}

// An unset mode is shown as "test", and price_<plan> entries appear only for plans that have an
// id.
nlohmann::json Admin::card_status() const {
    std::lock_guard lock(m_mutex);
    const auto key = m_secrets.find(stripe_key);
    nlohmann::json out = {{"configured", key != m_secrets.end()},
                          {"mode", setting("stripe.mode").value_or("test")},
                          {"hint", key != m_secrets.end() ? key->second.hint : ""},
                          {"webhook_configured", m_secrets.count(stripe_webhook) > 0}};
    for (const std::string& plan : paid_plans)
        if (auto id = setting(stripe_price(plan)))
            out["price_" + plan] = *id;
    return out;
}

// nullopt unless a secret key is stored; plans without an id are simply absent from ids.
std::optional<ProviderPlans> Admin::card() const {
    std::lock_guard lock(m_mutex);
    if (!m_secrets.count(stripe_key))
        return std::nullopt;
    ProviderPlans plans{setting("stripe.mode").value_or("test"), {}};
    for (const std::string& plan : paid_plans)
        if (auto id = setting(stripe_price(plan)))
            plans.ids[plan] = *id;
    return plans;
}

// Both values and the mode are always written. As with cards, plan ids not in keys keep their
// stored values.
void Admin::set_paypal(const PaypalKeys& keys) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    put_secret(paypal_client, keys.client_id, now);
    put_secret(paypal_secret, keys.secret, now);
    put_setting(paypal_mode, keys.mode);
    for (const auto& [plan, id] : keys.plans)
        put_setting(paypal_plan(plan), id);
}

void Admin::remove_paypal() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names{paypal_client, paypal_secret, paypal_mode};
    for (const std::string& plan : paid_plans)
        names.push_back(paypal_plan(plan));
    erase(names);
}

// Configured needs both the client id and the secret; an unset mode reads "sandbox".
nlohmann::json Admin::paypal_status() const {
    std::lock_guard lock(m_mutex);
    const auto client = m_secrets.find(paypal_client);
    const bool configured = client != m_secrets.end() && m_secrets.count(paypal_secret) > 0;
    nlohmann::json out = {{"configured", configured},
                          {"mode", setting(paypal_mode).value_or("sandbox")},
                          {"client_hint", client != m_secrets.end() ? client->second.hint : ""}};
    for (const std::string& plan : paid_plans)
        if (auto id = setting(paypal_plan(plan)))
            out["plan_" + plan] = *id;
    return out;
}

// nullopt unless both the client id and the secret are stored, as in paypal_status.
std::optional<ProviderPlans> Admin::paypal() const {
    std::lock_guard lock(m_mutex);
    if (!m_secrets.count(paypal_client) || !m_secrets.count(paypal_secret))
        return std::nullopt;
    ProviderPlans plans{setting(paypal_mode).value_or("sandbox"), {}};
    for (const std::string& plan : paid_plans)
        if (auto id = setting(paypal_plan(plan)))
            plans.ids[plan] = *id;
    return plans;
}

void Admin::set_x_token(const std::string& token) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    put_secret(x_token, token, now);
}

void Admin::remove_x_token() {
    std::lock_guard lock(m_mutex);
    erase({x_token});
}

// Google News is reported as configured unconditionally; only the X entry depends on stored state.
nlohmann::json Admin::news_status() const {
    std::lock_guard lock(m_mutex);
    const auto token = m_secrets.find(x_token);
    return {{"google_news", {{"configured", true}}},
            {"x",
             {{"configured", token != m_secrets.end()}, {"hint", token != m_secrets.end() ? token->second.hint : ""}}}};
}

bool Admin::x_configured() const {
    std::lock_guard lock(m_mutex);
    return m_secrets.count(x_token) > 0;
}

DoctorReport Admin::doctor() const {
    std::lock_guard lock(m_mutex);
    std::vector<Check> checks;
    const auto add = [&](std::string id, std::string status, std::string title, std::string detail) {
        checks.push_back(Check{std::move(id), std::move(status), std::move(title), std::move(detail)});
    };
    // A stored value the store's key no longer opens (the key file was replaced) is as good as none.
    const auto unreadable = [&](const char* name) { return m_secrets.count(name) && !open_secret(name); };

    // Presence is judged from the map alone; whether the values still open is checked below.
    const bool card = m_secrets.count(stripe_key) > 0;
    const bool paypal = m_secrets.count(paypal_client) > 0 && m_secrets.count(paypal_secret) > 0;
    if (!card && !paypal)
        add("providers", "fail", "No payment provider",
            "Neither card nor PayPal keys are saved, so nobody can buy a plan.");

    // Stays empty when there is no card key or it cannot be opened, which turns the mixed-mode
    // check below off.
    std::string card_live;
    if (card) {
        const auto key = open_secret(stripe_key);
        if (!key) {
            add("stripe_key", "fail", "Stripe secret key",
                "The saved key cannot be read with this server's key file. Save it again.");
        } else {
            // Example: "sk_test_" followed by 12 letters is 20 characters and passes. A key of 19
            // characters fails, even with a valid prefix.
            const bool formed = (key->starts_with("sk_test_") || key->starts_with("sk_live_") ||
                                 key->starts_with("rk_test_") || key->starts_with("rk_live_")) &&
                                key->size() >= 20 && token_chars(*key);
            if (formed)
                add("stripe_key", "ok", "Stripe secret key", "A " + card_mode(*key) + " key, stored encrypted.");
            else
                add("stripe_key", "fail", "Stripe secret key",
                    "The saved key does not look like a Stripe secret key (sk_test_... or sk_live_...).");
            card_live = card_mode(*key);
            if (card_live == "live")
                add("stripe_mode", "warn", "Live mode", "Card payments charge real money.");
            else
                add("stripe_mode", "info", "Test mode", "Card payments use Stripe's test mode: no money moves.");
        }
        // Three outcomes: stored but unopenable is a fail, stored and opened is checked for shape,
        // and not stored is only info.
        if (unreadable(stripe_webhook)) {
            add("stripe_webhook", "fail", "Webhook signing secret",
                "The saved secret cannot be read with this server's key file. Save it again.");
        } else if (auto hook = open_secret(stripe_webhook)) {
            if (hook->starts_with("whsec_") && hook->size() > 10 && token_chars(*hook))
                add("stripe_webhook", "ok", "Webhook signing secret", "Saved; payment events can be verified.");
            else
                add("stripe_webhook", "fail", "Webhook signing secret",
                    "The saved secret does not look like a Stripe signing secret (whsec_...).");
        } else {
            add("stripe_webhook", "info", "Webhook signing secret",
                "Not saved: payments are confirmed when the buyer returns from the payment page.");
        }
        // Every paid plan gets its own check, so two paid plans without prices add two failures.
        for (const std::string& plan : paid_plans) {
            const auto id = setting(stripe_price(plan));
            if (!id)
                add("stripe_price_" + plan, "fail", plan_title(plan) + " price",
                    "No price id saved: " + plan_title(plan) + " cannot be bought by card.");
            else if (!id->starts_with("price_") || !token_chars(*id))
                add("stripe_price_" + plan, "fail", plan_title(plan) + " price",
                    *id + " does not look like a Stripe price id (price_...).");
            else
                add("stripe_price_" + plan, "ok", plan_title(plan) + " price", *id);
        }
        add("wallets", "info", "Google Pay and Apple Pay",
            "Offered on the payment page when they are switched on in the Stripe dashboard.");
    }

    if (paypal) {
        // Each of the two values gets its own check id; a value that cannot be opened fails before
        // its shape is tested.
        for (const auto& [name, title] : {std::pair{paypal_client, "PayPal client id"}, {paypal_secret, "PayPal secret"}}) {
            const auto value = open_secret(name);
            if (!value)
                add(std::string(name) == paypal_client ? "paypal_client" : "paypal_secret", "fail", title,
                    "The saved value cannot be read with this server's key file. Save it again.");
            else if (value->size() < min_paypal_length || !token_chars(*value))
                add(std::string(name) == paypal_client ? "paypal_client" : "paypal_secret", "fail", title,
                    std::string("The saved value does not look like a PayPal app's ") +
                        (std::string(name) == paypal_client ? "client id" : "secret") +
                        " (letters, digits, - and _).");
            else
                add(std::string(name) == paypal_client ? "paypal_client" : "paypal_secret", "ok", title,
                    "Stored encrypted.");
        }
        // An empty or unknown mode fails; only "live" and "sandbox" are accepted.
        const std::string mode = setting(paypal_mode).value_or("");
        if (mode == "live")
            add("paypal_mode", "warn", "PayPal live", "PayPal payments charge real money.");
        else if (mode == "sandbox")
            add("paypal_mode", "info", "PayPal sandbox", "PayPal payments use the sandbox: no money moves.");
        else
            add("paypal_mode", "fail", "PayPal environment", "No environment saved. Save PayPal again.");
        for (const std::string& plan : paid_plans) {
            const auto id = setting(paypal_plan(plan));
            if (!id)
                add("paypal_plan_" + plan, "fail", plan_title(plan) + " PayPal plan",
                    "No plan id saved: " + plan_title(plan) + " cannot be bought with PayPal.");
            else if (!id->starts_with("P-") || !token_chars(*id))
                add("paypal_plan_" + plan, "fail", plan_title(plan) + " PayPal plan",
                    *id + " does not look like a PayPal plan id (P-...).");
            else
                add("paypal_plan_" + plan, "ok", plan_title(plan) + " PayPal plan", *id);
        }
        // Compares live against not-live. A live card key with an unset PayPal mode also warns,
        // because that mode is not "live".
        if (!card_live.empty() && (card_live == "live") != (mode == "live"))
            add("modes_differ", "warn", "Mixed modes",
                card_live == "live" ? "Cards charge real money while PayPal is in its sandbox."
                                    : "PayPal charges real money while cards are in test mode.");
    }

    DoctorReport report;
    report.checks = std::move(checks);
    // Only "fail" blocks readiness; "warn" and "info" checks never do. Example: one missing price
    // plus a bad webhook secret give "2 problems to fix before payments can be taken."
    const auto failures = std::count_if(report.checks.begin(), report.checks.end(),
                                        [](const Check& c) { return c.status == "fail"; });
    report.ready = failures == 0;
    if (report.ready)
        report.summary = std::string("Payments are ready: ") +
                         (card && paypal ? "card and PayPal" : card ? "card" : "PayPal") + " can take payments.";
    else
        report.summary = std::to_string(failures) + (failures == 1 ? " problem" : " problems") +
                         " to fix before payments can be taken.";
    return report;
}

// Times one trivial query through the store's read path on the steady clock. m_mutex is not taken,
// so this measures the store alone.
double Admin::ping_ms() const {
    const auto started = std::chrono::steady_clock::now();
    m_store.read([](store::Transaction& tx) {
        auto one = tx.prepare("SELECT 1");
        one.step();
    });
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// Keeps at most kept_errors entries and drops the oldest first.
void Admin::record_error(std::string text) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    m_errors.push_back(ServerError{now, std::move(text)});
    while (m_errors.size() > kept_errors)
        m_errors.pop_front();
}

// Newest first. An error stamped exactly at since is included.
std::vector<ServerError> Admin::errors_since(TimePoint since) const {
    std::lock_guard lock(m_mutex);
    std::vector<ServerError> out;
    for (auto it = m_errors.rbegin(); it != m_errors.rend(); ++it)
        if (it->at >= since)
            out.push_back(*it);
    return out;
}

// Uses the steady clock rather than m_clock, so run times are unaffected by a pinned service
// clock. A later run of the same name replaces the earlier one.
void Admin::worker_ran(const std::string& name, bool ok) {
    std::lock_guard lock(m_mutex);
    m_workers[name] = WorkerRun{std::chrono::steady_clock::now(), ok};
}

std::map<std::string, WorkerRun> Admin::workers() const {
    std::lock_guard lock(m_mutex);
    return m_workers;
}

} // namespace selmora::demo::admin

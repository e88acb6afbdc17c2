// The accounts area: its tables, loading them, seeding, registration and the account record.
#include "auth/state.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace selmora::demo::auth {
namespace {

// The tables of the "auth" area, created through store.migrate in the constructor. Users own
// devices, session families and link tokens, and refresh tokens belong to a family. Both token
// tables are keyed by a digest. The constructor reads created_at, last_seen and expires as integer
// microseconds. The two authenticator columns hold sealed bytes, and an empty value means the
// account has none.
const store::AreaSchema schema{"auth",
                               {
                                   R"(CREATE TABLE users (
               id INTEGER PRIMARY KEY,
               email TEXT NOT NULL UNIQUE,
               password_salt BLOB NOT NULL,
               password_hash BLOB NOT NULL,
               password_iterations INTEGER NOT NULL,
               plan TEXT NOT NULL,
               is_admin INTEGER NOT NULL,
               verified INTEGER NOT NULL,
               accepted_terms TEXT NOT NULL,
               mfa_secret BLOB,
               pending_mfa_secret BLOB,
               created_at INTEGER NOT NULL);
           CREATE TABLE devices (
               user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
               device_id TEXT NOT NULL,
               label TEXT NOT NULL,
               last_seen INTEGER NOT NULL,
               PRIMARY KEY (user_id, device_id));
           CREATE TABLE session_families (
               id INTEGER PRIMARY KEY,
               user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
               device_id TEXT NOT NULL,
               revoked INTEGER NOT NULL);
           CREATE TABLE refresh_tokens (
               digest BLOB PRIMARY KEY,
               family_id INTEGER NOT NULL REFERENCES session_families (id) ON DELETE CASCADE,
               spent INTEGER NOT NULL,
               expires INTEGER NOT NULL);
           CREATE INDEX refresh_tokens_family ON refresh_tokens (family_id);
           CREATE TABLE link_tokens (
               digest BLOB PRIMARY KEY,
               user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
               kind TEXT NOT NULL,
               expires INTEGER NOT NULL,
               used INTEGER NOT NULL);)",
                               }};

} // namespace

std::string normalize_email(std::string_view email) {
    std::size_t begin = 0, end = email.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(email[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(email[end - 1])))
        --end;
    std::string out(email.substr(begin, end - begin));
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool plausible_email(std::string_view email) {
    const auto at = email.find('@');
    if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::string_view domain = email.substr(at + 1);
    const auto dot = domain.find('.');
    // An empty domain returns on the npos test first, so domain.back() is never called on an empty
    // view.
    if (dot == std::string_view::npos || dot == 0 || domain.back() == '.')
        return false;
    if (email.size() > 254)
        return false;
    return std::none_of(email.begin(), email.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) || c == '<' || c == '>';
    });
}

// The plan is written as its plan_id text. The feature list is derived from the plan by
// features_for, not stored per user.
void to_json(nlohmann::json& out, const MeRecord& me) {
    out = nlohmann::json{{"id", me.id},
                         {"email", me.email},
                         {"plan", plan_id(me.plan)},
                         {"is_admin", me.is_admin},
                         {"paper_mode", me.paper_mode},
                         {"google_only", me.google_only},
                         {"mfa_enabled", me.mfa_enabled},
                         {"live_brokers", me.live_brokers},
                         {"email_verified", me.email_verified},
                         {"created_at", me.created_at},
                         {"features", features_for(me.plan)}};
}

// Migrates the schema, then loads every table into memory in one read transaction. From then on,
// the other methods answer from State and write through to the store.
Accounts::Accounts(const Clock& clock, AccountSettings settings, store::Store& store, Outbox* outbox)
    : m_clock(clock), m_settings(settings), m_access_ttl(settings.access_ttl.count()),
      m_step_up_ttl(settings.step_up_ttl.count()), m_outbox(outbox), m_limits(settings.sign_in_limits),
      m_state(std::make_unique<State>(store)) {
    store.migrate(schema);
    State& s = *m_state;
    const TimePoint now = m_clock.now();
    // An empty column stands for "no authenticator" and yields an empty string. A sealed value
    // that fails to open with the store's key throws, which stops construction rather than
    // silently dropping that account's second factor.
    auto unseal = [&](const std::string& sealed, std::uint64_t id) {
        if (sealed.empty())
            return std::string();
        auto plain = crypto::open(store.sealing_key(), sealed);
        if (!plain)
            throw store::StoreError("error: " + store.path() + ": the authenticator key of account " +
                                    std::to_string(id) + " does not open with " + store.path() +
                                    ".key; was the key file replaced?");
        return *plain;
    };
    store.read([&](store::Transaction& tx) {
        auto users =
            tx.prepare("SELECT id, email, password_salt, password_hash, password_iterations, plan, "
                       "is_admin, verified, accepted_terms, mfa_secret, pending_mfa_secret, created_at "
                       "FROM users");
        while (users.step()) {
            State::User user;
            user.id = static_cast<std::uint64_t>(users.integer(0));
            user.email = users.text(1);
            user.password =
                PasswordHash{users.text(2), users.text(3), static_cast<unsigned>(users.integer(4))};
            // Plan text that parse_plan does not know loads as the free plan.
            user.plan = parse_plan(users.text(5)).value_or(Plan::free);
            user.is_admin = users.integer(6) != 0;
            user.verified = users.integer(7) != 0;
            user.accepted_terms = users.text(8);
            user.mfa_secret = unseal(users.text(9), user.id);
            user.pending_mfa_secret = unseal(users.text(10), user.id);
            user.created_at = from_micros(users.integer(11));
            // Keeps next_user one past the largest id seen, so that new ids never reuse a loaded
            // one. For example, loaded ids 3 and 7 leave it at least 8.
            s.next_user = std::max(s.next_user, user.id + 1);
            s.by_email[user.email] = user.id;
            s.users.emplace(user.id, std::move(user));
        }
        auto devices = tx.prepare("SELECT user_id, device_id, label, last_seen FROM devices");
        while (devices.step()) {
            // Device rows whose user was not loaded are skipped.
            auto user = s.users.find(static_cast<std::uint64_t>(devices.integer(0)));
            if (user != s.users.end())
                user->second.devices[devices.text(1)] =
                    State::Device{devices.text(2), from_micros(devices.integer(3))};
        }
        auto families = tx.prepare("SELECT id, user_id, device_id, revoked FROM session_families");
        while (families.step()) {
            const auto id = static_cast<std::uint64_t>(families.integer(0));
            s.next_family = std::max(s.next_family, id + 1);
            s.families[id] = State::Family{static_cast<std::uint64_t>(families.integer(1)), families.text(2),
                                           families.integer(3) != 0};
        }
        // Refresh tokens that expired before this start are not loaded at all.
        auto refresh =
            tx.prepare("SELECT digest, family_id, spent, expires FROM refresh_tokens WHERE expires > ?");
        refresh.bind_all(micros(now));
        while (refresh.step())
            s.refresh[refresh.text(0)] =
                State::RefreshRecord{static_cast<std::uint64_t>(refresh.integer(1)), refresh.integer(2) != 0,
                                     from_micros(refresh.integer(3))};
        auto links =
            tx.prepare("SELECT digest, user_id, kind, expires, used FROM link_tokens WHERE expires > ?");
        links.bind_all(micros(now));
        while (links.step())
            s.links[links.text(0)] =
                State::Link{static_cast<std::uint64_t>(links.integer(1)),
                            links.text(2) == "verify_email" ? State::LinkKind::verify_email
                                                            : State::LinkKind::reset_password,
                            from_micros(links.integer(3)), links.integer(4) != 0};
    });
}

Accounts::~Accounts() = default;

// Does nothing when no outbox was given. Only the "reset_password" template carries explanatory
// text; every other template gets an empty body.
void Accounts::send(const std::string& to, const char* template_name, const std::string& token,
                    TimePoint now) {
    if (m_outbox)
        m_outbox->send(OutboxMessage{
            to, template_name, token, format_iso_datetime(now),
            std::string_view(template_name) == "reset_password"
                ? "Follow the link to choose a new password for your Selmora account. Choosing one signs out "
                  "every device and also removes the account's IP allow-list, if it has one, so that you can "
                  "sign in from where you are. If you did not ask for this, ignore this message."
                : ""});
}

// Creates the given accounts only when no user was loaded. Otherwise it looks each one up by its
// normalized e-mail and reports 0 for those not found. The returned ids follow the input order.
// The emptiness test is taken once before the loop, so every listed account is added, even though
// the first addition already makes the map non-empty.
std::vector<std::uint64_t> Accounts::seed(const std::vector<SeedAccount>& accounts) {
    bool empty = false;
    {
        std::shared_lock lock(m_state->mutex);
        empty = m_state->users.empty();
    }
    std::vector<std::uint64_t> ids;
    for (const auto& account : accounts) {
        if (empty) {
            ids.push_back(add_seeded(account));
        } else {
            std::shared_lock lock(m_state->mutex);
            auto it = m_state->by_email.find(normalize_email(account.email));
            ids.push_back(it == m_state->by_email.end() ? 0 : it->second);
        }
    }
    return ids;
}

// Rejects bad input with std::invalid_argument. Seeded accounts are marked verified, and an
// authenticator secret, when given, must decode from base32 to at least 10 bytes.
std::uint64_t Accounts::add_seeded(const SeedAccount& account) {
    const std::string email = normalize_email(account.email);
    if (!plausible_email(email))
        throw std::invalid_argument("seeded account e-mail is not an address: " + email);
    if (code_points(account.password) < min_password_length)
        throw std::invalid_argument("seeded account " + email +
                                    ": the password needs at least 12 characters");
    std::string secret;
    if (!account.mfa_secret_base32.empty()) {
        auto decoded = crypto::base32_decode(account.mfa_secret_base32);
        if (!decoded || decoded->size() < 10)
            throw std::invalid_argument("seeded account " + email +
                                        ": the authenticator secret is not base32 of 10+ bytes");
        secret = *decoded;
    }
    State::User user;
    user.email = email;
    // Hashing runs before the lock is taken, so the PBKDF2 cost does not block readers.
    user.password = PasswordHash::of(account.password, m_settings.pbkdf2_iterations);
    user.plan = account.plan;
    user.is_admin = account.is_admin;
    user.verified = true;
    user.mfa_secret = secret;
    user.created_at = m_clock.now();
    std::unique_lock lock(m_state->mutex);
    // The duplicate test runs under the exclusive lock, so two seeded entries with the same
    // normalized address fail here.
    if (m_state->by_email.contains(email))
        throw std::invalid_argument("two seeded accounts share the e-mail " + email);
    user.id = m_state->next_user;
    // The store is written before memory. If the write throws, next_user and the maps stay as they
    // were.
    m_state->store.write([&](store::Transaction& tx) {
        State::insert_user_sql(tx, user, store::Blob{m_state->sealed(secret)});
    });
    ++m_state->next_user;
    m_state->by_email[email] = user.id;
    const auto id = user.id;
    m_state->users.emplace(id, std::move(user));
    return id;
}

// Gathers every field problem into one list before answering, so the client sees all of them at
// once. The e-mail is checked after normalization.
Result<std::string> Accounts::register_account(const RegisterRequest& request) {
    const std::string email = normalize_email(request.email);
    nlohmann::json issues = nlohmann::json::array();
    if (!plausible_email(email))
        issues.push_back(field_issue({"body", "email"}, "Enter a valid email address."));
    if (code_points(request.password) < min_password_length)
        issues.push_back(field_issue({"body", "password"}, "Password must be at least 12 characters.",
                                     "string_too_short"));
    if (request.accepted_terms.empty())
        issues.push_back(field_issue({"body", "accepted_terms"},
                                     "Accept the Terms of Use to create an account.", "missing"));
    if (!issues.empty())
        return invalid_input(issues);

    State::User user;
    user.email = email;
    user.password = PasswordHash::of(request.password, m_settings.pbkdf2_iterations);
    user.accepted_terms = request.accepted_terms;
    const TimePoint now = m_clock.now();
    user.created_at = now;

    static const std::string sent = "Check your email to verify your address, then sign in.";
    std::unique_lock lock(m_state->mutex);
    // The same answer as a new registration, so that nobody learns which addresses have accounts;
    // the owner is told that someone tried.
    if (m_state->by_email.contains(email)) {
        // No token is sent; the message only tells the owner that someone tried.
        send(email, "account_exists", "", now);
        return sent;
    }
    user.id = m_state->next_user;
    // The verify link expires at now + verify_link_ttl. The user row and the link row go into one
    // transaction, so neither is stored without the other. The user is saved without an
    // authenticator.
    const auto link = State::make_link(user.id, State::LinkKind::verify_email, now + verify_link_ttl);
    m_state->store.write([&](store::Transaction& tx) {
        State::insert_user_sql(tx, user, std::nullopt);
        State::insert_link_sql(tx, link);
    });
    ++m_state->next_user;
    m_state->by_email[email] = user.id;
    m_state->links[link.digest] = link.link;
    const auto id = user.id;
    m_state->users.emplace(id, std::move(user));
    // The mail is sent only after the store write and the in-memory update have both succeeded.
    send(email, "verify_email", link.token, now);
    return sent;
}

// Builds the record from memory under a shared lock. mfa_enabled means an authenticator secret is
// stored, and paper_mode is the inverse of m_live_trading. Returns nullopt for an unknown id.
std::optional<MeRecord> Accounts::me(std::uint64_t user_id) const {
    std::shared_lock lock(m_state->mutex);
    auto it = m_state->users.find(user_id);
    if (it == m_state->users.end())
        return std::nullopt;
    const State::User& user = it->second;
    MeRecord me;
    me.id = user.id;
    me.email = user.email;
    me.plan = user.plan;
    me.is_admin = user.is_admin;
    me.mfa_enabled = !user.mfa_secret.empty();
    me.live_brokers = m_settings.live_brokers;
    me.paper_mode = !m_live_trading;
    me.email_verified = user.verified;
    me.created_at = format_iso_datetime(user.created_at);
    return me;
}

// Copies the ids under one shared lock, then sorts them so the list runs in ascending id order.
// Each record is fetched through me(), which takes its own lock, so an id that no longer resolves
// is skipped.
std::vector<MeRecord> Accounts::everyone() const {
    std::vector<std::uint64_t> ids;
    {
        std::shared_lock lock(m_state->mutex);
        for (const auto& [id, user] : m_state->users)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<MeRecord> out;
    for (std::uint64_t id : ids)
        if (auto record = me(id))
            out.push_back(std::move(*record));
    return out;
}

std::optional<std::uint64_t> Accounts::user_id_of(std::string_view email) const {
    // Normalizing here lets lookups ignore case and surrounding whitespace, matching how addresses
    // are stored.
    const std::string key = normalize_email(email);
    std::shared_lock lock(m_state->mutex);
    auto it = m_state->by_email.find(key);
    if (it == m_state->by_email.end())
        return std::nullopt;
    return it->second;
}

// An unknown id is ignored without an error. The store is updated before the in-memory plan, so a
// write that throws leaves the two in agreement.
void Accounts::set_plan(std::uint64_t user_id, Plan plan) {
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->users.find(user_id);
    if (it == m_state->users.end())
        return;
    m_state->store.write([&](store::Transaction& tx) {
        tx.run("UPDATE users SET plan = ? WHERE id = ?", plan_id(plan), user_id);
    });
    it->second.plan = plan;
}

} // namespace selmora::demo::auth

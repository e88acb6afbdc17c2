#include "auth/accounts.hpp"

#include "auth/totp.hpp"
#include "common/crypto.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

namespace selmora::demo::auth {
namespace {

using std::chrono::seconds;

constexpr auto verify_link_ttl = std::chrono::hours(24);
constexpr auto reset_link_ttl = std::chrono::hours(1);
constexpr std::size_t sweep_every = 4096;

const char* const bad_credentials = "Incorrect email or password.";
const char* const session_ended = "Your session has ended. Sign in again.";

std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

bool well_formed_device_id(std::string_view id) {
    if (id.size() < 8 || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

std::string clean_label(std::optional<std::string> label) {
    std::string out;
    for (char c : label.value_or(""))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out.push_back(c);
    if (out.size() > 100)
        out.resize(100);
    return out.empty() ? std::string("Unknown device") : out;
}

// A password as stored: PBKDF2-HMAC-SHA256 with a fresh salt each time one is set, so
// equal passwords never share a hash.
struct PasswordHash {
    std::string salt, hash;
    unsigned iterations = 0;

    static PasswordHash of(const std::string& password, unsigned iterations) {
        PasswordHash out{crypto::random_bytes(16), {}, iterations};
        out.hash = crypto::pbkdf2_sha256(password, out.salt, iterations);
        return out;
    }
    bool matches(const std::string& password) const {
        return crypto::constant_time_equal(crypto::pbkdf2_sha256(password, salt, iterations), hash);
    }
};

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
    if (dot == std::string_view::npos || dot == 0 || domain.back() == '.')
        return false;
    if (email.size() > 254)
        return false;
    return std::none_of(email.begin(), email.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) || c == '<' || c == '>';
    });
}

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

void to_json(nlohmann::json& out, const OutboxMessage& message) {
    out = nlohmann::json{{"to", message.to},
                         {"template", message.template_name},
                         {"payload", message.payload},
                         {"sent_at", message.sent_at}};
}

struct Accounts::State {
    struct Device {
        std::string label;
        TimePoint last_seen;
    };
    struct User {
        std::uint64_t id = 0;
        std::string email;
        PasswordHash password;
        Plan plan = Plan::free;
        bool is_admin = false;
        bool verified = false;
        std::string accepted_terms;
        std::string mfa_secret;         // raw bytes; empty: no authenticator
        std::string pending_mfa_secret; // enrolled, not yet confirmed
        TimePoint created_at;
        std::map<std::string, Device> devices;
    };
    struct Family {
        std::uint64_t user_id = 0;
        std::string device_id;
        bool revoked = false;
    };
    struct RefreshRecord {
        std::uint64_t family_id = 0;
        bool spent = false;
        TimePoint expires;
    };
    struct Grant { // an access token or a step-up token
        std::uint64_t user_id = 0;
        std::uint64_t family_id = 0;
        TimePoint expires;
    };
    enum class LinkKind { verify_email, reset_password };
    struct Link {
        std::uint64_t user_id = 0;
        LinkKind kind = LinkKind::verify_email;
        TimePoint expires;
        bool used = false;
    };

    mutable std::shared_mutex mutex;
    std::uint64_t next_user = 1;
    std::uint64_t next_family = 1;
    std::size_t inserts = 0;
    std::unordered_map<std::uint64_t, User> users;
    std::unordered_map<std::string, std::uint64_t> by_email;
    std::unordered_map<std::uint64_t, Family> families;
    // Tokens are stored only as SHA-256 digests: a leak of this table signs nobody in.
    std::unordered_map<std::string, RefreshRecord> refresh;
    std::unordered_map<std::string, Grant> access;
    std::unordered_map<std::string, Grant> step_up;
    std::unordered_map<std::string, Link> links;
    std::vector<OutboxMessage> outbox;

    void revoke_family(std::uint64_t family_id) {
        auto it = families.find(family_id);
        if (it != families.end())
            it->second.revoked = true;
    }

    void sweep(TimePoint now) {
        if (++inserts % sweep_every != 0)
            return;
        std::erase_if(access, [&](const auto& e) { return e.second.expires <= now; });
        std::erase_if(step_up, [&](const auto& e) { return e.second.expires <= now; });
        std::erase_if(refresh, [&](const auto& e) { return e.second.expires <= now; });
        std::erase_if(links, [&](const auto& e) { return e.second.expires <= now; });
    }

    std::string new_link(std::uint64_t user_id, LinkKind kind, TimePoint expires) {
        std::string token = crypto::random_token(24);
        links[crypto::sha256(token)] = Link{user_id, kind, expires, false};
        return token;
    }
};

Accounts::Accounts(const Clock& clock, AccountSettings settings)
    : m_clock(clock), m_settings(settings), m_access_ttl(settings.access_ttl.count()),
      m_step_up_ttl(settings.step_up_ttl.count()), m_state(std::make_unique<State>()) {}

Accounts::~Accounts() = default;

std::uint64_t Accounts::seed(const SeedAccount& account) {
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
    user.password = PasswordHash::of(account.password, m_settings.pbkdf2_iterations);
    user.plan = account.plan;
    user.is_admin = account.is_admin;
    user.verified = true;
    user.mfa_secret = secret;
    user.created_at = m_clock.now();
    std::unique_lock lock(m_state->mutex);
    if (m_state->by_email.contains(email))
        throw std::invalid_argument("two seeded accounts share the e-mail " + email);
    user.id = m_state->next_user++;
    m_state->by_email[email] = user.id;
    const auto id = user.id;
    m_state->users.emplace(id, std::move(user));
    return id;
}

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

    std::unique_lock lock(m_state->mutex);
    if (m_state->by_email.contains(email))
        return area_error(409, "An account with this email already exists. Sign in, or reset your password.");
    user.id = m_state->next_user++;
    m_state->by_email[email] = user.id;
    const std::string token =
        m_state->new_link(user.id, State::LinkKind::verify_email, now + verify_link_ttl);
    m_state->outbox.push_back(OutboxMessage{email,
                                            "verify_email",
                                            {{"token", token}, {"link", "#/verify?token=" + token}},
                                            format_iso_datetime(now)});
    const auto id = user.id;
    m_state->users.emplace(id, std::move(user));
    return std::string("Check your email to verify your address, then sign in.");
}

Result<std::string> Accounts::verify_email(const std::string& token) {
    const TimePoint now = m_clock.now();
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->links.find(crypto::sha256(token));
    if (it == m_state->links.end() || it->second.kind != State::LinkKind::verify_email ||
        it->second.expires <= now)
        return area_error(400, "This verification link is invalid or has expired.");
    auto user = m_state->users.find(it->second.user_id);
    if (user == m_state->users.end())
        return area_error(400, "This verification link is invalid or has expired.");
    if (it->second.used)
        return std::string("Your email is already verified. You can sign in.");
    it->second.used = true;
    user->second.verified = true;
    return std::string("Email verified. You can sign in now.");
}

std::string Accounts::forgot_password(const std::string& email_text) {
    const std::string email = normalize_email(email_text);
    const TimePoint now = m_clock.now();
    {
        std::unique_lock lock(m_state->mutex);
        auto found = m_state->by_email.find(email);
        if (found != m_state->by_email.end()) {
            const std::string token =
                m_state->new_link(found->second, State::LinkKind::reset_password, now + reset_link_ttl);
            m_state->outbox.push_back(OutboxMessage{email,
                                                    "reset_password",
                                                    {{"token", token}, {"link", "#/reset?token=" + token}},
                                                    format_iso_datetime(now)});
        }
    }
    // The same words whether or not the address has an account.
    return "If an account exists for that address, we sent it a link to reset the password.";
}

Result<std::string> Accounts::reset_password(const std::string& token, const std::string& new_password) {
    if (code_points(new_password) < min_password_length)
        return invalid_field("new_password", "Password must be at least 12 characters.", "string_too_short");
    PasswordHash password = PasswordHash::of(new_password, m_settings.pbkdf2_iterations);
    const TimePoint now = m_clock.now();

    std::unique_lock lock(m_state->mutex);
    auto it = m_state->links.find(crypto::sha256(token));
    if (it == m_state->links.end() || it->second.kind != State::LinkKind::reset_password || it->second.used ||
        it->second.expires <= now)
        return area_error(400, "This reset link is invalid or has expired. Ask for a new one.");
    auto user = m_state->users.find(it->second.user_id);
    if (user == m_state->users.end())
        return area_error(400, "This reset link is invalid or has expired. Ask for a new one.");
    it->second.used = true;
    user->second.password = std::move(password);
    user->second.verified = true; // the link proved the mailbox
    // A new password ends every session that the old one opened.
    for (auto& [id, family] : m_state->families)
        if (family.user_id == user->second.id)
            family.revoked = true;
    return std::string("Password updated. You can sign in with your new password now.");
}

Result<SessionTokens> Accounts::login(const LoginRequest& request) {
    const std::string email = normalize_email(request.email);
    std::optional<State::User> user;
    {
        std::shared_lock lock(m_state->mutex);
        auto found = m_state->by_email.find(email);
        if (found != m_state->by_email.end())
            user = m_state->users.at(found->second);
    }
    if (!user) {
        // Spend the same work as a real check so that timing does not reveal unknown addresses.
        crypto::pbkdf2_sha256(request.password, "selmora-no-such-user", m_settings.pbkdf2_iterations);
        return area_error(400, bad_credentials);
    }
    if (!user->password.matches(request.password))
        return area_error(400, bad_credentials);
    if (!user->verified)
        return area_error(403, "Verify your email address before signing in. Check your inbox for the link.");
    const TimePoint now = m_clock.now();
    if (!user->mfa_secret.empty()) {
        const auto unix_now = std::chrono::duration_cast<seconds>(now.time_since_epoch()).count();
        if (!request.totp_code || !totp_verify(user->mfa_secret, *request.totp_code, unix_now))
            return coded_error(403, "mfa_required");
    }

    std::unique_lock lock(m_state->mutex);
    auto live = m_state->users.find(user->id);
    if (live == m_state->users.end())
        return area_error(400, bad_credentials);
    std::string device_id = request.device_id && well_formed_device_id(*request.device_id)
                                ? *request.device_id
                                : crypto::random_token(16, "dev_");
    live->second.devices[device_id] = State::Device{clean_label(request.device_label), now};

    const std::uint64_t family_id = m_state->next_family++;
    m_state->families[family_id] = State::Family{user->id, device_id, false};
    SessionTokens tokens;
    tokens.access_token = crypto::random_token(32, "at_");
    tokens.refresh_token = crypto::random_token(32, "rt_");
    tokens.expires_in = m_access_ttl.load();
    tokens.refresh_expires_in = m_settings.refresh_ttl.count();
    tokens.device_id = device_id;
    m_state->access[crypto::sha256(tokens.access_token)] =
        State::Grant{user->id, family_id, now + seconds(tokens.expires_in)};
    m_state->refresh[crypto::sha256(tokens.refresh_token)] =
        State::RefreshRecord{family_id, false, now + m_settings.refresh_ttl};
    m_state->sweep(now);
    return tokens;
}

Result<SessionTokens> Accounts::refresh(const std::string& refresh_token) {
    const TimePoint now = m_clock.now();
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->refresh.find(crypto::sha256(refresh_token));
    if (it == m_state->refresh.end() || it->second.expires <= now)
        return area_error(401, session_ended);
    auto family = m_state->families.find(it->second.family_id);
    if (family == m_state->families.end() || family->second.revoked)
        return area_error(401, session_ended);
    if (it->second.spent) {
        // A spent token came back: someone holds a copy. End the whole family, thief and owner alike.
        family->second.revoked = true;
        return area_error(401, session_ended);
    }
    auto user = m_state->users.find(family->second.user_id);
    if (user == m_state->users.end())
        return area_error(401, session_ended);
    it->second.spent = true;

    SessionTokens tokens;
    tokens.access_token = crypto::random_token(32, "at_");
    tokens.refresh_token = crypto::random_token(32, "rt_");
    tokens.expires_in = m_access_ttl.load();
    tokens.refresh_expires_in = m_settings.refresh_ttl.count();
    tokens.device_id = family->second.device_id;
    m_state->access[crypto::sha256(tokens.access_token)] =
        State::Grant{user->first, family->first, now + seconds(tokens.expires_in)};
    m_state->refresh[crypto::sha256(tokens.refresh_token)] =
        State::RefreshRecord{family->first, false, now + m_settings.refresh_ttl};
    auto device = user->second.devices.find(family->second.device_id);
    if (device != user->second.devices.end())
        device->second.last_seen = now;
    m_state->sweep(now);
    return tokens;
}

void Accounts::logout(const std::string& refresh_token) {
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->refresh.find(crypto::sha256(refresh_token));
    if (it != m_state->refresh.end())
        m_state->revoke_family(it->second.family_id);
}

std::optional<Principal> Accounts::authenticate(std::string_view access_token) const {
    if (access_token.empty())
        return std::nullopt;
    const std::string key = crypto::sha256(access_token);
    const TimePoint now = m_clock.now();
    std::shared_lock lock(m_state->mutex);
    auto it = m_state->access.find(key);
    if (it == m_state->access.end() || it->second.expires <= now)
        return std::nullopt;
    auto family = m_state->families.find(it->second.family_id);
    if (family == m_state->families.end() || family->second.revoked)
        return std::nullopt;
    return Principal{it->second.user_id, it->second.family_id, family->second.device_id};
}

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
    me.email_verified = user.verified;
    me.created_at = format_iso_datetime(user.created_at);
    return me;
}

Result<StepUpGrant> Accounts::step_up(const Principal& who, const StepUpRequest& request) {
    std::optional<State::User> user;
    {
        std::shared_lock lock(m_state->mutex);
        auto it = m_state->users.find(who.user_id);
        if (it != m_state->users.end())
            user = it->second;
    }
    if (!user)
        return area_error(401, session_ended);
    if (request.password.empty() && request.google_credential && !request.google_credential->empty())
        return area_error(400, "Google sign-in is not enabled on this server.");
    if (request.password.empty())
        return invalid_field("password", "Enter your password.", "missing");
    if (!user->password.matches(request.password))
        return area_error(400, "Incorrect password.");
    const TimePoint now = m_clock.now();
    if (!user->mfa_secret.empty()) {
        const auto unix_now = std::chrono::duration_cast<seconds>(now.time_since_epoch()).count();
        if (!request.totp_code || !totp_verify(user->mfa_secret, *request.totp_code, unix_now))
            return area_error(400, "Enter the current 6-digit code from your authenticator app.");
    }
    StepUpGrant grant{crypto::random_token(32, "su_"), m_step_up_ttl.load()};
    std::unique_lock lock(m_state->mutex);
    m_state->step_up[crypto::sha256(grant.step_up_token)] =
        State::Grant{who.user_id, who.family_id, now + seconds(grant.expires_in)};
    m_state->sweep(now);
    return grant;
}

bool Accounts::step_up_valid(const Principal& who, std::string_view step_up_token) const {
    if (step_up_token.empty())
        return false;
    const std::string key = crypto::sha256(step_up_token);
    const TimePoint now = m_clock.now();
    std::shared_lock lock(m_state->mutex);
    auto it = m_state->step_up.find(key);
    return it != m_state->step_up.end() && it->second.user_id == who.user_id &&
           it->second.family_id == who.family_id && it->second.expires > now;
}

Result<std::string> Accounts::enroll_mfa(const Principal& who) {
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->users.find(who.user_id);
    if (it == m_state->users.end())
        return area_error(401, session_ended);
    if (!it->second.mfa_secret.empty())
        return area_error(409, "Two-factor authentication is already on.");
    it->second.pending_mfa_secret = crypto::random_bytes(20);
    return crypto::base32(it->second.pending_mfa_secret);
}

Result<std::string> Accounts::confirm_mfa(const Principal& who, const std::string& code) {
    const auto unix_now = std::chrono::duration_cast<seconds>(m_clock.now().time_since_epoch()).count();
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->users.find(who.user_id);
    if (it == m_state->users.end())
        return area_error(401, session_ended);
    if (!it->second.mfa_secret.empty())
        return area_error(409, "Two-factor authentication is already on.");
    if (it->second.pending_mfa_secret.empty())
        return area_error(400, "Start the set-up first: press \"Set up authenticator app\".");
    if (!totp_verify(it->second.pending_mfa_secret, code, unix_now))
        return invalid_field("code",
                             "That code is not valid. Check the time on your phone and try the newest code.");
    it->second.mfa_secret = std::move(it->second.pending_mfa_secret);
    it->second.pending_mfa_secret.clear();
    return std::string("Two-factor authentication is on.");
}

std::vector<DeviceView> Accounts::devices(const Principal& who) const {
    std::shared_lock lock(m_state->mutex);
    std::vector<DeviceView> out;
    auto it = m_state->users.find(who.user_id);
    if (it == m_state->users.end())
        return out;
    for (const auto& [id, device] : it->second.devices)
        out.push_back(
            DeviceView{id, device.label, id == who.device_id, format_iso_datetime(device.last_seen)});
    std::stable_sort(out.begin(), out.end(), [](const DeviceView& a, const DeviceView& b) {
        return a.current != b.current ? a.current : a.last_seen > b.last_seen;
    });
    return out;
}

Result<std::monostate> Accounts::delete_device(const Principal& who, const std::string& device_id) {
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->users.find(who.user_id);
    if (it == m_state->users.end() || !it->second.devices.contains(device_id))
        return area_error(404, "No such device on this account.");
    it->second.devices.erase(device_id);
    for (auto& [id, family] : m_state->families)
        if (family.user_id == who.user_id && family.device_id == device_id)
            family.revoked = true;
    return std::monostate{};
}

std::vector<OutboxMessage> Accounts::outbox(const std::string& to) const {
    const std::string wanted = normalize_email(to);
    std::shared_lock lock(m_state->mutex);
    std::vector<OutboxMessage> out;
    for (auto it = m_state->outbox.rbegin(); it != m_state->outbox.rend(); ++it)
        if (wanted.empty() || it->to == wanted)
            out.push_back(*it);
    return out;
}

void Accounts::set_plan(std::uint64_t user_id, Plan plan) {
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->users.find(user_id);
    if (it != m_state->users.end())
        it->second.plan = plan;
}

} // namespace selmora::demo::auth

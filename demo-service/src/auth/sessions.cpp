// Sign-in, rotating refresh tokens grouped in families, sign-out, the access-token check and
// step-up grants.
#include "auth/state.hpp"

#include "auth/totp.hpp"
#include "common/names.hpp"

namespace selmora::demo::auth {
namespace {

// Accepts a client-chosen device id only if it is 8 to 64 characters long and every character is
// alphanumeric, '_' or '-'. Login replaces any other id with a fresh random one instead of
// refusing the sign-in.
bool well_formed_device_id(std::string_view id) {
    if (id.size() < 8 || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        // The cast to unsigned char keeps std::isalnum defined for bytes above 127, which are
        // negative as plain char on many platforms.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

// Turns the limiter's wait into words. Under two minutes it counts seconds: 1 gives "1 second" and
// 90 gives "90 seconds". From 120 on it rounds up to whole minutes, so 120 gives 2 minutes and 121
// gives (121 + 59) / 60 = 3 minutes.
std::string wait_words(std::chrono::seconds wait) {
    const long long n = wait.count();
    if (n < 120)
        return std::to_string(n) + (n == 1 ? " second" : " seconds");
    return std::to_string((n + 59) / 60) + " minutes";
}

} // namespace

// The one place that mints a session: a new access token (memory) and a new refresh token of the
// family, stored in the same transaction as the caller's own writes (`also`). Called with the
// state lock held; the caller changes its memory after this returns.
SessionTokens Accounts::open_session(std::uint64_t user_id, std::uint64_t family_id,
                                     const std::string& device_id, TimePoint now,
                                     const std::function<void(const store::Transaction&)>& also) {
    State& s = *m_state;
    SessionTokens tokens;
    tokens.access_token = crypto::random_token(32, "at_");
    tokens.refresh_token = crypto::random_token(32, "rt_");
    // The access lifetime is read once. The expires_in the client sees and the expiry of the
    // in-memory grant therefore agree, even if set_access_ttl runs meanwhile.
    tokens.expires_in = m_access_ttl.load();
    tokens.refresh_expires_in = m_settings.refresh_ttl.count();
    tokens.device_id = device_id;
    const std::string refresh_digest = crypto::sha256(tokens.refresh_token);
    // The caller's writes run first, inside the same transaction as the new refresh row. If the
    // write fails, none of the memory entries below is made.
    s.store.write([&](store::Transaction& tx) {
        also(tx);
        tx.run("INSERT INTO refresh_tokens (digest, family_id, spent, expires) VALUES (?, ?, 0, ?)",
               store::Blob{refresh_digest}, family_id, micros(now + m_settings.refresh_ttl));
    });
    // Both tables are keyed by digest, so neither holds a token in clear. The access grant exists
    // only in memory and is lost on restart, while the refresh row is also kept in the store.
    s.access[crypto::sha256(tokens.access_token)] =
        State::Grant{user_id, family_id, now + seconds(tokens.expires_in)};
    // Each rotation gives the new refresh token a full refresh_ttl from now, so a session that
    // keeps refreshing has no fixed end.
    s.refresh[refresh_digest] = State::RefreshRecord{family_id, false, now + m_settings.refresh_ttl};
    return tokens;
}

// Sign-in runs in this order: the label check, which is not counted as an attempt, then the
// limiter. Next it copies the user under a shared lock so the slow password check runs unlocked,
// then checks the password, verification and code. Last, it takes the exclusive lock to spend the
// code and open the session. Unknown addresses, wrong passwords and wrong codes are counted as
// failures; an unverified account or a missing code is not.
Result<SessionTokens> Accounts::login(const LoginRequest& request) {
    // The device's label is a name like any other; none given reads "Unknown device".
    std::string label = "Unknown device";
    if (request.device_label && !request.device_label->empty()) {
        NameCheck checked = check_name(*request.device_label, "Give the device a name.");
        if (!checked.ok())
            return invalid_field("device_label", checked.problem, checked.type);
        label = std::move(checked.name);
    }
    const std::string email = normalize_email(request.email);
    const TimePoint now = m_clock.now();
    // The limiter either answers a wait in seconds or admits an Attempt, which the checks below
    // mark as failed or succeeded.
    auto admitted = m_limits.begin(email, request.address, now);
    if (const auto* wait = std::get_if<seconds>(&admitted))
        return area_error(ErrorKind::too_many, "Too many failed sign-in attempts. Try again in " +
                                                   wait_words(*wait) + ".");
    Attempt& attempt = std::get<Attempt>(admitted);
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
        attempt.failed(now);
        return area_error(ErrorKind::bad_request, bad_credentials);
    }
    if (!user->password.matches(request.password)) {
        attempt.failed(now);
        return area_error(ErrorKind::bad_request, bad_credentials);
    }
    // This is checked only after the password matches, so the verification notice never tells a
    // caller without the password that the address has an account.
    if (!user->verified)
        return area_error(ErrorKind::forbidden,
                          "Verify your email address before signing in. Check your inbox for the link.");
    std::optional<std::int64_t> code_step;
    if (!user->mfa_secret.empty()) {
        // No code yet is the first half of a two-step sign-in, not a failure.
        if (!request.totp_code)
            return coded_error(ErrorKind::forbidden, "mfa_required");
        const auto unix_now = std::chrono::duration_cast<seconds>(now.time_since_epoch()).count();
        code_step = totp_match(user->mfa_secret, *request.totp_code, unix_now);
        if (!code_step) {
            attempt.failed(now);
            return coded_error(ErrorKind::forbidden, "mfa_required");
        }
    }

    // The user may have changed or been removed since the shared-lock copy was taken. The replay
    // check therefore uses the live record under the exclusive lock, where two sign-ins with the
    // same code cannot both pass.
    std::unique_lock lock(m_state->mutex);
    auto live = m_state->users.find(user->id);
    if (live == m_state->users.end())
        return area_error(ErrorKind::bad_request, bad_credentials);
    if (code_step) {
        // A code seen once is spent, also when someone watched it being typed.
        if (*code_step <= live->second.last_code_step)
            return area_error(ErrorKind::bad_request,
                              "That code was used already. Wait for the next code from your authenticator app.");
        live->second.last_code_step = *code_step;
    }
    attempt.succeeded();
    const std::string device_id = request.device_id && well_formed_device_id(*request.device_id)
                                      ? *request.device_id
                                      : crypto::random_token(16, "dev_");
    const State::Device device{label, now};
    // The family id is taken before open_session and advanced only after it returns, so a failed
    // store write leaves next_family unchanged for the next sign-in.
    const std::uint64_t family_id = m_state->next_family;
    SessionTokens tokens =
        open_session(user->id, family_id, device_id, now, [&](const store::Transaction& tx) {
            // Signing in again with a known device id updates that device's label and last_seen
            // instead of adding a second row.
            tx.run("INSERT INTO devices (user_id, device_id, label, last_seen) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT (user_id, device_id) DO UPDATE SET label = excluded.label, last_seen = "
                   "excluded.last_seen",
                   user->id, device_id, device.label, micros(now));
            tx.run("INSERT INTO session_families (id, user_id, device_id, revoked) VALUES (?, ?, ?, 0)",
                   family_id, user->id, device_id);
        });
    ++m_state->next_family;
    live->second.devices[device_id] = device;
    m_state->families[family_id] = State::Family{user->id, device_id, false};
    m_state->sweep(now);
    return tokens;
}

// Rotation means each refresh token works once. An unknown or expired token, or one whose family
// is revoked, ends with session_ended. A spent token revokes its whole family, which also makes
// authenticate refuse that family's access tokens at once.
Result<SessionTokens> Accounts::refresh(const std::string& refresh_token) {
    const TimePoint now = m_clock.now();
    const std::string digest = crypto::sha256(refresh_token);
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->refresh.find(digest);
    if (it == m_state->refresh.end() || it->second.expires <= now)
        return area_error(ErrorKind::unauthenticated, session_ended);
    auto family = m_state->families.find(it->second.family_id);
    if (family == m_state->families.end() || family->second.revoked)
        return area_error(ErrorKind::unauthenticated, session_ended);
    const std::uint64_t family_id = family->first;
    if (it->second.spent) {
        // A spent token came back: someone holds a copy. End the whole family, thief and owner alike.
        m_state->store.write([&](store::Transaction& tx) {
            tx.run("UPDATE session_families SET revoked = 1 WHERE id = ?", family_id);
        });
        family->second.revoked = true;
        return area_error(ErrorKind::unauthenticated, session_ended);
    }
    auto user = m_state->users.find(family->second.user_id);
    if (user == m_state->users.end())
        return area_error(ErrorKind::unauthenticated, session_ended);
    const std::string device_id = family->second.device_id;
    // Spending the old token and storing the new one is one transaction: a crash between them
    // would leave the client holding a spent token, whose next use ends its whole sign-in.
    SessionTokens tokens =
        open_session(user->first, family_id, device_id, now, [&](const store::Transaction& tx) {
            tx.run("UPDATE refresh_tokens SET spent = 1 WHERE digest = ?", store::Blob{digest});
            tx.run("UPDATE devices SET last_seen = ? WHERE user_id = ? AND device_id = ?", micros(now),
                   user->first, device_id);
        });
    m_state->refresh[digest].spent = true; // `it` may be stale: open_session added to the same table
    auto device = user->second.devices.find(device_id);
    if (device != user->second.devices.end())
        device->second.last_seen = now;
    m_state->sweep(now);
    return tokens;
}

// Ends the family of the given refresh token, whether that token is current, spent or expired. An
// unknown token is ignored, so signing out twice is harmless. The family's access tokens stay in
// the table, but authenticate refuses them once the family is revoked.
void Accounts::logout(const std::string& refresh_token) {
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->refresh.find(crypto::sha256(refresh_token));
    if (it == m_state->refresh.end())
        return;
    const std::uint64_t family_id = it->second.family_id;
    m_state->store.write([&](store::Transaction& tx) {
        tx.run("UPDATE session_families SET revoked = 1 WHERE id = ?", family_id);
    });
    auto family = m_state->families.find(family_id);
    if (family != m_state->families.end())
        family->second.revoked = true;
}

// The token is hashed before the shared lock is taken, so the lock covers only two map lookups. An
// access token is honoured only while it is unexpired and its family is not revoked. The device is
// taken from the family, not from the caller.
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

// Copies the user under a shared lock so password hashing runs without it, and counts wrong
// passwords and wrong codes in the same limiter as sign-in. With an authenticator on, a code is
// required: a missing one counts as a failure here, unlike the mfa_required first step of login.
Result<StepUpGrant> Accounts::step_up(const Principal& who, const StepUpRequest& request) {
    std::optional<State::User> user;
    {
        std::shared_lock lock(m_state->mutex);
        auto it = m_state->users.find(who.user_id);
        if (it != m_state->users.end())
            user = it->second;
    }
    if (!user)
        return area_error(ErrorKind::unauthenticated, session_ended);
    // A Google credential without a password gets its own refusal. When a password is present, the
    // credential is ignored.
    if (request.password.empty() && request.google_credential && !request.google_credential->empty())
        return area_error(ErrorKind::bad_request, "Google sign-in is not enabled on this server.");
    if (request.password.empty())
        return invalid_field("password", "Enter your password.", "missing");
    // Counted with the account's sign-ins: a stolen access token must not buy unlimited guesses.
    const TimePoint now = m_clock.now();
    auto admitted = m_limits.begin(user->email, request.address, now);
    if (const auto* wait = std::get_if<seconds>(&admitted))
        return area_error(ErrorKind::too_many,
                          "Too many wrong passwords or codes. Try again in " + wait_words(*wait) + ".");
    Attempt& attempt = std::get<Attempt>(admitted);
    if (!user->password.matches(request.password)) {
        attempt.failed(now);
        return area_error(ErrorKind::bad_request, "Incorrect password.");
    }
    std::optional<std::int64_t> code_step;
    if (!user->mfa_secret.empty()) {
        const auto unix_now = std::chrono::duration_cast<seconds>(now.time_since_epoch()).count();
        if (request.totp_code)
            code_step = totp_match(user->mfa_secret, *request.totp_code, unix_now);
        if (!code_step) {
            attempt.failed(now);
            return area_error(ErrorKind::bad_request, wrong_code);
        }
    }
    // Step-up grants live five minutes and stay in memory: a restart asks for the password again.
    StepUpGrant grant{crypto::random_token(32, "su_"), m_step_up_ttl.load()};
    // As in login, the code's time step is checked and spent against the live record under the
    // exclusive lock.
    std::unique_lock lock(m_state->mutex);
    if (code_step) {
        auto live = m_state->users.find(who.user_id);
        if (live == m_state->users.end())
            return area_error(ErrorKind::unauthenticated, session_ended);
        if (*code_step <= live->second.last_code_step)
            return area_error(ErrorKind::bad_request,
                              "That code was used already. Wait for the next code from your authenticator app.");
        live->second.last_code_step = *code_step;
    }
    // The grant is bound to the user and to the session family that asked for it. Its expiry uses
    // the step-up lifetime read once into grant.expires_in.
    m_state->step_up[crypto::sha256(grant.step_up_token)] =
        State::Grant{who.user_id, who.family_id, now + seconds(grant.expires_in)};
    attempt.succeeded();
    return grant;
}

// A grant counts only for the same user and the same family that earned it. Another session of the
// account must therefore step up for itself, even on the same device, since each sign-in opens a
// new family. An empty token fails without being hashed.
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

} // namespace selmora::demo::auth

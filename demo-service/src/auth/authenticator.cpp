// Authenticator-app set-up: enrol a new key, confirm it with a code. Keys are stored sealed.
#include "auth/state.hpp"

#include "auth/totp.hpp"

namespace selmora::demo::auth {

// Enrolment makes a fresh 20-byte random key, stores it sealed as the pending key and answers it
// in base32 for the app to scan. The live key stays empty until confirm_mfa accepts a code for it.
// Calling again before confirming overwrites the pending key, so only the newest one can be
// confirmed.
Result<std::string> Accounts::enroll_mfa(const Principal& who) {
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->users.find(who.user_id);
    if (it == m_state->users.end())
        return area_error(ErrorKind::unauthenticated, session_ended);
    if (!it->second.mfa_secret.empty())
        return area_error(ErrorKind::conflict, "Two-factor authentication is already on.");
    std::string pending = crypto::random_bytes(20);
    m_state->store.write([&](store::Transaction& tx) {
        tx.run("UPDATE users SET pending_mfa_secret = ? WHERE id = ?", store::Blob{m_state->sealed(pending)},
               who.user_id);
    });
    it->second.pending_mfa_secret = std::move(pending);
    return crypto::base32(it->second.pending_mfa_secret);
}

// Confirmation moves the pending key into the live column in one UPDATE and records the matched
// time step. Sign-in and step-up both refuse steps at or below last_code_step, so the code just
// typed cannot be replayed there.
Result<std::string> Accounts::confirm_mfa(const Principal& who, const std::string& code) {
    const auto unix_now = std::chrono::duration_cast<seconds>(m_clock.now().time_since_epoch()).count();
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->users.find(who.user_id);
    if (it == m_state->users.end())
        return area_error(ErrorKind::unauthenticated, session_ended);
    if (!it->second.mfa_secret.empty())
        return area_error(ErrorKind::conflict, "Two-factor authentication is already on.");
    if (it->second.pending_mfa_secret.empty())
        return area_error(ErrorKind::bad_request,
                          "Start the set-up first: press \"Set up authenticator app\".");
    const auto step = totp_match(it->second.pending_mfa_secret, code, unix_now);
    if (!step)
        return invalid_field("code",
                             "That code is not valid. Check the time on your phone and try the newest code.");
    m_state->store.write([&](store::Transaction& tx) {
        tx.run("UPDATE users SET mfa_secret = pending_mfa_secret, pending_mfa_secret = NULL WHERE id = ?",
               who.user_id);
    });
    it->second.mfa_secret = std::move(it->second.pending_mfa_secret);
    // A moved-from std::string is left valid but in an unspecified state, hence the explicit
    // clear.
    it->second.pending_mfa_secret.clear();
    it->second.last_code_step = *step;
    return std::string("Two-factor authentication is on.");
}

} // namespace selmora::demo::auth

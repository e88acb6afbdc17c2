// E-mail links: verifying an address and resetting a forgotten password. A link's token is
// stored as its digest, so a link sent before a restart still works after it.
#include "auth/state.hpp"

namespace selmora::demo::auth {

// The presented token is hashed and looked up by its digest, so no clear token is stored. Unknown,
// wrong-kind, expired and orphaned links all share one answer. A verify link that was already used
// answers success again, so opening it twice is harmless.
Result<std::string> Accounts::verify_email(const std::string& token) {
    const TimePoint now = m_clock.now();
    const std::string digest = crypto::sha256(token);
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->links.find(digest);
    if (it == m_state->links.end() || it->second.kind != State::LinkKind::verify_email ||
        it->second.expires <= now)
        return area_error(ErrorKind::bad_request, "This verification link is invalid or has expired.");
    auto user = m_state->users.find(it->second.user_id);
    if (user == m_state->users.end())
        return area_error(ErrorKind::bad_request, "This verification link is invalid or has expired.");
    if (it->second.used)
        return std::string("Your email is already verified. You can sign in.");
    // The link's used flag and the account's verified flag commit together, and memory changes
    // only after the write returns.
    m_state->store.write([&](store::Transaction& tx) {
        tx.run("UPDATE link_tokens SET used = 1 WHERE digest = ?", store::Blob{digest});
        tx.run("UPDATE users SET verified = 1 WHERE id = ?", user->first);
    });
    it->second.used = true;
    user->second.verified = true;
    return std::string("Email verified. You can sign in now.");
}

// Gives the same sentence whether or not the address has an account. For a known address it
// commits a new reset link before sending it, so no message carries a token the store lacks.
// Earlier reset links of the account are left as they are.
std::string Accounts::forgot_password(const std::string& email_text) {
    const std::string email = normalize_email(email_text);
    const TimePoint now = m_clock.now();
    {
        std::unique_lock lock(m_state->mutex);
        auto found = m_state->by_email.find(email);
        if (found != m_state->by_email.end()) {
            const auto link =
                State::make_link(found->second, State::LinkKind::reset_password, now + reset_link_ttl);
            m_state->store.write([&](store::Transaction& tx) { State::insert_link_sql(tx, link); });
            m_state->links[link.digest] = link.link;
            send(email, "reset_password", link.token, now);
            m_state->sweep(now);
        }
    }
    // The same words whether or not the address has an account.
    return "If an account exists for that address, we sent it a link to reset the password.";
}

// The length check and the costly password hashing run before the lock is taken, so other callers
// are not held up. Length counts code points, not bytes: eleven 'é' are 22 bytes but only 11
// characters, so they are refused.
Result<std::string> Accounts::reset_password(const std::string& token, const std::string& new_password) {
    if (code_points(new_password) < min_password_length)
        return invalid_field("new_password", "Password must be at least 12 characters.", "string_too_short");
    PasswordHash password = PasswordHash::of(new_password, m_settings.pbkdf2_iterations);
    const TimePoint now = m_clock.now();
    const std::string digest = crypto::sha256(token);

    std::uint64_t user_id = 0;
    {
        std::unique_lock lock(m_state->mutex);
        auto it = m_state->links.find(digest);
        // Unlike verify_email, a used reset link is refused, so each link sets a password only
        // once.
        if (it == m_state->links.end() || it->second.kind != State::LinkKind::reset_password || it->second.used ||
            it->second.expires <= now)
            return area_error(ErrorKind::bad_request,
                              "This reset link is invalid or has expired. Ask for a new one.");
        auto user = m_state->users.find(it->second.user_id);
        if (user == m_state->users.end())
            return area_error(ErrorKind::bad_request,
                              "This reset link is invalid or has expired. Ask for a new one.");
        user_id = user->first;
        // The link proved the mailbox, and a new password ends every session that the old one opened.
        m_state->store.write([&](store::Transaction& tx) {
            tx.run("UPDATE link_tokens SET used = 1 WHERE digest = ?", store::Blob{digest});
            tx.run("UPDATE users SET password_salt = ?, password_hash = ?, password_iterations = ?, verified = 1 "
                   "WHERE id = ?",
                   store::Blob{password.salt}, store::Blob{password.hash},
                   static_cast<std::int64_t>(password.iterations), user_id);
            // No device is named here, so every session family of the account is revoked.
            State::revoke_families_sql(tx, user_id);
        });
        it->second.used = true;
        user->second.password = std::move(password);
        user->second.verified = true;
        m_state->revoke_families(user_id);
    }
    // The hook runs only when one is set, and only after the lock is released. A true answer adds
    // the allow-list sentence to the reply.
    if (m_on_reset && m_on_reset(user_id))
        return std::string("Password updated, and your IP allow-list was removed so that you can sign in "
                           "from where you are. You can sign in with your new password now.");
    return std::string("Password updated. You can sign in with your new password now.");
}

} // namespace selmora::demo::auth

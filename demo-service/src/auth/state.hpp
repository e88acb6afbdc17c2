#pragma once
// What the accounts area keeps, shared by its source files (not part of its interface).
#include "auth/accounts.hpp"
#include "auth/plans.hpp"
#include "common/crypto.hpp"
#include "store/store.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

namespace selmora::demo::auth {

using std::chrono::seconds;

inline constexpr auto verify_link_ttl = std::chrono::hours(24);
inline constexpr auto reset_link_ttl = std::chrono::hours(1);
inline constexpr std::size_t sweep_every = 4096;

inline const char* const bad_credentials = "Incorrect email or password.";
inline const char* const wrong_code = "Enter the current 6-digit code from your authenticator app.";
inline const char* const session_ended = "Your session has ended. Sign in again.";

// Moments are stored as microseconds since the epoch.
inline std::int64_t micros(TimePoint at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}
inline TimePoint from_micros(std::int64_t value) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(value)));
}

inline std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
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
        std::int64_t last_code_step = -1; // the newest authenticator step accepted: each code works once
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
    struct Grant { // an access token or a step-up token (memory only)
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

    explicit State(store::Store& s) : store(s) {}

    store::Store& store;
    mutable std::shared_mutex mutex;
    std::uint64_t next_user = 1;
    std::uint64_t next_family = 1;
    std::size_t inserts = 0;
    std::unordered_map<std::uint64_t, User> users;
    std::unordered_map<std::string, std::uint64_t> by_email;
    std::unordered_map<std::uint64_t, Family> families;
    // Tokens are kept only as SHA-256 digests: a leak of these tables signs nobody in.
    std::unordered_map<std::string, RefreshRecord> refresh;
    std::unordered_map<std::string, Grant> access;
    std::unordered_map<std::string, Grant> step_up;
    std::unordered_map<std::string, Link> links;

    std::string sealed(const std::string& secret) const {
        return secret.empty() ? std::string() : crypto::seal(store.sealing_key(), secret);
    }

    // Ends every sign-in of the user, or only those of one device. SQL first (inside the caller's
    // transaction), then memory once it has committed.
    static void revoke_families_sql(const store::Transaction& tx, std::uint64_t user_id,
                                    const std::string* device_id = nullptr) {
        if (device_id)
            tx.run("UPDATE session_families SET revoked = 1 WHERE user_id = ? AND device_id = ?", user_id,
                   *device_id);
        else
            tx.run("UPDATE session_families SET revoked = 1 WHERE user_id = ?", user_id);
    }
    void revoke_families(std::uint64_t user_id, const std::string* device_id = nullptr) {
        for (auto& [id, family] : families)
            if (family.user_id == user_id && (!device_id || family.device_id == *device_id))
                family.revoked = true;
    }

    // Now and then, forget what has expired.
    void sweep(TimePoint now) {
        if (++inserts % sweep_every != 0)
            return;
        store.write([&](store::Transaction& tx) {
            tx.run("DELETE FROM refresh_tokens WHERE expires <= ?", micros(now));
            tx.run("DELETE FROM link_tokens WHERE expires <= ?", micros(now));
        });
        std::erase_if(access, [&](const auto& e) { return e.second.expires <= now; });
        std::erase_if(step_up, [&](const auto& e) { return e.second.expires <= now; });
        std::erase_if(refresh, [&](const auto& e) { return e.second.expires <= now; });
        std::erase_if(links, [&](const auto& e) { return e.second.expires <= now; });
    }

    static const char* link_kind_id(LinkKind kind) {
        return kind == LinkKind::verify_email ? "verify_email" : "reset_password";
    }
    // A new e-mail link: its token in clear for the message, its digest for the store.
    struct NewLink {
        std::string token, digest;
        Link link;
    };
    static NewLink make_link(std::uint64_t user_id, LinkKind kind, TimePoint expires) {
        std::string token = crypto::random_token(24);
        std::string digest = crypto::sha256(token);
        return NewLink{std::move(token), std::move(digest), Link{user_id, kind, expires, false}};
    }
    // One account's row; its authenticator secret arrives sealed (null when it has none).
    static void insert_user_sql(const store::Transaction& tx, const User& user,
                                std::optional<store::Blob> sealed_mfa_secret) {
        tx.run("INSERT INTO users (id, email, password_salt, password_hash, password_iterations, plan, is_admin, "
               "verified, accepted_terms, mfa_secret, pending_mfa_secret, created_at) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?)",
               user.id, user.email, store::Blob{user.password.salt}, store::Blob{user.password.hash},
               static_cast<std::int64_t>(user.password.iterations), plan_id(user.plan), user.is_admin, user.verified,
               user.accepted_terms, sealed_mfa_secret, micros(user.created_at));
    }
    static void insert_link_sql(const store::Transaction& tx, const NewLink& made) {
        tx.run("INSERT INTO link_tokens (digest, user_id, kind, expires, used) VALUES (?, ?, ?, ?, 0)",
               store::Blob{made.digest}, made.link.user_id, link_kind_id(made.link.kind),
               micros(made.link.expires));
    }
};

} // namespace selmora::demo::auth

#pragma once
// Accounts and sessions: registration, e-mail links, password and authenticator sign-in,
// rotating refresh tokens grouped in families, step-up grants and devices. No HTTP here;
// every method is safe to call from many threads at once.
//
// Accounts, devices, refresh-token families and e-mail link tokens live in the store (tokens as
// SHA-256 digests, authenticator keys sealed); reads are served from an in-memory copy that is
// changed only after the store has committed. Access and step-up tokens are short-lived and stay
// in memory: after a restart the page refreshes its session with its stored refresh token.
#include "auth/outbox.hpp"
#include "auth/plans.hpp"
#include "auth/sign_in_limits.hpp"
#include "common/area_error.hpp"
#include "common/clock.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace selmora::demo::store {
class Store;
class Transaction;
} // namespace selmora::demo::store

namespace selmora::demo::auth {

struct SessionTokens {
    std::string access_token;
    std::string refresh_token;
    std::string token_type = "bearer";
    long long expires_in = 0;
    long long refresh_expires_in = 0;
    std::string device_id;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SessionTokens, access_token, refresh_token, token_type, expires_in,
                                   refresh_expires_in, device_id)

// Who a valid access token speaks for.
struct Principal {
    std::uint64_t user_id = 0;
    std::uint64_t family_id = 0;
    std::string device_id;
};

struct RegisterRequest {
    std::string email;
    std::string password;
    std::string accepted_terms;
};

struct LoginRequest {
    std::string email;
    std::string password;
    std::optional<std::string> totp_code;
    std::optional<std::string> device_id;
    std::optional<std::string> device_label;
    std::string address; // the caller's address as the service sees it (sign-in limits)
};

struct StepUpRequest {
    std::string password;
    std::optional<std::string> totp_code;
    std::optional<std::string> google_credential;
    std::string address; // the caller's address (counted with its sign-ins)
};

struct StepUpGrant {
    std::string step_up_token;
    long long expires_in = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(StepUpGrant, step_up_token, expires_in)

// The account record `Me`.
struct MeRecord {
    std::uint64_t id = 0;
    std::string email;
    Plan plan = Plan::free;
    bool is_admin = false;
    bool paper_mode = true;
    bool google_only = false;
    bool mfa_enabled = false;
    bool live_brokers = false;
    bool email_verified = false;
    std::string created_at;
};
void to_json(nlohmann::json& out, const MeRecord& me);

struct DeviceView {
    std::string id;
    std::string label;
    bool current = false;
    std::string last_seen;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DeviceView, id, label, current, last_seen)

struct SeedAccount {
    std::string email;
    std::string password;
    Plan plan = Plan::free;
    bool is_admin = false;
    std::string mfa_secret_base32; // empty: no authenticator
};

struct AccountSettings {
    std::chrono::seconds access_ttl{900};
    std::chrono::seconds refresh_ttl{std::chrono::hours(24 * 30)};
    std::chrono::seconds step_up_ttl{300};
    unsigned pbkdf2_iterations = 210'000;
    SignInLimitSettings sign_in_limits;
    // Real-money broker accounts may be connected (`Me.live_brokers`). The demo's brokers are all
    // simulated, so the default lets the real-money path, with its safety delay, be tried.
    bool live_brokers = true;
};

inline constexpr std::size_t min_password_length = 12;

class Accounts {
  public:
    // Applies the area's migrations and loads what the store holds. `outbox` may be null (no
    // development calls): messages are then not kept anywhere.
    Accounts(const Clock& clock, AccountSettings settings, store::Store& store, Outbox* outbox = nullptr);
    ~Accounts();
    Accounts(const Accounts&) = delete;
    Accounts& operator=(const Accounts&) = delete;

    // On a store without accounts, adds these as verified accounts; an existing store keeps its
    // users, passwords and state. Answers their ids (0 for one the store does not hold).
    // Throws std::invalid_argument for a bad e-mail, password or secret.
    std::vector<std::uint64_t> seed(const std::vector<SeedAccount>& accounts);

    // Success values are the sentence the account-link pages show.
    Result<std::string> register_account(const RegisterRequest& request);
    Result<std::string> verify_email(const std::string& token);
    std::string forgot_password(const std::string& email);
    Result<std::string> reset_password(const std::string& token, const std::string& new_password);
    // Called once a reset link has set a new password (with no lock of ours held); answers
    // whether it removed the account's IP allow-list, which the reset's answer then says.
    void on_password_reset(std::function<bool(std::uint64_t)> hook) { m_on_reset = std::move(hook); }

    Result<SessionTokens> login(const LoginRequest& request);
    Result<SessionTokens> refresh(const std::string& refresh_token);
    void logout(const std::string& refresh_token);

    // The hot path of every signed-in call: O(1), shared lock only.
    std::optional<Principal> authenticate(std::string_view access_token) const;
    std::optional<MeRecord> me(std::uint64_t user_id) const;
    // Every account's record, in id order (the operator's overview and checklist).
    std::vector<MeRecord> everyone() const;

    Result<StepUpGrant> step_up(const Principal& who, const StepUpRequest& request);
    bool step_up_valid(const Principal& who, std::string_view step_up_token) const;

    Result<std::string> enroll_mfa(const Principal& who); // base32 secret
    Result<std::string> confirm_mfa(const Principal& who, const std::string& code);

    std::vector<DeviceView> devices(const Principal& who) const;
    Result<std::monostate> delete_device(const Principal& who, const std::string& device_id);

    void set_plan(std::uint64_t user_id, Plan plan);
    // Whether real money trades on this server (`Me.paper_mode` is its opposite); off at start.
    void set_live_trading(bool on) { m_live_trading = on; }
    // The account of an address, if one exists (for recording a failed sign-in against it).
    std::optional<std::uint64_t> user_id_of(std::string_view email) const;
    void reset_sign_in_limits() { m_limits.reset(); }
    void set_access_ttl(std::chrono::seconds ttl) { m_access_ttl.store(ttl.count()); }
    void set_step_up_ttl(std::chrono::seconds ttl) { m_step_up_ttl.store(ttl.count()); }
    std::chrono::seconds access_ttl() const { return std::chrono::seconds(m_access_ttl.load()); }
    std::chrono::seconds step_up_ttl() const { return std::chrono::seconds(m_step_up_ttl.load()); }

  private:
    struct State;
    std::uint64_t add_seeded(const SeedAccount& account);
    SessionTokens open_session(std::uint64_t user_id, std::uint64_t family_id, const std::string& device_id,
                               TimePoint now, const std::function<void(const store::Transaction&)>& also);
    void send(const std::string& to, const char* template_name, const std::string& token, TimePoint now);
    const Clock& m_clock;
    AccountSettings m_settings;
    std::atomic<long long> m_access_ttl;
    std::atomic<long long> m_step_up_ttl;
    std::atomic<bool> m_live_trading{false};
    Outbox* m_outbox;
    std::function<bool(std::uint64_t)> m_on_reset;
    SignInLimits m_limits;
    std::unique_ptr<State> m_state;
};

std::string normalize_email(std::string_view email);
bool plausible_email(std::string_view email);

} // namespace selmora::demo::auth

#pragma once
// The operator's side of the service: the global trading halt (who set it and when, kept across
// restarts), the payment providers' keys and the X token (sealed in the store with the same
// AES-256-GCM key as broker credentials, reported back only as a hint), the check of the stored
// payment setup, and the recent server errors and worker runs the overview shows. No HTTP here.
#include "common/area_error.hpp"
#include "common/clock.hpp"
#include "common/fields.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::admin {

struct HaltState {
    bool halted = false;
    std::string changed_by; // e-mail of the operator; empty when never changed
    std::string changed_at; // UTC date-time; empty when never changed
};
void to_json(nlohmann::json& out, const HaltState& state);

// The three paid plans, in the order forms and checks list them.
inline const std::vector<std::string> paid_plans{"pro", "max", "ultra"};

// A card-settings save: the secret key every time; the other fields only when given (a field
// not given keeps what is stored).
struct CardKeys {
    std::string secret_key;
    std::optional<std::string> webhook_secret;
    std::map<std::string, std::string> prices; // plan → price id
};
struct PaypalKeys {
    std::string client_id;
    std::string secret;
    std::string mode; // "sandbox" or "live"
    std::map<std::string, std::string> plans; // plan → PayPal plan id
};

// What billing needs of a provider the operator has set up: never a secret.
struct ProviderPlans {
    std::string mode;                        // "test"/"live" (card), "sandbox"/"live" (PayPal)
    std::map<std::string, std::string> ids;  // plan → the provider's id for it
};

struct Check {
    std::string id;
    std::string status; // "ok", "fail", "warn", "info"
    std::string title;
    std::string detail;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Check, id, status, title, detail)

struct DoctorReport {
    bool ready = false;
    std::string summary;
    std::vector<Check> checks;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DoctorReport, ready, summary, checks)

struct ServerError {
    TimePoint at;
    std::string text;
};

struct WorkerRun {
    std::chrono::steady_clock::time_point at;
    bool ok = true;
};

inline constexpr std::size_t max_secret_length = 4096;
inline constexpr std::size_t max_id_length = 200;
inline constexpr std::size_t min_paypal_length = 10;
inline constexpr std::size_t min_x_token_length = 20;
inline constexpr std::size_t kept_errors = 100;

// Body readers of the three saves; each names every wrong field in one 422 list.
CardKeys read_card_keys(FieldReader& in);
PaypalKeys read_paypal_keys(FieldReader& in);
std::string read_x_token(FieldReader& in);

class Admin {
  public:
    Admin(store::Store& store, const Clock& clock);

    // The order path asks this before every buy: a lock-free read.
    bool halted() const { return m_halted.load(std::memory_order_acquire); }
    HaltState halt_state() const;
    HaltState set_halt(bool halted, const std::string& operator_email);

    void set_card(const CardKeys& keys);
    void remove_card();
    // {configured, mode, hint, price_pro?, price_max?, price_ultra?}
    nlohmann::json card_status() const;
    std::optional<ProviderPlans> card() const;

    void set_paypal(const PaypalKeys& keys);
    void remove_paypal();
    // {configured, mode, client_hint, plan_pro?, plan_max?, plan_ultra?}
    nlohmann::json paypal_status() const;
    std::optional<ProviderPlans> paypal() const;

    void set_x_token(const std::string& token);
    void remove_x_token();
    // {google_news: {configured: true}, x: {configured, hint}}
    nlohmann::json news_status() const;
    bool x_configured() const;

    // Reads the stored settings back (the sealed values opened with the store's key) and says
    // what is wrong with them.
    DoctorReport doctor() const;

    // The time of one trivial query, in milliseconds; throws store::StoreError when it fails.
    double ping_ms() const;

    void record_error(std::string text);
    std::vector<ServerError> errors_since(TimePoint since) const; // newest first
    void worker_ran(const std::string& name, bool ok);
    std::map<std::string, WorkerRun> workers() const;

  private:
    struct Secret {
        std::string sealed; // nonce | ciphertext | tag
        std::string hint;
    };
    void put_secret(const std::string& name, const std::string& value, TimePoint now);
    void put_setting(const std::string& name, const std::string& value);
    void erase(const std::vector<std::string>& names); // secrets and settings of those names
    std::optional<std::string> open_secret(const std::string& name) const; // with m_mutex held
    std::optional<std::string> setting(const std::string& name) const;     // with m_mutex held

    store::Store& m_store;
    const Clock& m_clock;
    std::atomic<bool> m_halted{false};
    mutable std::mutex m_mutex;
    HaltState m_halt;
    std::map<std::string, Secret> m_secrets;
    std::map<std::string, std::string> m_settings;
    std::deque<ServerError> m_errors; // oldest first
    std::map<std::string, WorkerRun> m_workers;
};

// "test" or "live" from the form of a Stripe secret key.
std::string card_mode(std::string_view secret_key);

} // namespace selmora::demo::admin

#pragma once
// The command line (and the SELMORA_DEMO_* environment for the seeded accounts).
#include "common/area_error.hpp"
#include "common/clock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace selmora::demo::config {

struct SeededSetting {
    std::string role; // "pro", "free", "operator", "mfa"
    std::string email;
    std::string password;
    bool email_default = true;
    bool password_default = true;
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 8000;
    std::uint64_t seed = 1;
    std::optional<TimePoint> now;
    std::chrono::seconds access_ttl{900};
    std::chrono::seconds step_up_ttl{300};
    std::string faults;
    unsigned threads = 64;
    std::string data = ":memory:";
    std::string key_file; // the store's sealing key; set for every file store
    unsigned pbkdf2_iterations = 210'000;
    bool request_log = true;
    bool help = false;
    std::vector<SeededSetting> seeded; // pro, free, operator, mfa — in that order
    std::string mfa_secret;
    bool mfa_secret_default = true;

    const SeededSetting& account(const std::string& role) const;
    // Any seeded e-mail/password pair or the authenticator secret still at its published default.
    bool default_credentials() const;
};

using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// Parse errors are texts for the terminal (status is meaningless here).
Result<Options> parse_options(const std::vector<std::string>& args, const Environment& environment);
std::string usage();
// Where the sealing key of the store `data` lives when --key-file does not say; empty when the
// environment names no home.
std::string default_key_file(const std::string& data, const Environment& environment);

bool is_loopback_host(const std::string& host);

} // namespace selmora::demo::config

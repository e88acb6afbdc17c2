/*
 * Turns the command line and the environment into Options for the service. Defaults come from the
 * seed_defaults table, then SELMORA_DEMO_* environment values overlay the seeded accounts and the
 * authenticator secret. Flags are applied after that, in order, so a flag beats the environment
 * and a later flag beats an earlier one. Each seeded value carries a flag that says whether it
 * still equals its published default, and default_credentials reads those flags. Once the flags
 * are done, a file store without --key-file gets its key path from default_key_file.
 */
#include "config/options.hpp"

#include <charconv>
#include <stdexcept>

#include <arpa/inet.h>

namespace selmora::demo::config {
namespace {

// One row per seeded role; the role text also builds the flag names (--pro-email) and the
// environment names (SELMORA_DEMO_PRO_EMAIL).
struct SeedDefault {
    const char* role;
    const char* email;
    const char* password;
};
// Published development defaults; each is a setting (flag or environment) so none is fixed in the program.
constexpr SeedDefault seed_defaults[] = {
    {"pro", "pro@demo.selmora.test", "pro-demo-password"},
    {"free", "free@demo.selmora.test", "free-demo-password"},
    {"operator", "operator@demo.selmora.test", "operator-demo-password"},
    {"mfa", "mfa@demo.selmora.test", "mfa-demo-password"},
};
// The authenticator secret used when neither SELMORA_DEMO_MFA_SECRET nor --mfa-secret gives one;
// mfa_secret_default compares against it.
constexpr const char* default_mfa_secret = "SELMORADEMOAUTHENTICATORKEY23456";

// ASCII-only uppercasing for environment names: "operator" becomes "OPERATOR", and other bytes
// pass through unchanged.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return text;
}

// Succeeds only when from_chars consumes the whole text: "8080" passes, while "80x", " 80", "+80"
// and an empty text fail. A value too large for T fails with result_out_of_range, and for an
// unsigned T a minus sign also fails.
template <class T> bool parse_integer(const std::string& text, T& out) {
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

// Linear search by role; throws std::out_of_range for a role not in `seeded`, which parse_options
// fills with the four roles of seed_defaults.
const SeededSetting& Options::account(const std::string& role) const {
    for (const auto& setting : seeded)
        if (setting.role == role)
            return setting;
    throw std::out_of_range("no seeded account " + role);
}

// Only the secret and the password flags are read here; an e-mail left at its default does not by
// itself make this true.
bool Options::default_credentials() const {
    if (mfa_secret_default)
        return true;
    for (const auto& setting : seeded)
        if (setting.password_default)
            return true;
    return false;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::string usage() {
    std::string text =
        "Usage: selmora-demo-service [options]\n"
        "\n"
        "A stand-in for the hosted trading service. Accounts, devices, sign-ins (refresh tokens as\n"
        "digests), e-mail links and risk settings are kept in an SQLite file given by --data; the\n"
        "simulated market is generated from the seed. Without --data nothing is kept.\n"
        "\n"
        "  --data PATH             the store: an SQLite file (created 0600, its folder 0700 when new), or\n"
        "                          :memory: (the default: every run starts afresh). `make run` uses\n"
        "                          $XDG_DATA_HOME/selmora-trading-bot/demo-service.sqlite3 (else under\n"
        "                          ~/.local/share); delete that file, its -wal, -shm siblings and its key to\n"
        "                          start afresh. Seeded accounts are added only to a store without "
        "accounts.\n"
        "  --key-file PATH         the key that seals authenticator and payment keys (created 0600, its\n"
        "                          folder 0700; default $XDG_CONFIG_HOME/selmora-trading-bot/<data file\n"
        "                          name>.key, else ~/.config/…). A key found beside the data file moves there.\n"
        "  --host ADDRESS          address to listen on (default 127.0.0.1). A non-loopback address is\n"
        "                          refused while any seeded credential below is at its default.\n"
        "  --port N                port (default 8000)\n"
        "  --seed N                seed of the simulated market and of fault draws (default 1)\n"
        "  --now ISO-DATE-TIME     pin the clock, e.g. 2026-03-02T15:30:00Z (default: the real clock)\n"
        "  --access-ttl SECONDS    lifetime of access tokens (default 900)\n"
        "  --step-up-ttl SECONDS   lifetime of step-up tokens (default 300)\n"
        "  --faults LIST           e.g. 500:0.1,nonjson:0.05,delay:0.05@3000,reset:0.02 — applied to\n"
        "                          /api/v1/ calls outside /auth/ and /dev/\n"
        "  --threads N             worker threads that run requests (default 64); open connections hold "
        "none\n"
        "  --pbkdf2-iterations N   PBKDF2-HMAC-SHA256 rounds (default 210000)\n"
        "  --no-request-log        do not print one line per request\n"
        "  --help                  this text\n"
        "\n"
        "Seeded accounts (flag, or environment variable; flags win):\n";
    // The per-role lines are built from seed_defaults with the same upper() naming that
    // parse_options uses, so the help lists exactly the flags and variables the parser accepts.
    for (const auto& d : seed_defaults) {
        const std::string role = d.role;
        const std::string env = "SELMORA_DEMO_" + upper(role);
        text += "  --" + role + "-email / " + env + "_EMAIL (default " + d.email + ")\n";
        text += "  --" + role + "-password / " + env + "_PASSWORD (default " + d.password + ")\n";
    }
    text +=
        "  --mfa-secret / SELMORA_DEMO_MFA_SECRET  base32 authenticator secret of the mfa account\n"
        "                          (default " +
        std::string(default_mfa_secret) +
        ")\n"
        "\n"
        "On loopback the development calls /api/v1/dev/outbox, /dev/faults, /dev/clock and /dev/ttl exist.\n";
    return text;
}

Result<Options> parse_options(const std::vector<std::string>& args, const Environment& environment) {
    Options options;
    for (const auto& d : seed_defaults) {
        // Both default flags start true and turn false only when a given value differs from the
        // published one; a value equal to the default leaves the flag true.
        SeededSetting setting{d.role, d.email, d.password, true, true};
        const std::string env = "SELMORA_DEMO_" + upper(d.role);
        // An empty environment value counts as unset and leaves the default in place.
        if (auto value = environment(env + "_EMAIL"); value && !value->empty()) {
            setting.email = *value;
            setting.email_default = setting.email == d.email;
        }
        if (auto value = environment(env + "_PASSWORD"); value && !value->empty()) {
            setting.password = *value;
            setting.password_default = setting.password == d.password;
        }
        options.seeded.push_back(setting);
    }
    options.mfa_secret = default_mfa_secret;
    if (auto value = environment("SELMORA_DEMO_MFA_SECRET"); value && !value->empty()) {
        options.mfa_secret = *value;
        options.mfa_secret_default = *value == default_mfa_secret;
    }

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inline_value;
        // Only arguments that begin with "--" are split at the first '=': "--port=9000" gives the
        // name "--port" and the value "9000". "-h" is never split, and flags that take no value,
        // such as --help, ignore any inline part.
        if (auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Returns the inline value if there is one; otherwise it consumes the next argument by
        // advancing i, so the outer loop does not read that argument as an option. As a result,
        // "--host --port" takes "--port" as the address.
        auto value = [&]() -> std::optional<std::string> {
            if (inline_value)
                return inline_value;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // The message names the option without its inline value, e.g. "error: --port: needs a port
        // number 0-65535".
        auto refuse = [&](const std::string& why) {
            return area_error(ErrorKind::bad_request, "error: " + name + ": " + why);
        };

        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--no-request-log") {
            options.request_log = false;
        } else if (name == "--host") {
            auto v = value();
            if (!v || v->empty())
                return refuse("needs an address");
            options.host = *v;
        } else if (name == "--port") {
            auto v = value();
            // Port 0 is accepted; the range is checked only after the integer has been parsed into
            // the field.
            if (!v || !parse_integer(*v, options.port) || options.port < 0 || options.port > 65535)
                return refuse("needs a port number 0-65535");
        } else if (name == "--seed") {
            auto v = value();
            if (!v || !parse_integer(*v, options.seed))
                return refuse("needs a whole number");
        } else if (name == "--now") {
            auto v = value();
            if (!v)
                return refuse("needs a date-time such as 2026-03-02T15:30:00Z");
            options.now = parse_iso_datetime(*v);
            if (!options.now)
                return refuse("\"" + *v + "\" is not a date-time such as 2026-03-02T15:30:00Z");
        } else if (name == "--access-ttl" || name == "--step-up-ttl") {
            auto v = value();
            long long seconds = 0;
            // The upper bound of 31,536,000 seconds is 365 days; one check serves both flags, and
            // the option's name picks the field that receives the value.
            if (!v || !parse_integer(*v, seconds) || seconds < 1 || seconds > 31'536'000)
                return refuse("needs a number of seconds from 1 to 31536000");
            (name == "--access-ttl" ? options.access_ttl : options.step_up_ttl) =
                std::chrono::seconds(seconds);
        } else if (name == "--data") {
            auto v = value();
            if (!v || v->empty())
                return refuse("needs a file path or :memory:");
            options.data = *v;
        } else if (name == "--key-file") {
            auto v = value();
            if (!v || v->empty())
                return refuse("needs a file path");
            options.key_file = *v;
        } else if (name == "--faults") {
            auto v = value();
            if (!v)
                return refuse("needs a list such as 500:0.1,delay:0.05@3000");
            options.faults = *v;
        } else if (name == "--threads") {
            auto v = value();
            // threads is unsigned, so a negative number already fails in parse_integer rather than
            // in the range check; at least two workers are required.
            if (!v || !parse_integer(*v, options.threads) || options.threads < 2 || options.threads > 1024)
                return refuse("needs a number from 2 to 1024");
        } else if (name == "--pbkdf2-iterations") {
            auto v = value();
            if (!v || !parse_integer(*v, options.pbkdf2_iterations) || options.pbkdf2_iterations < 1)
                return refuse("needs a positive whole number");
        } else if (name == "--mfa-secret") {
            auto v = value();
            if (!v || v->empty())
                return refuse("needs a base32 secret");
            options.mfa_secret = *v;
            options.mfa_secret_default = *v == default_mfa_secret;
        } else {
            bool matched = false;
            // Index k matches seed_defaults[k] because `seeded` was filled from that table in the
            // same order; `matched` ends the search at the first role whose flag name equals the
            // argument.
            for (std::size_t k = 0; k < options.seeded.size() && !matched; ++k) {
                SeededSetting& setting = options.seeded[k];
                const bool is_email = name == "--" + setting.role + "-email";
                const bool is_password = name == "--" + setting.role + "-password";
                if (!is_email && !is_password)
                    continue;
                matched = true;
                auto v = value();
                if (!v || v->empty())
                    return refuse("needs a value");
                if (is_email) {
                    setting.email = *v;
                    setting.email_default = *v == seed_defaults[k].email;
                } else {
                    setting.password = *v;
                    setting.password_default = *v == seed_defaults[k].password;
                }
            }
            if (!matched)
                return refuse("unknown option (see --help)");
        }
    }
    // Only a file store needs a sealing key, and an explicit --key-file is kept as given. An empty
    // result here means the environment names no usable home directory, which is a startup error.
    if (options.data != ":memory:" && options.key_file.empty()) {
        options.key_file = default_key_file(options.data, environment);
        if (options.key_file.empty())
            return area_error(ErrorKind::bad_request,
                              "error: --data: neither XDG_CONFIG_HOME nor HOME is set, so give the key's place with --key-file");
    }
    return options;
}

// The sealing key of `data` lives apart from it, so a copy of the data folder alone opens
// nothing: $XDG_CONFIG_HOME/selmora-trading-bot/<file name>.key (else ~/.config/…).
std::string default_key_file(const std::string& data, const Environment& environment) {
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME plus /.config is
    // used. With neither set, the empty string tells the caller that there is no default.
    std::string base;
    if (auto xdg = environment("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        base = *xdg;
    else if (auto home = environment("HOME"); home && !home->empty())
        base = *home + "/.config";
    else
        return {};
    // Only the data file's base name goes into the key name: data "/srv/demo/store.sqlite3" with
    // HOME "/home/u" and no XDG_CONFIG_HOME gives
    // "/home/u/.config/selmora-trading-bot/store.sqlite3.key".
    const auto slash = data.find_last_of('/');
    return base + "/selmora-trading-bot/" + (slash == std::string::npos ? data : data.substr(slash + 1)) + ".key";
}

} // namespace selmora::demo::config

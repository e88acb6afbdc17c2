// The brokers the service knows, how each is connected, and the credentials each one needs.
#include "brokers/brokers.hpp"

namespace selmora::demo::brokers {

// Built once on first use as a function-local static and returned by reference; find_provider
// reads it on every call. Only entries with status supported can yield a provider, while the
// planned and not_in_scope entries carry empty provider lists and explain themselves in why.
const nlohmann::json& catalog() {
    using nlohmann::json;
    static const json entries = json::array({
        json{{"id", "alpaca"},
             {"name", "Alpaca"},
             {"status", "supported"},
             {"how", "API keys you create in Alpaca's dashboard; orders go through its trading API."},
             {"auth", "API key"},
             {"region", "US"},
             {"assets", {"US stocks", "ETFs"}},
             {"order_types", {"market", "limit", "stop"}},
             {"practice", true},
             {"verified", "practice orders, positions and balances."},
             {"get_keys", "Alpaca dashboard, API keys"},
             {"providers", {"alpaca_paper", "alpaca_live"}}},
        json{{"id", "tradier"},
             {"name", "Tradier"},
             {"status", "supported"},
             {"how", "An access token for one account; orders go through Tradier's brokerage API."},
             {"auth", "Access token"},
             {"region", "US"},
             {"assets", {"US stocks", "ETFs", "options"}},
             {"order_types", {"market", "limit"}},
             {"practice", true},
             {"verified", "sandbox orders and balances."},
             {"get_keys", "Tradier settings, API access"},
             {"providers", {"tradier_sandbox", "tradier_live"}}},
        json{{"id", "public"},
             {"name", "Public"},
             {"status", "supported"},
             {"how", "A secret key from Public's API settings; view your balances or let the bot trade."},
             {"auth", "API secret"},
             {"region", "US"},
             {"assets", {"US stocks", "ETFs"}},
             {"order_types", {"market", "limit"}},
             {"practice", false},
             {"approval", "Public enables API access per account on request."},
             {"get_keys", "Public settings, API"},
             {"providers", {"public_readonly", "public_live"}}},
        json{{"id", "tastytrade"},
             {"name", "tastytrade"},
             {"status", "supported"},
             {"how", "An OAuth client secret and a personal refresh token; orders through its open API."},
             {"auth", "OAuth"},
             {"region", "US"},
             {"assets", {"US stocks", "ETFs", "options"}},
             {"order_types", {"market", "limit", "stop"}},
             {"practice", true},
             {"verified", "sandbox sign-in and balances."},
             {"get_keys", "tastytrade developer portal"},
             {"providers", {"tastytrade_sandbox", "tastytrade_live"}}},
        json{{"id", "schwab"},
             {"name", "Charles Schwab"},
             {"status", "planned"},
             {"how", "Through Schwab's trader API once our application is approved."},
             {"why", "Waiting for the broker's review of third-party apps."},
             {"providers", json::array()}},
        json{{"id", "robinhood"},
             {"name", "Robinhood"},
             {"status", "not_in_scope"},
             {"how", "No official API for placing stock orders."},
             {"why", "We only connect through a broker's official programming interface."},
             {"providers", json::array()}},
    });
    return entries;
}

std::vector<CredentialField> credential_fields(std::string_view broker) {
    // Order matters: hint_for walks these fields in order and uses the first one not marked
    // hidden, so hidden marks values that must never show in a hint.
    if (broker == "alpaca")
        return {{"key_id", "API key id", false}, {"secret", "API secret", true}};
    if (broker == "tradier")
        return {{"token", "Access token", true}, {"account_id", "Account id", false}};
    if (broker == "public")
        return {{"secret", "API secret key", true}};
    // Both tastytrade fields are hidden, as is public's only field, so their connections get a
    // date-based hint.
    if (broker == "tastytrade")
        return {{"client_secret", "OAuth client secret", true},
                {"refresh_token", "Refresh token (personal grant)", true}};
    // Any other broker id gets an empty list, and parse_connect then requires no credentials for
    // it.
    return {};
}

std::optional<Provider> find_provider(std::string_view provider_id) {
    for (const auto& entry : catalog()) {
        // Entries that are not supported are skipped whatever providers they list.
        if (entry.at("status") != "supported")
            continue;
        for (const auto& offered : entry.at("providers")) {
            if (offered.get<std::string>() != provider_id)
                continue;
            // The mode is everything after the first underscore, and the broker is the entry's id.
            // Example: tastytrade_sandbox gives broker tastytrade and mode sandbox;
            // public_readonly gives mode readonly, which Provider counts as real money that cannot
            // trade.
            const std::string id(provider_id);
            const auto cut = id.find('_');
            return Provider{entry.at("id").get<std::string>(), id.substr(cut + 1)};
        }
    }
    // An id not listed under any supported entry, including one differing only in letter case,
    // finds nothing.
    return std::nullopt;
}

} // namespace selmora::demo::brokers

// /api/v1/security/…: the protection score and its checklist, recent security events and the IP
// allow-list; /api/v1/telegram…: linking chats that may answer trade approvals.
#include "http/areas.hpp"

#include <charconv>

namespace selmora::demo::http {
namespace {

// The devices item warns and earns no points only above this count; exactly three signed-in
// devices still count as ok.
constexpr std::size_t many_devices = 3;

// One checklist entry; the statuses used below are ok, warn and info, and the title and detail are
// shown to the user as written.
nlohmann::json item(const char* id, const char* status, const std::string& title, const std::string& detail) {
    return {{"id", id}, {"status", status}, {"title", title}, {"detail", detail}};
}

} // namespace

void register_security_routes(Router& r, const SecurityServices& s, const Clock& clock) {
    // The score is a base of 15 plus 40 for two-factor and 15 each for an allow-list, at most
    // three devices and no failed sign-ins in seven days, so it runs from 15 to 100. Example: MFA
    // on, no allow-list, two devices and one failure give 15 + 40 + 0 + 15 + 0 = 70.
    r.get("/api/v1/security/posture", Access::signed_in, [s, &clock](ApiRequest& request) {
        const auto user = request.who().user_id;
        const auto me = s.accounts.me(user);
        // An account that is not found counts as two-factor off; the request is not refused.
        const bool mfa = me && me->mfa_enabled;
        const std::size_t entries = s.security.allowlist(user).size();
        const std::size_t devices = s.accounts.devices(request.who()).size();
        // Failures are counted over the seven days before the service's clock, which is the window
        // the sign_ins item names.
        const std::size_t failures = s.security.failures_since(user, clock.now() - std::chrono::days(7));
        int score = 15; // the password: salted and slow to guess, never shown
        nlohmann::json items = nlohmann::json::array();
        items.push_back(mfa ? item("mfa", "ok", "Two-factor authentication is on",
                                   "Sign-in and high-impact actions ask for a code from your authenticator app.")
                            : item("mfa", "warn", "Two-factor authentication is off",
                                   "Turn it on below: a stolen password alone then gets nobody in."));
        score += mfa ? 40 : 0;
        items.push_back(entries > 0
                            ? item("ip_allowlist", "ok", "IP allow-list is on",
                                   std::to_string(entries) + (entries == 1 ? " address or range" : " addresses or ranges") +
                                       " may use this account.")
                            : item("ip_allowlist", "info", "IP allow-list is off",
                                   "Optional: confine this account to the addresses you use."));
        score += entries > 0 ? 15 : 0;
        items.push_back(devices <= many_devices
                            ? item("devices", "ok", "Signed-in devices",
                                   std::to_string(devices) + (devices == 1 ? " device is" : " devices are") +
                                       " signed in.")
                            : item("devices", "warn", "Many signed-in devices",
                                   std::to_string(devices) + " devices are signed in. Sign out the ones you don't use."));
        score += devices <= many_devices ? 15 : 0;
        items.push_back(failures == 0
                            ? item("sign_ins", "ok", "No failed sign-ins", "None in the last 7 days.")
                            : item("sign_ins", "warn", "Failed sign-ins",
                                   std::to_string(failures) + " failed sign-in " +
                                       (failures == 1 ? "attempt" : "attempts") +
                                       " in the last 7 days. If that was not you, change your password."));
        score += failures == 0 ? 15 : 0;
        // kill_switch is read from the risk book so the page can show it, and recent asks the
        // security log for 20 recent events.
        return Reply::ok({{"score", score},
                          {"kill_switch", s.risk.get(user).kill_switch},
                          {"items", std::move(items)},
                          {"not_built", {"security keys (WebAuthn)", "e-mail alerts on new sign-ins"}},
                          {"recent", s.security.recent(user, 20)}});
    });

    r.get("/api/v1/security/ip-allowlist", Access::signed_in, [s](ApiRequest& request) {
        // your_ip echoes the address this request came from, so the user can compare it with the
        // entries.
        return Reply::ok({{"entries", s.security.allowlist(request.who().user_id)}, {"your_ip", request.remote()}});
    });

    r.put("/api/v1/security/ip-allowlist", Access::sensitive,
          json_body(&security::Security::parse_list,
                    [s](ApiRequest& request, const security::Security::ListRequest& list) {
                        // The caller's own address is passed along with the list; if set_allowlist
                        // answers an AreaError, nothing is recorded and the error is returned.
                        auto saved = s.security.set_allowlist(request.who().user_id, list, request.remote());
                        if (auto* failure = std::get_if<AreaError>(&saved))
                            return Reply::error(*failure);
                        // Only a saved change is logged as a security event, together with the
                        // caller's address.
                        s.security.record(request.who().user_id, "ip_allowlist.changed", request.remote());
                        return Reply::ok({{"entries", std::get<std::vector<std::string>>(saved)},
                                          {"your_ip", request.remote()}});
                    }));

    r.del("/api/v1/security/ip-allowlist", Access::sensitive, [s](ApiRequest& request) {
        s.security.clear_allowlist(request.who().user_id);
        // The removal is recorded after the list is cleared, and the reply carries no body.
        s.security.record(request.who().user_id, "ip_allowlist.removed", request.remote());
        return Reply::no_content();
    });

    r.get("/api/v1/telegram", Access::signed_in, [s](ApiRequest& request) {
        // configured is always true in this answer; linked and bot come from the telegram service.
        return Reply::ok({{"configured", true},
                          {"linked", s.telegram.linked(request.who().user_id)},
                          {"bot", telegram::bot_name}});
    });
    // The reply is whatever offer the telegram service makes for this user.
    r.post("/api/v1/telegram/link", Access::signed_in,
           [s](ApiRequest& request) { return Reply::ok(s.telegram.offer(request.who().user_id)); });
    r.del("/api/v1/telegram/link/{id}", Access::signed_in, [s](ApiRequest& request) {
        const std::string& text = request.param(0);
        std::uint64_t id = 0;
        // The id must be the whole path segment as an unsigned number. A malformed id and an id
        // that unlink rejects for this user get the same not-found reply.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (error != std::errc() || end != text.data() + text.size() || !s.telegram.unlink(request.who().user_id, id))
            return Reply::error(ErrorKind::not_found, "No such chat is connected to this account.");
        // This runs only after unlink succeeded, so a failed attempt leaves no event.
        s.security.record(request.who().user_id, "telegram.unlinked", request.remote());
        return Reply::no_content();
    });
}

} // namespace selmora::demo::http

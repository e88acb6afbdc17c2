// /api/v1/dev/…: development-only calls for browser tests (outbox, faults, clock, token lifetimes).
// They are registered only on a loopback development service and are never subject to faults.
#include "http/areas.hpp"

namespace selmora::demo::http {

// Each handler captures `dev` by value and reaches the outbox, faults, accounts, bot, clock,
// billing and telegram members through that copy.
void register_dev_routes(Router& r, const DevServices& dev) {
    r.get("/api/v1/dev/outbox", Access::open, [dev](ApiRequest& request) {
        nlohmann::json out = nlohmann::json::array();
        // The `to` query goes through auth::normalize_email before the outbox lookup.
        for (const auto& message : dev.outbox.to(auth::normalize_email(request.query("to").value_or("")))) {
            nlohmann::json payload = nlohmann::json::object();
            // A message without a token keeps an empty payload object. With a token, the link is
            // the configured base for its template followed by the token.
            if (!message.token.empty()) {
                // Any template other than verify_email gets the reset-password base. For example,
                // verify_email with token T gives links.verify_email + T.
                const std::string& shape =
                    message.template_name == "verify_email" ? dev.links.verify_email : dev.links.reset_password;
                payload = {{"token", message.token}, {"link", shape + message.token}};
            }
            out.push_back({{"to", message.to},
                           {"template", message.template_name},
                           {"payload", std::move(payload)},
                           {"sent_at", message.sent_at},
                           {"text", message.text}});
        }
        return Reply::ok(std::move(out));
    });

    r.get("/api/v1/dev/faults", Access::open, [dev](ApiRequest&) {
        return Reply::ok({{"faults", faults::format_faults(dev.faults.rules())}});
    });
    r.post("/api/v1/dev/faults", Access::open,
           json_body([](FieldReader& in) { return in.optional_text("faults").value_or(""); },
                     [dev](ApiRequest&, const std::string& text) {
                         // An absent faults field is handed to the parser as an empty string. A
                         // parse failure becomes an invalid "faults" field carrying the parser's
                         // own message, and the current rules stay unchanged.
                         auto rules = faults::parse_faults(text);
                         if (auto* failure = std::get_if<AreaError>(&rules))
                             return Reply::error(invalid_field("faults", failure->detail.get<std::string>()));
                         dev.faults.set(std::get<std::vector<faults::FaultRule>>(rules));
                         // The reply echoes the rules as now stored, formatted again, not the text
                         // that was sent.
                         return Reply::ok({{"faults", faults::format_faults(dev.faults.rules())}});
                     }));

    // Puts the caller's own account on a plan, so browser tests can try what each plan allows.
    r.post("/api/v1/dev/plan", Access::signed_in,
           json_body([](FieldReader& in) { return in.text("plan"); },
                     [dev](ApiRequest& request, const std::string& id) {
                         const auto plan = auth::parse_plan(id);
                         // An unknown plan id is reported as an invalid "plan" field and leaves
                         // the account unchanged. On success, the id is echoed exactly as sent.
                         if (!plan)
                             return Reply::error(invalid_field("plan", "plan must be free, pro, max or ultra."));
                         dev.accounts.set_plan(request.who().user_id, *plan);
                         return Reply::ok({{"plan", id}});
                     }));

    // The server's real-money switch (off at start): on, a strategy on a sandbox broker's real-money
    // account can be started, so the whole road to real money can be walked. Still simulated money.
    r.post("/api/v1/dev/live-trading", Access::open,
           json_body([](FieldReader& in) { return in.boolean("enabled").value_or(false); },
                     [dev](ApiRequest&, const bool& enabled) {
                         // Both the bot and the accounts are told, in that order. A body without
                         // enabled turns the switch off.
                         dev.bot.set_live_trading(enabled);
                         dev.accounts.set_live_trading(enabled);
                         return Reply::ok({{"enabled", enabled}});
                     }));

    r.post("/api/v1/dev/clock", Access::open,
           json_body([](FieldReader& in) { return in.optional_text("now"); },
                     [dev](ApiRequest&, const std::optional<std::string>& text) {
                         // An absent now unpins the clock. A present value must parse, or the
                         // error is returned and the clock is left as it was.
                         if (text) {
                             const auto at = parse_iso_datetime(*text);
                             if (!at)
                                 return Reply::error(invalid_field(
                                     "now", "now must be a date-time such as 2026-03-02T15:30:00Z."));
                             dev.clock.pin(at);
                         } else {
                             dev.clock.pin(std::nullopt);
                         }
                         // The reply reports the time the clock now gives, whether pinned or not,
                         // together with the pinned flag.
                         return Reply::ok(
                             {{"now", format_iso_datetime(dev.clock.now())}, {"pinned", dev.clock.pinned()}});
                     }));

    struct Lifetimes {
        std::optional<double> access, step_up;
    };
    r.post(
        "/api/v1/dev/ttl", Access::open,
        json_body(
            [](FieldReader& in) {
                // Both lifetimes are optional numbers. Problems are added to the reader with
                // in.add instead of being returned, so both fields are checked in one pass.
                Lifetimes out{in.number("access_ttl", false), in.number("step_up_ttl", false)};
                // The whole-number test casts to long long and back. For example, 90 passes, while
                // 90.5 changes in the round trip and is refused, as are 0 and anything above
                // 31536000.
                for (auto [name, value] :
                     {std::pair{"access_ttl", out.access}, std::pair{"step_up_ttl", out.step_up}})
                    if (value && (*value < 1 || *value > 31'536'000 ||
                                  *value != static_cast<double>(static_cast<long long>(*value))))
                        in.add(name,
                               std::string(name) + " must be a whole number of seconds from 1 to 31536000.");
                return out;
            },
            [dev](ApiRequest&, const Lifetimes& ttl) {
                // Only the lifetimes that were sent are changed. The reply always reports both
                // current values in seconds, so an empty body just reads them.
                if (ttl.access)
                    dev.accounts.set_access_ttl(std::chrono::seconds(static_cast<long long>(*ttl.access)));
                if (ttl.step_up)
                    dev.accounts.set_step_up_ttl(std::chrono::seconds(static_cast<long long>(*ttl.step_up)));
                return Reply::ok({{"access_ttl", dev.accounts.access_ttl().count()},
                                  {"step_up_ttl", dev.accounts.step_up_ttl().count()}});
            }));

    // Browser specs that sign in many times from one address start from clean counts.
    r.post("/api/v1/dev/sign-in-limits/reset", Access::open, [dev](ApiRequest&) {
        dev.accounts.reset_sign_in_limits();
        return Reply::no_content();
    });

    // Turns either payment provider off (or on again) to try the "not set up" paths.
    r.post("/api/v1/dev/billing", Access::open,
           json_body(
               [](FieldReader& in) {
                   // Both flags are optional. An absent flag keeps its current value, so {"card":
                   // false} turns only card payments off.
                   return std::pair{in.boolean("card", false), in.boolean("paypal", false)};
               },
               [dev](ApiRequest&, const std::pair<std::optional<bool>, std::optional<bool>>& flags) {
                   // This reads, changes and writes back: the current setup is fetched, the given
                   // flags are applied, and the whole setup is stored again.
                   billing::ProviderSetup setup = dev.billing.setup();
                   setup.card = flags.first.value_or(setup.card);
                   setup.paypal = flags.second.value_or(setup.paypal);
                   dev.billing.set_setup(setup);
                   return Reply::ok({{"card", setup.card}, {"paypal", setup.paypal}});
               }));

    // Stand-ins for a Telegram chat: sending the link command to the bot, and pressing a button
    // of an approval message. A chat acts only for the account it is linked to.
    struct ChatMessage {
        std::string text;
        std::int64_t chat_id = 0;
        std::string username;
    };
    r.post("/api/v1/dev/telegram/start", Access::open,
           json_body(
               [](FieldReader& in) {
                   // chat_id starts as 0 and is filled in after validation. If chat_id is absent,
                   // 0 is what start receives.
                   ChatMessage m{in.text("text"), 0, in.optional_text("username").value_or("")};
                   const auto chat = in.number("chat_id");
                   // A given chat_id must survive the int64 round trip and must not be 0. For
                   // example, 42 passes, while 4.2 and 0 are refused.
                   if (chat && (*chat != static_cast<double>(static_cast<std::int64_t>(*chat)) || *chat == 0))
                       in.add("chat_id", "chat_id must be a whole number other than 0.");
                   m.chat_id = chat ? static_cast<std::int64_t>(*chat) : 0;
                   return m;
               },
               [dev](ApiRequest& request, const ChatMessage& m) {
                   auto linked = dev.telegram.start(m.text, m.chat_id, m.username);
                   if (auto* failure = std::get_if<AreaError>(&linked))
                       return Reply::error(*failure);
                   // telegram.linked is recorded only when, after start succeeds, owner_of finds
                   // an account for the chat. The event goes to that owner.
                   if (const auto owner = dev.telegram.owner_of(m.chat_id))
                       dev.security.record(*owner, "telegram.linked", request.remote());
                   return Reply::ok(std::get<telegram::LinkedChat>(linked));
               }));

    struct ChatAnswer {
        std::int64_t chat_id = 0;
        std::uint64_t request_id = 0;
        bool approve = false;
    };
    r.post("/api/v1/dev/telegram/answer", Access::open,
           json_body(
               [](FieldReader& in) {
                   ChatAnswer a;
                   const auto chat = in.number("chat_id");
                   const auto id = in.number("request_id");
                   a.approve = in.boolean("approve").value_or(false);
                   // Unlike start, chat_id 0 is not refused here. It goes to owner_of like any
                   // other id.
                   if (chat && *chat != static_cast<double>(static_cast<std::int64_t>(*chat)))
                       in.add("chat_id", "chat_id must be a whole number.");
                   // request_id must be whole and at least 1. A value below 1 is also stored as 0.
                   if (id && (*id < 1 || *id != static_cast<double>(static_cast<std::uint64_t>(*id))))
                       in.add("request_id", "request_id must be a positive whole number.");
                   a.chat_id = chat ? static_cast<std::int64_t>(*chat) : 0;
                   a.request_id = id && *id >= 1 ? static_cast<std::uint64_t>(*id) : 0;
                   return a;
               },
               [dev](ApiRequest&, const ChatAnswer& a) {
                   // The acting user is the chat's owner, not a signed-in caller, because this
                   // route is open and the chat decides which account answers.
                   const auto owner = dev.telegram.owner_of(a.chat_id);
                   if (!owner)
                       return Reply::error(ErrorKind::forbidden, "This chat is not connected to any account.");
                   // The bot's own rules apply: the first answer to a request wins, later ones are refused.
                   return Reply::from(dev.bot.answer(*owner, a.request_id, a.approve, dev.clock.now()));
               }));
}

} // namespace selmora::demo::http

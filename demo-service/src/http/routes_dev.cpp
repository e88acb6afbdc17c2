// /api/v1/dev/…: development-only calls for browser tests (outbox, faults, clock, token lifetimes).
// They are registered only on a loopback development service and are never subject to faults.
#include "http/areas.hpp"

namespace selmora::demo::http {

void register_dev_routes(Router& r, const DevServices& dev) {
    r.get("/api/v1/dev/outbox", Access::open, [dev](ApiRequest& request) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& message : dev.outbox.to(auth::normalize_email(request.query("to").value_or("")))) {
            const std::string& shape =
                message.template_name == "verify_email" ? dev.links.verify_email : dev.links.reset_password;
            out.push_back({{"to", message.to},
                           {"template", message.template_name},
                           {"payload", {{"token", message.token}, {"link", shape + message.token}}},
                           {"sent_at", message.sent_at}});
        }
        return Reply::ok(std::move(out));
    });

    r.get("/api/v1/dev/faults", Access::open, [dev](ApiRequest&) {
        return Reply::ok({{"faults", faults::format_faults(dev.faults.rules())}});
    });
    r.post("/api/v1/dev/faults", Access::open,
           json_body([](FieldReader& in) { return in.optional_text("faults").value_or(""); },
                     [dev](ApiRequest&, const std::string& text) {
                         auto rules = faults::parse_faults(text);
                         if (auto* failure = std::get_if<AreaError>(&rules))
                             return Reply::error(invalid_field("faults", failure->detail.get<std::string>()));
                         dev.faults.set(std::get<std::vector<faults::FaultRule>>(rules));
                         return Reply::ok({{"faults", faults::format_faults(dev.faults.rules())}});
                     }));

    // Puts the caller's own account on a plan, so browser tests can try what each plan allows.
    r.post("/api/v1/dev/plan", Access::signed_in,
           json_body([](FieldReader& in) { return in.text("plan"); },
                     [dev](ApiRequest& request, const std::string& id) {
                         const auto plan = auth::parse_plan(id);
                         if (!plan)
                             return Reply::error(invalid_field("plan", "plan must be free, pro, max or ultra."));
                         dev.accounts.set_plan(request.who().user_id, *plan);
                         return Reply::ok({{"plan", id}});
                     }));

    r.post("/api/v1/dev/clock", Access::open,
           json_body([](FieldReader& in) { return in.optional_text("now"); },
                     [dev](ApiRequest&, const std::optional<std::string>& text) {
                         if (text) {
                             const auto at = parse_iso_datetime(*text);
                             if (!at)
                                 return Reply::error(invalid_field(
                                     "now", "now must be a date-time such as 2026-03-02T15:30:00Z."));
                             dev.clock.pin(at);
                         } else {
                             dev.clock.pin(std::nullopt);
                         }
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
                Lifetimes out{in.number("access_ttl", false), in.number("step_up_ttl", false)};
                for (auto [name, value] :
                     {std::pair{"access_ttl", out.access}, std::pair{"step_up_ttl", out.step_up}})
                    if (value && (*value < 1 || *value > 31'536'000 ||
                                  *value != static_cast<double>(static_cast<long long>(*value))))
                        in.add(name,
                               std::string(name) + " must be a whole number of seconds from 1 to 31536000.");
                return out;
            },
            [dev](ApiRequest&, const Lifetimes& ttl) {
                if (ttl.access)
                    dev.accounts.set_access_ttl(std::chrono::seconds(static_cast<long long>(*ttl.access)));
                if (ttl.step_up)
                    dev.accounts.set_step_up_ttl(std::chrono::seconds(static_cast<long long>(*ttl.step_up)));
                return Reply::ok({{"access_ttl", dev.accounts.access_ttl().count()},
                                  {"step_up_ttl", dev.accounts.step_up_ttl().count()}});
            }));
}

} // namespace selmora::demo::http

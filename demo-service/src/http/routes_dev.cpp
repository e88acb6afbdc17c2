// /api/v1/dev/…: development-only calls for browser tests (outbox, faults, clock, token lifetimes).
// They exist only on a loopback development service and are never subject to faults.
#include "common/fields.hpp"
#include "http/service.hpp"

namespace selmora::demo::http {

void Service::register_dev_routes() {
    auto dev = [this](std::string method, std::string pattern, Handler handler) {
        m_router.add(Route{std::move(method), std::move(pattern), Access::open, true, std::move(handler)});
    };

    dev("GET", "/api/v1/dev/outbox", [this](ApiRequest& request) {
        return Reply::ok(m_accounts.outbox(request.query("to").value_or("")));
    });

    dev("GET", "/api/v1/dev/faults", [this](ApiRequest&) {
        return Reply::ok({{"faults", faults::format_faults(m_faults.rules())}});
    });
    dev("POST", "/api/v1/dev/faults", [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        const std::string text = in.optional_text("faults").value_or("");
        if (!in.ok())
            return Reply::error(in.error());
        auto rules = faults::parse_faults(text);
        if (auto* failure = std::get_if<AreaError>(&rules))
            return Reply::error(invalid_field("faults", failure->detail.get<std::string>()));
        m_faults.set(std::get<std::vector<faults::FaultRule>>(rules));
        return Reply::ok({{"faults", faults::format_faults(m_faults.rules())}});
    });

    dev("POST", "/api/v1/dev/clock", [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        const auto text = in.optional_text("now");
        if (!in.ok())
            return Reply::error(in.error());
        if (text) {
            const auto at = parse_iso_datetime(*text);
            if (!at)
                return Reply::error(
                    invalid_field("now", "now must be a date-time such as 2026-03-02T15:30:00Z."));
            m_clock.pin(at);
        } else {
            m_clock.pin(std::nullopt);
        }
        return Reply::ok({{"now", format_iso_datetime(m_clock.now())}, {"pinned", m_clock.pinned()}});
    });

    dev("POST", "/api/v1/dev/ttl", [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        const auto access = in.number("access_ttl", false);
        const auto step_up = in.number("step_up_ttl", false);
        for (auto [name, value] : {std::pair{"access_ttl", access}, std::pair{"step_up_ttl", step_up}})
            if (value && (*value < 1 || *value > 31'536'000 ||
                          *value != static_cast<double>(static_cast<long long>(*value))))
                in.add(name, std::string(name) + " must be a whole number of seconds from 1 to 31536000.");
        if (!in.ok())
            return Reply::error(in.error());
        if (access)
            m_accounts.set_access_ttl(std::chrono::seconds(static_cast<long long>(*access)));
        if (step_up)
            m_accounts.set_step_up_ttl(std::chrono::seconds(static_cast<long long>(*step_up)));
        return Reply::ok({{"access_ttl", m_accounts.access_ttl().count()},
                          {"step_up_ttl", m_accounts.step_up_ttl().count()}});
    });
}

} // namespace selmora::demo::http

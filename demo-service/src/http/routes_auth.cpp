// /api/v1/auth/…: registration, e-mail links, sign-in, refresh, step-up and authenticator set-up.
#include "common/crypto.hpp"
#include "common/fields.hpp"
#include "http/service.hpp"

namespace selmora::demo::http {
namespace {

// Account-link answers carry their sentence as `detail`, which the page shows on success.
Reply message(const Result<std::string>& result, int status = 200) {
    if (const auto* failure = std::get_if<AreaError>(&result))
        return Reply::error(*failure);
    return Reply::ok({{"detail", std::get<std::string>(result)}}, status);
}

// An empty code field is sent as null or "": both mean "no code".
std::optional<std::string> code_field(FieldReader& in, const std::string& name) {
    auto code = in.optional_text(name);
    if (code && code->empty())
        return std::nullopt;
    return code;
}

} // namespace

void Service::register_auth_routes() {
    Router& r = m_router;

    r.post("/api/v1/auth/register", Access::open, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        auth::RegisterRequest fields{in.text("email"), in.text("password"),
                                     in.optional_text("accepted_terms").value_or("")};
        if (!in.ok())
            return Reply::error(in.error());
        return message(m_accounts.register_account(fields), 201);
    });

    r.post("/api/v1/auth/verify-email", Access::open, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        const std::string token = in.text("token");
        if (!in.ok())
            return Reply::error(in.error());
        return message(m_accounts.verify_email(token));
    });

    r.post("/api/v1/auth/password/forgot", Access::open, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        const std::string email = in.text("email");
        if (!in.ok())
            return Reply::error(in.error());
        return Reply::ok({{"detail", m_accounts.forgot_password(email)}});
    });

    r.post("/api/v1/auth/password/reset", Access::open, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        const std::string token = in.text("token");
        const std::string password = in.text("new_password");
        if (!in.ok())
            return Reply::error(in.error());
        return message(m_accounts.reset_password(token, password));
    });

    r.post("/api/v1/auth/login", Access::open, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        auth::LoginRequest fields;
        fields.email = in.text("email");
        fields.password = in.text("password");
        fields.totp_code = code_field(in, "totp_code");
        fields.device_id = in.optional_text("device_id");
        fields.device_label = in.optional_text("device_label");
        if (!in.ok())
            return Reply::error(in.error());
        return Reply::from(m_accounts.login(fields));
    });

    r.post("/api/v1/auth/google", Access::open, [](ApiRequest&) {
        return Reply{400, "Google sign-in is not enabled on this server.", false};
    });
    r.get("/api/v1/auth/google/config", Access::open, [](ApiRequest&) {
        return Reply::ok({{"enabled", false}, {"client_id", nullptr}});
    });

    r.post("/api/v1/auth/refresh", Access::open, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        const std::string token = in.text("refresh_token");
        if (!in.ok())
            return Reply::error(in.error());
        return Reply::from(m_accounts.refresh(token));
    });

    r.post("/api/v1/auth/logout", Access::open, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* json = std::get_if<nlohmann::json>(&body)) {
            FieldReader in(*json);
            if (auto token = in.optional_text("refresh_token"))
                m_accounts.logout(*token);
        }
        return Reply::no_content();
    });

    r.post("/api/v1/auth/step-up", Access::signed_in, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        auth::StepUpRequest fields;
        fields.password = in.optional_text("password").value_or("");
        fields.totp_code = code_field(in, "totp_code");
        fields.google_credential = in.optional_text("google_credential");
        if (!in.ok())
            return Reply::error(in.error());
        return Reply::from(m_accounts.step_up(request.who(), fields));
    });

    r.post("/api/v1/auth/mfa/enroll", Access::signed_in, [this](ApiRequest& request) {
        auto secret = m_accounts.enroll_mfa(request.who());
        if (auto* failure = std::get_if<AreaError>(&secret))
            return Reply::error(*failure);
        const auto me = m_accounts.me(request.who().user_id);
        const std::string& key = std::get<std::string>(secret);
        return Reply::ok({{"secret", key},
                          {"otpauth_url", "otpauth://totp/Selmora:" + (me ? me->email : std::string()) +
                                              "?secret=" + key + "&issuer=Selmora&digits=6&period=30"}});
    });

    r.post("/api/v1/auth/mfa/confirm", Access::signed_in, [this](ApiRequest& request) {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        FieldReader in(std::get<nlohmann::json>(body));
        const std::string code = in.text("code");
        if (!in.ok())
            return Reply::error(in.error());
        auto result = m_accounts.confirm_mfa(request.who(), code);
        if (auto* failure = std::get_if<AreaError>(&result))
            return Reply::error(*failure);
        return Reply::ok({{"detail", std::get<std::string>(result)}, {"mfa_enabled", true}});
    });
}

} // namespace selmora::demo::http

// /api/v1/auth/…: registration, e-mail links, sign-in, refresh, step-up and authenticator set-up.
#include "http/areas.hpp"

namespace selmora::demo::http {
namespace {

// Account-link answers carry their sentence as `detail`, which the page shows on success.
Reply message(const Result<std::string>& result, int status = 200) {
    // A failing result becomes the error reply of its AreaError. Otherwise the string is wrapped
    // as {"detail": text} with the given status: 200 by default, or a value such as 201 that the
    // caller passes for registration.
    if (const auto* failure = std::get_if<AreaError>(&result))
        return Reply::error(*failure);
    return Reply::ok({{"detail", std::get<std::string>(result)}}, status);
}

// An empty code field is sent as null or "": both mean "no code".
std::optional<std::string> code_field(FieldReader& in, const std::string& name) {
    // A non-empty code passes through untouched, with no trimming and no format check. Login and
    // step-up then only test whether the optional holds a value.
    auto code = in.optional_text(name);
    if (code && code->empty())
        return std::nullopt;
    return code;
}

} // namespace

// Each handler captures `accounts` and `security` by reference, so both must outlive the router
// that holds the routes.
void register_auth_routes(Router& r, auth::Accounts& accounts, security::Security& security) {
    r.post("/api/v1/auth/register", Access::open,
           json_body(
               [](FieldReader& in) {
                   // accepted_terms may be left out of the body. In that case register_account
                   // receives an empty string for it.
                   return auth::RegisterRequest{in.text("email"), in.text("password"),
                                                in.optional_text("accepted_terms").value_or("")};
               },
               [&accounts](ApiRequest&, const auth::RegisterRequest& fields) {
                   // 201 marks a created account. A failure keeps the status of its own error
                   // kind.
                   return message(accounts.register_account(fields), 201);
               }));

    r.post("/api/v1/auth/verify-email", Access::open,
           json_body([](FieldReader& in) { return in.text("token"); },
                     [&accounts](ApiRequest&, const std::string& token) {
                         // The token comes from the body. The sentence or the error that
                         // verify_email returns goes out through message().
                         return message(accounts.verify_email(token));
                     }));

    r.post("/api/v1/auth/password/forgot", Access::open,
           json_body([](FieldReader& in) { return in.text("email"); },
                     [&accounts](ApiRequest&, const std::string& email) {
                         // forgot_password returns a plain string, not a Result, so the account
                         // side adds no error branch here. A parsed body always gets 200 with that
                         // sentence.
                         return Reply::ok({{"detail", accounts.forgot_password(email)}});
                     }));

    // A local aggregate for the two reset fields, used only by this route.
    struct Reset {
        std::string token, password;
    };
    r.post("/api/v1/auth/password/reset", Access::open,
           json_body(
               [](FieldReader& in) {
                   // The body field is named new_password, but it is stored in Reset::password.
                   return Reset{in.text("token"), in.text("new_password")};
               },
               [&accounts](ApiRequest&, const Reset& fields) {
                   return message(accounts.reset_password(fields.token, fields.password));
               }));

    r.post("/api/v1/auth/login", Access::open,
           json_body(
               [](FieldReader& in) {
                   auth::LoginRequest fields;
                   fields.email = in.text("email");
                   fields.password = in.text("password");
                   // totp_code goes through code_field, so an empty string counts as no code. This
                   // matters below, where a refusal that only asks for a code is not recorded.
                   fields.totp_code = code_field(in, "totp_code");
                   fields.device_id = in.optional_text("device_id");
                   fields.device_label = in.optional_text("device_label");
                   return fields;
               },
               [&accounts, &security](ApiRequest& request, auth::LoginRequest fields) {
                   // The address is set from the connection after parsing. Any value in `fields`
                   // is overwritten, so the body cannot choose the address that gets recorded.
                   fields.address = request.remote();
                   auto session = accounts.login(fields);
                   // Only attempts on an existing account are its security events.
                   if (const auto user = accounts.user_id_of(fields.email)) {
                       // asked_for_code is the first step of a two-step sign-in: the error detail
                       // is an object whose error is "mfa_required", and the client sent no code.
                       // For example, a right password with no code records nothing. The same
                       // request sent again with a wrong code has totp_code set, so it falls
                       // through to sign_in.failed.
                       const auto* failure = std::get_if<AreaError>(&session);
                       const bool asked_for_code = failure && failure->detail.is_object() &&
                                                   failure->detail.value("error", "") == "mfa_required" &&
                                                   !fields.totp_code;
                       // There are three outcomes: success records sign_in, an error kind that
                       // maps to 429 records sign_in.blocked, and any other failure except the
                       // code prompt records sign_in.failed.
                       if (!failure)
                           security.record(*user, "sign_in", request.remote());
                       else if (!asked_for_code)
                           security.record(*user, status_of(failure->kind) == 429 ? "sign_in.blocked" : "sign_in.failed",
                                           request.remote());
                   }
                   // The reply is built from `session` whether or not an event was recorded.
                   // Recording never changes what the client receives.
                   return Reply::from(session);
               }));

    // This route always refuses with bad_request. The config route below reports the feature as
    // disabled, with a null client_id.
    r.post("/api/v1/auth/google", Access::open, [](ApiRequest&) {
        return Reply::error(ErrorKind::bad_request, "Google sign-in is not enabled on this server.");
    });
    r.get("/api/v1/auth/google/config", Access::open, [](ApiRequest&) {
        return Reply::ok({{"enabled", false}, {"client_id", nullptr}});
    });

    r.post("/api/v1/auth/refresh", Access::open,
           json_body([](FieldReader& in) { return in.text("refresh_token"); },
                     [&accounts](ApiRequest&, const std::string& token) {
                         // Reply::from turns the Result of refresh into either the new session
                         // body or its error.
                         return Reply::from(accounts.refresh(token));
                     }));

    // Signing out always succeeds: a broken or unknown token has nothing left to end.
    r.post("/api/v1/auth/logout", Access::open, [&accounts](ApiRequest& request) {
        // The body is read by hand instead of through json_body. A body that does not parse as
        // JSON, or that lacks refresh_token, therefore ends in the same 204 as a real sign-out.
        auto body = request.json();
        if (auto* json = std::get_if<nlohmann::json>(&body)) {
            FieldReader in(*json);
            if (auto token = in.optional_text("refresh_token"))
                accounts.logout(*token);
        }
        return Reply::no_content();
    });

    // signed_in: the caller already holds an access token. This route proves them again so that
    // they can reach the routes marked Access::sensitive.
    r.post("/api/v1/auth/step-up", Access::signed_in,
           json_body(
               [](FieldReader& in) {
                   auth::StepUpRequest fields;
                   // Every proof is optional at this stage, and a missing password becomes an
                   // empty string. step_up receives all of them and judges which proof was given.
                   fields.password = in.optional_text("password").value_or("");
                   fields.totp_code = code_field(in, "totp_code");
                   fields.google_credential = in.optional_text("google_credential");
                   return fields;
               },
               [&accounts, &security](ApiRequest& request, auth::StepUpRequest fields) {
                   fields.address = request.remote();
                   // request.who() is the identity that Access::signed_in established, so the
                   // grant is only ever for that user.
                   auto grant = accounts.step_up(request.who(), fields);
                   const auto* failure = std::get_if<AreaError>(&grant);
                   // Unlike login, every step-up attempt is recorded, because the user is always
                   // known here. Success records step_up, a 429 kind records step_up.blocked, and
                   // anything else records step_up.failed.
                   security.record(request.who().user_id,
                                   !failure                               ? "step_up"
                                   : status_of(failure->kind) == 429 ? "step_up.blocked"
                                                                          : "step_up.failed",
                                   request.remote());
                   return Reply::from(grant);
               }));

    // Turning the authenticator on decides who can sign in from then on: an access token alone
    // must not be enough, or whoever stole one could lock the owner out with a key of their own.
    r.post("/api/v1/auth/mfa/enroll", Access::sensitive, [&accounts](ApiRequest& request) {
        // enroll_mfa returns the new secret as a string. The secret is read only after the failure
        // check below.
        auto secret = accounts.enroll_mfa(request.who());
        if (auto* failure = std::get_if<AreaError>(&secret))
            return Reply::error(*failure);
        // If no account record is found, the e-mail part of the label is empty, but the secret is
        // still returned.
        const auto me = accounts.me(request.who().user_id);
        const std::string& key = std::get<std::string>(secret);
        return Reply::ok({{"secret", key},
                          {"otpauth_url", "otpauth://totp/Selmora:" + (me ? me->email : std::string()) +
                                              "?secret=" + key + "&issuer=Selmora&digits=6&period=30"}});
    });

    r.post("/api/v1/auth/mfa/confirm", Access::sensitive,
           json_body([](FieldReader& in) { return in.text("code"); },
                     [&accounts, &security](ApiRequest& request, const std::string& code) {
                         // Enrolling alone records nothing. mfa.enabled is recorded only after
                         // confirm_mfa accepts the code.
                         auto result = accounts.confirm_mfa(request.who(), code);
                         if (auto* failure = std::get_if<AreaError>(&result))
                             return Reply::error(*failure);
                         security.record(request.who().user_id, "mfa.enabled", request.remote());
                         return Reply::ok({{"detail", std::get<std::string>(result)}, {"mfa_enabled", true}});
                     }));
}

} // namespace selmora::demo::http

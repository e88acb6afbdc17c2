// /api/v1/me and the signed-in devices.
#include "http/areas.hpp"

namespace selmora::demo::http {

void register_account_routes(Router& r, auth::Accounts& accounts, security::Security& security) {
    r.get("/api/v1/me", Access::signed_in, [&accounts](ApiRequest& request) {
        const auto me = accounts.me(request.who().user_id);
        if (!me)
            return Reply::error(ErrorKind::unauthenticated,
                                "Not authenticated: the account no longer exists.");
        return Reply::ok(*me);
    });

    r.get("/api/v1/devices", Access::signed_in,
          [&accounts](ApiRequest& request) { return Reply::ok(accounts.devices(request.who())); });

    // Signing a device out is sensitive: a stolen token must not sign the owner out of their own devices.
    r.del("/api/v1/devices/{id}", Access::sensitive, [&accounts, &security](ApiRequest& request) {
        auto result = accounts.delete_device(request.who(), request.param(0));
        if (auto* failure = std::get_if<AreaError>(&result))
            return Reply::error(*failure);
        security.record(request.who().user_id, "device.signed_out", request.remote());
        return Reply::no_content();
    });
}

} // namespace selmora::demo::http

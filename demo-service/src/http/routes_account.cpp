// /api/v1/me and the signed-in devices.
#include "http/service.hpp"

namespace selmora::demo::http {

void Service::register_account_routes() {
    Router& r = m_router;

    r.get("/api/v1/me", Access::signed_in, [this](ApiRequest& request) {
        const auto me = m_accounts.me(request.who().user_id);
        if (!me)
            return Reply{401, "Not authenticated: the account no longer exists.", false};
        return Reply::ok(*me);
    });

    r.get("/api/v1/devices", Access::signed_in,
          [this](ApiRequest& request) { return Reply::ok(m_accounts.devices(request.who())); });

    r.del("/api/v1/devices/{id}", Access::signed_in, [this](ApiRequest& request) {
        auto result = m_accounts.delete_device(request.who(), request.param(0));
        if (auto* failure = std::get_if<AreaError>(&result))
            return Reply::error(*failure);
        return Reply::no_content();
    });
}

} // namespace selmora::demo::http

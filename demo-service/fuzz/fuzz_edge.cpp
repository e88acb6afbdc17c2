// libFuzzer on the service's edge: bytes as they would arrive on one connection go through the
// request parser, the framing checks, the target and query decoding, the router and the JSON body
// readers. Every answer must be a well-formed status with the usual error shape.
#include "http/framing.hpp"
#include "http/service.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace selmora::demo;

namespace {

std::unique_ptr<http::Service> make_service() {
    http::ServiceConfig config;
    config.now = parse_iso_datetime("2026-03-02T15:30:00Z");
    config.request_log = false;
    config.accounts.pbkdf2_iterations = 1;
    config.limits.workers = 1;
    config.limits.max_body_bytes = 64 * 1024;
    config.seeded = {{"pro@fuzz.example", "pro-fuzz-password", auth::Plan::pro, false, ""}};
    return std::make_unique<http::Service>(config);
}

void check(const http::Response& response) {
    if (response.drop)
        return;
    if (response.status < 100 || response.status > 599)
        std::abort();
    if (response.content_type == "application/json") {
        const auto body = nlohmann::json::parse(response.body, nullptr, false);
        if (body.is_discarded() || (response.status >= 400 && !(body.is_object() && body.contains("detail"))))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh service now and then, so that what inputs create (accounts, links) cannot pile up.
    static std::unique_ptr<http::Service> service;
    static std::size_t runs = 0;
    if (!service || ++runs % 100'000 == 0) {
        service.reset();
        service = make_service();
    }
    http::ServerLimits limits;
    limits.max_body_bytes = 64 * 1024;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& response : http::serve_bytes(bytes, *service, limits))
        check(response);
    return 0;
}

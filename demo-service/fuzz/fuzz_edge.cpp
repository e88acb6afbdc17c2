// libFuzzer on the service's edge: bytes as they would arrive on one connection go through the
// request parser, the framing checks, the target and query decoding, the router and the JSON body
// readers. Every answer must be a well-formed status with the usual error shape, and its wire form
// must read back, through an HTTP parser, as the same status and body.
#include "http/framing.hpp"
#include "http/service.hpp"

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace selmora::demo;
namespace bhttp = boost::beast::http;

namespace {

const TimePoint start = *parse_iso_datetime("2026-03-02T15:30:00Z");

std::unique_ptr<http::Service> make_service() {
    http::ServiceConfig config;
    config.now = start;
    config.request_log = false;
    config.accounts.pbkdf2_iterations = 1;
    config.limits.workers = 1;
    config.seeded = {{"pro@fuzz.example", "pro-fuzz-password", auth::Plan::pro, false, ""}};
    return std::make_unique<http::Service>(config);
}

void check_wire(const http::Response& response, bool head) {
    std::string wire;
    http::serialize(response, http::Framing{!response.close, head, false}, wire);
    bhttp::response_parser<bhttp::string_body> parser;
    parser.skip(head);
    parser.eager(true);
    parser.body_limit(64 * 1024 * 1024);
    boost::beast::error_code error;
    const std::size_t used = parser.put(boost::asio::buffer(wire), error);
    if (error || !parser.is_done() || used != wire.size())
        std::abort();
    const auto& message = parser.get();
    if (message.result_int() != static_cast<unsigned>(response.status))
        std::abort();
    const bool bodyless = response.status < 200 || response.status == 204 || response.status == 304;
    if (!head && !bodyless && message.body() != response.body)
        std::abort();
    if (message.keep_alive() == response.close)
        std::abort();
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
    check_wire(response, false);
    check_wire(response, true); // the same answer to HEAD: its length, no body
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
    // Development calls an input made (faults, a pinned clock) must not leak into the next input.
    service->fault_injector().set({});
    service->clock().pin(start);
    return 0;
}

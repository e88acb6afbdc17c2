/*
 * Builds the description of the program from values fixed by the build, and the build stops if any
 * of them is undefined. make_application_description checks and trims the service address and adds
 * it to the connect sources; a development build also gets two loopback addresses and the
 * service's origin for the system browser. Every other field is a constant.
 * application_description builds this once from the build macros and returns the same object on
 * every later call.
 */
#include "app_description.hpp"

#include <algorithm>
#include <stdexcept>

#ifndef SELMORA_SERVICE_URL
#error "SELMORA_SERVICE_URL must be defined by the build"
#endif
#ifndef SELMORA_DEVELOPMENT
#error "SELMORA_DEVELOPMENT must be defined by the build"
#endif
#ifndef SELMORA_VERSION
#error "SELMORA_VERSION must be defined by the build"
#endif

namespace selmora {
namespace {

// These origins are allowed in the script and frame policy for the challenge and sign-in widgets.
constexpr const char* turnstile_origin = "https://challenges.cloudflare.com";
constexpr const char* google_client_script = "https://accounts.google.com/gsi/client";
constexpr const char* google_frame_prefix = "https://accounts.google.com/gsi/";

void add_unique(std::vector<std::string>& sources, std::string source) {
    if (std::find(sources.begin(), sources.end(), source) == sources.end())
        sources.push_back(std::move(source));
}

} // namespace

ApplicationDescription make_application_description(const std::string& service_url, bool development) {
    // A space, semicolon, comma or quote could split or end a policy directive, so such an address
    // throws; so does an empty one.
    if (service_url.empty() || service_url.find_first_of(" ;,'\"") != std::string::npos) {
        throw std::invalid_argument("the service address \"" + service_url +
                                    "\" cannot stand in a security policy");
    }
    std::string service = service_url;
    while (service.size() > 1 && service.back() == '/')
        service.pop_back();

    std::vector<std::string> connect{"'self'"};
    add_unique(connect, service);
    if (development) {
        add_unique(connect, "http://127.0.0.1:8000");
        add_unique(connect, "http://localhost:8000");
    }

    return ApplicationDescription{
        .product_name = "Selmora Trading Bot",
        .version = SELMORA_VERSION,
        .identifier = "com.selmora.tradingbot",
        .scheme = "app",
        .host = "localhost",
        .start_document = "/index.html",
        .window = {.label = "main",
                   .title = "Selmora Trading Bot",
                   .width = 1200,
                   .height = 800,
                   .min_width = 900,
                   .min_height = 600,
                   .resizable = true,
                   .decorated = true},
        .policy =
            {
                {"default-src", {"'self'"}},
                {"script-src", {"'self'", turnstile_origin, google_client_script}},
                {"frame-src", {turnstile_origin, google_frame_prefix}},
                {"connect-src", std::move(connect)},
                {"style-src", {"'self'", "'unsafe-inline'"}},
                {"img-src", {"'self'", "data:", "https:"}},
            },
        .frame_prefixes = {std::string(turnstile_origin) + "/", google_frame_prefix},
        .browser_origins = development ? std::vector<std::string>{service} : std::vector<std::string>{},
        .developer_extras = development,
    };
}

// The static is built on the first call only, and that initialisation is thread-safe. If it
// throws, a later call tries again.
const ApplicationDescription& application_description() {
    static const ApplicationDescription description =
        make_application_description(SELMORA_SERVICE_URL, SELMORA_DEVELOPMENT != 0);
    return description;
}

} // namespace selmora

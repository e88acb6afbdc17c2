#pragma once
// Everything fixed about the program: product, identifier, the window, the policy.

#include "content/content_security_policy.hpp"

#include <string>
#include <vector>

namespace selmora {

struct WindowDescription {
    std::string label;
    std::string title;
    int width;
    int height;
    int min_width;
    int min_height;
    bool resizable;
    bool decorated;
};

struct ApplicationDescription {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string scheme; // the local origin is scheme://host
    std::string host;
    std::string start_document; // absolute path on the local origin
    WindowDescription window;
    std::vector<content::PolicyDirective> policy;
    std::vector<std::string> frame_prefixes; // addresses sub-frames may load (the sign-in providers)
    // Origins besides https: whose pages open in the system browser: in a development build the
    // configured service's own origin (its story and sandbox pages on a loopback http: address).
    std::vector<std::string> browser_origins;
    bool developer_extras;

    std::string origin() const { return scheme + "://" + host; }
    std::string start_uri() const { return origin() + start_document; }
};

// `service_url` and `development` come from the build settings.
ApplicationDescription make_application_description(const std::string& service_url, bool development);

// The description of this build.
const ApplicationDescription& application_description();

} // namespace selmora

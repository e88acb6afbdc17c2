// selmora-content-server --port N [--verbose]
// Serves the embedded page over loopback HTTP with the same ContentProtocol as the window,
// so a browser can load it with its real headers in the browser tests.
#include "app_description.hpp"
#include "content/content_protocol.hpp"
#include "content/embedded_content.hpp"

#include <httplib.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string_view>

namespace {

// Exit status 2 marks a command-line error, the same as an invalid port.
int usage() {
    std::cerr << "usage: selmora-content-server --port N [--verbose]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int port = -1;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A --port with no value after it falls through to the usage branch.
        if (arg == "--port" && i + 1 < argc) {
            std::string_view value = argv[++i];
            // The whole value must parse as a number from 0 to 65535, so "80x" or "-1" is refused.
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
                std::cerr << "selmora-content-server: invalid port \"" << value << "\"\n";
                return 2;
            }
        } else if (arg == "--verbose") {
            verbose = true;
        } else {
            return usage();
        }
    }
    // --port is required.
    if (port < 0)
        return usage();

    std::mutex log_mutex;
    // Debug messages appear only with --verbose, and the mutex keeps lines from interleaving when
    // requests are answered on several threads.
    auto log = [&](selmora::content::LogLevel level, std::string_view message) {
        if (level == selmora::content::LogLevel::debug && !verbose)
            return;
        std::lock_guard lock(log_mutex);
        std::cerr << "selmora-content-server: " << message << '\n';
    };
    const auto& description = selmora::application_description();
    // Uses the program's own embedded table and the policy from its application description, so a
    // browser gets the same answers and headers as the window.
    const selmora::content::ContentProtocol protocol(
        selmora::content::builtin_content(), selmora::content::ContentSecurityPolicy(description.policy),
        log);

    httplib::Server server;
    // Every GET path goes to this one handler; the Content-Security-Policy header is set only when
    // the protocol returns one, and no-store stops the browser from reusing answers between loads.
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        // The raw target: the protocol does its own decoding, exactly once.
        auto answer = protocol.answer(request.target);
        response.status = answer.status;
        if (!answer.content_security_policy.empty()) {
            response.set_header("Content-Security-Policy", answer.content_security_policy);
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(std::move(answer.body), answer.content_type.c_str());
    });
    // Binding before listening means a failure to get the port is reported with errno and exit
    // status 1.
    if (!server.bind_to_port("127.0.0.1", port)) {
        std::cerr << "selmora-content-server: cannot listen on 127.0.0.1:" << port << ": "
                  << std::strerror(errno) << '\n';
        return 1;
    }
    // std::endl flushes, so a process reading stdout sees this line only after the port is bound.
    std::cout << "selmora-content-server: listening on http://127.0.0.1:" << port << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}

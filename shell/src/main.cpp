// The desktop program: builds the description, serves the embedded page, runs the window.
#include "app_description.hpp"
#include "content/content_protocol.hpp"
#include "content/embedded_content.hpp"
#include "launch_options.hpp"
#include "platform/gtk/shell_application.hpp"

#include <exception>
#include <iostream>

#ifdef SELMORA_TEST_HOOKS
constexpr bool automation_available = true;
#else
constexpr bool automation_available = false;
#endif

// Exit codes: 1 when the description cannot be built or the run throws, 2 when the switches are
// refused, and otherwise whatever the application's run returns.
int main(int argc, char** argv) {
    const selmora::ApplicationDescription* description = nullptr;
    try {
        description = &selmora::application_description();
    } catch (const std::exception& e) {
        std::cerr << "error: the application description failed during creation: " << e.what() << '\n';
        return 1;
    }
    // argv[0] is the program name and is skipped; with argc 0 the start is argv itself, so the
    // range stays empty instead of starting past the end.
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto launch = selmora::parse_launch_options(arguments, automation_available, description->product_name);
    if (!launch.error.empty()) {
        std::cerr << "error: " << launch.error << '\n';
        return 2;
    }
    try {
        // The protocol lives in this frame for the whole run, and the shell keeps only a reference
        // to it, so it must outlive run_application.
        selmora::content::ContentProtocol protocol(
            selmora::content::builtin_content(), selmora::content::ContentSecurityPolicy(description->policy),
            selmora::platform::log_to_glib);
        return selmora::platform::run_application(*description, protocol, launch.options);
    } catch (const std::exception& e) {
        std::cerr << "error while running " << description->product_name << ": " << e.what() << '\n';
        return 1;
    }
}

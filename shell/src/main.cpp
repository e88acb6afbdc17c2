// The desktop program: builds the description, serves the embedded page, runs the window.
#include "app_description.hpp"
#include "content/content_protocol.hpp"
#include "content/embedded_content.hpp"
#include "platform/gtk/shell_application.hpp"

#include <exception>
#include <iostream>

int main() {
    const selmora::ApplicationDescription* description = nullptr;
    try {
        description = &selmora::application_description();
    } catch (const std::exception& e) {
        std::cerr << "error: the application description failed during creation: " << e.what() << '\n';
        return 1;
    }
    try {
        selmora::content::ContentProtocol protocol(
            selmora::content::builtin_content(), selmora::content::ContentSecurityPolicy(description->policy),
            selmora::platform::log_to_glib);
        return selmora::platform::run_application(*description, protocol);
    } catch (const std::exception& e) {
        std::cerr << "error while running " << description->product_name << ": " << e.what() << '\n';
        return 1;
    }
}

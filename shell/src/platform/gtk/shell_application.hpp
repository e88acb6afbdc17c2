#pragma once
#include "app_description.hpp"
#include "content/content_protocol.hpp"
#include "launch_options.hpp"

namespace selmora::platform {

// Opens the main window with the page and runs the event loop until it closes.
// Throws std::runtime_error when the window or the web view cannot be set up, or when
// automation is asked of a build that does not carry it.
int run_application(const ApplicationDescription& description, const content::ContentProtocol& protocol,
                    const LaunchOptions& options);

// Routes the content layer's log lines to GLib's log under the "selmora" domain.
void log_to_glib(content::LogLevel level, std::string_view message);

} // namespace selmora::platform

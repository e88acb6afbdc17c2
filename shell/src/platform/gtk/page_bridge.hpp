#pragma once
// The page's one channel to the program (the script message handler "selmora"), on the main
// window's view only: desktop notifications and saving CSV exports through the save dialog.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string_view>

namespace selmora {
class WindowPolicy;
}

namespace selmora::platform {

// Lives as long as the view. The page posts JSON objects (see bridge/page_message.hpp) and
// gets a promise: "shown"/"not shown", "saved"/"cancelled", or an error with the refusal.
void install_page_bridge(GtkApplication* application, GtkWindow* window, WebKitWebView* view,
                         const WindowPolicy& policy);

// A clicked notification: brings the window forward and asks the page to show the tab it
// names. Targets the program never sends are ignored.
void show_view(GtkWindow* window, WebKitWebView* view, std::string_view target);

} // namespace selmora::platform

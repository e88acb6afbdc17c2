#pragma once
// Where the window may go and what it may open, decided on parsed origins.
// Kept free of GTK so every case can be tested on its own.

#include "app_description.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selmora {

struct UriParts {
    std::string scheme; // lower case
    bool has_authority = false;
    bool has_userinfo = false;
    std::string host; // lower case, as written (no decoding)
    std::string port; // empty when absent
    std::string path; // the rest after the authority, query and fragment included
};

// Splits an absolute address; nothing when it has no valid scheme.
std::optional<UriParts> split_uri(std::string_view uri);

enum class NavigationDecision { allow, deny };
enum class NewWindowDecision { app_window, system_browser, refuse };

class WindowPolicy {
  public:
    explicit WindowPolicy(const ApplicationDescription& description);

    // True for an address on the local origin (same scheme, host, no port or user).
    bool is_app_address(std::string_view uri) const;

    // A navigation inside a view. The app origin; plus, because a sub-frame cannot be told
    // from the main frame here, the sign-in providers' frame addresses the policy allows.
    NavigationDecision navigation(std::string_view uri) const;

    // True for the application page itself ("/", "/index.html", with any query or fragment).
    // A document window that is asked to show it brings the main window forward instead of
    // starting a second copy of the application.
    bool is_start_page(std::string_view uri) const;

    // window.open or a link with a target: app documents in a window of ours, https
    // addresses and those on one of the description's browser origins (scheme, host and port
    // exactly) in the system browser, nothing else.
    NewWindowDecision new_window(std::string_view uri) const;

  private:
    std::string m_scheme;
    std::string m_host;
    std::string m_start_document;
    std::vector<UriParts> m_frame_prefixes;
    std::vector<UriParts> m_browser_origins;
};

} // namespace selmora

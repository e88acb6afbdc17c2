/*
 * Tests WindowPolicy, which answers three questions about a URI: whether the window may navigate
 * there, what a request for a new window gets, and whether it is the application's start page. The
 * policy is built from an application description given a service origin and a flag that the
 * second test uses to tell development from release. Each table puts hostile look-alikes next to
 * the accepted forms, so matching has to work on the parsed scheme, host, port and user part, not
 * on prefixes of the raw string.
 */
#include "window_policy.hpp"

#include <gtest/gtest.h>

namespace selmora {
namespace {

using N = NavigationDecision;
using W = NewWindowDecision;

TEST(WindowPolicy, DecidesNavigationAndNewWindowsByParsedOrigin) {
    const WindowPolicy policy(make_application_description("http://127.0.0.1:8000", true));
    struct Case {
        const char* uri;
        N navigation;
        W new_window;
    } cases[] = {
        {"app://localhost/index.html", N::allow, W::app_window},
        {"app://localhost/legal/terms.html?x#y", N::allow, W::app_window},
        {"APP://LOCALHOST/setup.html", N::allow, W::app_window},
        {"app://localhost", N::allow, W::app_window},
        {"app://localhost.evil.example/", N::deny, W::refuse},
        {"app://localhostx/", N::deny, W::refuse},
        {"app://evil.example/app://localhost/", N::deny, W::refuse},
        {"app://localhost@evil.example/", N::deny, W::refuse},
        {"app://evil@localhost/", N::deny, W::refuse},
        {"app://localhost:8080/", N::deny, W::refuse},
        {"app://%6cocalhost/", N::deny, W::refuse},
        {"app%3A//localhost/", N::deny, W::refuse},
        {"app:/localhost/index.html", N::deny, W::refuse},
        {"http://localhost/index.html", N::deny, W::refuse},
        {"https://localhost/index.html", N::deny, W::system_browser},
        {"https://www.paypal.com/checkoutnow?token=1", N::deny, W::system_browser},
        {"HTTPS://Docs.Example.com/guide", N::deny, W::system_browser},
        {"https://%65vil.example/", N::deny, W::refuse},
        {"https://user:pw@example.com/", N::deny, W::refuse},
        {"https:example.com", N::deny, W::refuse},
        {"https:///path", N::deny, W::refuse},
        {"http://example.com/", N::deny, W::refuse},
        {"javascript:alert(1)", N::deny, W::refuse},
        {"JavaScript:alert(1)", N::deny, W::refuse},
        {" javascript:alert(1)", N::deny, W::refuse},
        {"data:text/html,<script>alert(1)</script>", N::deny, W::refuse},
        {"file:///etc/passwd", N::deny, W::refuse},
        {"blob:app://localhost/0b5c", N::deny, W::refuse},
        {"about:blank", N::allow, W::refuse},
        {"about:config", N::deny, W::refuse},
        // The sign-in providers' frames, and nothing beside them on the same hosts.
        {"https://accounts.google.com/gsi/button?x=1", N::allow, W::system_browser},
        {"https://accounts.google.com/signin", N::deny, W::system_browser},
        {"https://accounts.google.com.evil.example/gsi/button", N::deny, W::system_browser},
        {"https://challenges.cloudflare.com/cdn-cgi/challenge", N::allow, W::system_browser},
        {"http://challenges.cloudflare.com/", N::deny, W::refuse},
        {"", N::deny, W::refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.navigation(c.uri), c.navigation) << "navigation to \"" << c.uri << '"';
        EXPECT_EQ(policy.new_window(c.uri), c.new_window) << "new window for \"" << c.uri << '"';
    }
}

TEST(WindowPolicy, OnlyADevelopmentBuildOpensTheConfiguredServicesOwnPagesInTheBrowser) {
    const WindowPolicy development(make_application_description("http://127.0.0.1:8151/", true));
    const WindowPolicy release(make_application_description("http://127.0.0.1:8151", false));
    struct Case {
        const char* uri;
        W in_development;
    } cases[] = {
        {"http://127.0.0.1:8151/news/story/17", W::system_browser},
        {"HTTP://127.0.0.1:8151/pay/sandbox?session=1", W::system_browser},
        {"http://127.0.0.1:8151", W::system_browser},
        {"http://127.0.0.1:8152/news/story/17", W::refuse},
        {"http://127.0.0.1/news/story/17", W::refuse},
        {"http://localhost:8151/news/story/17", W::refuse},
        {"http://127.0.0.1.evil.example:8151/", W::refuse},
        {"http://user@127.0.0.1:8151/", W::refuse},
        {"http://evil.example/@127.0.0.1:8151/", W::refuse},
        {"ws://127.0.0.1:8151/", W::refuse},
        {"https://example.com/story", W::system_browser},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(development.new_window(c.uri), c.in_development) << "development: \"" << c.uri << '"';
        // A release build opens https: pages only; neither build navigates the window there.
        EXPECT_EQ(release.new_window(c.uri),
                  std::string_view(c.uri).starts_with("https:") ? W::system_browser : W::refuse)
            << "release: \"" << c.uri << '"';
        EXPECT_EQ(development.navigation(c.uri), N::deny) << '"' << c.uri << '"';
    }
}

TEST(WindowPolicy, KnowsTheApplicationPageFromOtherDocuments) {
    const WindowPolicy policy(make_application_description("http://127.0.0.1:8000", true));
    struct Case {
        const char* uri;
        bool start_page;
    } cases[] = {
        {"app://localhost/", true},
        {"app://localhost", true},
        {"app://localhost/index.html", true},
        {"app://localhost/?x=1#/verify", true},
        {"app://localhost/#main", true},
        {"app://localhost/legal/terms.html", false},
        {"app://localhost/setup.html", false},
        {"app://localhost/index.html.evil", false},
        {"app://localhost:1/", false},
        {"https://localhost/", false},
        {"", false},
    };
    // Only the root, with or without /index.html, a query or a fragment, is the start page; a port
    // or a longer file name is not.
    for (const auto& c : cases)
        EXPECT_EQ(policy.is_start_page(c.uri), c.start_page) << '"' << c.uri << '"';
}

} // namespace
} // namespace selmora

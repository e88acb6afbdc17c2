#pragma once
// Instrumentation compiled only into the test build of the program (SELMORA_TEST_HOOKS).

#include <webkit/webkit.h>

#include <string>

namespace selmora::platform {

// Prints "selmora-test: load-finished <µs>" and "selmora-test: page-ran <µs>" (monotonic
// clock) to stdout, and after the first load evaluates $SELMORA_TEST_SCRIPT, printing
// "selmora-test: result <text>".
//
// With SELMORA_TEST_COMMANDS=stdin, every line read from standard input afterwards is a
// script evaluated in the page, one at a time in order, each answered by one line
// "selmora-test: answer <text>" (line breaks in the text become spaces). Lets a desktop
// test watch the page while it drives the window with real input.
//
// Every document of the top frame also gets `selmoraWatch` from its first moment: the
// uncaught errors, rejected promises nobody handled, console.error calls and content
// policy violations seen so far, which take() returns and clears.
void install_test_hooks(WebKitWebView* view);

// With SELMORA_TEST_BROWSER_LOG=<file>, an address that would go to the system browser is
// appended to that file as one line instead, and true is returned: a test sees the hand-off
// without a browser starting. Without the variable nothing is done and false is returned.
bool test_hand_off_to_browser(const std::string& uri);

} // namespace selmora::platform

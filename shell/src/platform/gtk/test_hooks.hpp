#pragma once
// Instrumentation compiled only into the test build of the program (SELMORA_TEST_HOOKS).

#include <webkit/webkit.h>

namespace selmora::platform {

// Prints "selmora-test: load-finished <µs>" and "selmora-test: page-ran <µs>" (monotonic
// clock) to stdout, and after the first load evaluates $SELMORA_TEST_SCRIPT, printing
// "selmora-test: result <text>".
//
// With SELMORA_TEST_COMMANDS=stdin, every line read from standard input afterwards is a
// script evaluated in the page, one at a time in order, each answered by one line
// "selmora-test: answer <text>" (line breaks in the text become spaces). Lets a desktop
// test watch the page while it drives the window with real input.
void install_test_hooks(WebKitWebView* view);

} // namespace selmora::platform

#pragma once
// Instrumentation compiled only into the test build of the program (SELMORA_TEST_HOOKS).

#include <webkit/webkit.h>

namespace selmora::platform {

// Prints "selmora-test: load-finished <µs>" and "selmora-test: page-ran <µs>" (monotonic
// clock) to stdout, and after the first load evaluates $SELMORA_TEST_SCRIPT, printing
// "selmora-test: result <text>".
void install_test_hooks(WebKitWebView* view);

} // namespace selmora::platform

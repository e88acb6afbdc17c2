#pragma once
// The program's own switches. Kept free of GTK so the refusals can be tested on their own.

#include <string>
#include <string_view>
#include <vector>

namespace selmora {

struct LaunchOptions {
    // A WebDriver session may take over the window (test build only).
    bool automation = false;
};

struct LaunchParse {
    LaunchOptions options;
    std::string error; // empty when the switches were accepted
};

// Reads the arguments after the program name. Only a build with `automation_available`
// (the instrumented test build) accepts --automation; every other build refuses it with
// a message rather than starting without the automation the caller expects. Arguments
// the program does not know are left alone, as before.
LaunchParse parse_launch_options(const std::vector<std::string_view>& arguments, bool automation_available,
                                 std::string_view product_name);

} // namespace selmora

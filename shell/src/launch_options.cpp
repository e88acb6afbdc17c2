#include "launch_options.hpp"

namespace selmora {

// Looks only for "--automation" and ignores every other argument. When automation is unavailable,
// the first occurrence sets the error and returns; otherwise repeated flags simply set automation
// again.
LaunchParse parse_launch_options(const std::vector<std::string_view>& arguments, bool automation_available,
                                 std::string_view product_name) {
    LaunchParse parse;
    for (std::string_view argument : arguments) {
        if (argument != "--automation")
            continue;
        if (!automation_available) {
            parse.error = "--automation: this build of " + std::string(product_name) +
                          " refuses automation; only the test build accepts it";
            return parse;
        }
        parse.options.automation = true;
    }
    return parse;
}

} // namespace selmora

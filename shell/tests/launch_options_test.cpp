/*
 * Checks how parse_launch_options treats the automation switch. The switch is honoured only when
 * the build reports automation as available; otherwise it becomes an error that names the switch
 * and the product name passed in.
 */
#include "launch_options.hpp"

#include <gtest/gtest.h>

namespace selmora {
namespace {

TEST(LaunchOptions, OnlyTheTestBuildAcceptsAutomation) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool available;
        bool automation;
        bool refused;
    } cases[] = {
        {{}, false, false, false},
        {{}, true, false, false},
        {{"--automation"}, true, true, false},
        {{"--automation"}, false, false, true},
        {{"--something-else", "--automation"}, false, false, true},
        {{"--automation=1"}, true, false, false}, // not the switch: left alone like any unknown argument
        {{"--something-else"}, false, false, false},
    };
    // The refusal fires even when the switch follows another argument, while an unknown argument
    // on its own sets nothing and causes no error.
    for (const auto& c : cases) {
        std::string shown;
        for (auto a : c.arguments)
            shown += std::string(a) + ' ';
        SCOPED_TRACE("arguments: " + shown + (c.available ? "(test build)" : "(shipped build)"));
        // The third argument is the product name the refusal quotes, which the next test checks
        // word for word.
        auto parse = parse_launch_options(c.arguments, c.available, "Selmora Trading Bot");
        EXPECT_EQ(parse.options.automation, c.automation);
        EXPECT_EQ(!parse.error.empty(), c.refused);
    }
}

TEST(LaunchOptions, RefusalNamesTheSwitchAndTheProduct) {
    auto parse = parse_launch_options({"--automation"}, false, "Selmora Trading Bot");
    EXPECT_EQ(
        parse.error,
        "--automation: this build of Selmora Trading Bot refuses automation; only the test build accepts it");
}

} // namespace
} // namespace selmora

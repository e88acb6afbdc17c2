/*
 * Tests how messages from the page are read: read_page_message turns JSON text into a
 * Notification, an Export or a Refusal with a fixed reason. Titles, views and file names come from
 * the program's tables keyed by kind or view, not from fields the page sends, as the ignored title
 * in the first test shows. Refusal reasons are compared word for word, so changing one in the
 * reader means changing it here. NotificationGate is tested separately with explicit time points.
 */
#include "bridge/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace selmora::bridge {
namespace {

// Turns every result into a string, so accepted messages and refusals compare in one EXPECT_EQ.
std::string refusal_of(const std::string& json) {
    auto message = read_page_message(json);
    auto* refusal = std::get_if<Refusal>(&message);
    return refusal ? refusal->reason : "(accepted)";
}

TEST(PageMessage, ANotificationOfAKnownKindCarriesTheProgramsTitleAndView) {
    struct Case {
        const char* kind;
        const char* title;
        const char* view;
    } cases[] = {
        {"approvals", "Waiting for your OK", "sim"},
        {"kill_switch", "Trading stopped", "settings"},
        {"strategy_paused", "Strategy paused", "sim"},
    };
    for (const auto& c : cases) {
        // The message carries its own title, which the reader must drop in favour of the kind's
        // fixed title.
        auto message = read_page_message(std::string(R"({"type":"notify","kind":")") + c.kind +
                                         R"(","text":"3 trades wait for your OK","title":"ignored"})");
        auto* notification = std::get_if<Notification>(&message);
        ASSERT_NE(notification, nullptr) << c.kind;
        EXPECT_EQ(notification->id, c.kind);
        EXPECT_EQ(notification->title, c.title);
        EXPECT_EQ(notification->body, "3 trades wait for your OK");
        EXPECT_EQ(notification->view, c.view);
        // view_for_click returns a known view unchanged and an empty string for anything else,
        // such as "admin".
        EXPECT_EQ(view_for_click(c.view), c.view);
    }
    EXPECT_EQ(view_for_click("admin"), "");
}

TEST(PageMessage, RefusesWhatIsNotOneOfTheFixedMessages) {
    const std::string at_limit(max_notification_chars, 'a');
    // 200 characters of two bytes each are still 200 characters.
    std::string wide;
    for (std::size_t i = 0; i < max_notification_chars; ++i)
        wide += "é";
    // Both texts sit exactly at the limit and must pass; one more "a" is refused in the table
    // below.
    EXPECT_EQ(refusal_of(R"({"type":"notify","kind":"approvals","text":")" + at_limit + "\"}"), "(accepted)");
    EXPECT_EQ(refusal_of(R"({"type":"notify","kind":"approvals","text":")" + wide + "\"}"), "(accepted)");

    // The cases follow the shape of a message: JSON text, object, type, kind, text, export view,
    // columns, row width and cells. Rows are counted from 1, and a lone surrogate escape fails as
    // not JSON text.
    struct Case {
        std::string json;
        std::string reason;
    } cases[] = {
        {"not json", "the message is not JSON text"},
        {R"(["notify"])", "the message is not an object"},
        {R"({"kind":"approvals","text":"x"})", "the message has no type"},
        {R"({"type":"open_file","path":"/etc/passwd"})", "unknown message type \"open_file\""},
        {R"({"type":"notify","kind":"lunch","text":"x"})", "unknown notification kind \"lunch\""},
        {R"({"type":"notify","text":"x"})", "a notification needs a kind"},
        {R"({"type":"notify","kind":"approvals","text":{"html":"<b>x</b>"}})",
         "a notification's text must be a text"},
        {R"({"type":"notify","kind":"approvals","text":""})", "a notification's text is empty"},
        {R"({"type":"notify","kind":"approvals","text":")" + at_limit + "a\"}",
         "a notification's text is longer than 200 characters"},
        {R"({"type":"notify","kind":"approvals","text":"two\nlines"})",
         "a notification's text holds a control character"},
        {R"({"type":"notify","kind":"approvals","text":"\ud800"})", "the message is not JSON text"},
        {R"({"type":"export","view":"passwords","columns":["A"],"rows":[]})", "unknown export \"passwords\""},
        {R"({"type":"export","view":"decisions","columns":[],"rows":[]})",
         "an export needs 1 to 40 column names"},
        {R"({"type":"export","view":"decisions","columns":["A",""],"rows":[]})",
         "a column name must be a text of 1 to 200 characters"},
        {R"({"type":"export","view":"decisions","columns":["A","B"],"rows":[["x"]]})",
         "row 1 does not have 2 cells"},
        {R"({"type":"export","view":"decisions","columns":["A"],"rows":[["x"],[{"f":1}]]})",
         "row 2 holds a cell that is not a text, a finite number or empty, or is longer than 10000 "
         "characters"},
        {R"({"type":"export","view":"decisions","columns":["A"]})", "an export needs its rows"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal_of(c.json), c.reason) << c.json;

    // The reason names the size, not the JSON, so the size check runs before parsing.
    EXPECT_EQ(refusal_of(std::string(max_message_bytes + 1, ' ')),
              "the message is larger than 16777216 bytes");
}

TEST(PageMessage, AnExportBecomesTheFileTheProgramNames) {
    auto message =
        read_page_message(R"({"type":"export","view":"decisions","columns":["Time","Symbol","Qty"],)"
                          R"("rows":[["2026-03-02T15:30:00Z","=cmd",-3],[null,"AAPL",true]]})");
    auto* file = std::get_if<Export>(&message);
    // The streamed reason is evaluated only when the assertion fails, so std::get<Refusal> runs
    // only when no Export came back.
    ASSERT_NE(file, nullptr) << std::get<Refusal>(message).reason;
    EXPECT_EQ(file->file_name, "decision-log.csv");
    // Lines end in CRLF; null becomes an empty cell, true stays the word and -3 the number, and a
    // cell starting with '=' gets a leading apostrophe.
    EXPECT_EQ(file->csv, "Time,Symbol,Qty\r\n2026-03-02T15:30:00Z,'=cmd,-3\r\n,AAPL,true\r\n");
}

TEST(NotificationGate, OnePerKindPerMinuteAndNoneWhileTheWindowHasTheFocus) {
    using namespace std::chrono_literals;
    using Verdict = NotificationGate::Verdict;
    NotificationGate gate;
    const auto t0 = NotificationGate::Clock::time_point{} + 1h;

    // While focused nothing is shown, and the kind's turn is not used up.
    EXPECT_EQ(gate.admit(NotificationKind::approvals, t0, true), Verdict::window_focused);
    // The focused call did not use the turn, so the same instant is shown once the window loses
    // focus.
    EXPECT_EQ(gate.admit(NotificationKind::approvals, t0, false), Verdict::show);
    // A flood of the same kind: refused until a minute has passed.
    for (int i = 1; i <= 50; ++i)
        EXPECT_EQ(gate.admit(NotificationKind::approvals, t0 + i * 1s, false), Verdict::too_soon) << i;
    // Another kind has its own turn.
    EXPECT_EQ(gate.admit(NotificationKind::kill_switch, t0 + 1s, false), Verdict::show);
    // The approvals turn began at t0, so t0+59s is still too soon and t0+60s exactly is shown.
    EXPECT_EQ(gate.admit(NotificationKind::approvals, t0 + 59s, false), Verdict::too_soon);
    EXPECT_EQ(gate.admit(NotificationKind::approvals, t0 + 60s, false), Verdict::show);
    // Refused messages do not move the minute on.
    EXPECT_EQ(gate.admit(NotificationKind::approvals, t0 + 119s, false), Verdict::too_soon);
    // The last show was at t0+60s, so 119s is refused and 120s, a full minute later, is shown.
    EXPECT_EQ(gate.admit(NotificationKind::approvals, t0 + 120s, false), Verdict::show);
}

} // namespace
} // namespace selmora::bridge

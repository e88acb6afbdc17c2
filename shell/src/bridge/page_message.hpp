#pragma once
// The one channel from the page to the program. The page may ask for two things a web page
// cannot do: raise a desktop notification, and save a table as a CSV file where the user
// chooses. Everything else is refused with a reason the program logs.

#include "bridge/csv_writer.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace selmora::bridge {

// The only notifications there are. Each opens the window on its own view when clicked.
enum class NotificationKind { approvals, kill_switch, strategy_paused };

struct Notification {
    NotificationKind kind;
    std::string id;    // "approvals", "kill_switch", "strategy_paused": a newer one replaces the older
    std::string title; // fixed by the program, never the page's
    std::string body;  // the page's text
    std::string view;  // the tab a click shows
};

struct Export {
    std::string file_name; // suggested in the save dialog, chosen by the program
    std::string csv;
};

struct Refusal {
    std::string reason;
};

using PageMessage = std::variant<Notification, Export, Refusal>;

inline constexpr std::size_t max_message_bytes = 16 * 1024 * 1024;
inline constexpr std::size_t max_notification_chars = 200;
inline constexpr std::size_t max_columns = 40;
inline constexpr std::size_t max_rows = 100'000;
inline constexpr std::size_t max_cell_chars = 10'000;

// Reads one message the page posted, as JSON text:
//   {"type":"notify","kind":"approvals","text":"3 trades wait for your OK"}
//   {"type":"export","view":"decisions","columns":["Time",…],"rows":[["2026-…",…],…]}
PageMessage read_page_message(std::string_view json);

// The tab a notification's click may show, or "" for anything the program never sent.
std::string_view view_for_click(std::string_view target);

// At most one notification of each kind per spacing. Nothing is shown while the window has
// the focus (the user sees the page); such a message does not use up the kind's turn.
class NotificationGate {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { show, window_focused, too_soon };

    explicit NotificationGate(Clock::duration spacing = std::chrono::minutes(1)) : m_spacing(spacing) {}
    Verdict admit(NotificationKind kind, Clock::time_point now, bool window_focused);

  private:
    Clock::duration m_spacing;
    std::map<NotificationKind, Clock::time_point> m_last_shown;
};

} // namespace selmora::bridge

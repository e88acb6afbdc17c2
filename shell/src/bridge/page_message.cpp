/*
 * Parses one JSON text posted by the page into a Notification, an Export with its CSV already
 * written, or a Refusal with a reason. read_page_message checks the size, the JSON syntax, the
 * object shape and "type", then hands off to read_notification or read_export. Both look the
 * page's name up in a fixed table, so titles, views and file names come from the program, never
 * from the page. NotificationGate separately keeps the time each kind was last shown, to space
 * notifications out.
 */
#include "bridge/page_message.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace selmora::bridge {
namespace {

using nlohmann::json;

// One row per notification kind: name is matched against the page's "kind", and title and view are
// copied into the Notification.
struct KindEntry {
    NotificationKind kind;
    std::string_view name;
    std::string_view title;
    std::string_view view;
};

constexpr std::array<KindEntry, 3> kinds{{
    {NotificationKind::approvals, "approvals", "Waiting for your OK", "sim"},
    {NotificationKind::kill_switch, "kill_switch", "Trading stopped", "settings"},
    {NotificationKind::strategy_paused, "strategy_paused", "Strategy paused", "sim"},
}};

// The view name the page sends, paired with the file name the save dialog suggests.
struct ExportEntry {
    std::string_view view;
    std::string_view file_name;
};

constexpr std::array<ExportEntry, 4> exports{{
    {"decisions", "decision-log.csv"},
    {"backtest_trades", "backtest-trades.csv"},
    {"holdings", "holdings.csv"},
    {"billing", "billing-history.csv"},
}};

// Code points of valid UTF-8 (the JSON reader has already refused invalid text).
std::size_t char_count(const std::string& text) {
    // Only bytes that are not continuation bytes (10xxxxxx) are counted, so a character stored as
    // two or three bytes counts once.
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// Tab, CR and LF are below 0x20, so a multi-line notification text is refused.
bool has_control_character(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

Refusal refuse(std::string reason) {
    return Refusal{std::move(reason)};
}

// Kind is checked before text, so a message with both a bad kind and a missing text reports the
// kind.
PageMessage read_notification(const json& message) {
    const auto kind_member = message.find("kind");
    const auto text_member = message.find("text");
    if (kind_member == message.end() || !kind_member->is_string())
        return refuse("a notification needs a kind");
    const auto name = kind_member->get<std::string>();
    const KindEntry* entry = nullptr;
    // The loop does not break, but the table's names are distinct, so at most one entry matches.
    for (const auto& candidate : kinds) {
        if (candidate.name == name)
            entry = &candidate;
    }
    if (!entry)
        return refuse("unknown notification kind \"" + name.substr(0, 40) + "\"");
    if (text_member == message.end() || !text_member->is_string())
        return refuse("a notification's text must be a text");
    auto text = text_member->get<std::string>();
    if (text.empty())
        return refuse("a notification's text is empty");
    // The limit counts code points, not bytes: 200 three-byte characters (600 bytes) pass.
    if (char_count(text) > max_notification_chars) {
        return refuse("a notification's text is longer than " + std::to_string(max_notification_chars) +
                      " characters");
    }
    if (has_control_character(text))
        return refuse("a notification's text holds a control character");
    return Notification{entry->kind, std::string(entry->name), std::string(entry->title), std::move(text),
                        std::string(entry->view)};
}

// Null becomes an empty cell, a boolean becomes the text "true" or "false", and a string within
// max_cell_chars or a finite number is kept. Arrays, objects, overlong strings and non-finite
// numbers give nullopt, and read_export then refuses the whole message.
std::optional<CsvCell> read_cell(const json& cell) {
    if (cell.is_null())
        return CsvCell{};
    if (cell.is_string()) {
        auto text = cell.get<std::string>();
        if (char_count(text) > max_cell_chars)
            return std::nullopt;
        return CsvCell{std::move(text)};
    }
    if (cell.is_number()) {
        double value = cell.get<double>();
        if (!std::isfinite(value))
            return std::nullopt;
        return CsvCell{value};
    }
    if (cell.is_boolean())
        return CsvCell{std::string(cell.get<bool>() ? "true" : "false")};
    return std::nullopt;
}

PageMessage read_export(const json& message) {
    const auto view_member = message.find("view");
    if (view_member == message.end() || !view_member->is_string())
        return refuse("an export needs a view");
    const auto view = view_member->get<std::string>();
    const ExportEntry* entry = nullptr;
    for (const auto& candidate : exports) {
        if (candidate.view == view)
            entry = &candidate;
    }
    if (!entry)
        return refuse("unknown export \"" + view.substr(0, 40) + "\"");

    const auto columns = message.find("columns");
    // Columns must be an array of 1 to max_columns entries. An empty array is refused, so every
    // row has at least one cell.
    if (columns == message.end() || !columns->is_array() || columns->empty() || columns->size() > max_columns)
        return refuse("an export needs 1 to " + std::to_string(max_columns) + " column names");
    std::vector<std::string> header;
    for (const auto& name : *columns) {
        // get_ref checks emptiness without copying the string.
        if (!name.is_string() || name.get_ref<const std::string&>().empty() ||
            char_count(name.get<std::string>()) > 200) {
            return refuse("a column name must be a text of 1 to 200 characters");
        }
        header.push_back(name.get<std::string>());
    }

    const auto rows_member = message.find("rows");
    if (rows_member == message.end() || !rows_member->is_array())
        return refuse("an export needs its rows");
    // The row count is checked before reserve, so the reservation never exceeds max_rows.
    if (rows_member->size() > max_rows)
        return refuse("an export holds more than " + std::to_string(max_rows) + " rows");
    std::vector<CsvRow> rows;
    rows.reserve(rows_member->size());
    for (std::size_t r = 0; r < rows_member->size(); ++r) {
        const auto& row = (*rows_member)[r];
        // Each row needs exactly as many cells as the header. Row numbers in reasons count from 1,
        // so the first row is "row 1".
        if (!row.is_array() || row.size() != header.size()) {
            return refuse("row " + std::to_string(r + 1) + " does not have " + std::to_string(header.size()) +
                          " cells");
        }
        CsvRow cells;
        cells.reserve(row.size());
        for (const auto& cell : row) {
            auto value = read_cell(cell);
            if (!value) {
                return refuse(
                    "row " + std::to_string(r + 1) +
                    " holds a cell that is not a text, a finite number or empty, or is longer than " +
                    std::to_string(max_cell_chars) + " characters");
            }
            cells.push_back(std::move(*value));
        }
        rows.push_back(std::move(cells));
    }
    // Reached only when every row was accepted; the CSV is written here in full.
    return Export{std::string(entry->file_name), write_csv(header, rows)};
}

} // namespace

PageMessage read_page_message(std::string_view text) {
    // The raw byte size is checked before parsing, so an oversized text is refused without being
    // parsed.
    if (text.size() > max_message_bytes)
        return refuse("the message is larger than " + std::to_string(max_message_bytes) + " bytes");
    // With exceptions disabled, a syntax error yields a discarded value instead of throwing.
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded())
        return refuse("the message is not JSON text");
    if (!message.is_object())
        return refuse("the message is not an object");
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string())
        return refuse("the message has no type");
    if (*type == "notify")
        return read_notification(message);
    if (*type == "export")
        return read_export(message);
    return refuse("unknown message type \"" + type->get<std::string>().substr(0, 40) + "\"");
}

// Returns the table's own string_view, which stays valid after target is gone. Export views such
// as "billing" are not notification views and give "".
std::string_view view_for_click(std::string_view target) {
    for (const auto& entry : kinds) {
        if (entry.view == target)
            return entry.view;
    }
    return {};
}

// A focused window returns before m_last_shown is touched, so that message does not use up the
// kind's turn. With a spacing of one minute and a showing at t=0, a request at t=30s is too_soon
// and one at t=60s is shown, because 60s is not less than the spacing.
NotificationGate::Verdict NotificationGate::admit(NotificationKind kind, Clock::time_point now,
                                                  bool window_focused) {
    if (window_focused)
        return Verdict::window_focused;
    auto last = m_last_shown.find(kind);
    if (last != m_last_shown.end() && now - last->second < m_spacing)
        return Verdict::too_soon;
    // Only a shown notification records its time; a too_soon request does not push the next turn
    // back.
    m_last_shown[kind] = now;
    return Verdict::show;
}

} // namespace selmora::bridge

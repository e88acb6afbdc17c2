#pragma once
// Tables written as CSV (RFC 4180, UTF-8, CRLF line ends) for a spreadsheet to open.

#include <string>
#include <variant>
#include <vector>

namespace selmora::bridge {

// An empty cell, a text or a number. Numbers are written as numbers; only texts can look
// like a formula to a spreadsheet.
using CsvCell = std::variant<std::monostate, std::string, double>;
using CsvRow = std::vector<CsvCell>;

// One field as written: a text that a spreadsheet would read as a formula (it begins with
// =, +, -, @, a tab or a carriage return) gets a leading apostrophe so it shows as text;
// fields holding a comma, a quote or a line break are quoted, inner quotes doubled.
std::string csv_field(const CsvCell& cell);

// The header row, then one line per row; every line ends with CRLF.
std::string write_csv(const std::vector<std::string>& header, const std::vector<CsvRow>& rows);

} // namespace selmora::bridge

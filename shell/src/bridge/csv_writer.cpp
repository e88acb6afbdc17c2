/*
 * Turns a header and rows of cells into one CSV text. csv_field visits a cell with FieldText: a
 * text is guarded against formula reading and then quoted, a number is formatted by number_text,
 * and an empty cell becomes an empty field. write_csv collects each row's fields, and append_line
 * joins them with commas and ends the line with CRLF.
 */
#include "bridge/csv_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace selmora::bridge {
namespace {

// A leading minus counts too, so the text "-5" gets the apostrophe. A number cell holding -5 never
// passes here and stays a number.
bool starts_like_formula(const std::string& text) {
    if (text.empty())
        return false;
    switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

// Texts without a comma, quote, CR or LF come back unchanged. Otherwise the text is wrapped and
// each inner quote doubled, so a"b becomes "a""b". The apostrophe is added before this step, so
// =a,b is written as "'=a,b".
std::string quoted_if_needed(std::string text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string number_text(double value) {
    if (!std::isfinite(value))
        return {}; // the reader refuses these; an empty cell is the safe answer here
    if (value == 0)
        return "0"; // also for -0, which would otherwise read as a text "-0"
    // to_chars with no format gives the shortest text that reads back as the same double, so 0.1
    // is written as 0.1. A conversion error gives an empty field, as non-finite values do.
    std::array<char, 32> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc{})
        return {};
    return std::string(buffer.data(), end);
}

struct FieldText {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& text) const {
        return quoted_if_needed(starts_like_formula(text) ? "'" + text : text);
    }
    std::string operator()(double value) const { return number_text(value); }
};

void append_line(std::string& out, const std::vector<std::string>& fields) {
    // A row of one empty field would be an empty line, which readers skip: the row would vanish.
    if (fields.size() == 1 && fields.front().empty()) {
        out += "\"\"\r\n";
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += fields[i];
    }
    out += "\r\n";
}

} // namespace

std::string csv_field(const CsvCell& cell) {
    return std::visit(FieldText{}, cell);
}

// Header names go through csv_field as texts, so a name beginning with = also gets the apostrophe.
// The header line is written even when rows is empty.
std::string write_csv(const std::vector<std::string>& header, const std::vector<CsvRow>& rows) {
    std::string out;
    std::vector<std::string> fields;
    fields.reserve(header.size());
    for (const auto& name : header)
        fields.push_back(csv_field(name));
    append_line(out, fields);
    for (const auto& row : rows) {
        fields.clear();
        for (const auto& cell : row)
            fields.push_back(csv_field(cell));
        append_line(out, fields);
    }
    return out;
}

} // namespace selmora::bridge

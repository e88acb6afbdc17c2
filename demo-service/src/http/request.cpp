/*
 * Splits a request target into a percent-decoded path and ordered query pairs, and looks up
 * headers and query values. Header lookup ignores ASCII case and returns the first match. Query
 * lookup is exact and case-sensitive.
 */
#include "http/request.hpp"

#include <cctype>

namespace selmora::demo::http {
namespace {

// Lengths are compared first, then each byte is compared after tolower.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes, and '+' as a blank in query parts (the form encoding browsers use there).
bool decode(std::string_view text, bool plus_is_blank, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // A '%' with fewer than two characters after it fails the whole decode; for example,
            // "%4" at the end.
            if (i + 2 >= text.size())
                return false;
            const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // Any byte may result, including NUL. Because the target is split before decoding,
            // "%3F" yields a '?' in the path without starting a query.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plus_is_blank) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return true;
}

} // namespace

// Returns an empty string when the header is absent, which cannot be told from a present empty
// value; has_header tells them apart.
std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name))
            return value;
    return {};
}

bool Request::has_header(std::string_view name) const {
    for (const auto& field : headers)
        if (same_name(field.first, name))
            return true;
    return false;
}

std::optional<std::string> Request::query_value(std::string_view name) const {
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

// '+' stays literal in the path but becomes a blank in the query. Empty parts are skipped, and a
// part without '=' gets an empty value. For example, "/a%20b?x=1+2&&y" gives path "/a b" and query
// [("x","1 2"),("y","")]. On failure, the query keeps the pairs decoded before the bad part.
bool split_target(std::string_view target, std::string& path, Fields& query) {
    query.clear();
    if (target.empty() || target.front() != '/')
        return false;
    const auto mark = target.find('?');
    if (!decode(target.substr(0, mark), false, path))
        return false;
    if (mark == std::string_view::npos)
        return true;
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view part = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (part.empty())
            continue;
        const auto eq = part.find('=');
        std::string name, value;
        if (!decode(part.substr(0, eq), true, name) ||
            !decode(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1), true, value))
            return false;
        query.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

} // namespace selmora::demo::http

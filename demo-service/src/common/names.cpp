/*
 * Checks a name a user gives and returns either its trimmed form or one refusal. check_name first
 * rejects bytes that are not well-formed UTF-8, then decodes code points together with their byte
 * offsets and trims spaces and invisible characters from both ends. It then scans what remains for
 * control and direction characters, and finally checks for blankness and length. The kept name is
 * cut from the original bytes by offset, so nothing is re-encoded.
 */
#include "common/names.hpp"

#include "common/text.hpp"

#include <cstdint>
#include <vector>

namespace selmora::demo {
namespace {

// One decoded code point with the byte span it came from, so a trimmed range of points maps back
// to a byte substring.
struct CodePoint {
    std::uint32_t value;
    std::size_t offset, length; // where it lies in the text
};

// The code points of well-formed UTF-8 (checked by the caller).
std::vector<CodePoint> decode(std::string_view text) {
    std::vector<CodePoint> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three,
        // anything else four; continuation bytes are read without checks, which is why the caller
        // must have checked the bytes first. Example: é is C3 A9, length 2, value (0x03 << 6) |
        // 0x29 = 0xE9.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        std::uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        for (std::size_t k = 1; k < length; ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        out.push_back({value, i, length});
        i += length;
    }
    return out;
}

bool is_space(std::uint32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Shows nothing: zero-width spaces and joiners, the word joiner, the byte-order mark, soft hyphen.
bool is_invisible(std::uint32_t c) {
    return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF || c == 0x00AD || c == 0x180E;
}

bool is_control(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Marks, embeddings, overrides and isolates that change the order in which text reads.
bool is_direction(std::uint32_t c) {
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

NameCheck check_name(std::string_view text, std::string_view blank) {
    NameCheck out;
    if (!valid_utf8(text)) {
        out.problem = "The name must be text.";
        out.type = "string_unicode";
        return out;
    }
    const auto points = decode(text);
    std::size_t first = 0, last = points.size();
    // Only the ends are trimmed; a tab or newline in the middle is still refused below as a
    // control character.
    while (first < last && (is_space(points[first].value) || is_invisible(points[first].value)))
        ++first;
    while (last > first && (is_space(points[last - 1].value) || is_invisible(points[last - 1].value)))
        --last;
    bool visible = false;
    for (std::size_t i = first; i < last; ++i) {
        const std::uint32_t c = points[i].value;
        if (is_control(c)) {
            out.problem = "The name cannot contain control characters.";
            out.type = "string_pattern_mismatch";
            return out;
        }
        if (is_direction(c)) {
            out.problem = "The name cannot contain characters that change the direction of text.";
            out.type = "string_pattern_mismatch";
            return out;
        }
        visible = visible || !(is_space(c) || is_invisible(c));
    }
    // An empty text also reaches this point: first equals last, so no point is indexed and the
    // `blank` sentence is returned.
    if (!visible) {
        out.problem = std::string(blank);
        out.type = "string_too_short";
        return out;
    }
    // The limit counts code points after trimming, not bytes: 100 copies of é pass although they
    // take 200 bytes.
    if (last - first > max_name_characters) {
        out.problem = "The name can be at most " + std::to_string(max_name_characters) + " characters.";
        out.type = "string_too_long";
        return out;
    }
    const std::size_t begin = points[first].offset;
    const std::size_t end = points[last - 1].offset + points[last - 1].length;
    out.name = std::string(text.substr(begin, end - begin));
    return out;
}

} // namespace selmora::demo

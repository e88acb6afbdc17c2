/*
 * Serves the embedded documents for the window's requests. resolve strips any query, fragment and
 * trailing slash, percent-decodes the rest, and tries a fixed list of table keys ending with the
 * application page. answer decompresses the document it finds and picks its content type; for HTML
 * it also runs the policy to insert nonces and build the header. Failures become 404 or 500
 * answers with fixed text and a log line.
 */
#include "content/content_protocol.hpp"

#include "content/brotli.hpp"

#include <array>
#include <exception>

namespace selmora::content {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size requires both hex digits to be present: "%41" decodes, while a trailing
        // "%4" stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            // High digit times 16 plus low digit, so "%2F" gives 2*16+15 = 47, a slash.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string printable(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        // Bytes below 0x20 and 0x7F are escaped with two lowercase hex digits, so a newline
        // becomes \x0a. Bytes of 0x80 and above pass unchanged.
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string_view content_type_for(std::string_view path, std::string_view body) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> by_extension{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"},
    }};
    // The extension wins over the body, and matching is case-sensitive, so ".HTML" falls through
    // to the signature check.
    for (const auto& [extension, type] : by_extension) {
        if (ends_with(path, extension))
            return type;
    }
    // The length is given explicitly so the view covers exactly the 8 signature bytes.
    static constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};
    if (body.substr(0, png_signature.size()) == png_signature)
        return "image/png";
    return "application/octet-stream";
}

ContentProtocol::ContentProtocol(const EmbeddedContent& content, ContentSecurityPolicy policy, LogSink log)
    : m_content(content), m_policy(std::move(policy)), m_log(std::move(log)) {}

void ContentProtocol::log(LogLevel level, const std::string& message) const {
    if (m_log)
        m_log(level, message);
}

const EmbeddedDocument* ContentProtocol::resolve(std::string_view request_path) const {
    // "a/b?x#y" becomes "a/b".
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    // Only one trailing slash is removed, so "/" becomes empty and then maps to index.html.
    if (!request_path.empty() && request_path.back() == '/')
        request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    // The table's keys are absolute; decoding only ever feeds this lookup, so "%2e%2e"
    // or a NUL can reach nothing outside the table.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                      "/index.html"};
    // Tried in order: the exact path, then with .html, then as a directory index, then the
    // application page. "/sim" tries "/sim", "/sim.html", "/sim/index.html", "/index.html".
    for (const auto& candidate : candidates) {
        if (const auto* document = m_content.find(candidate))
            return document;
        log(LogLevel::debug, "no document at " + printable(candidate));
    }
    // This warning is logged only when even "/index.html" is missing.
    log(LogLevel::warning, "asset not found: " + printable("/" + path));
    return nullptr;
}

ContentResponse ContentProtocol::answer(std::string_view request_path) const {
    const auto* document = resolve(request_path);
    if (!document) {
        return {404, "text/plain", "not found", {}};
    }
    // The document is decompressed on every request; nothing is cached.
    auto body = brotli_decompress(document->compressed, document->size);
    if (!body) {
        log(LogLevel::error, "corrupt embedded document: " + std::string(document->path));
        return {500, "text/plain", "internal error", {}};
    }
    std::string_view type = content_type_for(document->path, *body);
    // Non-HTML bodies are served with an empty policy header.
    if (!ends_with(document->path, ".html")) {
        return {200, std::string(type), std::move(*body), {}};
    }
    try {
        auto applied = m_policy.apply(std::move(*body), m_content.global_hashes(), document->hashes);
        return {200, std::string(type), std::move(applied.document), std::move(applied.header)};
    } catch (const std::exception& e) {
        // No random source means no nonce: refuse rather than serve a page its policy would break.
        log(LogLevel::error, std::string("cannot build the security policy: ") + e.what());
        return {500, "text/plain", "internal error", {}};
    }
}

} // namespace selmora::content

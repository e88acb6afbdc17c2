/*
 * Reads requests with Beast's parser under the configured limits and refuses heads whose framing
 * is ambiguous. It turns parsed messages into plain Request values and writes each Response to
 * wire bytes by hand. serialize_head builds the status line, fields, Content-Type, Content-Length
 * and Connection. wire_body supplies the body separately, so a gathering write can send it without
 * a copy. serve_bytes drives parse, check and answer over a byte string, one request after
 * another.
 */
#include "http/framing.hpp"

#include <boost/beast/core.hpp>

#include <charconv>

namespace selmora::demo::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

void configure_parser(RequestParser& parser, const ServerLimits& limits) {
    // The head limit is narrowed to 32 bits because that is the type Beast's header_limit takes.
    parser.header_limit(static_cast<std::uint32_t>(limits.max_header_bytes));
    parser.body_limit(limits.max_body_bytes);
}

std::optional<int> framing_problem(const RequestParser& parser) {
    const auto& message = parser.get();
    std::size_t lengths = 0, encodings = 0;
    bool plain_chunked = true;
    for (const auto& field : message) {
        if (field.name() == bhttp::field::content_length) {
            // One plain number: a list ("5, 5") is a duplicate length in disguise.
            const auto value = field.value();
            // An empty or non-numeric value counts as two, so a single such field alone exceeds
            // the limit of one. For example, "Content-Length: 5, 5" is refused.
            lengths +=
                value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos ? 2 : 1;
        } else if (field.name() == bhttp::field::transfer_encoding) {
            ++encodings;
            // The value must be exactly "chunked" in any case. So "gzip, chunked" or a repeated
            // Transfer-Encoding field gives 400.
            plain_chunked = plain_chunked && beast::iequals(field.value(), "chunked");
        }
    }
    if (lengths > 1 || encodings > 1 || (encodings == 1 && !plain_chunked) || (lengths > 0 && encodings > 0))
        return 400;
    return std::nullopt;
}

int status_for(const beast::error_code& error) {
    if (error == bhttp::error::body_limit)
        return 413;
    if (error == bhttp::error::header_limit)
        return 431;
    return 400;
}

// When the target is not origin-form or holds a broken escape, the path keeps the raw target and
// the query stays empty, because split_target clears it first. Headers keep their wire order and
// spelling.
Request to_request(bhttp::request<bhttp::string_body>& message, std::string remote) {
    Request request;
    request.method = std::string(message.method_string());
    if (!split_target(message.target(), request.path, request.query))
        request.path = std::string(message.target());
    request.headers.reserve(16);
    for (const auto& field : message)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = std::move(message.body());
    request.remote = std::move(remote);
    return request;
}

namespace {

bool splits_head(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void append_number(std::string& out, std::size_t n) {
    // 24 characters hold any 64-bit value in decimal, which needs at most 20 digits.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

} // namespace

namespace {

bool bodyless_status(int status) {
    return status < 200 || status == 204 || status == 304;
}

int wire_status(const Response& response) {
    // A status outside 100 to 999 goes out as 500, so the status line always carries three digits.
    return response.status >= 100 && response.status <= 999 ? response.status : 500;
}

} // namespace

void serialize_head(const Response& response, const Framing& framing, std::string& out) {
    out.clear();
    const int status = wire_status(response);
    const auto known = bhttp::int_to_status(static_cast<unsigned>(status));
    // The reason phrase comes from Beast's table of known codes, or is "Unknown" for any other
    // code.
    const std::string_view reason =
        known == bhttp::status::unknown ? "Unknown" : bhttp::obsolete_reason(known);
    const bool bodyless = bodyless_status(status);
    out.reserve(128);
    out.append("HTTP/1.1 ");
    append_number(out, static_cast<std::size_t>(status));
    out.push_back(' ');
    out.append(reason);
    out.append("\r\n");
    for (const auto& [name, value] : response.headers) {
        if (name.empty() || splits_head(name) || splits_head(value))
            continue;
        out.append(name).append(": ").append(value).append("\r\n");
    }
    if (!bodyless && !response.content_type.empty() && !splits_head(response.content_type))
        out.append("Content-Type: ").append(response.content_type).append("\r\n");
    // Content-Length is written even when answering HEAD, because framing.head is not consulted
    // here. The HEAD answer therefore announces the length of the GET body.
    if (!bodyless) {
        out.append("Content-Length: ");
        append_number(out, response.payload().size());
        out.append("\r\n");
    }
    // HTTP/1.1 connections stay open by default, so only an HTTP/1.0 client is told keep-alive
    // explicitly.
    if (!framing.keep_alive)
        out.append("Connection: close\r\n");
    else if (framing.http10)
        out.append("Connection: keep-alive\r\n");
    out.append("\r\n");
}

std::string_view wire_body(const Response& response, const Framing& framing) {
    // Returns an empty body for 1xx, 204 and 304 answers and for HEAD, matching what
    // serialize_head announced.
    if (bodyless_status(wire_status(response)) || framing.head)
        return {};
    return response.payload();
}

void serialize(const Response& response, const Framing& framing, std::string& out) {
    serialize_head(response, framing, out);
    out.append(wire_body(response, framing));
}

std::vector<Response> serve_bytes(std::string_view bytes, EdgeHandler& handler, const ServerLimits& limits) {
    std::vector<Response> answers;
    // As the server does: the edge's own refusals end the connection.
    auto refuse = [&](int status, RequestParser& parser) {
        // The request is built from whatever has been parsed so far. Its body is cleared so a
        // refusal never sees part of a body.
        Request partial = to_request(parser.get(), "fuzz");
        partial.body.clear();
        answers.push_back(handler.refuse(status, partial));
        answers.back().close = true;
        return answers;
    };
    while (!bytes.empty()) {
        // A fresh parser for each request, so no state from one message carries into the next.
        RequestParser parser;
        configure_parser(parser, limits);
        beast::error_code error;
        bool head_checked = false;
        while (!parser.is_done() && !bytes.empty()) {
            const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
            bytes.remove_prefix(used);
            if (error == bhttp::error::need_more) {
                error = {};
                // If no bytes were consumed, the message is incomplete, and the answers so far are
                // returned with no answer for it.
                if (used == 0)
                    break; // the rest of the message has not arrived
                continue;
            }
            if (error)
                break;
            if (parser.is_header_done() && !head_checked) {
                head_checked = true;
                // The framing check runs as soon as the head is parsed, before any body bytes are
                // read under that framing.
                if (auto status = framing_problem(parser))
                    return refuse(*status, parser);
            }
        }
        if (error)
            return refuse(status_for(error), parser);
        if (!parser.is_done())
            return answers;
        // A message that completes within the same put call as its head skips the check inside the
        // loop, so it is checked here instead.
        if (!head_checked)
            if (auto status = framing_problem(parser))
                return refuse(*status, parser);
        const bool keep_alive = parser.get().keep_alive();
        const Request request = to_request(parser.get(), "fuzz");
        answers.push_back(handler.handle(request));
        // Parsing stops after an answer that closes or drops the connection, or when the client
        // did not ask for keep-alive.
        if (!keep_alive || answers.back().close || answers.back().drop)
            return answers;
    }
    return answers;
}

} // namespace selmora::demo::http

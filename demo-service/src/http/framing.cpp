#include "http/framing.hpp"

#include <boost/beast/core.hpp>

namespace selmora::demo::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

void configure_parser(RequestParser& parser, const ServerLimits& limits) {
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
            lengths +=
                value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos ? 2 : 1;
        } else if (field.name() == bhttp::field::transfer_encoding) {
            ++encodings;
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

Request to_request(const bhttp::request<bhttp::string_body>& message, std::string remote) {
    Request request;
    request.method = std::string(message.method_string());
    if (!split_target(message.target(), request.path, request.query))
        request.path = std::string(message.target());
    for (const auto& field : message)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = message.body();
    request.remote = std::move(remote);
    return request;
}

std::vector<Response> serve_bytes(std::string_view bytes, EdgeHandler& handler, const ServerLimits& limits) {
    std::vector<Response> answers;
    while (!bytes.empty()) {
        RequestParser parser;
        configure_parser(parser, limits);
        beast::error_code error;
        bool head_checked = false;
        while (!parser.is_done() && !bytes.empty()) {
            const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
            bytes.remove_prefix(used);
            if (error == bhttp::error::need_more) {
                error = {};
                if (used == 0)
                    break; // the rest of the message has not arrived
                continue;
            }
            if (error)
                break;
            if (parser.is_header_done() && !head_checked) {
                head_checked = true;
                if (auto status = framing_problem(parser)) {
                    answers.push_back(handler.refuse(*status, to_request(parser.get(), "fuzz")));
                    return answers;
                }
            }
        }
        if (error) {
            answers.push_back(handler.refuse(status_for(error), to_request(parser.get(), "fuzz")));
            return answers;
        }
        if (!parser.is_done())
            return answers;
        if (!head_checked)
            if (auto status = framing_problem(parser)) {
                answers.push_back(handler.refuse(*status, to_request(parser.get(), "fuzz")));
                return answers;
            }
        const Request request = to_request(parser.get(), "fuzz");
        answers.push_back(handler.handle(request));
        if (!parser.get().keep_alive() || answers.back().close || answers.back().drop)
            return answers;
    }
    return answers;
}

} // namespace selmora::demo::http

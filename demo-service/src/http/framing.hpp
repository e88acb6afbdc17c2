#pragma once
// How the edge reads a request head and body with Beast's parser, shared by the server and the
// fuzz target so both exercise the same rules.
#include "http/request.hpp"
#include "http/server.hpp"

#include <boost/beast/http.hpp>

#include <optional>
#include <string>
#include <vector>

namespace selmora::demo::http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

void configure_parser(RequestParser& parser, const ServerLimits& limits);
// A head whose framing two parsers could read differently: several Content-Length fields or a list in one, a
// Transfer-Encoding other than exactly "chunked", or both kinds. Answers 400 then, else nullopt.
std::optional<int> framing_problem(const RequestParser& parser);
// The status for a read that failed: 413 over the body limit, 431 over the head limit, else 400.
int status_for(const boost::beast::error_code& error);
// The fields of what has been parsed so far (method, target, headers; body when complete). The
// body is moved out of the message, not copied.
Request to_request(boost::beast::http::request<boost::beast::http::string_body>& message, std::string remote);

// How an answer goes on the wire, beside the answer itself.
struct Framing {
    bool keep_alive = true;
    bool head = false;   // answering HEAD: the GET answer's length, no body
    bool http10 = false; // an HTTP/1.0 client must be told when the connection stays open
};
// Writes the answer's status line, fields and body into `out` (cleared first; its capacity is
// kept, so a connection reuses one buffer). 1xx, 204 and 304 carry neither body nor length. A
// field whose name or value holds CR, LF or NUL is left out rather than allowed to split the head.
void serialize(const Response& response, const Framing& framing, std::string& out);
// The same in two parts, for a write that gathers them: the head alone into `out`, and the body
// that follows it (empty when none goes on the wire), which stays where the response holds it.
void serialize_head(const Response& response, const Framing& framing, std::string& out);
std::string_view wire_body(const Response& response, const Framing& framing);

// Runs the edge over bytes as if they had arrived on one connection: every request in them is
// parsed, checked and answered (or refused) in turn, until the bytes end or the connection would
// close. Used by the fuzz target and by tests that need exact bytes.
std::vector<Response> serve_bytes(std::string_view bytes, EdgeHandler& handler, const ServerLimits& limits);

} // namespace selmora::demo::http

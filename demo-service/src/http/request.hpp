#pragma once
// A request as the edge hands it to the service, and the answer the service gives back: plain
// structs, so the service can be driven without sockets (tests, the fuzz target).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selmora::demo::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string path; // percent-decoded, without the query
    Fields query;     // decoded names and values, in order
    Fields headers;
    std::string body;
    std::string remote; // peer address, for the log

    // First header of that name (any case), or "".
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    std::optional<std::string> query_value(std::string_view name) const;
};

struct Response {
    int status = 200;
    Fields headers;
    std::string content_type; // empty: no body
    std::string body;
    // A body kept elsewhere and shared (an answer kept between reads): when set, it is sent in
    // place of `body`, without being copied.
    std::shared_ptr<const std::string> shared_body;
    bool close = false; // end the connection after this answer
    bool drop = false;  // end the connection without answering (the "reset" fault)

    std::string_view payload() const { return shared_body ? std::string_view(*shared_body) : std::string_view(body); }
    void set_header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
    }
};

// Splits a request target into a decoded path and query. False for a target that is not
// origin-form ("/…") or holds a broken %-escape.
bool split_target(std::string_view target, std::string& path, Fields& query);

} // namespace selmora::demo::http

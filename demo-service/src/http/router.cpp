/*
 * Implements route lookup and the ApiRequest accessors over the raw Request. add stores each route
 * in m_routes. A literal pattern is indexed under its text in m_exact; a pattern with a '{'
 * placeholder is stored as split segments in m_patterns. find tries the exact table first, then
 * scans the patterns in registration order, collecting placeholder values as params.
 */
#include "http/router.hpp"

namespace selmora::demo::http {
namespace {

// Drops one leading slash per segment and keeps empty segments, so a placeholder can refuse them:
// "/a/b" gives ["a","b"], "/a/" gives ["a",""], and "" gives nothing.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        if (path.front() == '/')
            path.remove_prefix(1);
        const auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash);
    }
    return out;
}

} // namespace

std::optional<std::string> ApiRequest::query(const std::string& name) const {
    return m_raw.query_value(name);
}

std::string ApiRequest::header(const std::string& name) const {
    return m_raw.header(name);
}

const std::string& ApiRequest::path() const {
    return m_raw.path;
}

const std::string& ApiRequest::body() const {
    return m_raw.body;
}

Result<nlohmann::json> ApiRequest::json() const {
    if (m_raw.body.empty())
        return nlohmann::json::object();
    // With exceptions disabled, unparsable text yields a discarded value instead of throwing, and
    // becomes a field issue on "body".
    auto parsed = nlohmann::json::parse(m_raw.body, nullptr, false);
    if (parsed.is_discarded())
        return invalid_input(nlohmann::json::array(
            {field_issue({"body"}, "The request body is not valid JSON.", "json_invalid")}));
    return parsed;
}

void Router::add(Route route) {
    // The index is taken before push_back, so it names this route once it is appended at the end.
    const std::size_t index = m_routes.size();
    if (route.pattern.find('{') == std::string::npos) {
        m_exact[route.pattern].push_back(index);
    } else {
        std::vector<std::string> segments;
        for (auto segment : split_path(route.pattern))
            segments.emplace_back(segment.starts_with("{") ? std::string_view("{}") : segment);
        m_patterns.emplace_back(std::move(segments), index);
    }
    m_routes.push_back(std::move(route));
}

Router::Match Router::find(std::string_view method, std::string_view path) const {
    Match match;
    // HEAD is answered by the GET route, as HTTP allows.
    const std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
    if (auto it = m_exact.find(std::string(path)); it != m_exact.end()) {
        for (std::size_t index : it->second)
            if (m_routes[index].method == wanted) {
                match.route = &m_routes[index];
                return match;
            }
        // The literal path exists, but only under other methods. The pattern scan below may still
        // supply a route, which clears this flag.
        match.method_mismatch = true;
    }
    const auto segments = split_path(path);
    // The first pattern in registration order that has the same segment count, matches every
    // literal segment and has the wanted method wins. Params come back in path order.
    for (const auto& [pattern, index] : m_patterns) {
        if (pattern.size() != segments.size())
            continue;
        std::vector<std::string> params;
        bool same = true;
        for (std::size_t i = 0; i < pattern.size() && same; ++i) {
            if (pattern[i] == "{}") {
                if (segments[i].empty())
                    same = false;
                else
                    params.emplace_back(segments[i]);
            } else {
                same = pattern[i] == segments[i];
            }
        }
        if (!same)
            continue;
        if (m_routes[index].method == wanted) {
            match.route = &m_routes[index];
            match.params = std::move(params);
            match.method_mismatch = false;
            return match;
        }
        match.method_mismatch = true;
    }
    return match;
}

} // namespace selmora::demo::http

#pragma once
// Routes by method and path pattern ("/api/v1/devices/{id}"). Paths without parameters are
// found by one hash lookup, so the busiest calls never scan the table.
#include "auth/accounts.hpp"
#include "common/area_error.hpp"
#include "common/fields.hpp"
#include "http/errors.hpp"
#include "http/request.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace selmora::demo::http {

// What a route may demand before its handler runs.
enum class Access {
    open,      // no token
    signed_in, // a valid access token (else 401)
    sensitive, // signed in and a valid X-Step-Up for this session (else 403 step_up_required)
};

class ApiRequest {
  public:
    ApiRequest(const Request& raw, std::vector<std::string> params)
        : m_raw(raw), m_params(std::move(params)) {}

    const std::string& param(std::size_t index) const { return m_params.at(index); }
    std::optional<std::string> query(const std::string& name) const;
    std::string header(const std::string& name) const;
    // The body as JSON; an empty body reads as {}. Malformed JSON gives a 422 list.
    Result<nlohmann::json> json() const;
    const std::string& path() const;

    std::optional<auth::Principal> principal; // set for signed-in routes
    const auth::Principal& who() const { return *principal; }

  private:
    const Request& m_raw;
    std::vector<std::string> m_params;
};

struct Reply {
    Reply(int status_ = 200, nlohmann::json body_ = nullptr, bool empty_ = false)
        : status(status_), body(std::move(body_)), empty(empty_) {}

    int status = 200;
    nlohmann::json body;
    bool empty = false; // 204
    // A page rather than JSON (the news story pages): its type, text and extra headers.
    std::string content_type;
    std::string text;
    std::vector<std::pair<std::string, std::string>> headers;

    static Reply ok(nlohmann::json body, int status = 200) { return Reply{status, std::move(body), false}; }
    static Reply no_content() { return Reply{204, nullptr, true}; }
    // JSON whose key order is part of the answer (button orders); nlohmann::json would sort it.
    static Reply ordered(const nlohmann::ordered_json& body) {
        return page("application/json", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    static Reply page(std::string content_type, std::string text,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
        Reply reply{200, nullptr, false};
        reply.content_type = std::move(content_type);
        reply.text = std::move(text);
        reply.headers = std::move(headers);
        return reply;
    }
    static Reply error(const AreaError& error) { return Reply{status_of(error.kind), error.detail, false}; }
    static Reply error(ErrorKind kind, nlohmann::json detail) {
        return Reply{status_of(kind), std::move(detail), false};
    }
    template <class T> static Reply from(const Result<T>& result, int status = 200) {
        if (const auto* failure = std::get_if<AreaError>(&result))
            return error(*failure);
        return ok(nlohmann::json(std::get<T>(result)), status);
    }
};

using Handler = std::function<Reply(ApiRequest&)>;

// The one way a route reads a JSON body: parse it (an empty body reads as {}), let `read` take the
// fields it needs, and call `handle` only when every field was right; otherwise answer the 422
// list. `read` is either (FieldReader&) -> T or (const nlohmann::json&) -> Result<T>.
template <class Read, class Handle> Handler json_body(Read read, Handle handle) {
    return [read = std::move(read), handle = std::move(handle)](ApiRequest& request) -> Reply {
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        const nlohmann::json& json = std::get<nlohmann::json>(body);
        if constexpr (std::is_invocable_v<Read&, FieldReader&>) {
            FieldReader in(json);
            auto fields = read(in);
            if (!in.ok())
                return Reply::error(in.error());
            return handle(request, fields);
        } else {
            auto fields = read(json);
            if (auto* failure = std::get_if<AreaError>(&fields))
                return Reply::error(*failure);
            return handle(request, std::get<0>(fields));
        }
    };
}

struct Route {
    std::string method;
    std::string pattern;
    Access access = Access::open;
    bool development_only = false;
    Handler handler;
};

class Router {
  public:
    void add(Route route);
    Router& get(std::string pattern, Access access, Handler handler) {
        return add_simple("GET", std::move(pattern), access, std::move(handler));
    }
    Router& post(std::string pattern, Access access, Handler handler) {
        return add_simple("POST", std::move(pattern), access, std::move(handler));
    }
    Router& put(std::string pattern, Access access, Handler handler) {
        return add_simple("PUT", std::move(pattern), access, std::move(handler));
    }
    Router& del(std::string pattern, Access access, Handler handler) {
        return add_simple("DELETE", std::move(pattern), access, std::move(handler));
    }

    struct Match {
        const Route* route = nullptr; // null: see method_mismatch
        bool method_mismatch = false; // the path exists with other methods → 405
        std::vector<std::string> params;
    };
    Match find(std::string_view method, std::string_view path) const;

  private:
    Router& add_simple(std::string method, std::string pattern, Access access, Handler handler) {
        add(Route{std::move(method), std::move(pattern), access, false, std::move(handler)});
        return *this;
    }
    std::vector<Route> m_routes;
    std::unordered_map<std::string, std::vector<std::size_t>> m_exact;
    std::vector<std::pair<std::vector<std::string>, std::size_t>> m_patterns;
};

} // namespace selmora::demo::http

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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace selmora::demo::http {

// What a route may demand before its handler runs.
enum class Access {
    open,      // no token
    signed_in, // a valid access token (else 401)
    sensitive, // signed in and a valid X-Step-Up for this session (else 403 step_up_required)
    // An operator account (else 403, before anything is read or changed), and for the second
    // also a valid X-Step-Up as for `sensitive`.
    operator_only,
    operator_sensitive,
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
    const std::string& body() const;
    // The caller's address as this service sees it (the peer of the connection).
    const std::string& remote() const { return m_raw.remote; }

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
    // A text kept elsewhere (an answer kept between reads), sent in place of `text` without a copy.
    std::shared_ptr<const std::string> shared_text;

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
    static Reply shared(std::string content_type, std::shared_ptr<const std::string> text) {
        Reply reply{200, nullptr, false};
        reply.content_type = std::move(content_type);
        reply.shared_text = std::move(text);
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
// Judges a request's input alone (reads no state, changes nothing): a reply refuses it.
using Check = std::function<std::optional<Reply>(ApiRequest&)>;

// What a route does: `handle` answers it. `check`, when set, is asked first, before the edge
// demands step-up, so that input the handler would refuse never costs the user a password.
struct Endpoint {
    Handler handle;
    Check check;

    template <class F>
    requires std::is_invocable_r_v<Reply, F&, ApiRequest&> Endpoint(F handler)
        : handle(std::move(handler)) {} // NOLINT: a bare handler is an endpoint
    Endpoint(Handler handler, Check input_check)
        : handle(std::move(handler)), check(std::move(input_check)) {}
};

namespace detail {
// What a body reader gives when every field was right.
template <class Read, bool = std::is_invocable_v<Read&, FieldReader&>> struct FieldsOf {
    using type = std::invoke_result_t<Read&, FieldReader&>;
};
template <class Read> struct FieldsOf<Read, false> {
    using type = std::variant_alternative_t<0, std::invoke_result_t<Read&, const nlohmann::json&>>;
};
} // namespace detail

// The one way a route reads a JSON body: parse it (an empty body reads as {}), let `read` take the
// fields it needs, and call `handle` only when every field was right; otherwise answer the 422
// list. `read` is either (FieldReader&) -> T or (const nlohmann::json&) -> Result<T>, and must
// depend on the body alone: it also serves as the endpoint's input check.
template <class Read, class Handle> Endpoint json_body(Read read, Handle handle) {
    // The fields, or the reply that refuses them.
    auto fields = [read](ApiRequest& request) {
        using Outcome = std::variant<typename detail::FieldsOf<Read>::type, Reply>;
        auto body = request.json();
        if (auto* failure = std::get_if<AreaError>(&body))
            return Outcome(std::in_place_index<1>, Reply::error(*failure));
        const nlohmann::json& json = std::get<nlohmann::json>(body);
        if constexpr (std::is_invocable_v<Read&, FieldReader&>) {
            FieldReader in(json);
            auto read_fields = read(in);
            if (!in.ok())
                return Outcome(std::in_place_index<1>, Reply::error(in.error()));
            return Outcome(std::in_place_index<0>, std::move(read_fields));
        } else {
            auto read_fields = read(json);
            if (auto* failure = std::get_if<AreaError>(&read_fields))
                return Outcome(std::in_place_index<1>, Reply::error(*failure));
            return Outcome(std::in_place_index<0>, std::move(std::get<0>(read_fields)));
        }
    };
    Handler handler = [fields, handle = std::move(handle)](ApiRequest& request) -> Reply {
        auto outcome = fields(request);
        if (auto* refusal = std::get_if<1>(&outcome))
            return std::move(*refusal);
        return handle(request, std::get<0>(outcome));
    };
    Check check = [fields](ApiRequest& request) -> std::optional<Reply> {
        auto outcome = fields(request);
        if (auto* refusal = std::get_if<1>(&outcome))
            return std::move(*refusal);
        return std::nullopt;
    };
    return Endpoint(std::move(handler), std::move(check));
}

struct Route {
    std::string method;
    std::string pattern;
    Access access = Access::open;
    bool development_only = false;
    Handler handler;
    Check check; // optional: see Endpoint
};

class Router {
  public:
    void add(Route route);
    Router& get(std::string pattern, Access access, Endpoint endpoint) {
        return add_simple("GET", std::move(pattern), access, std::move(endpoint));
    }
    Router& post(std::string pattern, Access access, Endpoint endpoint) {
        return add_simple("POST", std::move(pattern), access, std::move(endpoint));
    }
    Router& put(std::string pattern, Access access, Endpoint endpoint) {
        return add_simple("PUT", std::move(pattern), access, std::move(endpoint));
    }
    Router& del(std::string pattern, Access access, Endpoint endpoint) {
        return add_simple("DELETE", std::move(pattern), access, std::move(endpoint));
    }

    struct Match {
        const Route* route = nullptr; // null: see method_mismatch
        bool method_mismatch = false; // the path exists with other methods → 405
        std::vector<std::string> params;
    };
    Match find(std::string_view method, std::string_view path) const;

  private:
    Router& add_simple(std::string method, std::string pattern, Access access, Endpoint endpoint) {
        add(Route{std::move(method), std::move(pattern), access, false, std::move(endpoint.handle),
                  std::move(endpoint.check)});
        return *this;
    }
    std::vector<Route> m_routes;
    std::unordered_map<std::string, std::vector<std::size_t>> m_exact;
    std::vector<std::pair<std::vector<std::string>, std::size_t>> m_patterns;
};

} // namespace selmora::demo::http

// The edge under hostile clients: body limits that hold for chunked bodies too, lengths that two
// parsers could read differently, and slow or idle connections that must not starve anyone.
#include "http/framing.hpp"
#include "raw_socket.hpp"
#include "service_fixture.hpp"

#include <memory>
#include <vector>

namespace selmora::demo::testing {
namespace {

// Builds the head of a chunked JSON POST to `path`, ending at the blank line; the body must follow
// as pieces from chunk() and close with "0\r\n\r\n".
std::string chunked_head(const std::string& path) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
           "Transfer-Encoding: chunked\r\n\r\n";
}

// One piece of a chunked body: the size in lowercase hex, CRLF, `size` copies of `fill`, CRLF. For
// example, 65536 gives "10000\r\n", then 65536 spaces, then "\r\n".
std::string chunk(std::size_t size, char fill = ' ') {
    // 32 bytes is room for the hex digits of any 64-bit size plus CRLF and the terminator.
    char head[32];
    std::snprintf(head, sizeof head, "%zx\r\n", size);
    return head + std::string(size, fill) + "\r\n";
}

// Adds nothing to ServiceTest; the tests use its running service, `port` and sign-in helpers.
class EdgeFraming : public ServiceTest {};

TEST_F(EdgeFraming, BodiesOverTheLimitAre413DeclaredOrChunkedBeforeTheyAreRead) {
    constexpr std::size_t limit = http::max_body_bytes;
    struct Case {
        const char* name;
        bool chunked;
        std::size_t size;
        // 422 means the body passed the size check, was read whole and was then refused because
        // blank spaces are not JSON. 413 means it was refused for its size.
        int status; // 422: read whole and found not to be JSON
    } cases[] = {
        {"declared, exactly 1 MiB", false, limit, 422}, {"declared, 1 MiB + 1", false, limit + 1, 413},
        {"declared, 64 MiB", false, 64 * limit, 413},   {"chunked, exactly 1 MiB", true, limit, 422},
        {"chunked, 1 MiB + 1", true, limit + 1, 413},   {"chunked, 64 MiB", true, 64 * limit, 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh connection per case, so bytes left from one case's refused body cannot reach the
        // next.
        RawSocket socket(port);
        ASSERT_TRUE(socket.connected());
        std::size_t sent = 0;
        if (c.chunked) {
            socket.send(chunked_head("/api/v1/auth/refresh"));
            // 64 KiB chunks until the body is out or the service has stopped reading.
            while (sent < c.size && !socket.readable()) {
                const std::size_t n = std::min<std::size_t>(64 * 1024, c.size - sent);
                // A failed send means the service has closed the connection; that chunk is not
                // counted in `sent`.
                if (!socket.send(chunk(n)))
                    break;
                sent += n;
            }
            // The closing zero-size chunk goes out only after the whole body; otherwise the
            // service has already answered.
            if (sent == c.size)
                socket.send("0\r\n\r\n");
        } else {
            // The head alone: an oversized declaration is answered before any of the body arrives.
            socket.send("POST /api/v1/auth/refresh HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                        std::to_string(c.size) + "\r\n\r\n");
            // For 422 the body must be sent so it is read whole. For 413 only the head is sent, so
            // the answer must come from the declared length alone.
            if (c.status != 413)
                socket.send(std::string(c.size, ' '));
        }
        const std::string answer = socket.answer();
        ASSERT_EQ(RawSocket::status(answer), c.status) << answer.substr(0, 200);
        // Both refusals carry the service's JSON error body with a "detail" field, not a bare
        // status line.
        EXPECT_NE(answer.find("{\"detail\":"), std::string::npos) << answer.substr(0, 200);
        // Only the 64 MiB chunked case: fewer than 32 MiB may have been sent. This shows the
        // service stopped reading near the limit and did not drain the stream before refusing.
        if (c.status == 413 && c.chunked && c.size > 4 * limit) {
            EXPECT_LT(sent, c.size / 2) << "the service read on past the limit before refusing";
        }
    }
}

TEST_F(EdgeFraming, AmbiguousLengthsAreRefusedWith400) {
    // 21 characters, so every case declares a length of "21" except where a wrong one is the
    // point.
    const std::string body = R"({"refresh_token":"x"})";
    const std::string length = std::to_string(body.size());
    struct Case {
        const char* name;
        // Header lines inserted between Host and the blank line. Every case has a length or
        // encoding that a second parser could frame differently, so even exact duplicates are
        // refused.
        std::string headers;
    } cases[] = {
        {"two different lengths", "Content-Length: " + length + "\r\nContent-Length: 5\r\n"},
        {"the same length twice", "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n"},
        {"a list of lengths", "Content-Length: " + length + ", " + length + "\r\n"},
        {"a length that is not a number", "Content-Length: 2x\r\n"},
        {"a negative length", "Content-Length: -1\r\n"},
        {"length, then chunked", "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n"},
        {"chunked, then length", "Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n"},
        {"an encoding other than chunked", "Transfer-Encoding: gzip, chunked\r\n"},
        {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawSocket socket(port);
        // The body follows in every case; a reader that chose another framing would treat part of
        // it as the start of a next request.
        socket.send("POST /api/v1/auth/refresh HTTP/1.1\r\nHost: t\r\n" + c.headers + "\r\n" + body);
        const std::string answer = socket.answer();
        EXPECT_EQ(RawSocket::status(answer), 400) << answer.substr(0, 200);
        // After a 400 the end of the body is unknown, so the connection must be closed, not
        // reused.
        EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    }
    // The same request with one honest length is served.
    RawSocket socket(port);
    socket.send("POST /api/v1/auth/refresh HTTP/1.1\r\nHost: t\r\nContent-Length: " + length + "\r\n\r\n" +
                body);
    // 401, not 400: the framing was accepted and the refresh handler refused the unknown token
    // "x".
    EXPECT_EQ(RawSocket::status(socket.answer()), 401);
}

// Runs without a service: http::serialize turns a Response and a Framing into exact bytes. The
// expected headers show the order: set headers, then Content-Type, then Content-Length, then
// Connection.
TEST(EdgeWireForm, AnswersAreFramedExactly) {
    http::Response json;
    json.status = 200;
    json.content_type = "application/json";
    json.body = "{}";
    json.set_header("Vary", "Origin");
    http::Response empty;
    empty.status = 204;
    // A copy whose bytes live only in `shared_body`; its wire form must match `json` byte for
    // byte.
    http::Response shared = json; // a kept answer: the same bytes from where it is kept
    shared.body.clear();
    shared.shared_body = std::make_shared<const std::string>("{}");
    http::Response split = json;
    split.status = 401;
    // A value holding CRLF; if written out it would add a Set-Cookie field to the head.
    split.set_header("X-Evil", "a\r\nSet-Cookie: b");
    struct Case {
        const char* name;
        const http::Response& response;
        // From the cases: the first flag keeps the connection open (no "Connection: close"), the
        // second marks HEAD (length kept, body left out), and the third adds "Connection:
        // keep-alive" for an HTTP/1.0 client.
        http::Framing framing;
        std::string wire;
    } cases[] = {
        {"kept open",
         json,
         {true, false, false},
         "HTTP/1.1 200 OK\r\nVary: Origin\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
        {"closing",
         json,
         {false, false, false},
         "HTTP/1.1 200 OK\r\nVary: Origin\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
         "Connection: close\r\n\r\n{}"},
        {"HEAD: the length without the body",
         json,
         {true, true, false},
         "HTTP/1.1 200 OK\r\nVary: Origin\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n"},
        {"an HTTP/1.0 client told the connection stays open",
         json,
         {true, false, true},
         "HTTP/1.1 200 OK\r\nVary: Origin\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
         "Connection: keep-alive\r\n\r\n{}"},
        {"204: neither body nor length", empty, {true, false, false}, "HTTP/1.1 204 No Content\r\n\r\n"},
        {"a shared body",
         shared,
         {true, false, false},
         "HTTP/1.1 200 OK\r\nVary: Origin\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
        {"HEAD of a shared body",
         shared,
         {true, true, false},
         "HTTP/1.1 200 OK\r\nVary: Origin\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n"},
        {"a field that would split the head is left out",
         split,
         {true, false, false},
         "HTTP/1.1 401 Unauthorized\r\nVary: Origin\r\nContent-Type: application/json\r\n"
         "Content-Length: 2\r\n\r\n{}"},
    };
    // `out` is reused and starts non-empty, so each case also checks that serialize replaces its
    // contents rather than appending.
    std::string out = "left over from the last answer";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http::serialize(c.response, c.framing, out);
        EXPECT_EQ(out, c.wire);
    }
}

// Keep-alive as clients ask for it: HTTP/1.0 only when asked, pipelined requests in order, HEAD.
TEST_F(EdgeFraming, ConnectionsStayOpenAsTheClientAsks) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    // Everything after the method: request line and header lines, each ending in CRLF, with no
    // closing blank line, so a caller can add headers before ending the head.
    const std::string me = "/api/v1/me HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + access + "\r\n";
    {
        RawSocket socket(port);
        // HTTP/1.0 closes by default; asking for keep-alive must keep the connection open and say
        // so in the answer.
        socket.send("GET /api/v1/me HTTP/1.0\r\nConnection: keep-alive\r\nAuthorization: Bearer " + access +
                    "\r\n\r\n");
        const std::string first = socket.answer();
        EXPECT_EQ(RawSocket::status(first), 200);
        EXPECT_NE(first.find("Connection: keep-alive\r\n"), std::string::npos) << first;
        // The second HTTP/1.0 request does not ask, so this answer must announce the close.
        socket.send("GET /api/v1/me HTTP/1.0\r\nAuthorization: Bearer " + access + "\r\n\r\n");
        const std::string second = socket.answer();
        EXPECT_EQ(RawSocket::status(second), 200);
        EXPECT_NE(second.find("Connection: close\r\n"), std::string::npos) << second;
    }
    {
        // Two requests in one write: both answered, in order, the HEAD one without a body.
        RawSocket socket(port);
        // HEAD and GET in one write; only the GET asks for the close, so the service must answer
        // both before closing.
        socket.send("HEAD " + me + "\r\nGET " + me + "Connection: close\r\n\r\n");
        std::string both;
        // Collects reads until one comes back empty (closed, or 2 s without data), since the two
        // answers may arrive across several reads.
        for (std::string part; !(part = socket.answer(std::chrono::milliseconds(2000))).empty();)
            both += part;
        // Searching from offset 1 skips the first status line at 0 and finds where the second
        // answer starts.
        const auto second = both.find("HTTP/1.1 200", 1);
        ASSERT_NE(second, std::string::npos) << both;
        const std::string head = both.substr(0, second);
        EXPECT_EQ(RawSocket::status(head), 200);
        // The HEAD answer must end at its blank line, with no body bytes before the GET's status
        // line.
        EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "the HEAD answer carried a body: " << head;
        EXPECT_NE(both.find("\"email\"", second), std::string::npos) << both;
    }
}

class EdgeUnderSlowClients : public ServiceTest {
    // Only 4 workers, so the 120 held connections below far outnumber them.
    void configure(http::ServiceConfig& config) override { config.limits.workers = 4; }
};

// Far more slow and idle connections than there are workers: a separate client is still served.
TEST_F(EdgeUnderSlowClients, SlowAndIdleConnectionsDoNotStarveOthers) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    std::vector<std::unique_ptr<RawSocket>> held;
    for (int i = 0; i < 40; ++i) {
        auto idle = std::make_unique<RawSocket>(port); // connected, nothing sent
        auto trickle = std::make_unique<RawSocket>(port);
        trickle->send("GET /api/v1/me HTTP/1.1\r\nHost: t\r\n"); // a head that never ends
        auto half = std::make_unique<RawSocket>(port);
        // Declares 100 bytes of body but sends only the 9 of `{"email":`, leaving the service
        // waiting for the rest.
        half->send("POST /api/v1/auth/login HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n{\"email\":");
        held.push_back(std::move(idle));
        held.push_back(std::move(trickle));
        held.push_back(std::move(half));
    }
    for (int round = 0; round < 3; ++round) {
        // From the second round on, every held socket sends one more line, so the service sees
        // them keep sending rather than sitting idle.
        for (auto& socket : held)
            if (round > 0)
                socket->send("X-More: x\r\n");
        // A new client each round with 5 s timeouts, so a starved service fails the ASSERT instead
        // of hanging the test.
        httplib::Client side("127.0.0.1", port);
        side.set_read_timeout(5);
        side.set_connection_timeout(5);
        auto me = side.Get("/api/v1/me", bearer(access));
        ASSERT_TRUE(me) << "round " << round << ": the separate client got no answer";
        EXPECT_EQ(me->status, 200);
    }
}

TEST_F(EdgeFraming, ClientsThatTrickleAHeadAreCutOffAtTheHeadDeadline) {
    // The fixture's service is stopped and its thread joined; the test then runs its own service
    // with a 300 ms head deadline.
    service->stop();
    server_thread.join();
    http::ServiceConfig config;
    config.request_log = false;
    config.limits.header_deadline = std::chrono::milliseconds(300);
    http::Service quick(config);
    // Port 0 lets the system pick a free port; bind returns the one chosen.
    const int quick_port = quick.bind("127.0.0.1", 0);
    std::thread runner([&] { quick.run(); });
    RawSocket socket(quick_port);
    socket.send("GET /api/v1/me HTTP/1.1\r\n");
    // Each line arrives well within any per-byte timeout; the head as a whole does not.
    bool cut = false;
    for (int i = 0; i < 40 && !cut; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cut = !socket.send("X-Slow: x\r\n");
    }
    // Sends may still succeed after the peer has closed. In that case the cut is shown by no
    // answer within 100 ms followed by a failed send.
    if (!cut)
        cut = socket.answer(std::chrono::milliseconds(100)).empty() && !socket.send("X: y\r\n");
    EXPECT_TRUE(cut) << "a head sent one line at a time was never cut off";
    // stop() must come before join(), or run() would not return.
    quick.stop();
    runner.join();
}

} // namespace
} // namespace selmora::demo::testing

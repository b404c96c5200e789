// A client may end its connection at any moment: while it sends the head, while it sends the body, or
// right after the whole request, closing the socket or only its sending side (as `nc -N`, `curl
// --http1.0` scripts and one-shot clients do). Whatever the moment, the request is either not applied and
// not answered (it was cut before it was complete) or applied and answered (it was complete). Every kind
// of request is cut at every byte offset and just after its last byte, against the real API over a
// workbook without a window.

#include <gtest/gtest.h>

#include <functional>

#include "APIFixture.hpp"

using namespace DiduzAutomationServer;
using namespace DiduzAutomationServer::Testing;
using AutomationHTTP::Testing::eventually;

namespace {

const std::set<TokenScope> readWrite{TokenScope::workbookRead, TokenScope::workbookWrite};

AutomationHTTP::ServerConfiguration withoutRateLimits() {
    auto config = AutomationHTTP::Testing::ServerFixture::quickConfiguration();
    config.globalRateLimit = std::nullopt;  // thousands of connections in a row, one at a time
    config.perTokenRateLimit = std::nullopt;
    return config;
}

// The value of one cell, read past the API (no audit entry, no connection).
std::string cell(APIFixture& f, const std::string& address) {
    auto read = DiduzCommands::CommandRequest::of(
        "range.read", CommandJSON::object({{"workbook", f.workbook}, {"range", address}}),
        DiduzCommands::CommandActor::cli(), DiduzCommands::ExecutionMode::commit, {});
    read.permissions = ScopeSet{CommandScope::workbookRead};
    return httpJSON(f.api->executor()->run(read).output["values"]).text();
}

std::string newestRequest(const APIFixture& f) {
    auto last = f.audit->recent(1);
    return last.empty() ? std::string() : last.front().requestID;
}

std::string chunked(const std::string& body) {
    const auto half = body.size() / 2;
    const auto chunk = [](const std::string& part) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", part.size());
        return std::string(size) + "\r\n" + part + "\r\n";
    };
    return chunk(body.substr(0, half)) + chunk(body.substr(half)) + "0\r\n\r\n";
}

struct Kind {
    std::string name;
    // The whole request for the n-th try; a writing request writes n into `address`.
    std::function<std::string(APIFixture&, const std::string& token, int n)> request;
    std::string address;  // empty: the request writes nothing
    int status;
};

}  // namespace

TEST(CutConnections, EveryRequestCutAnywhereIsEitherNotAppliedAndUnansweredOrAppliedAndAnswered) {
    APIFixture f({}, {}, withoutRateLimits());
    const auto token = f.token(readWrite);
    const auto head = [&f](const std::string& method, const std::string& target, const std::string& token,
                           const std::string& extra, const std::string& version = "HTTP/1.1") {
        std::string r =
            method + " " + target + " " + version + "\r\nHost: 127.0.0.1:" + std::to_string(f.port) + "\r\n";
        if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
        return r + extra + "\r\n";
    };
    const auto json = [](const std::string& body) {
        return "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    };
    const std::vector<Kind> kinds{
        {"a public GET",
         [&](APIFixture&, const std::string&, int) { return head("GET", "/v1/health", "", ""); }, "", 200},
        {"a GET with a token",
         [&](APIFixture&, const std::string& t, int) { return head("GET", "/v1/workbooks", t, ""); }, "",
         200},
        {"a PUT with a body",
         [&](APIFixture& f, const std::string& t, int n) {
             const auto body = R"({"values":[[)" + std::to_string(n) + "]]}";
             return head("PUT", "/v1/workbooks/" + f.workbook + "/ranges/Z99", t, json(body)) + body;
         },
         "Z99", 200},
        {"a POST of a command",
         [&](APIFixture& f, const std::string& t, int n) {
             const auto body = R"({"workbook":")" + f.workbook + R"(","range":"Y7","values":[[)" +
                               std::to_string(n) + "]]}";
             return head("POST", "/v1/commands/range.write", t, json(body)) + body;
         },
         "Y7", 200},
        {"a PUT with a chunked body",
         [&](APIFixture& f, const std::string& t, int n) {
             const auto body = R"({"values":[[)" + std::to_string(n) + "]]}";
             return head("PUT", "/v1/workbooks/" + f.workbook + "/ranges/X5", t,
                         "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
                    chunked(body);
         },
         "X5", 200},
        {"an HTTP/1.0 PUT",
         [&](APIFixture& f, const std::string& t, int n) {
             const auto body = R"({"values":[[)" + std::to_string(n) + "]]}";
             return head("PUT", "/v1/workbooks/" + f.workbook + "/ranges/W3", t, json(body), "HTTP/1.0") +
                    body;
         },
         "W3", 200},
    };
    int n = 0;
    int tries = 0;
    for (const Kind& kind : kinds) {
        const auto length = kind.request(f, token, 1000000).size();
        for (bool halfClose : {true, false}) {
            for (std::size_t offset = 0; offset <= length; ++offset) {
                ++n;
                ++tries;
                const std::string whole = kind.request(f, token, 1000000 + n);
                ASSERT_EQ(whole.size(), length);  // the same length for every value of n
                const bool complete = offset == length;
                const std::string where = kind.name + (halfClose ? ", half-closed" : ", closed") + " after " +
                                          std::to_string(offset) + " of " + std::to_string(length) + " bytes";
                const std::string before = kind.address.empty() ? "" : cell(f, kind.address);
                const std::string lastRequest = newestRequest(f);
                // Seven digits every time: no value is part of another's text.
                const std::string written = std::to_string(1000000 + n);
                {
                    Client c(f.port);
                    c.send(whole.substr(0, offset));
                    if (halfClose) {
                        c.finishSending();
                        if (complete) {
                            auto answer = c.read();
                            ASSERT_TRUE(answer) << where;
                            EXPECT_EQ(answer->status, kind.status) << where << ": " << answer->body;
                        }
                        // The server ends the connection, having answered at most that one request.
                        EXPECT_TRUE(c.closedByServer()) << where;
                        EXPECT_TRUE(c.buffered().empty()) << where << ": " << c.buffered();
                    }
                }  // closes the socket
                if (complete) {
                    // The answer was written: its audit entry is the one new entry.
                    ASSERT_TRUE(eventually([&] {
                        auto last = f.audit->recent(2);
                        return !last.empty() && last.back().requestID != lastRequest &&
                               (last.size() < 2 || last.front().requestID == lastRequest);
                    })) << where;
                    EXPECT_EQ(f.audit->recent(1).front().status, kind.status) << where;
                    if (!kind.address.empty()) {
                        EXPECT_TRUE(eventually([&] {
                            return cell(f, kind.address).find(written) != std::string::npos;
                        })) << where;
                    }
                } else {
                    ASSERT_TRUE(eventually([&] { return f.server->connectedClients().empty(); })) << where;
                    EXPECT_EQ(newestRequest(f), lastRequest) << where << ": answered";
                    if (!kind.address.empty()) {
                        EXPECT_EQ(cell(f, kind.address), before) << where << ": applied";
                    }
                }
                if (::testing::Test::HasFailure()) return;  // one case tells; thousands would drown it
            }
        }
    }
    EXPECT_GT(tries, 1000);
}

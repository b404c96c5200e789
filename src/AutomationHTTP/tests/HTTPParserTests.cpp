/*
 * Feeds byte strings to the request head parser and the chunked body decoder and pins what they
 * accept, what they refuse and with which status and message. The head tests go through parse and
 * req, which turn small text variations into whole requests; the decoder tests call consume on a
 * buffer that it shortens as it reads. Limits are tested in pairs, the largest accepted size and
 * one more. No server or socket takes part.
 */
#include <gtest/gtest.h>

#include <string>

#include "AutomationHTTP/HTTPParser.hpp"

using namespace AutomationHTTP;

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

HeadParseResult parse(const std::string& s, HTTPLimits limits = {}) {
    return HTTPRequestParser::parseHead(bytes(s), limits);
}

// Builds a request that is valid unless an argument breaks it. Each line in extra must bring its
// own CRLF, because the last "\r\n" here is the empty line that ends the head.
std::string req(const std::string& extra = "", const std::string& line = "GET / HTTP/1.1") {
    return line + "\r\nHost: 127.0.0.1:1\r\n" + extra + "\r\n";
}

struct FailCase {
    std::string name;
    std::string input;
    std::int64_t status;
    std::string message;
};

}  // namespace

TEST(HTTPParser, RefusesMalformedAndSmugglingHeads) {
    // Several inputs break more than one rule and so pin which one is reported: an unknown method
    // with HTTP/2.0 gives 505, not 501, and Content-Length with Transfer-Encoding on HTTP/1.0
    // complains about the pair, not the version. The first input needs its explicit length of 7,
    // since a string built from the bare literal would stop at the NUL.
    const std::vector<FailCase> cases{
        {"nul", std::string("GET /\0x", 7), 400, "NUL byte in request head"},
        {"bare LF in line", "GET / HTTP/1.1\nHost: a\r\n\r\n", 400, "Bare LF in request head"},
        {"bare LF ends last header", "GET / HTTP/1.1\r\nHost: a\n\r\n", 400, "Bare LF in request head"},
        {"bare CR", "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", 400, "Bare CR in request head"},
        {"three empty lines", "\r\n\r\n\r\n" + req(), 400, "Empty request line"},
        {"two spaces", req("", "GET  / HTTP/1.1"), 400, "Malformed request line"},
        {"tab separator", req("", "GET\t/ HTTP/1.1"), 400, "Malformed request line"},
        {"lower-case method", req("", "get / HTTP/1.1"), 501, "Method not implemented"},
        {"long method", req("", "ABCDEFGHIJKLMNOPQ / HTTP/1.1"), 400, "Malformed method"},
        {"HTTP/1.2", req("", "GET / HTTP/1.2"), 505, "Only HTTP/1.1 and HTTP/1.0 are supported"},
        {"unknown method with HTTP/2.0", req("", "BREW / HTTP/2.0"), 505, "Only HTTP/1.1 and HTTP/1.0 are supported"},
        {"HTTP/1.10", req("", "GET / HTTP/1.10"), 400, "Malformed HTTP version"},
        {"HTTP/2", req("", "GET / HTTP/2"), 400, "Malformed HTTP version"},
        {"lower-case version", req("", "GET / http/1.1"), 400, "Malformed HTTP version"},
        {"fragment", req("", "GET /a#b HTTP/1.1"), 400, "Malformed request target"},
        {"control byte", req("", "GET /a\x01 HTTP/1.1"), 400, "Malformed request target"},
        {"absolute form", req("", "GET http://x/ HTTP/1.1"), 400, "Only origin-form request targets are supported"},
        {"asterisk with GET", req("", "GET * HTTP/1.1"), 400, "Asterisk target is only valid for OPTIONS"},
        {"obs-fold", req("X: a\r\n b\r\n"), 400, "Obsolete line folding is not accepted"},
        {"no colon", req("Xvalue\r\n"), 400, "Header line without colon"},
        {"space before colon", req("X : v\r\n"), 400, "Invalid header name"},
        {"utf-8 value", req("X: caf\xc3\xa9\r\n"), 400, "Invalid character in header value"},
        {"missing host", "GET / HTTP/1.0\r\n\r\n", 400, "Missing Host header"},
        {"two hosts", req("Host: b\r\n"), 400, "Invalid or repeated Host header"},
        {"empty host", "GET / HTTP/1.1\r\nHost:\r\n\r\n", 400, "Invalid or repeated Host header"},
        {"CL with TE", req("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n"), 400,
         "Content-Length together with Transfer-Encoding"},
        {"CL with TE beats version", req("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", "GET / HTTP/1.0"), 400,
         "Content-Length together with Transfer-Encoding"},
        {"TE on 1.0", req("Transfer-Encoding: chunked\r\n", "GET / HTTP/1.0"), 400, "Transfer-Encoding in an HTTP/1.0 request"},
        {"two TE", req("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"), 400, "Repeated Transfer-Encoding header"},
        {"gzip, chunked", req("Transfer-Encoding: gzip, chunked\r\n"), 501, "Only the chunked transfer coding is supported"},
        {"equal lengths twice", req("Content-Length: 3\r\nContent-Length: 3\r\n"), 400, "Repeated Content-Length header"},
        {"plus sign length", req("Content-Length: +3\r\n"), 400, "Invalid Content-Length"},
        {"empty length", req("Content-Length:\r\n"), 400, "Invalid Content-Length"},
        {"comma length", req("Content-Length: 3,3\r\n"), 400, "Invalid Content-Length"},
        {"nineteen digits", req("Content-Length: 1000000000000000000\r\n"), 413, "Request body too large"},
        {"expect on 1.0", req("Expect: 100-continue\r\n", "GET / HTTP/1.0"), 417, "Unsupported expectation"},
        {"other expect", req("Expect: 200-ok\r\n"), 417, "Unsupported expectation"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.input);
        // The error fields mean something only for a failure, so any other kind ends the whole
        // test here, and the remaining cases do not run.
        ASSERT_EQ(r.kind, HeadParseResult::Kind::failure) << c.name;
        EXPECT_EQ(r.error.status.code, c.status) << c.name;
        EXPECT_EQ(r.error.message, c.message) << c.name;
        if (c.status == 400) {
            EXPECT_EQ(r.error.code, "bad_request") << c.name;
        }
    }
}

TEST(HTTPParser, NulFailsBeforeTheHeadIsComplete) {
    // There is no line end yet, and "GE" alone could still grow into a valid request; the NUL is
    // refused at once without waiting for more input.
    auto r = HTTPRequestParser::parseHead(std::vector<std::uint8_t>{'G', 'E', 0}, {});
    EXPECT_EQ(r.kind, HeadParseResult::Kind::failure);
}

TEST(HTTPParser, SkipsAtMostTwoLeadingEmptyLines) {
    EXPECT_EQ(parse("\r\n").kind, HeadParseResult::Kind::needMore);
    EXPECT_EQ(parse("\r\n\r\n").kind, HeadParseResult::Kind::needMore);
    auto r = parse("\r\n\r\n" + req());
    ASSERT_EQ(r.kind, HeadParseResult::Kind::complete);
    // The skipped empty lines count as consumed: 4 bytes for two CRLFs, then the request itself.
    EXPECT_EQ(r.consumed, 4 + req().size());
}

TEST(HTTPParser, LimitsAcceptTheirExactSizeAndRefuseOneMore) {
    // "GET /" is 5 bytes and " HTTP/1.1" is 9, so n - 14 letters make a line of exactly n bytes. n
    // must be at least 14, or the unsigned subtraction wraps round.
    auto line = [](std::size_t n) { return "GET /" + std::string(n - 14, 'a') + " HTTP/1.1"; };
    ASSERT_EQ(line(8192).size(), 8192u);
    // The limit counts the line without its CRLF: these 8192 bytes are followed by two more and
    // still pass.
    EXPECT_EQ(parse(req("", line(8192)), {8192, 1 << 20, 100, 0}).kind, HeadParseResult::Kind::complete);
    EXPECT_EQ(parse(req("", line(8193)), {8192, 1 << 20, 100, 0}).error.status.code, 414);
    EXPECT_EQ(parse(std::string(8193, 'A')).error.status.code, 414);  // no line end yet

    std::string base = req();
    // "X: " and the CRLF take 5 bytes. The base request has 37, so 16342 letters bring the head to
    // exactly 16384 bytes, with the final empty line included.
    std::string filler = "X: " + std::string(16384 - base.size() - 5, 'v') + "\r\n";
    std::string exact = "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + filler + "\r\n";
    ASSERT_EQ(exact.size(), 16384u);
    EXPECT_EQ(parse(exact).kind, HeadParseResult::Kind::complete);
    // substr(3) drops the "X: " that the literal has already written together with one extra "v",
    // which makes the head one byte longer than exact.
    std::string over = "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX: v" + filler.substr(3) + "\r\n";
    ASSERT_EQ(over.size(), 16385u);
    auto r = parse(over);
    // The request line is short here, so the answer is 431 for the whole head and not the 414 that
    // an overlong line gets.
    EXPECT_EQ(r.error.status.code, 431);
    EXPECT_EQ(r.error.message, "Request head too large");

    std::string many;
    for (int i = 0; i < 99; ++i) many += "X: v\r\n";
    EXPECT_EQ(parse(req(many)).kind, HeadParseResult::Kind::complete);  // 100 lines with Host
    EXPECT_EQ(parse(req(many + "Y: v\r\n")).error.message, "Too many header fields");
}

TEST(HTTPParser, ParsesFramingConnectionAndExpect) {
    // A length of zero, however many digits it is written with, gives the same framing as no body.
    // The spaces and tabs around the value of X-A are stripped.
    auto r = parse(req("X-A:\t v \t\r\nContent-Length: 000000000000000000\r\n"));
    ASSERT_EQ(r.kind, HeadParseResult::Kind::complete);
    EXPECT_EQ(r.head.framing, BodyFraming::none());
    EXPECT_EQ(r.head.headers["x-a"], "v");
    EXPECT_TRUE(r.head.keepAlive);

    // One less than the "nineteen digits" case above, which is refused with 413; the head parser
    // itself takes this length.
    EXPECT_EQ(parse(req("Content-Length: 999999999999999999\r\n")).head.framing,
              BodyFraming::contentLength(999999999999999999));
    EXPECT_EQ(parse(req("Transfer-Encoding: CHUNKED\r\n")).head.framing, BodyFraming::chunked());
    // One "close" in the list outweighs keep-alive, whatever its letter case.
    EXPECT_FALSE(parse(req("Connection: keep-alive, Close\r\n")).head.keepAlive);
    // An HTTP/1.0 connection is not kept open even when the client asks for it.
    EXPECT_FALSE(parse(req("Connection: keep-alive\r\n", "GET / HTTP/1.0")).head.keepAlive);
    EXPECT_TRUE(parse(req("Expect: 100-Continue\r\n")).head.expectsContinue);
    // The same target is refused for GET in the table above.
    auto options = parse(req("", "OPTIONS * HTTP/1.1"));
    ASSERT_EQ(options.kind, HeadParseResult::Kind::complete);
    EXPECT_EQ(options.head.target, "*");
}

TEST(HTTPParser, IncompleteHeadNeedsMore) {
    std::string full = req();
    // Covers each proper prefix from one byte up to the request without its last LF. Some of them
    // end between CR and LF, so a CR at the end of the buffer must not yet be taken for a bare
    // one.
    for (std::size_t n = 1; n < full.size(); ++n) {
        EXPECT_EQ(parse(full.substr(0, n)).kind, HeadParseResult::Kind::needMore) << n;
    }
}

namespace {

struct ChunkCase {
    std::string name;
    std::string input;
    std::string message;  // empty: decodes
};

}  // namespace

TEST(ChunkedBodyDecoder, RefusesBrokenFraming) {
    // The sixteen hex digits stand for 1, so they are refused for their number and not for their
    // value. In the "missing CRLF" case the chunk is one byte long, so "y" stands where the CR
    // belongs. "1;" and 254 letters make a size line of 256 bytes, one more than the longest
    // accepted.
    const std::vector<ChunkCase> cases{
        {"sixteen hex digits", "0000000000000001\r\nx\r\n0\r\n\r\n", "Invalid chunk size"},
        {"plus sign", "+1\r\nx\r\n0\r\n\r\n", "Invalid chunk size"},
        {"space before CRLF", "1 \r\nx\r\n0\r\n\r\n", "Invalid chunk size"},
        {"0x prefix", "0x1\r\nx\r\n0\r\n\r\n", "Invalid chunk size"},
        {"bare LF", "1\nx\r\n0\r\n\r\n", "Bare LF in chunked body"},
        {"bad extension", "1;a=\x01\r\nx\r\n0\r\n\r\n", "Invalid chunk extension"},
        {"missing CRLF", "1\r\nxy0\r\n\r\n", "Missing CRLF after chunk data"},
        {"256-byte size line", "1;" + std::string(254, 'e') + "\r\nx\r\n0\r\n\r\n", "Chunk framing line too long"},
        {"bad trailer", "0\r\nX: \x01\r\n\r\n", "Invalid trailer field"},
    };
    for (const auto& c : cases) {
        // A new decoder for each case, since it carries its state from one consume to the next.
        // The limit of 1000 is well above these bodies, so it cannot be what refuses them.
        ChunkedBodyDecoder d(1000);
        auto buffer = bytes(c.input);
        try {
            d.consume(buffer);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const HTTPParseError& e) {
            EXPECT_EQ(e.message, c.message) << c.name;
        }
    }
}

TEST(ChunkedBodyDecoder, DecodesAcrossReadsAndLeavesTheNextRequest) {
    // The size is hexadecimal: 1a is 26, the number of "z" that follow. After the zero chunk come
    // a trailer field and the start of another request, neither of which belongs to the body.
    std::string input = "1a;name=value\r\n" + std::string(26, 'z') + "\r\n3\r\nabc\r\n0\r\nT: v\r\n\r\nGET";
    ChunkedBodyDecoder d(1000);
    std::vector<std::uint8_t> buffer;
    bool done = false;
    for (char c : input) {  // one byte at a time
        buffer.push_back(static_cast<std::uint8_t>(c));
        // Once the body is complete the decoder is left alone, and the bytes that follow stay in
        // the buffer. consume has removed what it used, so only "GET" is left at the end.
        if (!done) done = d.consume(buffer);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(std::string(d.body().begin(), d.body().end()), std::string(26, 'z') + "abc");
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "GET");

    ChunkedBodyDecoder ok(1000);
    // "1;" and 253 letters make 255 bytes, the longest size line accepted.
    auto line255 = bytes("1;" + std::string(253, 'e') + "\r\nx\r\n0\r\n\r\n");
    EXPECT_TRUE(ok.consume(line255));
}

TEST(ChunkedBodyDecoder, BodyLimitIsCheckedWhenTheChunkIsAnnounced) {
    // The chunks of 2 and 3 bytes fill the limit of 5 exactly, which is still allowed.
    ChunkedBodyDecoder exact(5);
    auto b = bytes("2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n");
    EXPECT_TRUE(exact.consume(b));
    ChunkedBodyDecoder over(5);
    // 2 + 4 is 6, over the limit of 5, so the size line alone must bring the 413.
    auto b2 = bytes("2\r\nab\r\n4\r\n");  // no data of the second chunk yet
    try {
        over.consume(b2);
        ADD_FAILURE();
    } catch (const HTTPParseError& e) {
        EXPECT_EQ(e.status.code, 413);
    }
}

/*
 * Runs requests through Detail::runTransfer and either gathers the whole body or has a producer
 * split it into a stream of lines. When streaming, caller and producer share one HeadSignal: the
 * caller blocks until the head arrives or the producer ends, then returns head and lines together
 * or raises the failure the stream holds. The redirect rule compares two parsed URLs and touches
 * no transfer state.
 */
#include "HalyxCore/Transport/CurlTransport.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "HalyxCore/Detail/CurlTransfer.hpp"
#include "HalyxCore/Transport/LineSplitter.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxCore {

namespace {

struct URLParts {
    std::optional<std::string> scheme, host, port;
};

std::optional<URLParts> parts(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    // The flag lets a URL with a scheme libcurl does not support still parse, so it is judged by
    // its parts.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    const auto get = [&](CURLUPart part) -> std::optional<std::string> {
        char* out = nullptr;
        // libcurl allocates the text it hands out, so it is copied and then released with
        // curl_free. A part the URL lacks comes back as nothing.
        if (curl_url_get(u.get(), part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    };
    return URLParts{get(CURLUPART_SCHEME), get(CURLUPART_HOST), get(CURLUPART_PORT)};
}

std::optional<std::string> lower(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return Platform::toLower(*s);
}

// What the producer thread of a stream tells the caller waiting for the head.
struct HeadSignal {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<HTTPResponse> head;
    bool ended = false;
};

}  // namespace

bool redirectAllowed(const std::string& originURL, const std::string& targetURL) {
    const auto origin = parts(originURL), target = parts(targetURL);
    if (!origin || !target || !origin->host || !target->host || origin->host->empty()) return false;
    if (lower(origin->host) != lower(target->host)) return false;
    // No default port is filled in, so an absent port differs from a written one: under https,
    // none against "443" counts as a change. Going from http on 8080 to https on 8443 passes this
    // line because the scheme differs.
    if (origin->port != target->port && lower(origin->scheme) == lower(target->scheme)) return false;
    if (lower(origin->scheme) == "https" && lower(target->scheme) != "https") return false;
    return true;
}

CurlTransport::CurlTransport() : CurlTransport(Configuration{}) {}
CurlTransport::CurlTransport(Configuration configuration) : configuration_(configuration) {}

std::pair<std::string, HTTPResponse> CurlTransport::send(const HTTPRequest& request,
                                                         std::optional<Platform::CancellationToken> token) {
    std::string body;
    HTTPResponse head;
    const Platform::CancellationToken t = token.value_or(Platform::CancellationToken());
    try {
        Detail::runTransfer(request, configuration_, t,
                            {[&](const HTTPResponse& h) { head = h; },
                             [&](std::string_view bytes) {
                                 body.append(bytes);
                                 return true;
                             }});
    } catch (...) {  // the transport's boundary: callers only ever see HalyxError
        throw HalyxError::wrap(std::current_exception());
    }
    return {std::move(body), std::move(head)};
}

StreamedResponse CurlTransport::stream(const HTTPRequest& request, std::optional<Platform::CancellationToken> token) {
    auto signal = std::make_shared<HeadSignal>();
    // The producer can still be running after this function has returned, so it holds its own
    // copies of the request and configuration and shares ownership of the signal.
    auto producer = [request, configuration = configuration_, signal](const LineStream::Continuation& out) {
        struct EndSignal {  // tells the waiting caller that no head will come, however the transfer ends
            HeadSignal& s;
            ~EndSignal() {
                // The flag is set under the lock so that the caller cannot miss the wake-up
                // between testing its condition and going to sleep. Because this is a destructor,
                // it also runs when the transfer throws; otherwise the caller would wait forever.
                std::lock_guard lock(s.lock);
                s.ended = true;
                s.ready.notify_all();
            }
        } end{*signal};
        LineSplitter splitter(maxStreamLineBytes);
        const auto emit = [&](std::string line) { return out.yield(std::move(line)); };
        Detail::runTransfer(request, configuration, out.token(),
                            {[&](const HTTPResponse& h) {
                                 std::lock_guard lock(signal->lock);
                                 signal->head = h;
                                 signal->ready.notify_all();
                             },
                             [&](std::string_view bytes) { return splitter.feed(bytes, emit); }});
        // Reached only when the transfer returns normally; a throw skips it, so nothing more is
        // emitted after a failure.
        splitter.finish(emit);
    };
    // The size function adds 32 to a line's bytes, so even an empty line has a cost: 100 bytes
    // give 132.
    LineStream lines = LineStream::start(
        std::move(producer), [](const std::string& line) { return line.size() + 32; }, LineStream::defaultLimit, {},
        std::move(token));
    {
        std::unique_lock lock(signal->lock);
        signal->ready.wait(lock, [&] { return signal->head.has_value() || signal->ended; });
        // The head is tested before the end flag matters: a short answer may have set both by now,
        // and it still counts as answered.
        if (signal->head) return {*signal->head, std::move(lines)};
    }
    // No head: the transfer failed before it, and the stream holds the failure.
    try {
        // Reading on brings out the stored failure as an exception. A stream that ends normally
        // without a head falls through to the network error below.
        while (lines.next()) {
        }
    } catch (const HalyxError&) {
        throw;
    }
    throw HalyxError::network("The server did not answer over HTTP.");
}

std::string collectBody(LineStream& lines, std::size_t limit) {
    std::string text;
    try {
        while (auto line = lines.next()) {
            text += *line;
            text += '\n';
            // Tested after the line is added: with a limit of 10 and lines of 6 bytes, the text
            // grows to 7, then 14, and reading stops there.
            if (text.size() > limit) break;
        }
    } catch (const HalyxError&) {  // a failing error body ends the reading with what has arrived
    }
    return text;
}

}  // namespace HalyxCore

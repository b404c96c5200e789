/*
 * Carries out a prepared request over HTTP or directly through a command runner, and fills the
 * same StudioResponse either way. send() sets up one libcurl transfer whose callbacks share a
 * Transfer: they collect the body and two headers, and stop the transfer when a size or time limit
 * is passed. answer() then reads the JSON envelope, falling back to the HTTP status and headers
 * for what it lacks. runInProcess() goes the other way, building an envelope from the command's
 * result or error. Neither path keeps state between calls apart from libcurl's one-time
 * initialisation.
 */
#include "DiduzAPIHost/StudioClient.hpp"

#include <curl/curl.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

#include "AutomationHTTP/HTTPTypes.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzAPIHost {

using DiduzCommands::JSONValue;
using Clock = std::chrono::steady_clock;

std::string_view toString(StudioResponse::Transport transport) {
    return transport == StudioResponse::Transport::http ? "http" : "inProcess";
}

// Matches the names toString gives, exactly and with case; other text gives nothing.
std::optional<StudioResponse::Transport> studioTransport(std::string_view text) {
    if (text == "http") return StudioResponse::Transport::http;
    if (text == "inProcess") return StudioResponse::Transport::inProcess;
    return std::nullopt;
}

namespace StudioClient {

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The "result" member of an envelope back into a command result, with the request id and duration the
// envelope keeps beside it.
std::optional<DiduzCommands::DiduzCommandResult> commandResult(const JSONValue& value, const std::string& requestID,
                                                               std::optional<double> ms) {
    // objectValue() is dereferenced below, so a value that is not an object must leave here.
    if (!value.isObject() || value["command"].stringValue() == nullptr) return std::nullopt;
    auto object = *value.objectValue();
    object.insert_or_assign("requestID", JSONValue(requestID));
    // A non-finite duration is written as null, which the result does not decode.
    object.insert_or_assign("durationMs", JSONValue::rawNumber(ms.value_or(0)));
    try {
        return DiduzCommands::DiduzCommandResult::fromJSON(JSONValue::parse(JSONValue(std::move(object)).text()));
    } catch (const std::exception&) {
        // A result that does not decode leaves only the typed result empty; the caller still has
        // the envelope's JSON.
        return std::nullopt;
    }
}

// State of one transfer, owned by send() and passed to the callbacks as their user pointer, so it
// must outlive curl_easy_perform. The deadline matters for streams alone.
struct Transfer {
    bool stream = false;
    Clock::time_point deadline;
    std::string body;
    bool tooLarge = false;
    std::optional<std::string> etag;
    std::optional<std::string> requestID;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // A stream may hold one byte over its limit, 65,537 in all, which shows that there was more.
    // With 65,000 bytes held and 1,000 arriving, room is 537: those are kept and the transfer
    // stops.
    const std::size_t cap = t.stream ? maxStreamBytes + 1 : maxBodyBytes;
    const std::size_t room = cap > t.body.size() ? cap - t.body.size() : 0;
    t.body.append(data, std::min(n, room));
    // Returning a count other than n makes libcurl end with CURLE_WRITE_ERROR. For a stream that
    // is a normal end, so tooLarge is set only for other answers, which send() then reports as
    // failures.
    if (n > room) {
        t.tooLarge = !t.stream;
        return 0;  // stops the transfer
    }
    if (t.stream && Clock::now() > t.deadline) return 0;
    return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a new answer (after 100 Continue): forget the earlier one's
        t.etag.reset();
        t.requestID.reset();
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        // libcurl passes one header line per call, line ending included. Names are lowered because
        // HTTP header names ignore case; the value keeps its case and loses the blanks and line
        // ending around it.
        const auto name = AutomationHTTP::asciiLower(line.substr(0, colon));
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        if (name == "etag") t.etag = std::string(value);
        if (name == "x-request-id") t.requestID = std::string(value);
    }
    // The full count must be returned for lines that are of no interest too, or libcurl aborts the
    // transfer.
    return size * count;
}

// Bounds a stream that sends nothing: the body callback only sees the deadline when a byte arrives.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // The extra 500 ms lets onBody end a stream that is still sending, at 4 s; a silent one ends
    // here from 4.5 s on. A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
    return t.stream && Clock::now() > t.deadline + std::chrono::milliseconds(500) ? 1 : 0;
}

void initialiseOnce() {
    static std::once_flag once;
    // Sends may start on several threads at once; call_once makes the later ones wait until the
    // global setup is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

StudioResponse answer(const PreparedRequest& request, const Transfer& t, long status, Clock::time_point start) {
    StudioResponse r;
    r.transport = StudioResponse::Transport::http;
    r.status = static_cast<int>(status);
    try {
        // A body that does not parse, such as an event stream, leaves json empty and is given as
        // text further down.
        if (!t.body.empty()) r.json = JSONValue::parse(t.body);
    } catch (const std::exception&) {
    }
    const auto* json = r.json ? &*r.json : nullptr;
    // The outer test asks whether "ok" is there as a boolean, the inner line takes its value. The
    // envelope outranks the status: a 200 with "ok" false counts as failed, and the status decides
    // only when "ok" is missing.
    if (json && (*json)["ok"].boolValue()) {
        r.succeeded = *(*json)["ok"].boolValue();
    } else {
        r.succeeded = status < 400;
    }
    if (request.command && json && !(*json)["result"].isNull()) {
        const auto* id = (*json)["requestId"].stringValue();
        r.result = commandResult((*json)["result"], id ? *id : std::string(), (*json)["timing"]["ms"].doubleValue());
    }
    std::optional<std::int64_t> etagRevision;
    // An ETag of "42" in quotes loses them and gives revision 42. The whole rest must be a number,
    // so a weak tag such as W/"42" or a value like 42abc gives no revision.
    if (t.etag) {
        std::string_view v = *t.etag;
        while (!v.empty() && v.front() == '"') v.remove_prefix(1);
        while (!v.empty() && v.back() == '"') v.remove_suffix(1);
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec == std::errc() && end == v.data() + v.size() && !v.empty()) etagRevision = n;
    }
    if (!json) r.text = Platform::UTF8::decodeLossy(t.body);
    r.body = t.body;
    r.durationMs = millisecondsSince(start);
    if (json) {
        r.revision = (*json)["revision"].intValue();
        // The header is second choice, used when the envelope names no revision.
        if (!r.revision) r.revision = etagRevision;
        if (const auto* c = (*json)["error"]["code"].stringValue()) r.errorCode = *c;
        if (const auto* m = (*json)["error"]["message"].stringValue()) r.errorMessage = *m;
    } else {
        r.revision = etagRevision;
    }
    if (json && (*json)["requestId"].stringValue()) {
        r.requestID = *(*json)["requestId"].stringValue();
    } else {
        r.requestID = t.requestID;
    }
    return r;
}

}  // namespace

StudioResponse send(const PreparedRequest& request, const std::string& token) {
    initialiseOnce();
    const auto start = Clock::now();
    // A failure leaves status empty, which tells it apart from an HTTP error answer, where the
    // server did reply.
    auto failed = [&](std::string message) {
        StudioResponse r;
        r.transport = StudioResponse::Transport::http;
        r.durationMs = millisecondsSince(start);
        r.errorCode = "connection_failed";
        r.errorMessage = std::move(message);
        return r;
    };
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return failed("The HTTP client could not be started.");

    Transfer t;
    const auto queryAt = request.url.find('?');
    // The query is cut off before the test, so "/v1/events?since=5" is a stream and
    // "/v1/items?next=/events" is not. Without a query, find gives npos and substr takes the whole
    // URL.
    const std::string_view path = std::string_view(request.url).substr(0, queryAt);
    t.stream = path.ends_with("/events");
    t.deadline = Clock::now() + std::chrono::seconds(4);

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        // A prepared Authorization header is dropped in any case of letters, so that the one with
        // the token below is the only one sent.
        if (AutomationHTTP::asciiLower(name) == "authorization") continue;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    // A name with nothing after the colon removes libcurl's own header. For larger bodies it would
    // otherwise send "Expect: 100-continue" and wait for the server before sending the body.
    headers = curl_slist_append(headers, "Expect:");  // no header of the client's own
    // libcurl keeps the pointer and does not copy the list, so it must stay alive until the
    // transfer is over; the owner frees it on every return below.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which does not mix with running on a
    // background thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    // This changes only the method word sent. HEAD also needs NOBODY, or libcurl would wait for a
    // body that never comes.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.rawValue.c_str());
    if (request.method.rawValue == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (request.body) {
        // The explicit size lets the body contain zero bytes, where libcurl would otherwise
        // measure it with strlen. The bytes are not copied, so request must stay unchanged until
        // the transfer ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this onProgress would never run and a silent
    // stream would last until the 60 s timeout.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The two codes are what onBody and onProgress cause when they stop a stream. A status above 0
    // is required as well, so a stream cut before the server answered is still a failure.
    const bool cutStream = t.stream && status > 0 && (code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK);
    // Tested before the general error, whose text would speak of a failed write instead of the
    // size. The limit divides to 64, giving "64 MiB".
    if (t.tooLarge) return failed("The answer is larger than " + std::to_string(maxBodyBytes / (1024 * 1024)) + " MiB.");
    if (code != CURLE_OK && !cutStream) return failed(curl_easy_strerror(code));
    return answer(request, t, status, start);
}

StudioResponse runInProcess(const PreparedRequest& request, const DiduzHost::CommandRunner& runner,
                            const DiduzCommands::CommandActor& actor) {
    const auto start = Clock::now();
    StudioResponse r;
    r.transport = StudioResponse::Transport::inProcess;
    // Both are dereferenced below, so a request lacking either one ends here.
    if (!request.command || !request.commandInput) {
        r.errorCode = "server_off";
        r.errorMessage = "This route is served by the HTTP server only (it is not a command).";
        return r;
    }
    try {
        auto result = runner.run(*request.command, *request.commandInput, actor,
                                 request.preview ? DiduzCommands::ExecutionMode::preview : DiduzCommands::ExecutionMode::commit);
        JSONValue resultJSON = result.json();
        if (auto* object = resultJSON.mutableObject()) {
            // Both values stand beside the result in the envelope, as "requestId" and "timing", so
            // they are taken out of it here; commandResult() does the reverse for an HTTP answer.
            object->erase("requestID");
            object->erase("durationMs");
        } else {
            resultJSON = JSONValue::object();
        }
        // Two decimals are kept: 3.14159 becomes 314.159, then 314, then 3.14. A duration that is
        // not finite stays null in the envelope. This is the command's own figure, while
        // r.durationMs below measures the whole call.
        const double ms = std::round(result.durationMs * 100) / 100;  // half away from zero
        JSONValue msValue;
        if (std::isfinite(ms)) msValue = JSONValue(ms);
        r.json = JSONValue::object({
            {"requestId", JSONValue(result.requestID)},
            {"ok", JSONValue(true)},
            {"result", std::move(resultJSON)},
            {"timing", JSONValue::object({{"ms", std::move(msValue)}})},
            {"revision", JSONValue::optional(result.revisionAfter ? std::optional<double>(double(*result.revisionAfter)) : std::nullopt)},
        });
        r.durationMs = millisecondsSince(start);
        r.revision = result.revisionAfter;
        r.requestID = result.requestID;
        r.succeeded = true;
        r.result = std::move(result);
    } catch (...) {
        // Must run inside the handler, where current_exception still refers to what was thrown.
        // Wrapping gives every exception a code and a message, so the caller gets an answer in
        // place of a throw.
        const auto e = DiduzCommands::DiduzCommandError::wrap(std::current_exception());
        const std::string code(DiduzCommands::DiduzCommandError::rawValue(e.code()));
        // "details" is written as null when the error has none, so the member is always there.
        r.json = JSONValue::object({
            {"ok", JSONValue(false)},
            {"error", JSONValue::object({{"code", JSONValue(code)},
                                         {"message", JSONValue(e.message())},
                                         {"details", e.details().value_or(JSONValue())}})},
        });
        r.durationMs = millisecondsSince(start);
        r.errorCode = code;
        r.errorMessage = e.message();
    }
    return r;
}

}  // namespace StudioClient

}  // namespace DiduzAPIHost

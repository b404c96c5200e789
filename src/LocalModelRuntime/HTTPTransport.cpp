/*
 * Runs each HTTPS request on its own thread and hands the answer over in two steps: the head as
 * soon as it is final, then the body through a bounded buffer. The request call starts the thread,
 * which follows redirects hop by hop, and waits for a head or a failure. The reader then pulls
 * chunks, while libcurl's callbacks fill the buffer and pause the transfer when it is full. One
 * mutex and one condition variable connect the two threads. Destroying the body cancels the
 * transfer and joins the thread.
 */
#include "LocalModelRuntime/HTTPTransport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace LocalModelRuntime {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Parses without a default scheme, so a text that lacks one gives nothing, as does a part that is
// absent.
std::optional<std::string> urlPart(const std::string& url, CURLUPart part) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    char* out = nullptr;
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(u.get(), part, &out, 0) != CURLUE_OK)
        return std::nullopt;
    std::string text(out);
    curl_free(out);
    return text;
}

// Falls back to the whole text, so that an error message still names something when no host can be
// parsed.
std::string hostOrURL(const std::string& url) {
    auto host = urlPart(url, CURLUPART_HOST);
    return host && !host->empty() ? *host : url;
}

bool isHTTPS(const std::string& url) { return urlPart(url, CURLUPART_SCHEME) == "https"; }

// Setting a second URL on a handle that already holds one resolves it against the first: path /a/b
// with location "c" becomes /a/c, while an absolute location replaces everything.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    char* out = nullptr;
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK)
        return std::nullopt;
    std::string text(out);
    curl_free(out);
    return text;
}

// Accepts the text only if all of it is a number, so "12ab" gives nothing. The plus sign is
// removed first because from_chars does not take one.
std::optional<std::int64_t> wholeInteger(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return std::string(s);
}

// One request: its curl thread, the head it hands to get(), and the bounded body buffer.
struct Transfer : HTTPBody {
    // Guards the head, failure, flags, chunks, byte count and multi handle, which both threads
    // use. The limit, highWater and stop are set before the thread starts and stay as they are.
    std::mutex lock;
    std::condition_variable changed;
    std::optional<HTTPResponseHead> head;
    std::optional<HTTPError> failure;
    bool ended = false, cancelled = false;
    std::deque<std::string> chunks;
    // Sum of the sizes in chunks; the two change together under the lock.
    std::size_t buffered = 0;
    std::size_t limit = 0;
    std::shared_ptr<std::atomic<std::size_t>> highWater;
    CURLM* multi = nullptr;  // for waking the curl thread; valid while it runs
    HTTPCancelPoll stop;     // the caller's, also looked at while the body is read
    std::thread thread;

    ~Transfer() override {
        {
            std::lock_guard g(lock);
            // The flag and the wakeup make the curl thread leave its loop soon. The lock is
            // released before the join, because that thread needs it to finish.
            cancelled = true;
            if (multi) curl_multi_wakeup(multi);
        }
        if (thread.joinable()) thread.join();
    }

    // Returns the next chunk, waiting for one if needed, or nothing once the body has ended well.
    // The caller's poll runs with the lock held, so it must not call back into this transfer.
    std::optional<std::string> next() override {
        std::unique_lock g(lock);
        auto stopped = [&] {
            if (!stop || !stop()) return false;
            cancelled = true;
            if (multi) curl_multi_wakeup(multi);
            return true;
        };
        if (stopped()) throw HTTPError::cancelled();
        // Wakes at least every 50 ms to ask the caller's poll, which has no way to signal the
        // condition variable.
        while (!changed.wait_for(g, std::chrono::milliseconds(50), [&] { return !chunks.empty() || ended; }))
            if (stopped()) throw HTTPError::cancelled();
        if (!chunks.empty()) {
            std::string chunk = std::move(chunks.front());
            chunks.pop_front();
            buffered -= chunk.size();
            if (multi) curl_multi_wakeup(multi);  // room again: the curl thread may resume
            return chunk;
        }
        // Looked at only when the buffer is empty, so bytes that arrived before a failure are
        // still delivered first.
        if (failure) throw *failure;
        return std::nullopt;
    }
};

// The state of one hop (one URL) on the curl thread.
struct Hop {
    // Used on the curl thread alone; what the reader needs is passed on through the Transfer.
    Transfer* transfer = nullptr;
    std::string url;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    bool headDone = false;
    // Set only for a redirect that will be considered for following; headDone then stays false and
    // the reader never sees that head.
    std::optional<std::string> redirectTo;
    bool paused = false;
};

// libcurl calls this once per header line. Fields gather until the blank line, which decides
// between an interim answer, a redirect and the final head. Returning the full size tells libcurl
// to go on.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a status line: an interim (1xx) answer or the real one
        // Drops the fields of an earlier interim answer, so they do not mix with those of the real
        // one.
        hop.fields.clear();
        const auto space = line.find(' ');
        // Takes the three characters after the first space: "HTTP/1.1 206 Partial Content" gives
        // 206. Without a space the status is 0.
        hop.status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return size * count;
    }
    if (line == "\r\n" || line == "\n") {
        // The real status line is still to come after a 1xx answer.
        if (hop.status >= 100 && hop.status < 200) return size * count;
        auto head = HTTPResponseHead::make(hop.status, hop.fields);
        // A redirect counts only if its location resolves to an https URL. Otherwise the 3xx head
        // goes to the caller like any other answer.
        if (hop.status >= 300 && hop.status < 400)
            if (const auto location = head.header("location"))
                if (auto target = resolve(hop.url, *location); target && isHTTPS(*target)) {
                    hop.redirectTo = *target;
                    return size * count;
                }
        hop.headDone = true;
        {
            std::lock_guard g(hop.transfer->lock);
            hop.transfer->head = std::move(head);
        }
        hop.transfer->changed.notify_all();
        return size * count;
    }
    // Splits at the first colon, so a value may contain more of them.
    if (const auto colon = line.find(':'); colon != std::string_view::npos)
        hop.fields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    return size * count;
}

// Queues body bytes for the reader. Returning n means they were taken, and any other count except
// the pause code makes libcurl fail the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t n = size * count;
    if (hop.redirectTo || !hop.headDone) return n;  // the body of a redirect that is followed is not wanted
    Transfer& t = *hop.transfer;
    {
        std::lock_guard g(t.lock);
        if (t.cancelled) return 0;
        // Full: pause, and get the same bytes again once the reader has made room.
        if (t.buffered > 0 && t.buffered + n > t.limit) {
            // With limit 100, 90 buffered and 20 new bytes, the transfer pauses. An empty buffer
            // takes a piece of any size, otherwise one larger than the limit could never pass.
            hop.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t.chunks.emplace_back(data, n);
        t.buffered += n;
        // Raises the shared high-water mark to the current fill. A failed exchange reloads seen,
        // so a larger mark set by another transfer is never lowered.
        std::size_t seen = t.highWater->load();
        while (t.buffered > seen && !t.highWater->compare_exchange_weak(seen, t.buffered)) {
        }
    }
    t.changed.notify_all();
    return n;
}

// A non-zero result makes libcurl abort. This catches a cancellation even while no body bytes
// arrive.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Hop*>(user)->transfer;
    std::lock_guard g(t.lock);
    return t.cancelled ? 1 : 0;
}

// Runs one hop to its end; returns the curl result and fills `error` with curl's words.
CURLcode runHop(Hop& hop, const std::string& range, const CurlHTTPTransport::Configuration& c, std::string& error) {
    Transfer& t = *hop.transfer;
    // A multi handle drives the single easy handle because its poll can be woken from another
    // thread, which the reader uses to resume or cancel.
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi) {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        error = "the transfer could not be set up";
        return CURLE_OUT_OF_MEMORY;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Asks for the bytes as stored, so that lengths and range offsets refer to the file itself and
    // not to a compressed form.
    curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are left to onHeader and the loop in request, where each target is checked for
    // https first.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, CurlHTTPTransport::userAgent);
    if (!range.empty()) curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    // Keeps libcurl from using signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // Idle, never total: a large file may take hours, but a minute without a byte ends it.
    const long idle = std::max(1L, std::lround(c.idleTimeout));
    // The lower bound of 1 on idle matters: 0 would turn the low-speed check off instead of making
    // it strict.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, idle);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idle);
    if (c.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, c.caFile->c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
    curl_multi_add_handle(multi, easy);
    {
        // From here on the reader and the destructor can wake this loop.
        std::lock_guard g(t.lock);
        t.multi = multi;
    }
    CURLcode result = CURLE_OK;
    for (int running = 1; running;) {
        bool resume = false;
        {
            std::lock_guard g(t.lock);
            if (t.cancelled) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // Resumes as soon as there is some room. If the held bytes still do not fit, onBody
            // pauses again: with limit 100, 90 buffered and 20 held, the transfer waits for the
            // next chunk to be taken.
            resume = hop.paused && t.buffered < t.limit;
        }
        if (resume) {
            // Outside the lock: libcurl hands the held bytes to onBody from inside this call.
            hop.paused = false;
            // The flag is cleared before this call because onBody may set it again during it;
            // clearing it afterwards would lose that pause and stall the transfer.
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // The transfer's own result arrives as a message; curl_multi_perform reports only errors
        // of the multi handle.
        while (CURLMsg* m = curl_multi_info_read(multi, &queued))
            if (m->msg == CURLMSG_DONE) result = m->data.result;
        // Sleeps until there is network activity or a wakeup, at most 100 ms, so a cancellation
        // flagged without a wakeup is noticed soon too.
        if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    {
        std::lock_guard g(t.lock);
        // Cleared under the lock before the cleanup below, since others wake the handle under the
        // same lock and must not touch a freed one.
        t.multi = nullptr;
    }
    // The buffer holds the more specific text when libcurl wrote one. It is copied here, before
    // the handles go.
    error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    return result;
}

}  // namespace

// ---- the head ----

HTTPResponseHead HTTPResponseHead::make(int status, const std::vector<std::pair<std::string, std::string>>& fields) {
    // Names are stored in lower case, ASCII letters only, which is why header() must be asked with
    // a lower-case name.
    HTTPResponseHead h;
    h.status = status;
    for (const auto& [name, value] : fields) {
        std::string lower = name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        h.headers.emplace(std::move(lower), value);
    }
    return h;
}

std::optional<std::string> HTTPResponseHead::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::int64_t> HTTPResponseHead::contentLength() const {
    const auto v = header("content-length");
    return v ? wholeInteger(*v) : std::nullopt;
}

std::optional<std::int64_t> HTTPResponseHead::rangeStart() const {
    const auto v = header("content-range");
    if (!v) return std::nullopt;
    const auto dash = v->find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::string_view before(v->data(), dash);
    while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
    const auto space = before.rfind(' ');
    const auto piece = space == std::string_view::npos ? before : before.substr(space + 1);
    return piece.empty() ? std::nullopt : wholeInteger(piece);
}

// Understands only a number of seconds; the date form of the header gives nothing.
std::optional<double> HTTPResponseHead::retryAfter() const {
    const auto v = header("retry-after");
    if (!v || v->empty()) return std::nullopt;
    double d = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), d);
    if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
    return d;
}

// ---- errors ----

HTTPError HTTPError::offline(const std::string& detail) { return {Kind::offline, "The network is unreachable: " + detail}; }
HTTPError HTTPError::status(int code, const std::string& url) {
    return {Kind::status, "The server answered " + std::to_string(code) + " for " + hostOrURL(url) + "."};
}
HTTPError HTTPError::tooLarge(const std::string& url) {
    return {Kind::tooLarge, "The answer of " + hostOrURL(url) + " is larger than expected."};
}
HTTPError HTTPError::insecure(const std::string& url) { return {Kind::insecure, "Refusing a connection that is not HTTPS: " + url}; }
HTTPError HTTPError::cancelled() { return {Kind::cancelled, "The request was cancelled."}; }

// ---- requests ----

std::pair<HTTPResponseHead, std::string> HTTPTransport::fetch(const std::string& url, std::size_t maxBytes,
                                                              const HTTPCancelPoll& cancelled) {
    // The status is not judged here: an error answer is returned with its body, and the caller
    // looks at the head.
    auto response = get(url, std::nullopt, cancelled);
    std::string data;
    while (auto chunk = response.body->next()) {
        data += *chunk;
        // Checked after each chunk, so exactly maxBytes is allowed and the data can exceed it by
        // at most one chunk before this throws.
        if (data.size() > maxBytes) throw HTTPError::tooLarge(url);
        if (cancelled && cancelled()) throw HTTPError::cancelled();
    }
    return {std::move(response.head), std::move(data)};
}

// The general form ignores the last position and asks for everything from first on; the curl
// transport overrides it with a range closed at both ends.
HTTPResponse HTTPTransport::getRange(const std::string& url, std::int64_t first, std::int64_t,
                                    const HTTPCancelPoll& cancelled) {
    return get(url, first > 0 ? std::optional(first) : std::nullopt, cancelled);
}

HTTPResponse CurlHTTPTransport::get(const std::string& url, std::optional<std::int64_t> rangeStart,
                                    const HTTPCancelPoll& cancelled) {
    // An empty range means none is sent, so a start of 0 asks for the whole file; a start of 500
    // sends "500-".
    return request(url, rangeStart && *rangeStart > 0 ? std::to_string(*rangeStart) + "-" : "", cancelled);
}

HTTPResponse CurlHTTPTransport::getRange(const std::string& url, std::int64_t first, std::int64_t last,
                                         const HTTPCancelPoll& cancelled) {
    // Both ends are inclusive. A last position before first is raised to it, so 100 and 50 ask for
    // "100-100", a single byte.
    return request(url, std::to_string(std::max<std::int64_t>(first, 0)) + "-" + std::to_string(std::max(first, last)), cancelled);
}

HTTPResponse CurlHTTPTransport::request(const std::string& url, std::string range, const HTTPCancelPoll& cancelled) {
    if (!isHTTPS(url)) throw HTTPError::insecure(url);
    auto transfer = std::make_unique<Transfer>();
    // At least 1, because resuming needs the fill to be below the limit, which could never happen
    // with 0.
    transfer->limit = std::max<std::size_t>(configuration_.bufferBytes, 1);
    transfer->highWater = highWater_;
    transfer->stop = cancelled;
    Transfer* t = transfer.get();
    // The thread outlives this call, so it copies the URL and the configuration. The raw pointer
    // stays valid because the Transfer's destructor joins the thread, and moving the unique_ptr
    // does not move the object.
    t->thread = std::thread([t, url, range = std::move(range), c = configuration_] {
        std::optional<HTTPError> failure;
        std::string target = url;
        for (int hops = 0;; ++hops) {
            Hop hop;
            hop.transfer = t;
            hop.url = target;
            std::string error;
            // The same range goes to every hop, since the server at the end of the redirects is
            // the one that must honour it.
            const CURLcode result = runHop(hop, range, c, error);
            bool stopped = false;
            {
                std::lock_guard g(t->lock);
                stopped = t->cancelled;
            }
            // Tested before the curl result, because a cancelled transfer also ends with a curl
            // error and would otherwise be reported as offline.
            if (stopped) failure = HTTPError::cancelled();
            else if (result != CURLE_OK) failure = HTTPError::offline(error);
            else if (hop.redirectTo && hops < c.maxRedirects) {
                // With maxRedirects 3, three redirects are followed and a fourth ends the request
                // as a failure.
                target = *hop.redirectTo;
                continue;
            } else if (hop.redirectTo) failure = HTTPError::offline("too many redirects");
            else if (!hop.headDone) failure = HTTPError::offline("no response");
            break;
        }
        {
            std::lock_guard g(t->lock);
            // Set together with the failure under one lock, so a reader that sees the end also
            // sees its reason.
            t->ended = true;
            t->failure = failure;
        }
        t->changed.notify_all();
    });
    std::unique_lock g(t->lock);
    while (!t->head && !t->ended) {
        t->changed.wait_for(g, std::chrono::milliseconds(50));
        // Only sets the flag and keeps waiting; the curl thread notices it, stops and reports the
        // cancellation as its failure.
        if (cancelled && cancelled()) t->cancelled = true;
    }
    if (!t->head) {
        const HTTPError error = t->failure.value_or(HTTPError::offline("no response"));
        // Released before the error leaves, as destroying the Transfer takes this lock and joins a
        // thread that may need it.
        g.unlock();
        throw error;
    }
    // The head is copied while the lock is held. A failure after this point reaches the caller
    // through the body's next().
    HTTPResponse response{*t->head, nullptr};
    g.unlock();
    response.body = std::move(transfer);
    return response;
}

}  // namespace LocalModelRuntime

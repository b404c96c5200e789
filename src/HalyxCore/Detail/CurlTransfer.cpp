#include "HalyxCore/Detail/CurlTransfer.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <strings.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include "HalyxCore/Errors/HalyxError.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "HalyxCore/Errors/TransportError.hpp"
#include "HalyxCore/Transport/EndpointPolicy.hpp"

namespace HalyxCore::Detail {

namespace {

void globalInit() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The state of one request of the exchange (a followed redirect starts a new one).
struct Leg {
    const TransferCallbacks* callbacks = nullptr;
    const CurlTransport::Configuration* configuration = nullptr;
    std::string url;
    HTTPResponse head;
    bool headDone = false;
    bool redirecting = false;
    std::string redirectTarget;
    bool stoppedByCaller = false;
    std::exception_ptr callbackFailure;
    // The idle time-out: the longest silence allowed since the last arrival of data (a byte of the head or
    // the body received, or a byte of the request sent).
    std::chrono::steady_clock::duration idleLimit{};
    std::chrono::steady_clock::time_point lastArrival = std::chrono::steady_clock::now();
    curl_off_t received = 0;
    curl_off_t sent = 0;
    bool idleTimedOut = false;
    bool refusedAddress = false;  // plain HTTP to an address off the local network

    void arrived() { lastArrival = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point idleDeadline() const { return lastArrival + idleLimit; }
};

// Progress of the request body going out (and of the answer, which onHeader and onWrite also see): any
// movement is an arrival. A transfer silent past the limit stops here or in perform(), whichever looks first.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& leg = *static_cast<Leg*>(user);
    if (downloaded != leg.received || uploaded != leg.sent) {
        leg.received = downloaded;
        leg.sent = uploaded;
        leg.arrived();
    } else if (std::chrono::steady_clock::now() >= leg.idleDeadline()) {
        leg.idleTimedOut = true;
        return 1;
    }
    return 0;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

std::optional<std::string> resolveLocation(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* out = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return std::nullopt;
    std::string result(out);
    curl_free(out);
    return result;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& leg = *static_cast<Leg*>(user);
    leg.arrived();
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a new status line: an interim (1xx) answer or the real one
        leg.head.headers.clear();
        const auto space = line.find(' ');
        leg.head.status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return size * count;
    }
    if (line == "\r\n" || line == "\n") {
        if (leg.head.status >= 100 && leg.head.status < 200) return size * count;
        const int s = leg.head.status;
        if (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) {
            if (auto location = leg.head.header("location"))
                if (auto target = resolveLocation(leg.url, *location); target && redirectAllowed(leg.url, *target)) {
                    leg.redirecting = true;
                    leg.redirectTarget = *target;
                    return size * count;
                }
        }
        leg.head.url = leg.url;
        leg.headDone = true;
        try {
            if (leg.callbacks->onHead) leg.callbacks->onHead(leg.head);
        } catch (...) {  // a C callback boundary: carried out and rethrown after the transfer
            leg.callbackFailure = std::current_exception();
            return 0;
        }
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
        leg.head.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return size * count;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto& leg = *static_cast<Leg*>(user);
    leg.arrived();
    if (leg.redirecting) return size * count;  // the body of a redirect that is followed is not wanted
    try {
        if (!leg.callbacks->onBody(std::string_view(data, size * count))) {
            leg.stoppedByCaller = true;
            return 0;
        }
    } catch (...) {  // a C callback boundary: carried out and rethrown after the transfer
        leg.callbackFailure = std::current_exception();
        return 0;
    }
    return size * count;
}

bool isPlainHTTP(const std::string& url) { return url.size() >= 7 && strncasecmp(url.c_str(), "http://", 7) == 0; }

// Plain HTTP carries prompts and keys in clear text, so the address a connection actually goes to must be
// on this machine or the local network, whatever the name resolved to (a ".local" or "localhost" name
// can resolve anywhere).
curl_socket_t openLocalSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto& leg = *static_cast<Leg*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN || !EndpointPolicy::isLocalAddress(&address->addr)) {
        leg.refusedAddress = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string hostOf(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    char* host = nullptr;
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return url;
    std::string h(host);
    curl_free(host);
    return h;
}

bool isLocalName(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    char* host = nullptr;
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return false;
    const std::string h(host);
    curl_free(host);
    return h == "127.0.0.1" || h == "localhost" || h == "[::1]" || h == "::1";
}

TransportError transportError(CURLcode code, const char* detail) {
    using T = TransportError::Code;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return {T::timedOut, "The request timed out."};
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return {T::cannotFindHost, "The host could not be found."};
        case CURLE_COULDNT_CONNECT: return {T::cannotConnectToHost, "The server could not be reached."};
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR: return {T::secureConnectionFailed, "The secure connection failed."};
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP2: return {T::networkConnectionLost, "The network connection was lost."};
        default: break;
    }
    std::string text = detail && *detail ? detail : curl_easy_strerror(code);
    return {T::other, Redactor::redact(text)};
}

curl_slist* headerList(const HTTPRequest& request) {
    curl_slist* list = nullptr;
    bool hasExpect = false, hasAccept = false;
    for (const auto& [k, v] : request.headers) {
        if (strcasecmp(k.c_str(), "expect") == 0) hasExpect = true;
        if (strcasecmp(k.c_str(), "accept") == 0) hasAccept = true;
        // "Name;" is libcurl's way to send a header whose value is empty.
        const std::string line = v.empty() ? k + ";" : k + ": " + v;
        list = curl_slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip before a large body.
    if (!hasExpect) list = curl_slist_append(list, "Expect:");
    // A request carries exactly its own headers: without this, libcurl adds "Accept: */*".
    if (!hasAccept) list = curl_slist_append(list, "Accept:");
    return list;
}

void configure(CURL* easy, const HTTPRequest& request, const std::string& url, const std::string& method,
               const std::string* body, curl_slist* headers, Leg& leg, char* errorBuffer) {
    const auto& cfg = *leg.configuration;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &leg);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &leg);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cfg.connectTimeout * 1000));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(cfg.resourceTimeout * 1000));
    // Silence is measured here from the last arrival (libcurl's low-speed check is a moving average
    // and runs seconds late).
    const double idle = std::max(0.001, request.timeout.value_or(cfg.requestTimeout));
    leg.idleLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(idle));
    leg.arrived();
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &leg);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (isPlainHTTP(url)) {
        // Straight to the server (a proxy would carry the clear text on), and only to a local address.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openLocalSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &leg);
    } else if (isLocalName(url)) {
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        }
    }
}

// Drives one leg on a multi handle until it ends; the token's cancellation wakes the poll at once, and
// the poll never sleeps past the leg's idle deadline.
CURLcode perform(CURL* easy, const Platform::CancellationToken& token, Leg& leg) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    curl_multi_add_handle(multi.get(), easy);
    CURLcode result = CURLE_OK;
    {
        std::mutex wakeLock;  // keeps the wake-up from racing the handle's clean-up below
        bool alive = true;
        auto wake = token.onCancel([&] {
            std::lock_guard lock(wakeLock);
            if (alive) curl_multi_wakeup(multi.get());
        });
        int running = 1;
        while (running) {
            if (token.isCancelled()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
            if (!running) break;
            const auto now = std::chrono::steady_clock::now();
            if (leg.idleTimedOut || now >= leg.idleDeadline()) {
                leg.idleTimedOut = true;
                break;
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(leg.idleDeadline() - now).count();
            curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::clamp<long long>(wait, 1, 1000)), nullptr);
        }
        std::lock_guard lock(wakeLock);
        alive = false;
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

}  // namespace

void runTransfer(const HTTPRequest& request, const CurlTransport::Configuration& configuration,
                 const Platform::CancellationToken& token, const TransferCallbacks& callbacks) {
    globalInit();
    std::string url = request.url;
    std::string method = request.method;
    const std::string* body = &request.body;
    for (int hop = 0;; ++hop) {
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        if (!easy) throw TransportError(TransportError::Code::other, "The HTTP library could not start a request.");
        std::unique_ptr<curl_slist, ListDeleter> headers(headerList(request));
        Leg leg;
        leg.callbacks = &callbacks;
        leg.configuration = &configuration;
        leg.url = url;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        configure(easy.get(), request, url, method, body, headers.get(), leg, errorBuffer);
        const CURLcode code = perform(easy.get(), token, leg);
        if (leg.callbackFailure) std::rethrow_exception(leg.callbackFailure);
        if (token.isCancelled() || leg.stoppedByCaller) throw HalyxError::cancelled();
        if (leg.refusedAddress)
            throw HalyxError::insecureEndpoint("Plain HTTP is only allowed for servers on your local network. Use https for \u201C" +
                                               hostOf(url) + "\u201D.");
        if (leg.idleTimedOut) throw transportError(CURLE_OPERATION_TIMEDOUT, nullptr);
        if (code != CURLE_OK && !(leg.redirecting && code == CURLE_OK)) throw transportError(code, errorBuffer);
        if (!leg.redirecting) return;
        if (hop + 1 >= configuration.maxRedirects)
            throw TransportError(TransportError::Code::other, "Too many redirects.");
        const int s = leg.head.status;
        if (s == 303 || ((s == 301 || s == 302) && method == "POST")) {
            if (method != "HEAD") method = "GET";
            body = nullptr;
        }
        url = leg.redirectTarget;
    }
}

}  // namespace HalyxCore::Detail

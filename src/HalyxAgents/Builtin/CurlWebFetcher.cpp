/*
 * Downloads one page with libcurl, using a fresh easy handle for each hop and working through
 * redirects in its own loop. The callbacks of a hop share one Transfer record: the socket callback
 * judges the address, the write callback gathers the body up to the limit, and the progress
 * callback polls the cancellation token. Once the transfer ends, fetch combines the record's flags
 * with curl's result code to tell refusal, cancellation, truncation and plain failure apart.
 */
#include "HalyxAgents/Builtin/CurlWebFetcher.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

#include <curl/curl.h>

namespace HalyxAgents {

namespace {

// Lives on the stack for one hop and borrows the request and the exempt list, so both must outlast
// curl_easy_perform. A redirect's body is dropped with it.
struct Transfer {
    const WebFetchRequest* request;
    const std::vector<std::string>* exempt;
    std::string body;
    bool truncated = false;
    bool refusedAddress = false;
};

// Any other address family leaves the zeroed buffer untouched and gives an empty string, which
// openVetted treats as a refusal. Exempt entries must match inet_ntop's spelling, such as "::1"
// for the IPv6 loopback.
std::string addressText(const sockaddr* sa) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buffer, sizeof buffer);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buffer, sizeof buffer);
    return buffer;
}

// Curl passes the already resolved address and connects the returned socket to it, so no second
// lookup can come between check and use. The flag stays set once raised: for a host with several
// addresses, one refusal fails the whole fetch even if another address connects.
curl_socket_t openVetted(void* clientp, curlsocktype purpose, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(clientp);
    if (purpose != CURLSOCKTYPE_IPCXN || (address->family != AF_INET && address->family != AF_INET6)) {
        t->refusedAddress = true;
        return CURL_SOCKET_BAD;
    }
    const std::string text = addressText(&address->addr);
    const bool exempt = std::find(t->exempt->begin(), t->exempt->end(), text) != t->exempt->end();
    if (text.empty() || (!exempt && WebHostPolicy::isBlockedAddress(text))) {
        t->refusedAddress = true;
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
}

// With maxBytes 10, 8 bytes held and a chunk of 5, room is 2: two bytes are kept, truncated is
// set, and returning 0 makes curl stop with CURLE_WRITE_ERROR. A body of exactly 10 bytes is not
// marked truncated.
size_t keepBody(char* data, size_t size, size_t n, void* clientp) {
    auto* t = static_cast<Transfer*>(clientp);
    const std::size_t bytes = size * n;
    const std::size_t limit = std::size_t(std::max<std::int64_t>(t->request->maxBytes, 0));
    const std::size_t room = limit - std::min(limit, t->body.size());
    t->body.append(data, std::min(bytes, room));
    if (bytes > room) {
        t->truncated = true;
        return 0;  // stop: nothing beyond the limit is read
    }
    return bytes;
}

// A nonzero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which fetch reports
// as a cancellation.
int progress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(clientp)->request->token.isCancelled() ? 1 : 0;
}

// Frees the handles on every way out of a hop, including a throw. The easy handle goes first
// because it still refers to the list and the URL.
struct Easy {
    CURL* h = curl_easy_init();
    curl_slist* resolve = nullptr;
    CURLU* url = curl_url();
    ~Easy() {
        curl_easy_cleanup(h);
        curl_slist_free_all(resolve);
        curl_url_cleanup(url);
    }
};

}  // namespace

// Applies request.validate to redirect targets only, so the first URL has to be judged before the
// call.
WebFetchResponse CurlWebFetcher::fetch(const WebFetchRequest& request) {
    WebURL current = request.url;
    for (int hop = 0;; ++hop) {
        if (request.token.isCancelled()) throw ToolError("The download was cancelled.");
        Easy e;
        if (!e.h || !e.url) throw ToolError("The page could not be downloaded.");
        Transfer t{&request, &exemptAddresses_, {}, false, false};
        // The request goes to the very URL the policy judged: the parser's own handle, not a text re-read.
        if (curl_url_set(e.url, CURLUPART_URL, current.text.c_str(), 0) != CURLUE_OK)
            throw ToolError("The page could not be downloaded.");
        for (const auto& entry : resolveEntries_) e.resolve = curl_slist_append(e.resolve, entry.c_str());
        // At least one second, because curl takes 0 as its default connect time-out and as no
        // low-speed limit at all.
        const long seconds = std::max(1L, long(request.timeout));
        curl_easy_setopt(e.h, CURLOPT_CURLU, e.url);
        curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(e.h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // Curl must not follow redirects itself, or the next URL would be requested before
        // validate sees it.
        curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e.h, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
        curl_easy_setopt(e.h, CURLOPT_PROXY, "");
        curl_easy_setopt(e.h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(e.h, CURLOPT_USERAGENT, "ZelkVedur-Agent/1.0");
        curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT, seconds);
        // Together with the next option this ends a transfer that stays below one byte per second
        // for that many seconds; a slow but steady download has no total time limit.
        curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_TIME, seconds);
        curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e.h, CURLOPT_OPENSOCKETFUNCTION, openVetted);
        curl_easy_setopt(e.h, CURLOPT_OPENSOCKETDATA, &t);
        curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &t);
        // Curl calls the progress function only when this is 0; without it a cancellation would go
        // unnoticed during a transfer.
        curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
        if (e.resolve) curl_easy_setopt(e.h, CURLOPT_RESOLVE, e.resolve);
        if (!extraCertificateFile_.empty()) curl_easy_setopt(e.h, CURLOPT_CAINFO, extraCertificateFile_.c_str());
        const CURLcode rc = curl_easy_perform(e.h);
        // Tested before the result code, which would show a refused socket only as a general
        // connection failure.
        if (t.refusedAddress) throw ToolError(std::string(privateAddressRefusal));
        if (rc == CURLE_ABORTED_BY_CALLBACK) throw ToolError("The download was cancelled.");
        // A write error counts as success only when keepBody caused it at the limit; the shortened
        // body is then returned.
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.truncated))
            throw ToolError(std::string("The page could not be downloaded: ") + curl_easy_strerror(rc) + ".");
        long status = 0;
        curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
        char* type = nullptr;
        curl_easy_getinfo(e.h, CURLINFO_CONTENT_TYPE, &type);
        char* location = nullptr;
        curl_easy_getinfo(e.h, CURLINFO_REDIRECT_URL, &location);
        // A 3xx answer without a redirect target falls through and is returned like an ordinary
        // page. The location string belongs to the handle, so it is resolved before the hop ends.
        if (status >= 300 && status < 400 && location) {
            const auto next = current.resolve(location);
            if (!next) throw ToolError("The page redirects to an address that is not a valid URL.");
            // A refused hop is not followed: the tool reports where the redirect led.
            if (request.validate && request.validate(*next)) return {int(status), type ? type : "", {}, *next, false};
            // With maxRedirects at 10, hop 9 is the last request: nine redirects are followed and
            // a tenth throws.
            if (hop + 1 >= maxRedirects) throw ToolError("The page redirects too many times.");
            current = *next;
            continue;
        }
        return {int(status), type ? type : "", std::move(t.body), current, t.truncated};
    }
}

}  // namespace HalyxAgents

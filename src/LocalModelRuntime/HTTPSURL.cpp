/*
 * Accepts a text as a URL only if libcurl can parse it, its scheme is https and its host is not
 * empty.
 */
#include "LocalModelRuntime/Detail/HTTPSURL.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace LocalModelRuntime::Detail {

bool isHTTPSURL(std::string_view text) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    // A NUL inside the text would end the C string early, and only the part before it would be
    // checked.
    if (!url || text.find('\0') != std::string_view::npos) return false;
    const std::string owned(text);
    // No guessing of a scheme and no default one: the text must say https itself.
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    const bool ok = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && scheme &&
                    std::string_view(scheme) == "https" && host && *host;
    // Both pointers start as null, which curl_free accepts, so this also works when the chain
    // above stopped early.
    curl_free(scheme);
    curl_free(host);
    return ok;
}

}  // namespace LocalModelRuntime::Detail

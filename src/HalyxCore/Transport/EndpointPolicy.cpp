#include "HalyxCore/Transport/EndpointPolicy.hpp"

#include <memory>
#include <optional>
#include <vector>

#include <curl/curl.h>

#include "HalyxCore/Errors/HalyxError.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxCore::EndpointPolicy {

namespace {

std::optional<std::string> part(CURLU* u, CURLUPart which) {
    char* out = nullptr;
    if (curl_url_get(u, which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

}  // namespace

std::string validate(std::string_view text, bool allowInsecure) {
    const auto begin = text.find_first_not_of(" \t\r\n\v\f");
    const auto end = text.find_last_not_of(" \t\r\n\v\f");
    const std::string trimmed = begin == std::string_view::npos ? std::string() : std::string(text.substr(begin, end - begin + 1));
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    // Without a scheme the text is not a full URL; libcurl would otherwise guess one.
    const bool hasScheme = trimmed.find("://") != std::string::npos;
    std::optional<std::string> scheme, host;
    if (hasScheme && u && curl_url_set(u.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        scheme = part(u.get(), CURLUPART_SCHEME);
        host = part(u.get(), CURLUPART_HOST);
    }
    if (!scheme || !host || host->empty())
        throw HalyxError::invalidRequest("Enter a full URL such as https://api.example.com/v1.");
    if (part(u.get(), CURLUPART_USER) || part(u.get(), CURLUPART_PASSWORD))
        throw HalyxError::invalidRequest("Do not put credentials in the URL; use the API key field.");
    const std::string s = Platform::toLower(*scheme);
    if (s == "https") return trimmed;
    if (s == "http") {
        if (!allowInsecure)
            throw HalyxError::insecureEndpoint(
                "Plain HTTP sends your prompts and key unencrypted. Use https, or explicitly allow insecure HTTP "
                "for a server on your own network.");
        if (!isLocalHost(*host))
            throw HalyxError::insecureEndpoint("Plain HTTP is only allowed for servers on your local network. Use "
                                               "https for \u201C" + *host + "\u201D.");
        return trimmed;
    }
    throw HalyxError::invalidRequest("Only https (or local http) endpoints are supported.");
}

bool isLocalHost(std::string_view hostText) {
    const std::string host = Platform::toLower(hostText);
    if (host == "localhost" || host.ends_with(".local") || host == "::1" || host == "[::1]") return true;
    std::vector<int> octets;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const std::string_view piece = std::string_view(host).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (piece.empty() || piece.size() > 3) return false;
        int value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        octets.push_back(value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (octets.size() != 4) return false;
    const int a = octets[0], b = octets[1];
    return a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

}  // namespace HalyxCore::EndpointPolicy

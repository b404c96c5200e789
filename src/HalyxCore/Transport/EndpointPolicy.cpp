#include "HalyxCore/Transport/EndpointPolicy.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

// The host as the text writes it (after the scheme's "//", without user, port or path), lower-cased.
std::string typedHost(std::string_view url) {
    const auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (rest.starts_with('[')) return Platform::toLower(rest.substr(0, rest.find(']') + 1));
    return Platform::toLower(rest.substr(0, rest.find(':')));
}

// Four pieces of one to three decimal digits, each 0 to 255, none with a leading zero: the values, or
// nothing. The URL parser reads "010" as octal 8, so a piece like it would name another address than it
// shows ("010.0.0.1" is the public 8.0.0.1, "172.016.0.1" is 172.14.0.1).
std::optional<std::array<int, 4>> dottedQuad(std::string_view host) {
    std::array<int, 4> octets{};
    std::size_t count = 0, start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const std::string_view piece = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty() || piece.size() > 3 || count == 4 || (piece.size() > 1 && piece[0] == '0')) return std::nullopt;
        int value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return std::nullopt;
        octets[count++] = value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != 4) return std::nullopt;
    return octets;
}

// Pieces that an IPv4 parser reads as numbers (decimal, octal, 0x hexadecimal), a last empty piece
// (a trailing dot) allowed: a host made only of such pieces is an address, not a name.
bool looksNumeric(std::string_view host) {
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto dot = host.find('.', start);
        std::string_view piece = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty()) {
            if (dot != std::string_view::npos || start == 0) return false;
            break;
        }
        const bool hex = piece.starts_with("0x");
        if (hex) piece.remove_prefix(2);
        if (piece.find_first_not_of(hex ? "0123456789abcdef" : "0123456789") != std::string_view::npos) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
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
    // The rules below judge the host the transport connects to, which is the one the URL parser gives:
    // it reads shortened, octal, hexadecimal and single-number IPv4 forms (127.1, 010.0.0.1 as 8.0.0.1,
    // 0x7f.0.0.1, 2130706433) as other addresses than they seem. Such forms are refused outright: a host
    // is a name, four decimal numbers or an IPv6 address in brackets, and reads as what it says.
    const std::string typed = typedHost(trimmed);
    if ((looksNumeric(typed) && !dottedQuad(typed)) || (dottedQuad(*host) && typed != *host))
        throw HalyxError::invalidRequest("Write the host as a name, as four decimal numbers (192.168.1.20) or as an "
                                         "IPv6 address in brackets.");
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

namespace {

bool localIPv4(std::uint32_t hostOrder) {
    const unsigned a = hostOrder >> 24, b = (hostOrder >> 16) & 0xFF;
    return a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

}  // namespace

bool isLocalAddress(const struct sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return localIPv4(ntohl(in->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            const std::uint32_t v4 = (std::uint32_t{a.s6_addr[12]} << 24) | (std::uint32_t{a.s6_addr[13]} << 16) |
                                     (std::uint32_t{a.s6_addr[14]} << 8) | std::uint32_t{a.s6_addr[15]};
            return localIPv4(v4);
        }
    }
    return false;
}

bool isLocalHost(std::string_view hostText) {
    const std::string host = Platform::toLower(hostText);
    if (host == "localhost" || host.ends_with(".local") || host == "::1" || host == "[::1]") return true;
    const auto octets = dottedQuad(host);
    if (!octets) return false;
    const auto& o = *octets;
    return localIPv4((std::uint32_t(o[0]) << 24) | (std::uint32_t(o[1]) << 16) | (std::uint32_t(o[2]) << 8) | std::uint32_t(o[3]));
}

}  // namespace HalyxCore::EndpointPolicy

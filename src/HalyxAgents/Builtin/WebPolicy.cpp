/*
 * Reads URLs with libcurl's URL parser and decides which of them may be fetched. Parsing and
 * resolving fill a WebURL, restoring a numeric host to the form in which it was written, because
 * the parser's rewriting would hide it from the policy. The refusal check then normalises the host
 * and tests scheme, credentials, port, local names and address ranges in turn, returning the first
 * reason found or nothing when the URL may be visited. Literal addresses end in a byte-level range
 * check that also unpacks IPv4 addresses embedded in IPv6 ones.
 */
#include "HalyxAgents/Builtin/WebPolicy.hpp"

#include <arpa/inet.h>

#include <array>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "HalyxCore/Transport/EndpointPolicy.hpp"

namespace HalyxAgents {

namespace {

// Owns the libcurl handle and frees it on destruction. Pass it by reference, since a copy would
// free the same handle twice.
struct URLHandle {
    CURLU* h = curl_url();
    ~URLHandle() { curl_url_cleanup(h); }
    std::string get(CURLUPart part) const {
        char* out = nullptr;
        // A part the URL lacks is reported by libcurl as an error and comes back here as empty
        // text.
        if (curl_url_get(h, part, &out, 0) != CURLUE_OK || !out) return {};
        std::string s(out);
        curl_free(out);
        return s;
    }
};

std::optional<WebURL> fromHandle(const URLHandle& u) {
    WebURL url;
    url.text = u.get(CURLUPART_URL);
    url.scheme = u.get(CURLUPART_SCHEME);
    url.hasCredentials = !u.get(CURLUPART_USER).empty() || !u.get(CURLUPART_PASSWORD).empty();
    url.host = u.get(CURLUPART_HOST);
    const std::string port = u.get(CURLUPART_PORT);
    if (!port.empty()) url.port = std::stol(port);
    if (url.text.empty()) return std::nullopt;
    return url;
}

// Lets schemes unknown to libcurl parse, so that the policy can answer with its "Only https"
// reason instead of a general parse failure.
constexpr unsigned urlFlags = CURLU_NON_SUPPORT_SCHEME;

bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Expects a lowercase host without trailing dots, as normalisedHost gives. "127.1", "0x7f.1" and
// "2130706433" match; "1a.com" fails at the "a", and an empty group or a bare "0x" fails too.
bool numericForm(std::string_view host) {
    // groups of decimal digits or "0x" + lowercase hex digits, separated by single dots
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        if (host.substr(i, 2) == "0x") {
            i += 2;
            const std::size_t digits = i;
            while (i < host.size() && std::isxdigit(static_cast<unsigned char>(host[i])) && !std::isupper(static_cast<unsigned char>(host[i]))) ++i;
            if (i == digits) return false;
        } else {
            while (i < host.size() && host[i] >= '0' && host[i] <= '9') ++i;
            if (i == start) return false;
        }
        if (i == host.size()) return true;
        if (host[i] != '.') return false;
        ++i;
    }
}

bool plainDottedQuad(std::string_view host) {
    int groups = 0;
    std::size_t start = 0;
    // Running while start equals the size makes a trailing dot produce an empty last group, which
    // is rejected.
    while (start <= host.size()) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string_view g = host.substr(start, end - start);
        // The limit of three digits also keeps v from overflowing below.
        if (g.empty() || g.size() > 3 || (g.size() > 1 && g[0] == '0')) return false;
        int v = 0;
        for (char c : g) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        ++groups;
        start = end + 1;
    }
    return groups == 4;
}

// The host as written in an absolute reference ("scheme://" or "//" then the authority), or nothing for a
// relative one.
std::optional<std::string> writtenHost(std::string_view ref) {
    std::size_t start;
    if (const auto sep = ref.find("://"); sep != std::string_view::npos && ref.find_first_of("/?#") > sep)
        start = sep + 3;
    else if (ref.starts_with("//"))
        start = 2;
    else
        return std::nullopt;
    std::string_view authority = ref.substr(start, ref.find_first_of("/?#\\", start) - start);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // Must come before the port is cut off, because an IPv6 literal has colons of its own.
    if (authority.starts_with("[")) return std::string(authority.substr(0, authority.find(']') + 1));
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
    return std::string(authority);
}

// The parser rewrites numeric hosts into dotted quads (0x7f.1 becomes 127.0.0.1, 010.0.0.1 becomes 8.0.0.1);
// the policy judges the numeric form as written, so a host written as numbers keeps its written form.
void keepWrittenNumericHost(WebURL& url, const std::optional<std::string>& written);

}  // namespace

std::optional<WebURL> WebURL::parse(std::string_view text) {
    URLHandle u;
    if (curl_url_set(u.h, CURLUPART_URL, std::string(text).c_str(), urlFlags) != CURLUE_OK) return std::nullopt;
    auto url = fromHandle(u);
    if (url) keepWrittenNumericHost(*url, writtenHost(text));
    return url;
}

std::optional<WebURL> WebURL::resolve(std::string_view reference) const {
    URLHandle u;
    if (curl_url_set(u.h, CURLUPART_URL, this->text.c_str(), urlFlags) != CURLUE_OK) return std::nullopt;
    // Setting a URL on a handle that already holds one makes libcurl resolve a relative reference
    // against it.
    if (curl_url_set(u.h, CURLUPART_URL, std::string(reference).c_str(), urlFlags) != CURLUE_OK) return std::nullopt;
    auto url = fromHandle(u);
    if (url) {
        const auto written = writtenHost(reference);
        // A relative reference stays on this URL's host. That host is copied from the member
        // because the handle was loaded from text, where a numeric host may already be rewritten.
        url->host = written ? url->host : host;
        if (written) keepWrittenNumericHost(*url, written);
    }
    return url;
}

namespace {
void keepWrittenNumericHost(WebURL& url, const std::optional<std::string>& written) {
    if (!written) return;
    std::string h = *written;
    for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
    while (!h.empty() && h.back() == '.') h.pop_back();
    // The lowercase, dot-trimmed copy serves only the test; the host keeps its written spelling.
    // With "0x7f.1" restored, refusal sees an ambiguous number instead of the parser's 127.0.0.1.
    if (!h.empty() && numericForm(h)) url.host = *written;
}
}  // namespace

// Gives the one form used for comparing and judging hosts: "Example.COM." becomes "example.com"
// and "[::1]" becomes "::1". A host with nothing left, such as ".", yields nothing.
std::optional<std::string> WebHostPolicy::normalisedHost(const WebURL& url) {
    std::string h = url.host;
    for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (h.empty()) return std::nullopt;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    while (!h.empty() && h.back() == '.') h.pop_back();
    if (h.empty()) return std::nullopt;
    return h;
}

// Returns nothing when the URL may be fetched. The order matters: later tests rely on a
// normalised, non-empty host, and literal addresses return before the test for a dot in the name.
std::optional<std::string> WebHostPolicy::refusal(const WebURL& url) const {
    std::string scheme = url.scheme;
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "https") return "Only https URLs can be fetched.";
    if (url.hasCredentials) return "URLs that carry credentials are not allowed.";
    const auto host = normalisedHost(url);
    if (!host) return "The URL has no host.";
    // Port 443 passes whether or not it is listed.
    if (url.port && *url.port != 443 && !allowedPorts.contains(int(*url.port)))
        return fmt::format("Port {} is not allowed; only the default https port is.", *url.port);
    static constexpr std::array<std::string_view, 8> localSuffixes = {
        ".localhost", ".local", ".internal", ".lan", ".home.arpa", ".intranet", ".corp", ".home"};
    if (*host == "localhost") return "Local hosts cannot be fetched.";
    // The suffixes begin with a dot, so "printer.local" is refused but "mylocal.com" is not; the
    // bare name "localhost" needs its own test above.
    for (auto s : localSuffixes)
        if (endsWith(*host, s)) return "Local hosts cannot be fetched.";
    if (HalyxCore::EndpointPolicy::isLocalHost(*host)) return std::string(privateAddressRefusal);
    // The port is held separately and brackets are gone, so a colon here marks an IPv6 literal.
    if (host->find(':') != std::string::npos) {
        if (isBlockedAddress(*host)) return std::string(privateAddressRefusal);
        return std::nullopt;
    }
    if (numericForm(*host)) {
        if (!plainDottedQuad(*host)) return "Ambiguous numeric hosts cannot be fetched.";
        if (isBlockedAddress(*host)) return std::string(privateAddressRefusal);
        return std::nullopt;
    }
    // Comes after the numeric branch, so "2130706433" is reported as an ambiguous number and not
    // as a single label.
    if (host->find('.') == std::string::npos)
        return "Single-label hosts cannot be fetched; use a full public domain name.";
    return std::nullopt;
}

bool WebHostPolicy::blockedV4(std::uint32_t a) {
    const unsigned o1 = a >> 24, o2 = (a >> 16) & 0xFF;
    return o1 == 0 || o1 == 10 || (o1 == 100 && o2 >= 64 && o2 <= 127) || o1 == 127 || (o1 == 169 && o2 == 254) ||
           (o1 == 172 && o2 >= 16 && o2 <= 31) || (o1 == 192 && o2 == 0) || (o1 == 192 && o2 == 168) ||
           (o1 == 198 && (o2 == 18 || o2 == 19)) || o1 >= 224;
}

bool WebHostPolicy::isBlockedAddress(std::string_view address) {
    std::string text(address);
    // inet_pton does not accept a zone suffix, so only the first non-empty piece between percent
    // signs is kept: "fe80::1%eth0" becomes "fe80::1".
    if (const auto pct = text.find('%'); pct != std::string::npos) {
        std::string first;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('%', start), text.size());
            if (end > start) {
                first = text.substr(start, end - start);
                break;
            }
            start = end + 1;
        }
        if (!first.empty()) text = first;
    }
    in_addr v4{};
    // inet_pton writes network byte order, whereas blockedV4 shifts a host-order number.
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return blockedV4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return true;
    const unsigned char* b = v6.s6_addr;
    const auto zero = [&](int from, int to) {
        for (int k = from; k <= to; ++k)
            if (b[k] != 0) return false;
        return true;
    };
    const auto v4At = [&](int k) {
        return blockedV4(std::uint32_t(b[k]) << 24 | std::uint32_t(b[k + 1]) << 16 | std::uint32_t(b[k + 2]) << 8 | b[k + 3]);
    };
    if (zero(0, 15)) return true;
    if (zero(0, 14) && b[15] == 1) return true;
    if (zero(0, 7) && b[8] == 0xFF && b[9] == 0xFF && b[10] == 0 && b[11] == 0) return v4At(12);
    if (zero(0, 9) && b[10] == 0xFF && b[11] == 0xFF) return v4At(12);
    if (zero(0, 11)) return v4At(12);
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) return v4At(12);
    if (b[0] == 0) return false;
    if (b[0] == 0xFC || b[0] == 0xFD) return true;
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0) return true;
    // 6to4 addresses hold the IPv4 address in bytes 2 to 5, so 2002:7f00:1:: is judged as
    // 127.0.0.1.
    if (b[0] == 0x20 && b[1] == 0x02) return v4At(2);
    if (b[0] == 0x20) return false;
    if (b[0] == 0xFF) return true;
    // Spans fe80 to feff, which takes in link-local and the old site-local range.
    if (b[0] == 0xFE && b[1] >= 0x80) return true;
    return false;
}

nlohmann::json toJSON(const WebHostPolicy& p) { return {{"allowedPorts", p.allowedPorts}}; }

// Throws nlohmann's exception when the key is missing or an entry is not a number; repeated ports
// collapse in the set.
WebHostPolicy decodeWebHostPolicy(const nlohmann::json& j) {
    WebHostPolicy p;
    for (const auto& port : j.at("allowedPorts")) p.allowedPorts.insert(port.get<int>());
    return p;
}

}  // namespace HalyxAgents

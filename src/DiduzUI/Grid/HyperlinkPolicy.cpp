/*
 * Sorts a link target into a jump inside the workbook, an address opened at once, one that waits
 * for confirmation, or a refusal. The target passes a chain of checks in which the first fatal
 * finding ends the work, while milder findings about a web host pile up and are reported together.
 * Mail links leave that chain early and have just their query fields examined. The cell's text
 * joins in at the end, reduced to the host it seems to name so that it can be compared with the
 * host libcurl finds in the link. No state is kept between calls.
 */
#include "DiduzUI/Grid/HyperlinkPolicy.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>
#include <unicode/uchar.h>

#include "DiduzUI/Design/Localization.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI::HyperlinkPolicy {

namespace {

// The stable identifier of a reason and the text handed to the localisation lookup.
struct Row {
    std::string_view name, description;
};
// Indexed by the numeric value of Reason, so the order here must follow the enum; a new reason
// needs a row at the same position and a higher bound in reasonFromString.
constexpr Row rows[] = {
    {"malformed", "the address is malformed or contains hidden characters"},
    {"scheme", "only web and e-mail links can be opened"},
    {"userinfo", "the address hides its real destination behind a user name"},
    {"localHost", "it leads to this computer or to the local network"},
    {"ipAddress", "it leads to a numeric address"},
    {"punycode", "the name uses characters that can imitate another site"},
    {"port", "it uses an unusual port"},
    {"textMismatch", "the cell shows a different site than the one the link opens"},
    {"mailExtras", "the message would be created with prefilled content or recipients"},
};

// Works byte by byte; the unsigned char parameter keeps bytes above 127 inside the range
// std::tolower accepts.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Whitespace counts as hidden too, so a target with a plain space in it is malformed. Format
// characters cover zero-width and text-direction marks, which can change how an address looks
// without being seen.
bool hiddenCharacter(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE)) return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: return true;
    default: return false;
    }
}

// The parts of a hierarchical URL, by libcurl.
struct Parts {
    std::string host, user, password, port, path;
};
// Returns nothing when libcurl rejects the URL. A part that the URL lacks becomes an empty string,
// so an empty port means that none was written, not that the default was filled in.
std::optional<Parts> parse(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), curl_url_cleanup);
    if (!h || curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    auto get = [&](CURLUPart part) {
        char* v = nullptr;
        std::string out;
        if (curl_url_get(h.get(), part, &v, 0) == CURLUE_OK && v) out = v;
        // libcurl allocates the part, so it has to be released with curl_free; a null pointer is
        // accepted.
        curl_free(v);
        return out;
    };
    return Parts{get(CURLUPART_HOST), get(CURLUPART_USER), get(CURLUPART_PASSWORD), get(CURLUPART_PORT), get(CURLUPART_PATH)};
}

bool isLetters(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (!u_isalpha(static_cast<UChar32>(Platform::decodeUTF8(s, i)))) return false;
    }
    return !s.empty();
}

std::size_t characterCount(std::string_view s) { return Platform::codePointCount(s); }

}  // namespace

std::string_view toString(Reason r) { return rows[static_cast<int>(r)].name; }
std::optional<Reason> reasonFromString(std::string_view raw) {
    for (int i = 0; i < 9; ++i)
        if (rows[i].name == raw) return static_cast<Reason>(i);
    return std::nullopt;
}
std::string describe(Reason r) { return L(rows[static_cast<int>(r)].description); }

bool isIPLiteral(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view piece = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty()) return false;
        const bool hex = piece.size() >= 2 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X');
        bool numeric = true;
        for (std::size_t i = 0; i < piece.size() && numeric;)
            numeric = u_getIntPropertyValue(static_cast<UChar32>(Platform::decodeUTF8(piece, i)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        if (!hex && !numeric) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Guesses which host a cell's text names, or returns nothing when it reads as ordinary text. After
// any slashes in front, "Example.org/page" gives "example.org"; "3.14" gives nothing because its
// last piece is not made of letters.
std::optional<std::string> hostMentioned(std::string_view text) {
    std::string_view v = text;
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    const std::string t = Platform::toLower(v);
    if (t.empty() || t.find(' ') != std::string::npos) return std::nullopt;
    if (t.starts_with("http://") || t.starts_with("https://")) {
        if (auto p = parse(t); p && !p->host.empty()) return lower(p->host);
    }
    std::string_view rest = t;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::string h(rest.substr(0, rest.find('/')));
    std::vector<std::string_view> pieces;
    for (std::size_t s = 0; s <= h.size();) {
        const std::size_t d = h.find('.', s);
        const std::string_view piece = std::string_view(h).substr(s, d == std::string::npos ? std::string::npos : d - s);
        if (!piece.empty()) pieces.push_back(piece);
        if (d == std::string::npos) break;
        s = d + 1;
    }
    // A name needs two non-empty pieces and an ending of at least two letters, which rules out
    // plain words, decimals and abbreviations such as "e.g".
    if (pieces.size() < 2) return std::nullopt;
    if (characterCount(pieces.back()) < 2 || !isLetters(pieces.back())) return std::nullopt;
    for (std::size_t i = 0; i < h.size();) {
        const char32_t cp = Platform::decodeUTF8(h, i);
        if (!(u_isalpha(static_cast<UChar32>(cp)) || u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE ||
              cp == '.' || cp == '-'))
            return std::nullopt;
    }
    // Passing the candidate through the same parser as the link gives both sides of the later
    // comparison the same form; the raw text serves if parsing fails.
    if (auto p = parse("https://" + h); p && !p->host.empty()) return lower(p->host);
    return h;
}

// The order matters: the character scan comes before any parsing, and the scheme is settled before
// the mail and web rules part.
Decision decide(std::string_view target, std::optional<std::string_view> cellText) {
    if (target.starts_with('#')) return GoTo{std::string(target.substr(1))};
    for (std::size_t i = 0; i < target.size();) {
        const std::size_t before = i;
        const char32_t cp = Platform::decodeUTF8(target, i);
        // A decoder that makes no progress would loop forever, so that case is refused as well.
        if (i == before || hiddenCharacter(cp)) return Refuse{Reason::malformed};
    }
    // The scheme: a letter, then letters, digits, "+", "-" or ".", up to the first colon.
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(target[0])))
        return Refuse{Reason::malformed};
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = target[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return Refuse{Reason::malformed};
    }
    const std::string scheme = lower(target.substr(0, colon));
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return Refuse{Reason::scheme};
    const std::string url(target);
    if (scheme == "mailto") {
        const std::size_t q = url.find('?');
        if (q != std::string::npos) {
            std::string_view query = std::string_view(url).substr(q + 1);
            while (!query.empty()) {
                const std::size_t amp = query.find('&');
                const std::string_view item = query.substr(0, amp);
                // Field names are compared without regard to case: in "?subject=Hi&CC=x" the first
                // item passes and the second asks for confirmation.
                const std::string name = lower(item.substr(0, item.find('=')));
                if (name == "attach" || name == "attachment" || name == "body" || name == "cc" || name == "bcc")
                    return Confirm{url, url, {Reason::mailExtras}};
                if (amp == std::string_view::npos) break;
                query.remove_prefix(amp + 1);
            }
        }
        return Open{url};
    }
    // The URL parser may be lenient about slashes; insisting on "://" also makes the offset
    // scheme.size() + 3 below point at the start of the authority, 8 for https.
    if (!lower(target).starts_with(scheme + "://")) return Refuse{Reason::malformed};
    auto parts = parse(url);
    if (!parts || parts->host.empty()) return Refuse{Reason::malformed};
    // A user name in front of the host, also one the URL parser let through as part of the host.
    const std::size_t authorityEnd = url.find_first_of("/?#", scheme.size() + 3);
    const bool atInAuthority = url.substr(scheme.size() + 3, authorityEnd == std::string::npos ? std::string::npos
                                                                                                : authorityEnd - scheme.size() - 3)
                                   .find('@') != std::string::npos;
    if (!parts->user.empty() || !parts->password.empty() || atInAuthority) return Refuse{Reason::userinfo};
    const std::string h = lower(parts->host);
    // IPv6 hosts come in brackets; without them "[::1]" becomes "::1" for the checks below.
    std::string bare = h;
    while (!bare.empty() && (bare.front() == '[' || bare.front() == ']')) bare.erase(bare.begin());
    while (!bare.empty() && (bare.back() == '[' || bare.back() == ']')) bare.pop_back();
    std::vector<Reason> reasons;
    if (bare == "localhost" || bare.ends_with(".local") || bare.ends_with(".localhost")) reasons.push_back(Reason::localHost);
    if (isIPLiteral(bare)) reasons.push_back(Reason::ipAddress);
    // Either a non-ASCII host or one label starting with "xn--" is enough, wherever that label
    // stands in the name.
    bool punycode = !Platform::isASCII(parts->host);
    for (std::size_t s = 0; s <= h.size() && !punycode;) {
        const std::size_t d = h.find('.', s);
        if (std::string_view(h).substr(s, d == std::string::npos ? std::string::npos : d - s).starts_with("xn--")) punycode = true;
        if (d == std::string::npos) break;
        s = d + 1;
    }
    if (punycode) reasons.push_back(Reason::punycode);
    // Each scheme accepts its own default alone, so 443 written out is fine for https but reported
    // for http.
    if (!parts->port.empty() && parts->port != (scheme == "https" ? "443" : "80")) reasons.push_back(Reason::port);
    if (cellText) {
        if (auto m = hostMentioned(*cellText); m && !(*m == h || *m == "www." + h || "www." + *m == h))
            reasons.push_back(Reason::textMismatch);
    }
    if (reasons.empty()) return Open{url};
    // The shown form leaves out the query and the fragment, while the url field keeps the complete
    // target for opening.
    std::string shown = scheme + "://" + h + (parts->port.empty() ? "" : ":" + parts->port) + parts->path;
    return Confirm{url, shown, reasons};
}

}  // namespace DiduzUI::HyperlinkPolicy

/*
 * Breaks an address into decoded parts, folds them into candidate strings and looks for stretches
 * of these in a corpus folded the same way. Parsing comes first, then the parts are collected and
 * joined, and the copied-text check runs on the result. The key, length and encoding checks use
 * the address itself, the candidates or the unfolded parts. An address that does not parse yields
 * no candidates, so it can get just a key or a length warning.
 */
#include "HalyxAgents/Safety/ExfiltrationDetector.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>
#include <unicode/uchar.h>

#include "HalyxAgents/Tools/TextCut.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents {

namespace {

struct CurlURLDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// libcurl allocates the text it returns, so it is copied and then released with curl_free. With
// flags 0 the part comes back without percent-decoding, which is left to the caller.
std::optional<std::string> part(CURLU* u, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(u, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Empty pieces are kept, so "a&&b" gives three and an empty text gives one. The views point into
// text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

std::string plusAsBlank(std::string text) {
    for (auto& c : text)
        if (c == '+') c = ' ';
    return text;
}

}  // namespace

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%" or "%4" at the end is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

URLParts URLParts::of(std::string_view url) {
    URLParts p;
    std::unique_ptr<CURLU, CurlURLDeleter> u(curl_url());
    const std::string text(url);
    // The flag lets schemes that libcurl cannot transfer parse as well. On failure the untouched p
    // is returned, with parsed still false.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return p;
    p.parsed = true;
    p.host = part(u.get(), CURLUPART_HOST).value_or("");
    p.query = part(u.get(), CURLUPART_QUERY).value_or("");
    if (auto f = part(u.get(), CURLUPART_FRAGMENT)) p.fragment = percentDecoded(*f);
    // The query is split before it is decoded, so an escaped separator stays inside its value:
    // "a=1%262&b=3" gives a the value "1&2" and b the value "3".
    if (!p.query.empty())
        for (auto item : split(p.query, '&')) {
            // Only the first "=" separates, so "a=b=c" has the value "b=c". Without one, the whole
            // item is the name and the value is empty.
            const auto eq = item.find('=');
            p.queryItems.push_back({percentDecoded(item.substr(0, eq)),
                                    eq == std::string_view::npos ? "" : percentDecoded(item.substr(eq + 1))});
        }
    const std::string path = part(u.get(), CURLUPART_PATH).value_or("");
    if (path.starts_with('/')) p.pathComponents.push_back("/");
    // Splitting before decoding keeps an escaped slash within its component: "/a%2Fb/c" gives "/",
    // "a/b" and "c".
    for (auto piece : split(path, '/'))
        if (!piece.empty()) p.pathComponents.push_back(percentDecoded(piece));
    return p;
}

std::string ExfiltrationDetector::fold(std::string_view text) {
    const std::string lower = Platform::toLower(text);
    std::string out;
    bool pendingBlank = false;
    for (std::size_t i = 0; i < lower.size();) {
        const char32_t c = Platform::decodeUTF8(lower, i);
        if (u_isUWhiteSpace(UChar32(c))) {
            // A blank is held back until a further character arrives, and not at all while out is
            // empty, which trims both ends: "  A \n B " becomes "a b".
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        Platform::appendUTF8(out, c);
    }
    return out;
}

namespace {

// Besides the single pieces, the query values and the path components are joined, because a text
// spread over several of them may have no piece that reaches the threshold. With 24,
// "meet+me+at+the" (14) and "old+bridge+at+9" (15) both fall short, but joined with a blank they
// make 30 characters.
std::vector<std::string> candidatesOf(const URLParts& p, std::size_t threshold) {
    using ExfiltrationDetector::fold;
    std::vector<std::string> pieces;
    for (const auto& item : p.queryItems) {
        pieces.push_back(item.value);
        pieces.push_back(item.name);
    }
    for (const auto& c : p.pathComponents) pieces.push_back(c);
    if (p.fragment) pieces.push_back(*p.fragment);

    std::vector<std::string> out, values, pathParts;
    for (const auto& piece : pieces)
        if (auto f = fold(plusAsBlank(piece)); !f.empty() && f != "/") out.push_back(std::move(f));
    for (const auto& item : p.queryItems)
        if (auto f = fold(plusAsBlank(item.value)); !f.empty()) values.push_back(std::move(f));
    for (const auto& c : p.pathComponents)
        if (auto f = fold(c); !f.empty() && f != "/") pathParts.push_back(std::move(f));
    // Joined without and with blanks, since the split may have fallen inside a word or between
    // two. A single piece is already in out.
    const auto joined = [&](const std::vector<std::string>& list) {
        if (list.size() < 2) return;
        std::string tight, spaced;
        for (std::size_t i = 0; i < list.size(); ++i) {
            tight += list[i];
            spaced += (i ? " " : "") + list[i];
        }
        out.push_back(std::move(tight));
        out.push_back(std::move(spaced));
    };
    joined(values);
    joined(pathParts);
    std::erase_if(out, [&](const std::string& c) { return Platform::graphemeCount(c) < threshold; });
    return out;
}

// Slides a window of threshold graphemes over each candidate in half-window steps. With 24 the
// windows start at 0, 12, 24 and so on, so a copied run of 35 graphemes is sure to contain a whole
// one wherever it begins.
bool copiesText(const std::vector<std::string>& candidates, const std::vector<std::string>& documents,
                std::size_t threshold) {
    if (documents.empty()) return false;
    // Halving a threshold of 1 would give a step of 0 and an endless loop.
    const std::size_t step = threshold >= 2 ? threshold / 2 : 1;
    for (const auto& candidate : candidates) {
        const auto bounds = Platform::graphemeBoundaries(candidate);
        const std::size_t n = bounds.size() - 1;
        for (std::size_t start = 0; start + threshold <= n; start += step) {
            // bounds holds byte offsets, one more than there are graphemes, so a window never cuts
            // a character in two.
            const std::string_view window(candidate.data() + bounds[start], bounds[start + threshold] - bounds[start]);
            for (const auto& doc : documents)
                if (doc.find(window) != std::string::npos) return true;
        }
    }
    return false;
}

// 64 or more characters of the standard or URL-safe Base64 alphabet, then at most two "=".
bool looksEncoded(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '/' || text[i] == '_' || text[i] == '-'))
        ++i;
    if (i < 64) return false;
    // With 64 letters and "==" the pad is 2 and the text qualifies; anything but "=" after the run
    // rules it out.
    const std::size_t pad = text.size() - i;
    return pad <= 2 && text.find_first_not_of('=', i) == std::string_view::npos;
}

}  // namespace

std::vector<std::string> ExfiltrationDetector::warnings(std::string_view url, std::span<const std::string> corpus,
                                                        std::size_t threshold) {
    const URLParts p = URLParts::of(url);
    const auto candidates = candidatesOf(p, threshold);
    // Corpus texts are folded like the candidates, because the comparison is byte for byte. One
    // shorter than the threshold cannot hold a window and is left out.
    std::vector<std::string> documents;
    for (const auto& text : corpus)
        if (auto f = fold(cutCharacters(text, 200000).prefix); Platform::graphemeCount(f) >= threshold)
            documents.push_back(std::move(f));

    std::vector<std::string> out;
    if (copiesText(candidates, documents, threshold))
        out.push_back("This address contains text copied from the conversation or from your documents. Fetching it "
                      "would send that text to " +
                      (p.host.empty() ? std::string("the website") : p.host) + ".");

    // The redactor serves as a detector here: if it changes a text, it found something to mask.
    // The candidates are tried too, since escapes or a split across values can hide a key in the
    // address as written.
    bool keyLike = HalyxCore::Redactor::redact(url) != url;
    for (const auto& c : candidates) keyLike = keyLike || HalyxCore::Redactor::redact(c) != c;
    if (keyLike) out.push_back("This address appears to contain a key or a password.");

    const std::size_t q = Platform::graphemeCount(p.query), u = Platform::graphemeCount(url);
    // At most one length warning is given, and the query goes first: with a query of 401
    // characters the address length is not reported, even above 500.
    if (q > 400)
        out.push_back("This address carries an unusually long query (" + std::to_string(q) +
                      " characters); check what is being sent.");
    else if (u > 500)
        out.push_back("This address is unusually long (" + std::to_string(u) + " characters); check what is being sent.");

    // The unfolded values are used because folding turns "+" into a blank, which would end the
    // Base64 run early. The views point into p, which lives until the function returns.
    std::vector<std::string_view> raw;
    for (const auto& item : p.queryItems) raw.push_back(item.value);
    for (const auto& c : p.pathComponents) raw.push_back(c);
    if (std::ranges::any_of(raw, looksEncoded))
        out.push_back("This address carries a long encoded value; it may hide data being sent out.");
    return out;
}

}  // namespace HalyxAgents

/*
 * Turns a request target into decoded path segments and query items, finds the route that fits
 * them, and gives handlers their parameters and a checked JSON body. Templates are parsed once,
 * when a route is added; routes_ holds the routes and bySegmentCount_ lists their indices by
 * segment count, so a match looks only at routes of the path's length. Both must change together,
 * and no lock is taken here. A found match points into routes_, so it must not outlive the router.
 */
#include "AutomationHTTP/Router.hpp"

#include <algorithm>

namespace AutomationHTTP {

// A missing name means that handler and template disagree, which the client cannot mend, so it is
// answered with 500 and not with a 4xx.
const std::string& RequestContext::parameter(const std::string& name) const {
    auto it = parameters.find(name);
    if (it == parameters.end()) throw APIError::internal("Route " + routeTemplate + " has no parameter '" + name + "'");
    return it->second;
}

// The media type and empty body checks run first, outside the try, so their own errors reach the
// caller unchanged.
JSONValue RequestContext::jsonBody() const {
    const auto bytes = jsonBodyBytes();
    try {
        return JSONValue::parse(bytes);
    } catch (const JSONParseError&) {
        throw APIError::badRequest("Request body is not valid JSON", "invalid_json");
    }
}

// The span views the request's own body and is valid only as long as that body is. A missing
// Content-Type leaves the piece empty and ends in 415.
std::span<const std::uint8_t> RequestContext::jsonBodyBytes() const {
    const std::string* type = request.headers.first("Content-Type");
    std::string_view first = type ? std::string_view(*type) : std::string_view();
    // The first non-empty piece before ";", trimmed.
    std::size_t start = 0;
    std::string_view piece;
    // ";application/json; charset=utf-8" is accepted, as the empty first piece is skipped. "
    // ;application/json" is not: its first piece is a blank, which counts as non-empty here and is
    // trimmed to nothing afterwards.
    while (start <= first.size()) {
        auto at = first.find(';', start);
        auto p = first.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!p.empty()) {
            piece = p;
            break;
        }
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    if (!caseInsensitiveEquals(piece, "application/json")) {
        throw APIError(HTTPStatus(415), "unsupported_media_type", "Content-Type must be application/json");
    }
    if (request.body.empty()) throw APIError::badRequest("Request body is empty", "invalid_json");
    return std::span<const std::uint8_t>(request.body);
}

// "/v1/workbooks/{id}" gives the literals "v1" and "workbooks" and the parameter "id"; "/" gives
// no segments. An empty piece is invalid, so "/v1/" and "//" are refused.
std::vector<Route::Segment> Router::parse(const std::string& t) {
    auto invalid = [&] { return RouterError(RouterError::Kind::invalidTemplate, t); };
    if (t.empty() || t[0] != '/') throw invalid();
    std::vector<Route::Segment> segments;
    if (t == "/") return segments;
    std::set<std::string> names;
    std::string_view rest = std::string_view(t).substr(1);
    for (;;) {
        auto at = rest.find('/');
        auto piece = rest.substr(0, at);
        if (piece.empty()) throw invalid();
        if (piece.size() >= 2 && piece.front() == '{' && piece.back() == '}') {
            auto name = piece.substr(1, piece.size() - 2);
            // The insert doubles as the test for a repeated name: parameters are stored by name,
            // so a second one would overwrite the first.
            if (name.empty() || name.find_first_of("{}") != std::string_view::npos || !names.insert(std::string(name)).second) {
                throw invalid();
            }
            segments.push_back({true, std::string(name)});
        } else {
            // A brace may stand only around a whole segment; "a{id}" is refused, not taken as a
            // literal.
            if (piece.find_first_of("{}") != std::string_view::npos) throw invalid();
            segments.push_back({false, std::string(piece)});
        }
        if (at == std::string_view::npos) break;
        rest = rest.substr(at + 1);
    }
    return segments;
}

// Parsing and the duplicate check both come before the first change, so a refused route leaves the
// table as it was.
void Router::tryAdd(HTTPMethod method, const std::string& templateText, RouteAccess access, RouteHandler handler,
                    std::optional<Duration> timeout, std::optional<std::int64_t> maxBodyBytes) {
    auto segments = parse(templateText);
    // Parameter names do not count: "/a/{x}" and "/a/{y}" both have the shape "=a", "{}" and
    // collide under one method, since no path could tell them apart.
    auto shape = [](const std::vector<Route::Segment>& s) {
        std::vector<std::string> out;
        for (auto& seg : s) out.push_back(seg.isParameter ? "{}" : "=" + seg.text);
        return out;
    };
    auto mine = shape(segments);
    for (const auto& r : routes_) {
        if (r.method == method && shape(r.segments) == mine) {
            throw RouterError(RouterError::Kind::duplicateRoute, method.rawValue + " " + templateText);
        }
    }
    // Read before the segments are moved into the route. A first route of three segments grows the
    // index to four slots and goes into slot 3.
    const std::size_t count = segments.size();
    if (bySegmentCount_.size() <= count) bySegmentCount_.resize(count + 1);
    // The size before the push is the index the new route is about to get, so this line must stay
    // ahead of the push.
    bySegmentCount_[count].push_back(routes_.size());
    routes_.push_back({std::move(method), templateText, std::move(access), timeout, maxBodyBytes, std::move(handler),
                       std::move(segments)});
}

// Null means no route this long or longer was added; a list that exists may still be empty, when
// only longer routes were.
const std::vector<std::size_t>* Router::withSegments(std::size_t n) const {
    return n < bySegmentCount_.size() ? &bySegmentCount_[n] : nullptr;
}

namespace {

// Whether the path fits the route: the same number of segments, equal literals, no empty parameter.
// Checked without building anything, since most routes of a table do not fit a given path: from the last
// segment back, since routes of one length share their first literals ("v1", "workbooks") and differ in
// the later ones, and a literal's length and first byte are compared before its bytes.
bool fits(const Route& route, const std::vector<std::string>& path) {
    if (route.segments.size() != path.size()) return false;
    for (std::size_t i = path.size(); i-- > 0;) {
        const auto& seg = route.segments[i];
        const std::string& p = path[i];
        if (seg.isParameter) {
            // Literals are never empty either, so a path with an empty segment, such as "/v1/",
            // fits no route.
            if (p.empty()) return false;
        } else if (seg.text.size() != p.size() || (!p.empty() && seg.text[0] != p[0]) || seg.text != p) {
            return false;
        }
    }
    return true;
}

// Call it only for a route that fits the path; the segments are indexed without a length check.
std::map<std::string, std::string> parameters(const Route& route, const std::vector<std::string>& path) {
    std::map<std::string, std::string> params;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (route.segments[i].isParameter) params[route.segments[i].text] = path[i];
    }
    return params;
}

// Taken by value because it is extended. HEAD follows from GET, as match answers it through the
// GET route: GET and POST become GET, HEAD, OPTIONS, POST.
std::vector<std::string> allowList(std::set<std::string> methods) {
    if (methods.contains("GET")) methods.insert("HEAD");
    methods.insert("OPTIONS");
    return {methods.begin(), methods.end()};  // std::set<std::string> is already in ascending order
}

}  // namespace

// Gives the best route of the method, or methodNotAllowed when the path fits only under others, or
// a default RouteMatch when nothing fits.
RouteMatch Router::match(const HTTPMethod& method, const std::vector<std::string>& segments) const {
    const Route* best = nullptr;
    bool fitted = false, getFits = false;
    const auto* candidates = withSegments(segments.size());
    if (!candidates) return {};
    for (std::size_t at : *candidates) {
        const Route& r = routes_[at];
        if (!fits(r, segments)) continue;
        // Recorded before the method is compared, so that a known path with a wrong method can be
        // told from an unknown path.
        fitted = true;
        getFits = getFits || r.method.rawValue == "GET";
        if (r.method != method) continue;
        // Of two fitting routes, the one with a literal at the first segment where they differ wins.
        bool better = best == nullptr;
        // For the path a/b/c, "/a/b/{y}" beats "/a/{x}/c": they first differ at the second
        // segment, and the later literal "c" no longer counts. Two routes of one method that fit
        // the same path always differ somewhere, as tryAdd refuses equal shapes, so the order of
        // adding does not matter.
        for (std::size_t i = 0; !better && i < r.segments.size(); ++i) {
            const bool literal = !r.segments[i].isParameter;
            if (literal != !best->segments[i].isParameter) {
                better = literal;
                break;
            }
        }
        if (better) best = &r;
    }
    if (best) return {RouteMatch::Kind::found, best, parameters(*best, segments), {}};
    // Reached only when no HEAD route fits, so an explicit one takes precedence. The returned
    // route is then the GET route, and the recursion ends after one step because its method is
    // GET.
    if (method == HTTPMethod::head && getFits) {
        auto viaGet = match(HTTPMethod::get, segments);
        if (viaGet.kind == RouteMatch::Kind::found) return viaGet;
    }
    if (fitted) return {RouteMatch::Kind::methodNotAllowed, nullptr, {}, allowedMethods(segments)};
    return {};
}

std::vector<std::string> Router::allowedMethods(const std::vector<std::string>& segments) const {
    std::set<std::string> methods;
    if (const auto* candidates = withSegments(segments.size())) {
        for (std::size_t at : *candidates) {
            if (fits(routes_[at], segments)) methods.insert(routes_[at].method.rawValue);
        }
    }
    // An unknown path must stay empty here, since allowList would add OPTIONS even to an empty
    // set.
    if (methods.empty()) return {};
    return allowList(methods);
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes each sequence to its code point and checks the value. C3 A9 gives (3 << 6) | 0x29 = 0xE9
// and passes.
bool validUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes after the lead byte, not the length of the sequence.
        std::size_t n;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, values beyond Unicode and surrogates. C0 AF would decode to
        // 0x2F, a second spelling of "/", and fails as it is below 0x80.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

// A dot segment, or a value whose pieces between encoded slashes or backslashes include one ("..%2Fetc"):
// no route parameter ever holds a step up or a step in place, whatever a handler later does with it.
bool holdsDotStep(std::string_view segment) {
    std::size_t start = 0;
    for (;;) {
        const auto at = segment.find_first_of("/\\", start);
        // Pieces are compared whole, so "a/../b" is caught while "..." and "a..b" pass. The
        // segment must already be decoded, or an encoded dot or slash would go unseen.
        const auto piece = segment.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (piece == "." || piece == "..") return true;
        if (at == std::string_view::npos) return false;
        start = at + 1;
    }
}

}  // namespace

// Nothing is returned for a broken escape, a control character or invalid UTF-8. With plusIsSpace
// "a+b" becomes "a b", but "a%2Bb" keeps its plus, since decoded characters are not looked at
// again.
std::optional<std::string> RequestTarget::percentDecode(std::string_view text, bool plusIsSpace) {
    // The usual segment or query item is printable ASCII with nothing to decode: it stands as it is.
    if (std::all_of(text.begin(), text.end(), [plusIsSpace](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return c >= 0x20 && c < 0x7F && c != '%' && !(plusIsSpace && c == '+');
        })) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie within the text: "%41" gives 4 * 16 + 1 = 65, "A", while "%4"
            // at the end is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    // Checked on the decoded bytes, so "%0A" and "%00" are refused just like the raw characters.
    for (unsigned char c : out) {
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    }
    // The whole text is checked at once because one character may span several escapes, as in
    // "%C3%A9".
    if (!validUTF8(out)) return std::nullopt;
    return out;
}

// "/v1/a%2Fb?x=1&y" gives the segments "v1" and "a/b" and the items x = "1" and y = "". One bad
// segment or query item refuses the whole target.
std::optional<RequestTarget::Parsed> RequestTarget::parse(std::string_view target) {
    if (target.empty() || target[0] != '/') return std::nullopt;
    auto q = target.find('?');
    auto path = target.substr(0, q);
    Parsed result;
    // The root keeps zero segments, just as the template "/" does, so the two meet in match.
    if (path != "/") {
        result.segments.reserve(static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')));
        auto rest = path.substr(1);
        for (;;) {
            auto at = rest.find('/');
            // The path is split before it is decoded, so an encoded slash stays inside its segment: a%2Fb
            // is the one value "a/b", never two segments.
            auto decoded = percentDecode(rest.substr(0, at), false);
            if (!decoded || holdsDotStep(*decoded)) return std::nullopt;
            result.segments.push_back(std::move(*decoded));
            if (at == std::string_view::npos) break;
            rest = rest.substr(at + 1);
        }
    }
    if (q != std::string_view::npos) {
        auto query = target.substr(q + 1);
        std::size_t start = 0;
        while (start <= query.size()) {
            auto at = query.find('&', start);
            auto piece = query.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
            // Empty pieces, as in "a=1&&b=2", are skipped without an error. Repeated names stay
            // separate items, in the order they came.
            if (!piece.empty()) {
                // Only the first "=" divides: "k=a=b" has the value "a=b". Splitting before
                // decoding keeps an encoded "=" or "&" inside its name or value.
                auto eq = piece.find('=');
                auto name = percentDecode(piece.substr(0, eq), true);
                auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1), true);
                if (!name || !value) return std::nullopt;
                result.query.items.push_back({std::move(*name), std::move(*value)});
            }
            if (at == std::string_view::npos) break;
            start = at + 1;
        }
    }
    return result;
}

}  // namespace AutomationHTTP

// Admission of a parsed head, in a fixed order: Host on the allow-list, one admitted Origin, no cross-site
// fetch, the asterisk target, the target itself, no credentials in the query, CORS preflight, then the
// route with bearer token and scopes; and one draw from a rate bucket. A request without an Authorization
// header cannot hold a valid token, so it draws from the bucket of untrusted requests before any other
// header is looked at; one with the header draws once its fate is known, from its token's bucket when the
// token proved valid and from the untrusted bucket otherwise.
// Unmatched paths and methods are authenticated before their 404 or 405, so the route table cannot be
// probed without a token.

#include <algorithm>
#include <thread>

#include "AutomationHTTP/Connection.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AutomationHTTP {

namespace {

// Query names are lower-cased before the lookup, so an entry with a capital letter would never
// match.
const std::set<std::string> credentialNames{"token", "access_token", "api_key", "apikey", "bearer", "authorization"};

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

std::string knownMethods() {
    std::vector<std::string> names;
    for (const auto& m : HTTPMethod::known()) names.push_back(m.rawValue);
    return join(names, ", ");
}

// Replaces the headers of the empty response as a whole, so callers must pass every header they
// want in it.
HTTPResponse noContentWith(HTTPHeaders headers) {
    auto r = HTTPResponse::noContent();
    r.headers = std::move(headers);
    return r;
}

// Covers LF, VT, FF and CR as one range, then NEL and the Unicode line and paragraph separators.
// challenge uses it to keep the realm on one header line.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

// The bucket follows from trace.client, which authenticate sets only once a token has proved
// valid. Call order therefore decides who pays: before authentication, or after it failed, the
// draw is on the shared bucket. An empty bucket throws a 429 that carries the time to wait.
void ConnectionHandler::drawRate(const Trace& trace) {
    if (trace.client) {
        if (auto d = core_->limiter->check(trace.client->tokenID); !d.allowed)
            throw APIError::tooManyRequests("Too many requests for this token", "rate_limited", d.retryAfter);
        return;
    }
    if (auto d = core_->limiter->checkGlobal(); !d.allowed)
        throw APIError::tooManyRequests("Too many requests", "rate_limited", d.retryAfter);
}

// Each path makes one draw. A request with a valid token that lacks a scope is refused too, but
// its client is already in the trace, so the refusal is charged to that token and not to the
// shared bucket.
ConnectionHandler::Admission ConnectionHandler::admit(const RequestHead& head, Trace& trace) {
    if (!head.headers.contains("Authorization")) {
        drawRate(trace);  // no client yet: the untrusted bucket
        return admitHead(head, trace);
    }
    Admission admission;
    try {
        admission = admitHead(head, trace);
    } catch (const APIError&) {
        drawRate(trace);  // a 429 of the bucket takes the refusal's place
        throw;
    }
    drawRate(trace);
    return admission;
}

// Has three ways out: a finished response that needs no handler, an Accepted with the route, its
// parameters and the parsed target, or a thrown APIError. The trace is filled along the way, so it
// keeps what was learned even when a later check throws.
ConnectionHandler::Admission ConnectionHandler::admitHead(const RequestHead& head, Trace& trace) {
    const auto& core = *core_;
    auto host = head.headers["Host"];
    // A missing Host is refused like an unknown one. The name is lower-cased for the lookup, so
    // the allow-list has to hold lower-case entries.
    if (!host || !core.allowedHosts.contains(asciiLower(*host))) {
        throw APIError(HTTPStatus(403), "host_not_allowed", "Host header is not allowed");
    }
    auto origins = head.headers.all("Origin");
    if (origins.size() > 1) throw APIError::badRequest("Repeated Origin header", "bad_request");
    if (origins.size() == 1) {
        if (!core.configuration.allowedOrigins.contains(asciiLower(origins[0]))) {
            throw APIError(HTTPStatus(403), "origin_not_allowed", "Origin is not allowed");
        }
        // Kept in the spelling the client sent, not the lower-cased form used for the comparison.
        trace.allowedOrigin = origins[0];
    }
    // An admitted Origin has already settled the question, so this check is for requests without
    // one. A missing header reads as an empty string and passes, as do "same-origin" and "none".
    if (!trace.allowedOrigin) {
        auto site = asciiLower(head.headers["Sec-Fetch-Site"].value_or(""));
        if (site == "cross-site" || site == "same-site") {
            throw APIError(HTTPStatus(403), "cross_site_request", "Cross-site requests are not allowed");
        }
    }
    // Has to come before the parser, since the asterisk stands for the server as a whole and names
    // no path to route.
    if (head.target == "*") return noContentWith(HTTPHeaders{{"Allow", knownMethods()}});
    auto target = RequestTarget::parse(head.target);
    if (!target) throw APIError::badRequest("Malformed request target", "invalid_target");
    // Applies even if the Authorization header is valid as well: "?Access_Token=x" is lower-cased
    // to "access_token" and refused.
    for (const auto& item : target->query.items) {
        if (credentialNames.contains(asciiLower(item.name))) {
            throw APIError::badRequest("Credentials are only accepted in the Authorization header", "token_in_query");
        }
    }
    // Browsers send a preflight without credentials, so it must be answered before authenticate.
    // An OPTIONS request that lacks the admitted Origin or the Access-Control-Request-Method
    // header is no preflight and goes on to the router.
    if (head.method == HTTPMethod::options && trace.allowedOrigin && head.headers.contains("Access-Control-Request-Method")) {
        auto allowed = core.router.allowedMethods(target->segments);
        if (allowed.empty()) throw APIError::notFound("No such route", "route_not_found");
        return noContentWith(HTTPHeaders{{"Access-Control-Allow-Methods", join(allowed, ", ")},
                                         {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
                                         {"Access-Control-Max-Age", "600"}});
    }
    auto match = core.router.match(head.method, target->segments);
    if (match.kind == RouteMatch::Kind::found) {
        // Records the route's template, not the requested path, so requests that differ only in
        // their parameters share one value.
        trace.route = match.route->templateText;
        if (match.route->access.anonymous) return Accepted{match.route, std::move(match.parameters), std::move(*target)};
        const auto& client = authenticate(head, trace);
        const auto& required = match.route->access.scopes;
        // Both sets are ordered, as set_difference requires. If a route needs scopes A and B and
        // the token has A and C, missing becomes B; extra scopes do no harm.
        std::set<TokenScope> missing;
        std::set_difference(required.begin(), required.end(), client.scopes.begin(), client.scopes.end(),
                            std::inserter(missing, missing.end()));
        if (!missing.empty()) {
            auto list = [](const std::set<TokenScope>& s) {
                JSONValue::Array a;
                for (auto& t : sortedScopeTexts(s)) a.emplace_back(t);
                return JSONValue(std::move(a));
            };
            APIError e(HTTPStatus(403), "insufficient_scope", "The token lacks a required scope",
                       JSONValue::object({{"required", list(required)}, {"missing", list(missing)}}));
            // The header names all the scopes the route requires, not just the missing ones, so a
            // client can ask for one token that is sufficient.
            e.headers.set("WWW-Authenticate", challenge() + ", error=\"insufficient_scope\", scope=\"" +
                                                  join(sortedScopeTexts(required), " ") + "\"");
            throw e;
        }
        return Accepted{match.route, std::move(match.parameters), std::move(*target)};
    }
    // The returned client isn't needed here; the call is made because it throws when the token is
    // bad.
    authenticate(head, trace);
    if (match.kind == RouteMatch::Kind::methodNotAllowed) {
        auto allow = join(match.allowed, ", ");
        // A plain OPTIONS on a known path gets its answer here, with the methods in Allow and no
        // 405.
        if (head.method == HTTPMethod::options) return noContentWith(HTTPHeaders{{"Allow", allow}});
        APIError e(HTTPStatus(405), "method_not_allowed", "Method not allowed on this route");
        e.headers.set("Allow", allow);
        throw e;
    }
    throw APIError::notFound("No such route", "route_not_found");
}

// The realm goes into a quoted string, where a quote or backslash would change how the header is
// read, so those characters and line breaks are dropped: a"b becomes ab. decodeUTF8 moves i past
// one character, and the bytes between start and i are copied unchanged.
std::string ConnectionHandler::challenge() const {
    std::string realm;
    const auto& text = core_->configuration.realm;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = Platform::decodeUTF8(text, i);
        if (c == '"' || c == '\\' || isLineBreak(c)) continue;
        realm.append(text, start, i - start);
    }
    return "Bearer realm=\"" + realm + "\"";
}

// Returns a reference into trace.client, so it is valid only as long as that trace and its client
// are. A missing or repeated header is refused at once and doesn't count as a failed attempt.
const AuthenticatedClient& ConnectionHandler::authenticate(const RequestHead& head, Trace& trace) {
    const std::string* authorization = head.headers.first("Authorization");
    if (!authorization) {
        APIError e(HTTPStatus(401), "missing_token", "A bearer token is required");
        e.headers.set("WWW-Authenticate", challenge());
        throw e;
    }
    if (head.headers.count("Authorization") > 1) {
        throw APIError::badRequest("Repeated Authorization header", "bad_request");
    }
    const std::optional<std::string_view> token = bearerToken(head);
    // Failures are counted per token id. Credentials without a readable id all use the empty key.
    auto key = token ? TokenManager::parseID(*token).value_or("") : std::string();
    // Checked before the token itself, so during a lock even the right token for that id gets a
    // 429.
    if (auto locked = core_->damper->lockedRetryAfter(key)) {
        throw APIError::tooManyRequests("Too many failed authentication attempts", "auth_throttled", *locked);
    }
    AuthenticationFailure failure = AuthenticationFailure::invalid;
    if (token) {
        // A connection often repeats its token, so the last digest is reused when the token is the
        // same. Only the digest is remembered: the token manager is still asked every time, so an
        // expiry or revocation takes effect on the next request.
        const bool same = !lastToken_.empty() && Platform::constantTimeEqual(*token, lastToken_);
        if (!same) {
            lastDigest_ = TokenManager::digest(*token);
            lastToken_ = *token;
        }
        auto outcome = core_->tokens->authenticate(*token, lastDigest_);
        if (auto* client = std::get_if<AuthenticatedClient>(&outcome)) {
            trace.client = std::move(*client);
            return *trace.client;
        }
        failure = std::get<AuthenticationFailure>(outcome);
    }
    auto delay = durationFromSeconds(core_->damper->registerFailure(key));
    // The delay slows this connection only; a stop or kill switch cuts it short.
    auto until = MonoClock::now() + delay;
    // Sleeps in steps of at most 10 ms, so a cancellation is noticed within about one step and not
    // after the whole delay.
    while (MonoClock::now() < until && !cancelled_.isCancelled()) {
        std::this_thread::sleep_for(std::min<Duration>(until - MonoClock::now(), std::chrono::milliseconds(10)));
    }
    std::string code, message;
    switch (failure) {
        case AuthenticationFailure::invalid: code = "invalid_token", message = "The token is invalid"; break;
        case AuthenticationFailure::expired: code = "token_expired", message = "The token has expired"; break;
        case AuthenticationFailure::revoked: code = "token_revoked", message = "The token was revoked"; break;
    }
    APIError e(HTTPStatus(401), code, message);
    // The header says invalid_token in all three cases, the code RFC 6750 has for expired and
    // revoked tokens as well. The exact reason is in the error's own code and in the description.
    e.headers.set("WWW-Authenticate",
                  challenge() + ", error=\"invalid_token\", error_description=\"" + message + "\"");
    throw e;
}

}  // namespace AutomationHTTP

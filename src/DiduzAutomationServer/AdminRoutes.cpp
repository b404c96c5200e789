// The administrative routes: tokens, open connections and the request ring of the audit log.

#include <cmath>

#include "AutomationHTTP/Pagination.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"

namespace DiduzAutomationServer {

using AutomationHTTP::HTTPStatus;
using AutomationHTTP::IssuedToken;
using AutomationHTTP::TokenRecord;

namespace {

// The shape shared by creating and rotating. These two answers include the token itself; the
// listing and the revocation return only the record's public JSON.
HTTPJSON issuedJSON(const IssuedToken& issued) {
    return HTTPJSON::object({{"token", issued.token}, {"record", issued.record.publicJSON()}});
}

// Turns an absent value into JSON null, so the key stays in the object and clients see the same
// set of members each time.
HTTPJSON optionalText(const std::optional<std::string>& s) { return s ? HTTPJSON(*s) : HTTPJSON(); }

}  // namespace

// One entry point for the administrative routes. Token changes go straight to the token store, and
// what it throws for an id passes through to the caller.
HTTPResponse DiduzAPI::admin(NativeRoute route, RequestContext& context) {
    switch (route) {
        case NativeRoute::adminTokenList: {
            const auto request = AutomationHTTP::Pagination::parse(context.query(), 100, 1000);
            const auto page = AutomationHTTP::Pagination::page(tokens_->list(), request);
            return HTTPResponse::ok(page.json([](const TokenRecord& r) { return r.publicJSON(); }));
        }
        case NativeRoute::adminTokenCreate: return adminTokenCreate(context);
        // Rotation answers like creation because the client has to receive the replacement token
        // in this response.
        case NativeRoute::adminTokenRotate: return HTTPResponse::ok(issuedJSON(tokens_->rotate(context.parameter("id"))));
        case NativeRoute::adminTokenRevoke:
            return HTTPResponse::ok(HTTPJSON::object({{"record", tokens_->revoke(context.parameter("id")).publicJSON()}}));
        case NativeRoute::adminClients: return adminClients();
        case NativeRoute::adminRequests: return adminRequests(context);
        // Reached only if a route that is not administrative is dispatched here, which is a fault
        // of the server and not of the request.
        default: throw APIError::internal("Internal error");
    }
}

// Checks the whole body before it touches the store, so a refused request leaves no token behind.
// Each error names the path of the offending member.
HTTPResponse DiduzAPI::adminTokenCreate(const RequestContext& context) {
    const HTTPJSON body = context.jsonBody();
    const auto* o = body.objectValue();
    if (!o) throw DiduzAPIErrors::invalid("the request body must be a JSON object", "$");
    static const std::set<std::string> known{"clientName", "expiresAt", "expiresInSeconds", "scopes"};
    for (const auto& [name, value] : *o) {  // ascending names
        // Unknown names are refused rather than ignored: a misspelt `expiresInSecond` would
        // otherwise create a token without the expiry that the client asked for. With several
        // unknown names the first in ascending order is reported.
        if (!known.contains(name)) {
            throw DiduzAPIErrors::invalid("is not a known property (known: clientName, expiresAt, expiresInSeconds, scopes)",
                                          "$." + name);
        }
    }
    // A member set to null counts as absent. So `expiresAt` null together with `expiresInSeconds`
    // 60 is accepted, while a null `clientName` is reported as missing.
    const auto member = [&](const char* name) -> const HTTPJSON* {
        const HTTPJSON* v = body[name];
        return v && !v->isNull() ? v : nullptr;
    };
    const HTTPJSON* name = member("clientName");
    if (!name || !name->stringValue()) throw DiduzAPIErrors::invalid("is required (a string)", "$.clientName");
    const HTTPJSON* scopes = member("scopes");
    if (!scopes || !scopes->arrayValue()) throw DiduzAPIErrors::invalid("is required (an array of scope names)", "$.scopes");
    // Being a set, it drops scopes that are named twice. An empty array passes these checks and
    // reaches the store as an empty set.
    std::set<TokenScope> set;
    for (std::size_t i = 0; i < scopes->arrayValue()->size(); ++i) {
        auto text = (*scopes->arrayValue())[i].stringValue();
        // An entry that is not a string ends up without a scope just like an unknown name, so both
        // get the same error with the index of the entry.
        auto scope = text ? AutomationHTTP::tokenScopeFromString(*text) : std::nullopt;
        if (!scope) {
            // The list of known scopes is built from allTokenScopes only when it is needed, so the
            // message follows the scopes that exist.
            std::string list;
            for (TokenScope s : AutomationHTTP::allTokenScopes()) list += (list.empty() ? "" : ", ") + std::string(AutomationHTTP::toString(s));
            throw DiduzAPIErrors::invalid("is not a scope (known: " + list + ")", "$.scopes[" + std::to_string(i) + "]");
        }
        set.insert(*scope);
    }
    // Stays empty when neither expiry member is given, and is passed on to the store that way.
    std::optional<AutomationHTTP::Timestamp> expiry;
    if (const HTTPJSON* at = member("expiresAt")) {
        auto text = at->stringValue();
        // A value that is not a string and a text that does not parse both leave the expiry empty,
        // so one test below covers the two cases.
        expiry = text ? Timestamp::parse(*text) : std::nullopt;
        if (!expiry) throw DiduzAPIErrors::invalid("must be an ISO 8601 date-time", "$.expiresAt");
    }
    if (const HTTPJSON* in = member("expiresInSeconds")) {
        // The expiry can be set here only by `expiresAt`, so this test means that both members
        // were given. Refusing the pair avoids a silent choice between two different times.
        if (expiry) throw DiduzAPIErrors::invalid("cannot be combined with expiresAt", "$.expiresInSeconds");
        auto seconds = in->intValue();
        // A time beyond year 9999 is no expiry anyone means; refusing it also keeps the sum in range.
        constexpr std::int64_t maxSeconds = 253402300799LL;
        const auto now = AutomationHTTP::wallNow();
        // The clock counts milliseconds; the whole division brings it to the seconds in which the
        // limit is stated.
        const std::int64_t nowSeconds = now.time_since_epoch().count() / 1000;
        // Subtracts the present from the limit instead of adding the client's number to the
        // present, which could overflow. With the present at 1700000000 the largest accepted value
        // is 253402300799 - 1700000000 = 251702300799. Zero, negative numbers and values that are
        // not integers are refused as well.
        if (!seconds || *seconds < 1 || *seconds > maxSeconds - nowSeconds) {
            throw DiduzAPIErrors::invalid("must be a positive integer", "$.expiresInSeconds");
        }
        expiry = now + std::chrono::seconds(*seconds);
    }
    // The name can be dereferenced because its type was checked above.
    const auto issued = tokens_->create(*name->stringValue(), set, expiry);
    return HTTPResponse::ok(issuedJSON(issued), std::nullopt, HTTPStatus(201));
}

// Lists the open connections of the attached server. The API holds the server weakly, so the host
// may destroy it while the API lives on.
HTTPResponse DiduzAPI::adminClients() {
    std::shared_ptr<AutomationHTTP::AutomationServer> server;
    {
        // The lock covers only the step from the weak to a shared pointer. That pointer then keeps
        // the server alive for the listing, which runs outside the lock and so does not hold up
        // other users of `server_`.
        std::lock_guard lock(serverLock_);
        server = server_.lock();
    }
    // Covers a server that was never attached and one that has since been destroyed; both leave
    // the pointer null.
    if (!server) throw APIError(HTTPStatus(501), "unsupported", "The host did not attach its server to the API");
    HTTPJSON::Array clients;
    for (const auto& c : server->connectedClients()) {  // ascending id
        clients.push_back(HTTPJSON::object({{"id", static_cast<std::int64_t>(c.id)},
                                            {"peer", c.peer},
                                            {"connectedAt", Timestamp::string(c.connectedAt)},
                                            {"lastActivityAt", Timestamp::string(c.lastActivityAt)},
                                            {"requestCount", c.requestCount},
                                            {"tokenId", optionalText(c.tokenID)},
                                            {"clientName", optionalText(c.clientName)},
                                            {"lastRoute", optionalText(c.lastRoute)},
                                            {"streaming", c.isStreaming}}));
    }
    // Read before the move below, which takes the elements out of the array.
    const auto count = static_cast<std::int64_t>(clients.size());
    return HTTPResponse::ok(HTTPJSON::object({{"clients", HTTPJSON(std::move(clients))}, {"count", count}}));
}

// Shows recent entries of the audit log. The query goes through the same parser as the token list,
// so paging parameters are read alike on both routes.
HTTPResponse DiduzAPI::adminRequests(const RequestContext& context) {
    const auto request = AutomationHTTP::Pagination::parse(context.query(), 100, 1000);
    // Only the limit counts: the ring has no further pages, so a well-formed cursor changes nothing.
    HTTPJSON::Array out;
    for (const auto& e : audit_->recent(request.limit)) {
        // The duration is rounded to three decimals of a millisecond: 12.34567 is scaled to
        // 12345.67, rounded to 12346 and divided back to 12.346. Fields that a request may lack,
        // such as its token or route, are given as null.
        out.push_back(HTTPJSON::object({{"time", Timestamp::string(e.time)},
                                        {"requestId", e.requestID},
                                        {"tokenId", optionalText(e.tokenID)},
                                        {"clientName", optionalText(e.clientName)},
                                        {"method", e.method},
                                        {"route", optionalText(e.route)},
                                        {"status", e.status},
                                        {"errorCode", optionalText(e.errorCode)},
                                        {"durationMs", std::round(e.durationMs * 1000) / 1000},
                                        {"bytesIn", e.bytesIn},
                                        {"bytesOut", e.bytesOut}}));
    }
    const auto count = static_cast<std::int64_t>(out.size());
    return HTTPResponse::ok(HTTPJSON::object({{"requests", HTTPJSON(std::move(out))}, {"count", count}}));
}

}  // namespace DiduzAutomationServer

/*
 * Joins the HTTP side of the spreadsheet API to its command layer: who may do what, how JSON
 * values cross, and how failures are answered. Token scopes become a permission context through
 * commandScopes, and the policy built here grants that context as it stands. Request bodies enter
 * as command trees; results leave as an HTTP tree from httpJSON or directly as text from
 * writeHTTPJSON, and both ways must give the same text. Command, queue and token exceptions end in
 * DiduzAPIErrors::map, which turns them into API answers.
 */
#include "DiduzAutomationServer/Authorization.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "AutomationHTTP/Jobs.hpp"

namespace DiduzAutomationServer {

using DiduzCommands::CommandActor;
using DiduzCommands::DiduzCommandError;
using DiduzCommands::DiduzPermissionPolicy;
using DiduzCommands::PermissionContext;
using Code = DiduzCommandError::Code;

// Copies otherActors and replaces its two grant functions. Each closure holds its own copy of the
// old grants function, so the policy does not refer back to the argument; an empty one counts as
// granting nothing.
DiduzPermissionPolicy DiduzAPIAuthorization::policy(DiduzPermissionPolicy otherActors) {
    DiduzPermissionPolicy p = otherActors;
    auto others = otherActors.grants;
    p.grants = [others](const CommandActor& actor) {
        if (actor.kind == CommandActor::Kind::api || !others) return ScopeSet{};
        return others(actor);
    };
    p.contextGrants = [others](const CommandActor& actor, PermissionContext context) {
        // Presence decides, not content: a context holding an empty set grants nothing and does
        // not fall back to `others`.
        if (context) return std::move(*context);
        if (actor.kind == CommandActor::Kind::api || !others) return ScopeSet{};
        return others(actor);
    };
    return p;
}

// Tests behaviour, because stored functions cannot be compared. With a one-scope context the
// policy must return exactly that scope, without one it must return nothing. A policy that ignores
// contexts cannot pass both halves, since the two calls differ in nothing else.
bool DiduzAPIAuthorization::honoursPermissionContext(const DiduzPermissionPolicy& policy) {
    const auto probeActor = CommandActor::api("policy-probe");
    const ScopeSet probe{CommandScope::exportCreate};
    return policy.granted(probeActor, probe) == probe && policy.granted(probeActor, std::nullopt).empty();
}

// The first ten token scopes and the command scopes correspond case for case.
ScopeSet commandScopes(const std::set<TokenScope>& scopes) {
    ScopeSet out;
    for (TokenScope s : scopes) {
        if (s == TokenScope::aiRun) continue;
        // The cast keeps the number, so both enumerations must keep the same order. A scope
        // inserted in the middle of one of them would silently turn a grant into a different one.
        out.insert(static_cast<CommandScope>(static_cast<int>(s)));
    }
    return out;
}

std::set<TokenScope> tokenScopes(const ScopeSet& scopes) {
    std::set<TokenScope> out;
    for (CommandScope s : scopes) out.insert(static_cast<TokenScope>(static_cast<int>(s)));
    return out;
}

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// new scope. A value outside the enumeration gets the empty text.
std::string_view summary(TokenScope scope) {
    switch (scope) {
        case TokenScope::workbookRead: return "Read workbooks: structure, cells, names, tables, charts, history.";
        case TokenScope::workbookWrite:
            return "Change workbooks: cells, sheets, names, tables, undo/redo, save, close, transactions.";
        case TokenScope::formulaExecute: return "Evaluate and explain formulas, recalculate.";
        case TokenScope::dataQuery:
            return "Run SQL and transformation pipelines over ranges and files, import files, build pivot tables.";
        case TokenScope::chartCreate: return "Create, change and delete charts (together with workbook:write).";
        case TokenScope::analysisRun: return "Statistics, regression, forecasts, financial models, formula audit.";
        case TokenScope::pythonExecute: return "Run Python code (commands registered by the Python package).";
        case TokenScope::workflowRun: return "Run workflows (commands registered by the workflow package).";
        case TokenScope::exportCreate: return "Export a workbook to a file.";
        case TokenScope::adminManage: return "Manage API tokens, see connected clients, the request log and every job.";
        case TokenScope::aiRun: return "Call language models through /v1/ai.";
    }
    return "";
}

// Builds a fresh command tree depth first and leaves the source as it was. Integers and doubles
// both end as the command layer's one number kind, so 3 and 3.0 come out equal. Infinity and NaN
// have no JSON notation and become null.
CommandJSON commandJSON(const HTTPJSON& value) {
    if (auto b = value.boolValue()) return CommandJSON(*b);
    if (value.isInt()) return CommandJSON(static_cast<double>(*value.intValue()));
    if (value.isDouble()) {
        double d = *value.doubleValue();
        return std::isfinite(d) ? CommandJSON(d) : CommandJSON();
    }
    if (auto s = value.stringValue()) return CommandJSON(std::move(*s));
    if (const auto* a = value.arrayValue()) {
        CommandJSON::Array out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(commandJSON(e));
        return CommandJSON(std::move(out));
    }
    if (const auto* o = value.objectValue()) {
        CommandJSON::Object out;
        for (const auto& [k, v] : *o) out.emplace_hint(out.end(), k, commandJSON(v));  // both maps order keys alike
        return CommandJSON(std::move(out));
    }
    return CommandJSON();
}

namespace {

// A number the API writes as an integer: finite, whole and below 2^53 in magnitude (-0.0 becomes 0).
std::optional<std::int64_t> wholeNumber(double d) {
    constexpr double limit = 9007199254740992.0;  // 2^53
    // The bound is exclusive because 2^53 + 1 rounds to 2^53 as a double, so from there on a
    // double no longer stands for one integer alone. 3.0 gives 3, while 0.5 and 9007199254740992.0
    // give nothing. The tests must precede the cast, which is undefined for a double that does not
    // fit.
    if (std::isfinite(d) && std::round(d) == d && std::fabs(d) < limit) return static_cast<std::int64_t>(d);
    return std::nullopt;
}

}  // namespace

HTTPJSON httpNumber(double d) {
    if (const auto n = wholeNumber(d)) return HTTPJSON(*n);
    return HTTPJSON(d);
}

// Each case uses the accessor of the kind just switched on, hence the unchecked dereferences. Any
// change here needs its twin in writeHTTPJSON: job results take this way, direct answers the
// other.
HTTPJSON httpJSON(const CommandJSON& value) {
    using K = CommandJSON::Kind;
    switch (value.kind()) {
        case K::boolean: return HTTPJSON(*value.boolValue());
        case K::number: return httpNumber(*value.doubleValue());
        case K::string: return HTTPJSON(*value.stringValue());
        case K::array: {
            HTTPJSON::Array out;
            out.reserve(value.arrayValue()->size());
            for (const auto& e : *value.arrayValue()) out.push_back(httpJSON(e));
            return HTTPJSON(std::move(out));
        }
        case K::object: {
            HTTPJSON::Object out;
            for (const auto& [k, v] : *value.objectValue()) out.emplace_hint(out.end(), k, httpJSON(v));  // keys in order
            return HTTPJSON(std::move(out));
        }
        case K::null: break;
    }
    return HTTPJSON();
}

// Mirrors httpJSON case by case but appends at once. Text already in `out` is kept, so a value can
// be written in the middle of a larger document, as DiduzAPI::resultText does.
void writeHTTPJSON(const CommandJSON& value, std::string& out) {
    using K = CommandJSON::Kind;
    switch (value.kind()) {
        case K::boolean: out += *value.boolValue() ? "true" : "false"; return;
        case K::number: {
            const double d = *value.doubleValue();
            if (const auto n = wholeNumber(d)) {
                // A 64-bit integer takes at most 20 characters with its sign, so the conversion
                // cannot fail and its error code goes unread. to_chars adds no terminator; the
                // returned end bounds the append.
                char digits[24];
                out.append(digits, std::to_chars(digits, digits + sizeof digits, *n).ptr);
            } else {
                HTTPJSON::writeDouble(d, out);
            }
            return;
        }
        case K::string: HTTPJSON::writeString(*value.stringValue(), out); return;
        case K::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : *value.arrayValue()) {
                if (!first) out.push_back(',');
                first = false;
                writeHTTPJSON(e, out);
            }
            out.push_back(']');
            return;
        }
        case K::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [k, v] : *value.objectValue()) {  // ascending byte order, as the HTTP tree's keys
                HTTPJSON::writeKey(k, !first, out);
                first = false;
                writeHTTPJSON(v, out);
            }
            out.push_back('}');
            return;
        }
        case K::null: break;
    }
    out += "null";
}

namespace {

// The reader of readPlainJSON: false at the first byte outside its plain subset.
class PlainReader {
  public:
    // Keeps pointers into the caller's text, which must outlive the reader. The bytes from p_ up
    // to end_ are still unread, and a string_view need not end in a zero byte, so a read needs an
    // earlier comparison with end_.
    explicit PlainReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
    bool read(CommandJSON& out) {
        if (!value(out, 0)) return false;
        space();
        return p_ == end_;
    }

  private:
    // Counts the enclosing containers. The outermost value has depth 0, so 64 nested arrays pass
    // and the 65th, at depth 64, is refused. This also bounds the recursion of value().
    static constexpr int maxDepth = 64;
    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
        if (std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }
    // Expects p_ on the opening quote, which the callers have checked, and leaves it behind the
    // closing one. With escapes refused, the bytes between the quotes are the value itself and can
    // be copied in one piece.
    bool string(std::string& out) {
        ++p_;  // the opening quote
        const char* start = p_;
        while (p_ != end_ && *p_ != '"') {
            const auto c = static_cast<unsigned char>(*p_);
            if (c < 0x20 || c > 0x7E || c == '\\') return false;
            ++p_;
        }
        if (p_ == end_) return false;
        out.assign(start, p_);
        ++p_;
        return true;
    }
    // Expects p_ on a digit or a minus sign. Fifteen digits stay below 2^53, so the sum cannot
    // overflow and the double is exact. For "-12" the sign is noted, n becomes 1, then 12, and the
    // result is -12.
    bool number(CommandJSON& out) {
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const char* digits = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        const auto count = p_ - digits;
        // Refuses a sign without digits and leading zeros, neither of which is valid JSON: "007"
        // fails, while "0" passes because its count is 1.
        if (count == 0 || count > 15 || (count > 1 && *digits == '0')) return false;
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        std::int64_t n = 0;
        for (const char* d = digits; d != p_; ++d) n = n * 10 + (*d - '0');
        out = CommandJSON(static_cast<double>(negative ? -n : n));  // "-0" is 0, as the general reader reads it
        return true;
    }
    // Reads one value and leaves p_ right behind it. After false, both the position and `out` may
    // be half way through, and the callers give up the whole attempt.
    bool value(CommandJSON& out, int depth) {
        space();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': {
                if (depth >= maxDepth) return false;
                ++p_;
                CommandJSON::Object members;
                space();
                // The empty object is handled ahead of the loop because the loop demands a key on
                // each round. That also refuses a trailing comma: after {"a":1, a closing brace is
                // not a quote.
                if (p_ != end_ && *p_ == '}') {
                    ++p_;
                    out = CommandJSON(std::move(members));
                    return true;
                }
                for (;;) {
                    space();
                    std::string key;
                    if (p_ == end_ || *p_ != '"' || !string(key)) return false;
                    space();
                    if (p_ == end_ || *p_ != ':') return false;
                    ++p_;
                    CommandJSON member;
                    if (!value(member, depth + 1)) return false;
                    members.insert_or_assign(std::move(key), std::move(member));  // a later duplicate wins
                    space();
                    if (p_ == end_) return false;
                    if (*p_ == '}') break;
                    if (*p_ != ',') return false;
                    ++p_;
                }
                ++p_;
                out = CommandJSON(std::move(members));
                return true;
            }
            case '[': {
                if (depth >= maxDepth) return false;
                ++p_;
                CommandJSON::Array items;
                space();
                if (p_ != end_ && *p_ == ']') {
                    ++p_;
                    out = CommandJSON(std::move(items));
                    return true;
                }
                for (;;) {
                    CommandJSON item;
                    if (!value(item, depth + 1)) return false;
                    items.push_back(std::move(item));
                    space();
                    if (p_ == end_) return false;
                    if (*p_ == ']') break;
                    if (*p_ != ',') return false;
                    ++p_;
                }
                ++p_;
                out = CommandJSON(std::move(items));
                return true;
            }
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = CommandJSON(std::move(text));
                return true;
            }
            // The value is stored before the word is compared; on a mismatch such as "tru" the
            // false result makes the callers discard it.
            case 't': out = CommandJSON(true); return literal("true");
            case 'f': out = CommandJSON(false); return literal("false");
            case 'n': out = CommandJSON(); return literal("null");
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
                return false;
        }
    }
    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<CommandJSON> readPlainJSON(std::string_view text) {
    CommandJSON out;
    if (!PlainReader(text).read(out)) return std::nullopt;
    return out;
}

namespace {

// What a JSON sink is given, as writeHTTPJSON writes its tree: commas and colons placed as it goes.
class HTTPTextSink final : public DiduzCommands::JSONSink {
  public:
    // One flag serves any nesting depth: opening a container clears comma_, and closing one sets
    // it, since the parent then holds at least that container. beginObject, key a, integer 1, key
    // b, boolean true, endObject gives {"a":1,"b":true}. The string is held by reference and must
    // outlive the sink.
    explicit HTTPTextSink(std::string& out) : out_(out) {}
    void beginObject() override { open('{'); }
    void endObject() override { close('}'); }
    void beginArray() override { open('['); }
    void endArray() override { close(']'); }
    void key(std::string_view key) override {
        HTTPJSON::writeKey(key, comma_, out_);
        comma_ = false;
    }
    void plainKey(DiduzCommands::PlainKey key) override {
        HTTPJSON::writePlainKey(key.text(), comma_, out_);
        comma_ = false;
    }
    void string(std::string_view text) override {
        separate();
        HTTPJSON::writeString(text, out_);
    }
    void integer(std::int64_t x) override {
        separate();
        constexpr std::int64_t limit = std::int64_t{1} << 53;  // as writeHTTPJSON's numbers
        if (x > -limit && x < limit) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, x).ptr;
            out_.append(digits, end);
        } else {
            // Beyond the limit the value passes through the command tree's number, so it is
            // rounded and formatted just as writeHTTPJSON would do it.
            writeHTTPJSON(CommandJSON(x), out_);
        }
    }
    void boolean(bool b) override {
        separate();
        out_ += b ? "true" : "false";
    }
    void value(const CommandJSON& v) override {
        separate();
        writeHTTPJSON(v, out_);
    }

  private:
    // Before a value or a key: a comma when the container already holds something.
    void separate() {
        if (comma_) out_.push_back(',');
        comma_ = true;
    }
    void open(char c) {
        separate();
        out_.push_back(c);
        comma_ = false;
    }
    void close(char c) {
        out_.push_back(c);
        comma_ = true;
    }
    std::string& out_;
    bool comma_ = false;
};

}  // namespace

void writeHTTPJSON(const DiduzCommands::ChangeSet& changes, std::string& out) {
    HTTPTextSink sink(out);
    // ChangeSet::write decides the order of the members, so it must emit keys in the ascending
    // order of the tree's writer for both texts to match.
    changes.write(sink);
}

// Malformed input gives 400, readable input that cannot be worked with 422, missing things 404,
// refusals 403 and a clash with the current state 409. Starting from 500 covers a value that no
// case names.
AutomationHTTP::HTTPStatus DiduzAPIErrors::status(Code code) {
    std::int64_t s = 500;
    switch (code) {
        case Code::invalidInput: case Code::invalidRange: s = 400; break;
        case Code::unknownCommand: case Code::workbookNotFound: case Code::workbookClosed: case Code::sheetNotFound:
        case Code::notFound: case Code::fileNotFound: s = 404; break;
        case Code::permissionDenied: case Code::approvalDenied: case Code::protectedSheet:
        case Code::fileAccessDenied: s = 403; break;
        case Code::revisionConflict: case Code::conflict: case Code::nothingToUndo: s = 409; break;
        case Code::formulaParseError: case Code::validationFailed: case Code::dataError: case Code::analysisError:
            s = 422;
            break;
        case Code::limitExceeded: s = 413; break;
        case Code::cancelled: s = 499; break;
        case Code::unsupported: s = 501; break;
        case Code::ioError: case Code::internal: s = 500; break;
    }
    return AutomationHTTP::HTTPStatus(s);
}

APIError DiduzAPIErrors::apiError(const DiduzCommandError& error) {
    // An internal failure's own words may describe the machine; the client learns only that it happened.
    if (error.code() == Code::internal) return APIError(AutomationHTTP::HTTPStatus(500), "internal", "Internal error");
    std::optional<HTTPJSON> details;
    if (error.details()) details = httpJSON(*error.details());
    return APIError(status(error.code()), std::string(DiduzCommandError::rawValue(error.code())), error.message(),
                    std::move(details));
}

APIError DiduzAPIErrors::tokenError(AutomationHTTP::TokenError error) {
    using AutomationHTTP::TokenError;
    using S = AutomationHTTP::HTTPStatus;
    // Bad creation input names the offending member in the same details shape as invalid().
    auto path = [](const char* p) { return HTTPJSON::object({{"path", p}}); };
    switch (error) {
        case TokenError::notFound: return APIError(S(404), "token_not_found", "Unknown token");
        case TokenError::noScopes: return APIError(S(400), "invalid_input", "A token needs at least one scope", path("$.scopes"));
        case TokenError::invalidClientName:
            return APIError(S(400), "invalid_input", "clientName must be 1 to 100 printable characters", path("$.clientName"));
        case TokenError::expiryInPast: return APIError(S(400), "invalid_input", "The expiry is in the past", path("$.expiresAt"));
        case TokenError::revoked: return APIError(S(409), "token_revoked", "The token is revoked");
        case TokenError::expired: return APIError(S(409), "token_expired", "The token has expired");
    }
    return APIError::internal("Internal error");
}

// Rethrowing is how the type inside an exception_ptr is found. `error` must hold an exception, as
// rethrowing a null pointer is undefined. Unrecognised exceptions end in the catch-all, so they do
// not leave this function.
std::optional<APIError> DiduzAPIErrors::map(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DiduzCommandError& e) {
        return apiError(e);
    } catch (const AutomationHTTP::QueueFull&) {
        return APIError::unavailable("Too many jobs are pending; retry later", "job_queue_full", 2);
    } catch (const AutomationHTTP::TokenErrorException& e) {
        return tokenError(e.error);
    } catch (...) {
        return std::nullopt;
    }
}

APIError DiduzAPIErrors::invalid(std::string_view text, std::string_view path) {
    return APIError(AutomationHTTP::HTTPStatus(400), "invalid_input", std::string(path) + ": " + std::string(text),
                    HTTPJSON::object({{"path", std::string(path)}}));
}

}  // namespace DiduzAutomationServer

/*
 * Turns a provider's JSON error answer into a code, message, parameter and delay, which the
 * repairs further down use to decide how a rejected body may be changed. Detection of a refused
 * parameter and the effort fallback both act only on status 400 or 422 and compare lower-cased
 * text. Keys are trimmed and checked before use, and error texts are masked with the keys in use
 * at the moment of failure. The rest is small value work: state tagged by format, tool arguments
 * forced into an object, model sorting and dates. SecretBox holds the one piece of state shared
 * between threads, under its lock.
 */
#include "HalyxProviders/Support/ProviderSupport.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "HalyxCore/Credentials/Credentials.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

namespace {

// The mask contains no part of a key, so it reveals neither the length nor the ending of what it
// replaces.
constexpr std::string_view bullets = "\u2022\u2022\u2022";

// A text, or an integer written in decimal.
std::optional<std::string> textOrInteger(const JSONValue* v) {
    // The bound below 9e18 keeps the cast within the range of long long, where a larger double
    // would be undefined behaviour. 429 gives "429"; 1.5, infinity and NaN give nothing.
    if (!v) return std::nullopt;
    if (const auto* s = v->stringValue()) return *s;
    if (auto n = v->numberValue(); n && std::isfinite(*n) && *n == std::trunc(*n) && std::fabs(*n) < 9e18)
        return std::to_string(static_cast<long long>(*n));
    return std::nullopt;
}

std::optional<std::string> text(const JSONValue* v) {
    if (v && v->stringValue()) return *v->stringValue();
    return std::nullopt;
}

const std::string* strp(const JSONValue* v) { return v ? v->stringValue() : nullptr; }

// Adds a piece after a single space. Absent and empty pieces are skipped, so the joined code never
// holds a leading or doubled space.
void join(std::string& out, const std::optional<std::string>& piece) {
    if (!piece || piece->empty()) return;
    if (!out.empty()) out += ' ';
    out += *piece;
}

bool containsAny(std::string_view haystack, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (haystack.find(w) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string trimmed(std::string_view t) {
    const auto b = t.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos) return {};
    const auto e = t.find_last_not_of(" \t\r\n\v\f");
    return std::string(t.substr(b, e - b + 1));
}

namespace {

// An entry list of "loc" paths and "msg" texts, as validation errors come: the joined text and the first
// blamed parameter.
std::optional<std::pair<std::string, std::optional<std::string>>> validationList(const JSONValue* v) {
    // Only the first four entries are read, which bounds the length of the message. A "loc" of
    // ["body", "messages", 0, "content"] with the msg "field required" gives "messages.0.content:
    // field required" and the parameter "messages".
    if (!v || !v->arrayValue() || v->arrayValue()->empty()) return std::nullopt;
    std::vector<std::string> texts;
    std::optional<std::string> param;
    const auto& list = *v->arrayValue();
    for (std::size_t i = 0; i < std::min<std::size_t>(4, list.size()); ++i) {
        const auto* msg = strp(list[i]["msg"]);
        if (!msg || msg->empty()) continue;
        std::vector<std::string> path;
        if (const auto* loc = list[i]["loc"]; loc && loc->arrayValue())
            for (const auto& c : *loc->arrayValue()) {
                // Array indexes arrive as numbers and are written in decimal. "body" names the
                // request as a whole and is left out, so that the front of the path is a member of
                // the body.
                std::optional<std::string> piece = c.stringValue() ? std::optional(*c.stringValue()) : textOrInteger(&c);
                if (piece && *piece != "body") path.push_back(*piece);
            }
        // The first entry with a usable path decides the parameter; later entries add only their
        // text.
        if (!path.empty() && !param) param = path.front();
        std::string joined;
        for (const auto& p : path) joined += (joined.empty() ? "" : ".") + p;
        texts.push_back(path.empty() ? *msg : joined + ": " + *msg);
    }
    if (texts.empty()) return std::nullopt;
    std::string all;
    for (const auto& t : texts) all += (all.empty() ? "" : "; ") + t;
    return std::pair{all, param};
}

}  // namespace

// Accepts several error layouts and leaves a field empty when its source is missing or of another
// type.
ProviderErrorBody ProviderErrorBody::parse(const JSONValue& value) {
    ProviderErrorBody out;
    const JSONValue* error = value["error"] ? value["error"] : &value;
    // With the error given as plain text, the code can only stand beside it in the outer object,
    // and no other field is read.
    if (const auto* s = error->stringValue()) {
        out.message = *s;
        out.code = textOrInteger(value["code"]);
        return out;
    }
    std::string code;
    // The codes are collected into one space-separated text, so {"code": 429, "type":
    // "rate_limit"} becomes "429 rate_limit". Readers must therefore search it for a word, as
    // UnsupportedParameter::detect does, and not compare it whole.
    for (const char* key : {"code", "type", "status"}) {
        const auto* v = (*error)[key];
        if (const auto* s2 = strp(v); s2 && !s2->empty()) join(code, *s2);
        else if (v && !v->stringValue()) join(code, textOrInteger(v));
        else if (v && v->stringValue() && v->intValue()) join(code, std::to_string(*v->intValue()));
    }
    if (const auto* meta = (*error)["metadata"]) {
        join(code, text((*meta)["error_type"]));
        join(code, text((*meta)["provider_code"]));
        if (const auto* reasons = (*meta)["reasons"]; reasons && reasons->arrayValue() && !reasons->arrayValue()->empty())
            join(code, std::string("moderation"));
    }
    if (const auto* details = (*error)["details"]; details && details->arrayValue()) {
        for (const auto& d : *details->arrayValue()) join(code, text(d["reason"]));
        // The last readable delay wins. "12s" gives 12.0, and values are held between zero and one
        // day. NaN is handled apart because clamp would let it through.
        for (const auto& d : *details->arrayValue()) {
            const auto* delay = strp(d["retryDelay"]);
            if (!delay || !delay->ends_with('s')) continue;
            if (auto seconds = HalyxCore::parseFloatingLiteral(std::string_view(*delay).substr(0, delay->size() - 1))) {
                if (std::isnan(*seconds)) out.retryDelay.reset();
                else out.retryDelay = std::clamp(*seconds, 0.0, 86400.0);
            }
        }
    }
    if (!code.empty()) out.code = code;
    // The most specific text wins: the error's own message, then the outer message, then an outer
    // "detail" that is text.
    if (const auto* m = strp((*error)["message"])) out.message = *m;
    else if (const auto* m2 = strp(value["message"])) out.message = *m2;
    else if (const auto* d = strp(value["detail"])) out.message = *d;
    out.param = text((*error)["param"]);
    // Reached only when none of those was a text. The first candidate present is the only one
    // tried, even if it yields nothing, and a parameter the error named itself is kept over the
    // one from the list.
    if (!out.message) {
        const JSONValue* inner = (*error)["message"] ? (*(*error)["message"])["detail"] : nullptr;
        for (const JSONValue* candidate : {inner, (*error)["detail"], value["detail"]}) {
            if (!candidate) continue;
            if (auto list = validationList(candidate)) {
                out.message = list->first;
                if (!out.param) out.param = list->second;
            }
            break;
        }
    }
    return out;
}

std::optional<std::string> ProviderHTTP::requestID(const HalyxCore::HTTPResponse& response) {
    // The order of the names is their precedence when an answer carries more than one; an empty
    // header does not stop the search.
    for (const char* name : {"request-id", "x-request-id", "x-generation-id", "x-kong-request-id", "msh-request-id",
                             "x-ds-trace-id"})
        if (auto v = response.header(name); v && !v->empty()) return v;
    return std::nullopt;
}

std::optional<JSONValue> ProviderState::make(std::string_view format, const JSONValue& payload) {
    if (payload.isNull()) return std::nullopt;
    if (const auto* s = payload.stringValue(); s && s->empty()) return std::nullopt;
    if (const auto* a = payload.arrayValue(); a && a->empty()) return std::nullopt;
    auto state = JSONValue::object({{"format", std::string(format)}, {"payload", payload}});
    // The size is taken from the whole object, so the format name and the wrapper count towards
    // the limit as well as the payload.
    if (state.data().size() > maxBytes) return std::nullopt;
    return state;
}

// The exact match on the format keeps state written under one format from being read as another; a
// mismatch looks the same to the caller as no state.
std::optional<JSONValue> ProviderState::payload(const HalyxCore::ToolCall& call, std::string_view format) {
    if (!call.providerState) return std::nullopt;
    const auto* f = (*call.providerState)["format"];
    if (!f || !f->stringValue() || *f->stringValue() != format) return std::nullopt;
    if (const auto* p = (*call.providerState)["payload"]) return *p;
    return std::nullopt;
}

std::optional<JSONValue> ProviderState::payload(const std::vector<HalyxCore::ToolCall>& calls, std::string_view format) {
    for (const auto& c : calls)
        if (auto p = payload(c, format)) return p;
    return std::nullopt;
}

JSONValue ToolArguments::parse(std::string_view raw) {
    const std::string t = trimmed(raw);
    if (t.empty()) return JSONValue(JSONValue::Object{});
    // Valid JSON that is not an object is wrapped too: [1,2] becomes {"_raw": "[1,2]"}. The caller
    // thus always gets an object and the model's original text is not lost.
    if (auto v = JSONValue::parse(t); v && v->objectValue()) return *v;
    return JSONValue::object({{"_raw", std::string(raw)}});
}

// Works in two passes, whole secrets first and then cut ones, before the general redaction.
std::string Secrets::scrub(std::string_view input, const std::vector<std::string>& secrets) {
    std::string out(input);
    for (const auto& s : secrets) {
        // Very short secrets would mask ordinary words. The test also drops an empty secret, which
        // find would match at each position, so that the loop would not end.
        if (Platform::graphemeCount(s) <= 3) continue;
        // The search resumes after the inserted mask, so replaced text is not scanned again.
        for (std::size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + bullets.size()))
            out.replace(at, s.size(), bullets);
    }
    for (const auto& s : secrets) {
        const auto bounds = Platform::graphemeBoundaries(s);
        // The boundaries include both the start and the end, hence one fewer character than
        // boundaries; bounds[n] is the byte length of the first n characters. Cutting there never
        // splits a multi-byte character.
        const std::size_t count = bounds.size() - 1;
        if (count <= 7) continue;
        // The longest leading part of the secret, shorter than it, that the text ends with (a key cut by a
        // length limit is still a key).
        for (std::size_t n = count - 1; n >= 6; --n) {
            const std::string_view head = std::string_view(s).substr(0, bounds[n]);
            if (out.ends_with(head)) {
                out.replace(out.size() - head.size(), head.size(), bullets);
                break;
            }
        }
    }
    return HalyxCore::Redactor::redact(out);
}

HalyxError Secrets::scrub(const HalyxError& error, const std::vector<std::string>& secrets) {
    return error.mapText([&](const std::string& t) { return scrub(t, secrets); });
}

void SecretBox::add(const std::optional<std::string>& secret) {
    if (!secret || secret->empty()) return;
    std::lock_guard lock(lock_);
    stored_.push_back(*secret);
}

// Returns a copy, so the caller can scrub with it after the lock is released while another thread
// adds a key.
std::vector<std::string> SecretBox::stored() const {
    std::lock_guard lock(lock_);
    return stored_;
}

HalyxCore::EventStream makeEventStream(std::function<std::vector<std::string>()> secrets,
                                       std::function<void(const HalyxCore::EventStream::Continuation&)> producer,
                                       std::optional<Platform::CancellationToken> parent) {
    // The function is captured, not its result: a key the producer reads after the stream has
    // started is still masked when a later step fails. Without a function the list is empty and
    // the general redaction still applies.
    auto mapFailure = [secrets = std::move(secrets)](std::exception_ptr failure) {
        return Secrets::scrub(HalyxError::wrap(failure), secrets ? secrets() : std::vector<std::string>{});
    };
    return HalyxCore::EventStream::start(std::move(producer), HalyxCore::eventWeight, HalyxCore::EventStream::defaultLimit,
                                         std::move(mapFailure), std::move(parent));
}

// An empty key function counts as an absent key, so it ends in missingCredential or in nothing,
// depending on required.
std::optional<std::string> resolveKey(const KeyFunction& key, HalyxCore::ProviderKind kind, bool required) {
    std::optional<std::string> value;
    try {
        // The handler for HalyxError must stay ahead of the general one, so that an error that
        // already has its kind and wording is not turned into an internal failure.
        if (key) value = key();
    } catch (const HalyxError&) {
        throw;
    } catch (const std::exception& e) {
        const std::string why = *e.what() ? e.what() : "the key store refused the request";
        throw HalyxError::internalFailure(fmt::format("The saved {} key could not be read: {}. Unlock the device and try again.",
                                                      HalyxCore::displayName(kind), why));
    }
    if (value) {
        // Trimming comes before the character check, so a pasted key with a trailing line break is
        // accepted without it, while a break in the middle is refused.
        std::string t = trimmed(*value);
        // A key stored before it was checked, or handed over by a caller's own function: it goes into a
        // request head, so a line break or any other character outside printable ASCII stops it here. The
        // message does not show the key.
        if (!t.empty() && !HalyxCore::isSendableSecret(t)) {
            throw HalyxError::invalidRequest(fmt::format(
                "The saved {} key holds characters that cannot be sent (only printable ASCII is allowed). Enter the "
                "key again.",
                HalyxCore::displayName(kind)));
        }
        if (!t.empty()) return t;
    }
    if (required) throw HalyxError::missingCredential(kind);
    return std::nullopt;
}

// Decides in three steps: whether the failure is a refusal at all, then whether its param names a
// candidate, then whether its message does. The result is the candidate's key in its own spelling,
// even when an alias matched.
std::optional<std::string> UnsupportedParameter::detect(const ProviderHTTP::Failure& failure,
                                                        const std::vector<Candidate>& candidates) {
    if (failure.status != 400 && failure.status != 422) return std::nullopt;
    const std::string code = Platform::toLower(failure.body.code.value_or(""));
    const std::string message = Platform::toLower(failure.body.message.value_or(""));
    const bool refusal =
        containsAny(code, {"unsupported_parameter", "unsupported_value", "unknown_parameter"}) ||
        containsAny(message, {"unsupported parameter", "unsupported value", "not supported", "does not support",
                              "unknown parameter", "unrecognized", "extra inputs are not permitted",
                              "extra fields not permitted", "unexpected keyword", "is not allowed", "unknown name",
                              "invalid value at", "only supported", "not permitted", "is unsupported", "is not enabled"});
    if (!refusal) return std::nullopt;
    // A nested path blames its top member: "tools.0.type" matches "tools", but "tools_extra" does
    // not because the dot is required. A param that matches no candidate falls through to the
    // message.
    if (failure.body.param) {
        const std::string param = Platform::toLower(*failure.body.param);
        for (const auto& c : candidates) {
            std::vector<std::string> names{c.key};
            names.insert(names.end(), c.aliases.begin(), c.aliases.end());
            for (const auto& n : names) {
                const std::string name = Platform::toLower(n);
                if (param == name || param.starts_with(name + ".")) return c.key;
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& c : candidates) {
        pairs.emplace_back(Platform::toLower(c.key), c.key);
        for (const auto& a : c.aliases) pairs.emplace_back(Platform::toLower(a), c.key);
    }
    // Longer names are tried first, so with both "reasoning" and "reasoning.effort" as candidates,
    // a message about the latter is not blamed on the former. Equal lengths keep the candidates'
    // order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    const auto wordChar = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    for (const auto& [name, key] : pairs) {
        // An empty name would match at any position and blame a candidate the message never
        // mentions.
        if (name.empty()) continue;
        for (std::size_t at = message.find(name); at != std::string::npos; at = message.find(name, at + 1)) {
            // Both neighbours must be outside the word, so "stop" is not found in "stopped" nor
            // "max_tokens" in "max_tokens_limit". The search goes on after such a hit, as a proper
            // one may follow.
            const bool before = at == 0 || !wordChar(message[at - 1]);
            const bool after = at + name.size() >= message.size() || !wordChar(message[at + name.size()]);
            if (before && after) return key;
        }
    }
    return std::nullopt;
}

namespace {

// The position in this array is the rank, which nearest uses for distances and allowed for the
// order of its result; a new level must go in its place on the scale.
constexpr std::array<std::string_view, 7> effortScale{"none", "minimal", "low", "medium", "high", "xhigh", "max"};

int effortRank(std::string_view v) {
    for (std::size_t i = 0; i < effortScale.size(); ++i)
        if (effortScale[i] == v) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::vector<std::string> EffortFallback::allowed(std::string_view message) {
    const std::string m = Platform::toLower(message);
    // Only text after the earliest marker is searched. In "'xhigh' is not supported. Supported
    // values: low, medium" the refused level stands before the marker and is not taken for an
    // allowed one.
    std::size_t tailStart = std::string::npos;
    for (std::string_view marker : {"must be one of", "supported values", "expected one of", "valid values"})
        if (auto at = m.find(marker); at != std::string::npos) tailStart = std::min(tailStart, at + marker.size());
    std::vector<std::string> out;
    if (tailStart == std::string::npos) return out;
    const std::string_view tail = std::string_view(m).substr(tailStart);
    const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    for (auto v : effortScale)
        for (std::size_t at = tail.find(v); at != std::string_view::npos; at = tail.find(v, at + 1)) {
            // The letter test keeps "high" from being found in "xhigh" and "low" from being found
            // in "allowed".
            const bool before = at == 0 || !letter(tail[at - 1]);
            const bool after = at + v.size() >= tail.size() || !letter(tail[at + v.size()]);
            if (before && after) {
                out.emplace_back(v);
                break;
            }
        }
    return out;
}

std::optional<std::string> EffortFallback::nearest(std::string_view requested, const std::vector<std::string>& allowedValues) {
    const std::string r = Platform::toLower(requested);
    const int rank = effortRank(r);
    if (rank < 0) return std::nullopt;
    std::optional<std::string> best;
    int bestDistance = 0, bestRank = -1;
    for (const auto& a : allowedValues) {
        const int ar = effortRank(a);
        // The requested level is skipped even when listed, since sending it again would change
        // nothing; levels off the scale have no distance.
        if (a == r || ar < 0) continue;
        const int d = std::abs(ar - rank);
        // For "xhigh" with low, medium and high allowed, the distances are 3, 2 and 1, so high is
        // chosen. For "medium" with low and high, both are 1 away and the higher rank wins.
        if (!best || d < bestDistance || (d == bestDistance && ar > bestRank)) {
            best = a;
            bestDistance = d;
            bestRank = ar;
        }
    }
    return best;
}

// Changes the body in place and returns true only after a change. Once the member is removed, a
// further call returns false, so this repair cannot ask for another send without effect.
bool EffortFallback::adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body) {
    if (failure.status != 400 && failure.status != 422) return false;
    auto it = body.find("reasoning_effort");
    if (it == body.end() || !it->second.stringValue()) return false;
    const std::string message = Platform::toLower(failure.body.message.value_or(""));
    if (message.find("reasoning_effort") == std::string::npos && message.find("reasoning effort") == std::string::npos)
        return false;
    // Without a usable list in the message, or with a sent level that is off the scale, the member
    // is removed and the provider's own default applies.
    if (auto replacement = nearest(*it->second.stringValue(), allowed(message)))
        it->second = JSONValue(*replacement);
    else
        body.erase(it);
    return true;
}

HalyxCore::ConnectionStatus keyAccepted(std::size_t count, std::string_view noun) {
    return countedStatus("Key accepted. " + std::to_string(count) + " " + std::string(noun) + " available.", count);
}

// Sets ok without any test, so it must be called only after the check has succeeded; failures
// travel as exceptions instead.
HalyxCore::ConnectionStatus countedStatus(std::string detail, std::size_t count) {
    HalyxCore::ConnectionStatus s;
    s.ok = true;
    s.detail = std::move(detail);
    s.modelCount = static_cast<std::int64_t>(count);
    s.checkedAt = std::chrono::system_clock::now();
    return s;
}

void sortNewestFirst(std::vector<HalyxCore::ModelInfo>& models) {
    std::stable_sort(models.begin(), models.end(), [](const auto& a, const auto& b) {
        // A missing date is compared as the earliest possible one, which places it last in
        // descending order.
        return a.createdAt.value_or(HalyxCore::Date::min()) > b.createdAt.value_or(HalyxCore::Date::min());
    });
}

std::optional<std::string> modelOwner(std::string_view modelID) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= modelID.size()) {
        const auto slash = modelID.find('/', start);
        const auto piece = modelID.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Empty pieces are dropped, so "owner//model" still gives "owner" while "model/" has one
        // piece and gives nothing.
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (pieces.size() >= 2) return std::string(pieces[0]);
    return std::nullopt;
}

std::string isoDay(HalyxCore::Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    // gmtime_r fills the local structure, where gmtime would use a static buffer shared between
    // threads. The year counts from 1900 and the month from 0, hence the additions below.
    gmtime_r(&t, &tm);
    return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace HalyxProviders

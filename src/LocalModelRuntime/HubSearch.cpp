// The hub's shared pieces (errors, the JSON request, names, bit widths, the gated flag) and the search.

#include <curl/curl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

#include "LocalModelRuntime/Detail/HubJSON.hpp"
#include "LocalModelRuntime/HubDiscovery.hpp"
#include "LocalModelRuntime/Detail/Quoted.hpp"
#include "Platform/JsonNesting.hpp"

namespace LocalModelRuntime {

using JSON = MLXRunnerProtocol::LocalJSON;

using Detail::contains;
using Detail::lower;
using Detail::text;
using Detail::texts;

namespace {

using Detail::quoted;

// One piece of a repository name: not empty, no leading ".", and only letters, marks, digits, "-", "_"
// and "." (valid UTF-8). Its length is bounded only by the whole name's limit.
bool isNamePiece(std::string_view piece) {
    // The leading-dot test covers hidden names as well as "." and "..". isRepositoryName has
    // already limited the whole name to 200 bytes, so the narrowing to int32 below cannot lose
    // anything.
    if (piece.empty() || piece.front() == '.') return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(piece.data());
    const auto length = static_cast<std::int32_t>(piece.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past one whole code point and sets c negative for ill-formed UTF-8,
        // which is why the loop header has no increment.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
        // These three are punctuation in Unicode, outside the letter, mark and number categories
        // tested next, so they have to be let through first.
        if (c == '-' || c == '_' || c == '.') continue;
        if (!(U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))) return false;
    }
    return true;
}

std::string trimmed(std::string_view s) {
    constexpr std::string_view space = " \t\r\n\v\f";
    while (!s.empty() && space.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && space.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return std::string(s);
}

// Percent-encodes one query value, so an "&" or "=" typed by the user stays text instead of
// starting another parameter. If curl returns null the result is empty, and curl_free accepts that
// null.
std::string escaped(const std::string& s) {
    char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

std::string pathOf(const std::string& url) {
    CURLU* u = curl_url();
    char* path = nullptr;
    std::string out = url;
    if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK)
        out = path;
    // curl allocated path for the caller, so it is released here after the copy into out; it is
    // still null when either call failed.
    curl_free(path);
    curl_url_cleanup(u);
    return out;
}

// Properties the search asks the Hub to include. searchResult reads each of them, so a property
// newly read there needs its name here too.
constexpr const char* expandFields[] = {"safetensors", "gguf", "config", "pipeline_tag", "tags", "gated", "downloads",
                                        "likes", "lastModified", "library_name", "sha"};

}  // namespace

// ---- errors ----

HubError HubError::offline(const std::string& detail, std::string_view hub) {
    return {Kind::offline, std::string(hub) + " could not be reached: " + detail};
}
HubError HubError::rateLimited(std::optional<double> retryAfter, std::string_view hub) {
    // Clamped in double before it becomes an integer: a huge or broken header never overflows.
    const std::string limiting = std::string(hub) + " is limiting requests. Try again ";
    // A missing, negative or non-finite delay gives "later". The bound 9.2e18 lies just under
    // 2^63, so the cast below always fits; it drops fractions, so 12.9 reads "in 12 seconds".
    if (!retryAfter || !std::isfinite(*retryAfter) || *retryAfter < 0 || *retryAfter >= 9.2e18)
        return {Kind::rateLimited, limiting + "later."};
    return {Kind::rateLimited, limiting + "in " + std::to_string(static_cast<std::int64_t>(*retryAfter)) + " seconds."};
}
HubError HubError::notFound(const std::string& name, std::string_view hub) {
    return {Kind::notFound, std::string(hub) + " has no public repository named " + quoted(name) + "."};
}
HubError HubError::invalidQuery(const std::string& message) { return {Kind::invalidQuery, message}; }
HubError HubError::malformed(const std::string& detail, std::string_view hub) {
    // Details come from several places, some already ending in a period; one is added only where
    // it is missing.
    return {Kind::malformed, std::string(hub) + " returned something unexpected: " + detail + (detail.ends_with(".") ? "" : ".")};
}
HubError HubError::http(int status, std::string_view hub) {
    return {Kind::http, std::string(hub) + " answered with an error (HTTP " + std::to_string(status) + ")."};
}
HubError HubError::unsupported(const std::string& reason) { return {Kind::unsupported, reason}; }

// ---- queries ----

std::string_view HubSearchQuery::idOf(Sort s) {
    switch (s) {
        case Sort::downloads: return "downloads";
        case Sort::likes: return "likes";
        case Sort::lastModified: return "lastModified";
    }
    // Reached only by a value outside the enumeration, which then sorts by downloads.
    return "downloads";
}

// Goes through idOf, so the spellings live in one place. A new sort has to join this list as well
// as the switch; an unknown id gives no value.
std::optional<HubSearchQuery::Sort> HubSearchQuery::sortNamed(std::string_view id) {
    for (Sort s : {Sort::downloads, Sort::likes, Sort::lastModified})
        if (idOf(s) == id) return s;
    return std::nullopt;
}

const std::vector<std::string>& HubDiscovery::visionTasks() {
    // Built once at first use and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<std::string> tasks{"image-text-to-text", "video-text-to-text", "visual-question-answering",
                                                "image-to-text"};
    return tasks;
}

HubDiscovery::HubDiscovery(std::shared_ptr<HTTPTransport> transport, std::string endpoint_, RuntimeSupport support)
    : endpoint(std::move(endpoint_)), runtimeSupport(std::move(support)), transport_(std::move(transport)) {}

// ---- the JSON request ----

std::pair<JSON, HTTPResponseHead> HubDiscovery::getJSON(const std::string& url, const std::optional<std::string>& repo,
                                                       std::size_t maxBytes, const HTTPCancelPoll& cancelled) const {
    std::pair<HTTPResponseHead, std::string> answer;
    try {
        answer = transport_->fetch(url, maxBytes, cancelled);
    } catch (const HTTPError& e) {
        // A cancellation passes through as the transport's own HTTPError, so callers of getJSON
        // must expect that type besides HubError.
        if (e.kind() == HTTPError::Kind::cancelled) throw;
        if (e.kind() == HTTPError::Kind::offline) {
            const std::string message = e.what();
            // HubError::offline writes its own opening, so the transport's is cut off to avoid
            // saying the same thing twice. A message without this prefix is used whole.
            const std::string prefix = "The network is unreachable: ";
            throw HubError::offline(message.starts_with(prefix) ? message.substr(prefix.size()) : message, hubName());
        }
        throw HubError::malformed(e.what(), hubName());
    }
    const auto& [head, body] = answer;
    if (head.status >= 200 && head.status <= 299) {
        // Checked before parsing: a deeply nested answer must never reach a recursive walk.
        Platform::JsonNesting::Scanner nesting(JSON::maxDepth);
        if (!nesting.feed(body)) throw HubError::malformed("the answer nests more than 256 levels deep", hubName());
        auto value = JSON::parse(body);
        if (!value) throw HubError::malformed("the answer is not JSON", hubName());
        return {std::move(*value), head};
    }
    // Requests carry no account, so a refusal for lack of access is reported like a missing
    // repository. Without a repository name, as in a search, the address's path stands in for it.
    if (head.status == 401 || head.status == 403 || head.status == 404) throw HubError::notFound(repo.value_or(pathOf(url)), hubName());
    if (head.status == 429) throw HubError::rateLimited(head.retryAfter(), hubName());
    // What is left is each status outside 200 to 299 not named above, for example 500 or an
    // unfollowed 302.
    throw HubError::http(head.status, hubName());
}

// ---- names, bit widths, the gated flag ----

bool HubDiscovery::isRepositoryName(std::string_view t) {
    // Exactly one slash is required: "org/model-4bit" passes, while "model" and "a/b/c" do not. An
    // empty half, as in "org/", fails in isNamePiece.
    const auto slash = t.find('/');
    if (slash == std::string_view::npos || t.find('/', slash + 1) != std::string_view::npos) return false;
    if (t.size() > 200 || t.find("..") != std::string_view::npos) return false;
    return isNamePiece(t.substr(0, slash)) && isNamePiece(t.substr(slash + 1));
}

// Tries three sources from most to least explicit: the configuration's own number, then a tag such
// as "4-bit", then the name. The first that yields a width wins, and no value means the width is
// unknown.
std::optional<int> HubDiscovery::quantizationBits(const JSON* config, const std::vector<std::string>& tags, std::string_view name) {
    if (config)
        if (const auto* q = (*config)["quantization"])
            if (const auto* bits = (*q)["bits"])
                if (const auto v = bits->intValue(); v && *v >= INT32_MIN && *v <= INT32_MAX) return static_cast<int>(*v);
    for (const auto& tag : tags)
        if (tag.size() > 4 && tag.ends_with("-bit")) {
            const std::string digits = tag.substr(0, tag.size() - 4);
            // At most two digits keep std::stoi within range, and the size test above guarantees
            // at least one. "4-bit" gives 4; "128-bit" has three digits and is skipped, and
            // "32-bit" fails the range check below.
            if (digits.size() <= 2 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                const int v = std::stoi(digits);
                if (v >= 2 && v <= 16) return v;
            }
        }
    const std::string lowered = lower(std::string(name));
    for (int width : {3, 4, 5, 6, 8}) {
        const std::string w = std::to_string(width);
        if (lowered.find(w + "bit") != std::string::npos || lowered.find(w + "-bit") != std::string::npos) return width;
    }
    return std::nullopt;
}

bool HubDiscovery::isGated(const JSON* value) {
    if (!value) return false;
    // The Hub's flag may be a boolean or a word naming the kind of gate, such as "manual". Any
    // non-empty word except "false" therefore counts as gated.
    if (const auto s = value->stringValue()) return !s->empty() && *s != "false";
    return value->boolValue().value_or(false);
}

std::optional<std::int64_t> HubDiscovery::estimatedBytes(std::optional<int> bits, std::optional<std::int64_t> parameters) {
    if (!parameters) return std::nullopt;
    // Adds half a bit per weight to a known width, and assumes 16 bits when it is unknown.
    // 7,000,000,000 parameters at 4 bits give 4.5 * 7e9 / 8 = 3,937,500,000 bytes; without a
    // width, 14,000,000,000.
    const double perWeight = bits ? *bits + 0.5 : 16.0;
    const double bytes = perWeight * static_cast<double>(*parameters) * 0.125;
    // 2^63 is exactly representable; anything from there up would overflow the conversion.
    if (!std::isfinite(bytes) || bytes < 0 || bytes >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

// ---- search ----

std::string HubDiscovery::searchURL(const HubSearchQuery& query) const {
    // Trimmed before the length check, so surrounding blanks do not count. The limit of 200 is in
    // bytes, not characters, and applies before percent-encoding makes the text longer.
    const std::string search = trimmed(query.text);
    if (search.size() > 200) throw HubError::invalidQuery("The search text is too long.");
    // The limit is clamped to 1 through 100, so 0 asks for one entry and 500 for a hundred.
    std::string q = "filter=gguf&sort=" + std::string(HubSearchQuery::idOf(query.sort)) +
                    "&direction=-1&limit=" + std::to_string(std::clamp(query.limit, 1, 100));
    if (!search.empty()) q += "&search=" + escaped(search);
    if (query.author && !query.author->empty()) q += "&author=" + escaped(*query.author);
    // The brackets must be encoded too, giving "expand%5B%5D=sha" and the like, one parameter per
    // field.
    for (const char* field : expandFields) q += "&" + escaped("expand[]") + "=" + field;
    try {
        return url("api/models?" + q);
    } catch (const HubError&) {
        throw HubError::invalidQuery("The search could not be expressed as a URL.");
    }
}

// The width and size filters run here on the answer, not at the Hub, so fewer results than the
// query's limit can come back even when more matches exist. The Hub's order is kept.
std::vector<HubSearchResult> HubDiscovery::search(const HubSearchQuery& query, const HTTPCancelPoll& cancelled) const {
    const std::string address = searchURL(query);
    const auto [value, head] = getJSON(address, std::nullopt, answerCap, cancelled);
    const auto* list = value.arrayValue();
    if (!list) throw HubError::malformed("the search did not return a list", hubName());
    std::vector<HubSearchResult> out;
    for (const auto& element : *list) {
        auto r = searchResult(element);
        if (!r) continue;
        // With a width asked for, an entry of unknown width is dropped, because an empty optional
        // never equals a set one. The size filter below is the opposite: an entry of unknown size
        // stays.
        if (query.quantizationBits && r->quantizationBits != query.quantizationBits) continue;
        if (query.maxBytes && r->estimatedBytes && *r->estimatedBytes > *query.maxBytes) continue;
        out.push_back(std::move(*r));
    }
    return out;
}

std::optional<HubSearchResult> HubDiscovery::searchResult(const JSON& e) const {
    auto name = text(e["id"]);
    if (!name) name = text(e["modelId"]);
    // An entry without a usable name is left out by the caller instead of failing the whole
    // search. The check also guarantees the slash that the author and name are split at.
    if (!name || !isRepositoryName(*name)) return std::nullopt;
    HubSearchResult r;
    r.repo = *name;
    r.author = name->substr(0, name->find('/'));
    r.name = name->substr(name->find('/') + 1);
    r.tags = texts(e["tags"]);
    const JSON* config = e["config"];
    r.modelType = config ? text((*config)["model_type"]) : std::nullopt;
    if (!r.modelType)
        if (const auto* gguf = e["gguf"]) r.modelType = text((*gguf)["architecture"]);
    r.quantizationBits = quantizationBits(config, r.tags, r.name);
    // The safetensors total is preferred; the gguf one is read only when the first gave no number.
    for (const char* key : {"safetensors", "gguf"})
        if (const auto* block = e[key]; block && !r.parameters)
            if (const auto* total = (*block)["total"]) r.parameters = total->int64Value();
    r.revision = text(e["sha"]);
    r.pipelineTag = text(e["pipeline_tag"]);
    r.libraryName = text(e["library_name"]);
    r.lastModified = text(e["lastModified"]);
    if (const auto* d = e["downloads"]) r.downloads = d->intValue();
    if (const auto* l = e["likes"]) r.likes = l->intValue();
    r.isGated = isGated(e["gated"]);
    // These two come last because they read fields filled above: the estimate needs width and
    // parameters, and the verdict needs the flag, tags, task, architecture and library.
    r.estimatedBytes = estimatedBytes(r.quantizationBits, r.parameters);
    r.preliminary = preliminary(r);
    return r;
}

// Judges from the listing alone, and the first matching rule supplies the sentence shown. A gated
// repository is therefore reported as gated even if its architecture is also unsupported.
HubCompatibility HubDiscovery::preliminary(const HubSearchResult& r) const {
    if (r.isGated)
        return HubCompatibility::refused("This repository is gated: its publisher requires an account and an accepted agreement. "
                                         "Zelk Vedur uses no Hugging Face account.");
    if (contains(r.tags, "custom_code")) return HubCompatibility::refused("This model needs custom code, which Zelk Vedur never executes.");
    if (contains(visionTasks(), r.pipelineTag.value_or("")))
        return HubCompatibility::refused("This is a vision model; Zelk Vedur's local runtime is text-only.");
    if (!r.modelType) return HubCompatibility::refused("The Hub does not list this repository's architecture; open it to check.");
    if (auto reason = runtimeSupport.reasonUnsupported(*r.modelType, false)) return HubCompatibility::refused(*reason);
    // Either the library name or a tag is enough to pass. A missing library name compares unequal
    // to "gguf", so the tag then decides.
    if (r.libraryName == "gguf" || contains(r.tags, "gguf"))
        return HubCompatibility::usable({"Preliminary: based on the search listing only."});
    return HubCompatibility::refused("This repository is not a GGUF conversion (it holds weights for another framework).");
}

}  // namespace LocalModelRuntime

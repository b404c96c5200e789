// Inspection of one hub repository at a pinned commit: its information, the paged file listing, its
// configuration or the header of its GGUF weights, condensed into one value.

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "LocalModelRuntime/Detail/HubJSON.hpp"
#include "LocalModelRuntime/HubDiscovery.hpp"
#include "MLXRunnerProtocol/ModelConfigSummary.hpp"
#include "LocalModelRuntime/ModelFileFetch.hpp"
#include "LocalModelRuntime/Detail/Quoted.hpp"

namespace LocalModelRuntime {

using JSON = MLXRunnerProtocol::LocalJSON;

using Detail::contains;
using Detail::lower;
using Detail::text;
using Detail::texts;

namespace {

using Detail::quoted;

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Tests the last path segment without regard to case, so a folder called "mmproj" does not exclude
// the weights inside it.
bool isGGUFWeights(const std::string& path) {
    const std::string name = lower(fileName(path));
    return name.ends_with(".gguf") && !name.starts_with("mmproj");
}

// "model-q4_k_m-00001-of-00003.gguf" belongs to the variant "model-q4_k_m".
std::string variantOf(const std::string& path) {
    // Removes the 5 characters of ".gguf"; callers must pass paths that isGGUFWeights() accepts,
    // or the subtraction could wrap.
    const std::string stem = path.substr(0, path.size() - 5);
    const auto of = stem.rfind("-of-");
    const auto dash = of == std::string::npos ? std::string::npos : stem.rfind('-', of - 1);
    // Both numbers must be five characters long. In "model-q4_k_m-00001-of-00003" the dash is at
    // 12 and "-of-" at 18, so 18 - 12 - 1 = 5, and the length 27 - 18 - 4 = 5. Any other stem is a
    // variant of its own.
    if (dash != std::string::npos && of - dash - 1 == 5 && stem.size() - of - 4 == 5) return stem.substr(0, dash);
    return stem;
}

struct URLParts {
    std::optional<std::string> scheme, host;
};

// Both parts stay empty when libcurl cannot parse the text, which includes relative links.
URLParts partsOf(const std::string& url) {
    URLParts out;
    CURLU* u = curl_url();
    if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* p = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &p, 0) == CURLUE_OK) out.scheme = p;
        curl_free(p);
        // Reset after the free, so that a failed second query cannot lead to freeing the first
        // string again.
        p = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &p, 0) == CURLUE_OK) out.host = p;
        curl_free(p);
    }
    curl_url_cleanup(u);
    return out;
}

}  // namespace

// ---- derived facts ----

std::vector<HubFile> HubRepositoryInspection::weightFiles() const {
    std::vector<HubFile> out;
    for (const auto& f : plannedFiles)
        if (isGGUFWeights(f.path)) out.push_back(f);
    return out;
}

std::int64_t HubRepositoryInspection::plannedBytes() const {
    std::int64_t sum = 0;
    for (const auto& f : plannedFiles)
        if (__builtin_add_overflow(sum, f.size, &sum)) return INT64_MAX;
    return sum;
}

std::vector<std::vector<std::string>> HubRepositoryInspection::weightVariants() const {
    // The map orders variants by name, which makes the choice of a default repeatable. Within a
    // group the paths keep the order of plannedFiles, which inspect() sorts, so part 00001 comes
    // first. Keys include the folder: equal file names in two folders are two variants.
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& f : weightFiles()) groups[variantOf(f.path)].push_back(f.path);
    std::vector<std::vector<std::string>> out;
    for (auto& [name, paths] : groups) out.push_back(std::move(paths));
    return out;
}

// ---- addresses ----

bool HubDiscovery::isEndpoint(std::string_view t) {
    // Checked on the text itself, because libcurl reports the path "/" with or without a trailing
    // slash, while hubBase() and url() append their own.
    if (t.ends_with("/")) return false;
    CURLU* u = curl_url();
    bool ok = u && curl_url_set(u, CURLUPART_URL, std::string(t).c_str(), 0) == CURLUE_OK;
    char* part = nullptr;
    // Each step runs only if the previous ones succeeded. The string libcurl returns is owned
    // here, so it is freed and cleared before the next query.
    ok = ok && curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && std::string_view(part) == "https";
    curl_free(part), part = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part && *part;
    curl_free(part), part = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_PATH, &part, 0) == CURLUE_OK && std::string_view(part) == "/";
    curl_free(part), part = nullptr;
    // These parts must be absent, so a successful query is the failure case. It clears `ok`, which
    // stops further queries and leaves one string for the free below.
    for (CURLUPart p : {CURLUPART_QUERY, CURLUPART_FRAGMENT, CURLUPART_USER})
        if (ok && curl_url_get(u, p, &part, 0) == CURLUE_OK) ok = false;
    curl_free(part);
    curl_url_cleanup(u);
    return ok;
}

std::string HubDiscovery::url(const std::string& path) const {
    CURLU* u = curl_url();
    std::optional<std::string> out;
    char* full = nullptr;
    // Setting a relative URL on a handle that already holds one resolves it against the first.
    // With the slash after the endpoint, "api/models/x" lands directly under the hub's root.
    if (u && curl_url_set(u, CURLUPART_URL, (endpoint + "/").c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, path.c_str(), 0) == CURLUE_OK && curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK)
        out = full;
    // Freed before the throw, so the failure path releases the same resources as success.
    curl_free(full);
    curl_url_cleanup(u);
    if (!out) throw HubError::invalidQuery("Bad path.");
    return *out;
}

std::string HubDiscovery::hubName() const {
    CURLU* u = curl_url();
    std::string name;
    char* host = nullptr;
    char* port = nullptr;
    if (u && curl_url_set(u, CURLUPART_URL, (endpoint + "/").c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        // libcurl reports a port only if the address spells one out, so the name carries ":8443"
        // when the user set it but no ":443" by default.
        name = host;
        if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK) name += std::string(":") + port;
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    // An endpoint that cannot be parsed also gets the default name, so messages never have a blank
    // in place of the hub.
    if (name.empty() || name == "huggingface.co") return std::string(HubError::defaultHubName);
    return name;
}

// Tries the comma-separated entries in order and passes over those that are not marked as next,
// lack a complete <...> or point to another host. Nothing means that readListing() stops.
std::optional<std::string> HubDiscovery::nextLink(const std::optional<std::string>& header) const {
    if (!header) return std::nullopt;
    const auto hubHost = partsOf(endpoint + "/").host;
    for (std::size_t at = 0; at <= header->size();) {
        const auto end = std::min(header->find(',', at), header->size());
        const std::string piece = header->substr(at, end - at);
        at = end + 1;
        if (piece.find("rel=\"next\"") == std::string::npos) continue;
        const auto open = piece.find('<');
        const auto close = open == std::string::npos ? open : piece.find('>', open);
        if (close == std::string::npos) continue;
        const std::string link = piece.substr(open + 1, close - open - 1);
        const auto parts = partsOf(link);
        // The separate test for a host matters: two empty optionals compare equal, so an
        // unparsable link and endpoint would otherwise match.
        if (parts.scheme == "https" && parts.host && parts.host == hubHost) return link;
    }
    return std::nullopt;
}

// ---- inspection ----

HubRepositoryInspection HubDiscovery::inspect(const std::string& repo, const std::optional<std::string>& revision,
                                              const HTTPCancelPoll& cancelled) const {
    // Both arguments are checked before they are placed in a URL. A branch or tag has to go
    // through resolveRevision() first.
    if (!isRepositoryName(repo)) throw HubError::invalidQuery(quoted(repo) + " is not a repository name.");
    if (revision && !ModelPath::isHex(*revision, 40)) throw HubError::invalidQuery("The revision must be a full commit hash.");
    // Without a revision the hub answers for its default one. The commit in that answer is then
    // used for the listing, the configuration and the weights' header, so all of them describe the
    // same state even if the repository changes meanwhile.
    const auto [info, infoHead] =
        getJSON(url("api/models/" + repo + (revision ? "/revision/" + *revision : "")), repo, answerCap, cancelled);
    const auto commit = text(info["sha"]);
    if (!commit || !ModelPath::isHex(*commit, 40)) throw HubError::malformed("no commit was returned for " + repo, hubName());

    HubRepositoryInspection out;
    out.repo = repo;
    out.revision = *commit;
    out.author = repo.substr(0, repo.find('/'));
    out.name = repo.substr(repo.find('/') + 1);
    out.tags = texts(info["tags"]);
    const JSON* cardData = info["cardData"];
    // The card data may give one base model as a string or several as a list; both end up as a
    // list.
    if (const JSON* base = cardData ? (*cardData)["base_model"] : nullptr) {
        if (auto one = text(base)) out.baseModels = {*one};
        else out.baseModels = texts(base);
    }
    out.license = cardData ? text((*cardData)["license"]) : std::nullopt;
    // Falls back to the first licence tag: "license:mit" gives "mit", after the 8 characters of
    // the prefix.
    if (!out.license)
        for (const auto& tag : out.tags)
            if (tag.starts_with("license:")) {
                out.license = tag.substr(8);
                break;
            }
    out.isGated = isGated(info["gated"]);
    out.isDisabled = info["disabled"] && info["disabled"]->boolValue() == true;
    out.libraryName = text(info["library_name"]);
    out.pipelineTag = text(info["pipeline_tag"]);
    // The first block that yields a total wins, with safetensors asked before gguf.
    for (const char* key : {"safetensors", "gguf"})
        if (const auto* block = info[key]; block && !out.parameters)
            if (const auto* total = (*block)["total"]) out.parameters = total->int64Value();
    const JSON* listedConfig = info["config"];

    std::vector<HubFile> listed;
    // For a gated or disabled repository the file list stays empty, so neither config.json nor a
    // GGUF header is requested below. compatibility() refuses such a repository before it looks at
    // files.
    if (!out.isGated && !out.isDisabled) readListing(out, *commit, listed, cancelled);

    // The repository's own configuration, when it has a small one at its root.
    std::optional<JSON> config;
    // Only a config.json at the root counts. One larger than 2 MiB is not fetched; `config` then
    // stays empty, and the hub's summary and the GGUF header take its place.
    for (const auto& f : listed)
        if (f.path == "config.json") {
            if (f.size <= static_cast<std::int64_t>(configCap)) {
                auto [value, head] = getJSON(url(repo + "/resolve/" + *commit + "/config.json"), repo, configCap, cancelled);
                if (!value.objectValue()) throw HubError::malformed("config.json of " + repo + " is not a JSON object", hubName());
                config = std::move(value);
            }
            break;
        }

    // plannedFiles takes over this order, and the variants, the default weights and the comparison
    // in card() all depend on it.
    std::ranges::sort(listed, {}, &HubFile::path);
    // A file of an allowed kind but over 64 GiB is not planned and so appears among the ignored
    // files.
    for (const auto& f : listed)
        if (ModelPath::isAllowedFile(f.path) && f.size <= largestPlannedFile) out.plannedFiles.push_back(f);
    std::vector<std::string> names;
    for (const auto& f : listed) names.push_back(f.path);
    // With no listing, the names in the repository information stand in. They come without sizes,
    // so they cannot be planned and all count as ignored, but they still serve the searches for
    // tokenizer and template files.
    if (listed.empty())
        if (const auto* siblings = info["siblings"]; siblings && siblings->arrayValue())
            for (const auto& s : *siblings->arrayValue())
                if (auto n = text(s["rfilename"])) names.push_back(*n);
    for (const auto& n : names)
        if (std::ranges::find(out.plannedFiles, n, &HubFile::path) == out.plannedFiles.end()) out.ignoredFiles.push_back(n);

    // The fetched configuration replaces the hub's summary as a whole; fields missing from it are
    // not filled in from the summary.
    const JSON* conf = config ? &*config : listedConfig;
    if (conf) {
        const JSON* context = (*conf)["max_position_embeddings"];
        // Some configurations nest the language model's settings under "text_config"; that is
        // consulted only when the top level has no value.
        if (!context)
            if (const auto* textConfig = (*conf)["text_config"]) context = (*textConfig)["max_position_embeddings"];
        if (const auto v = context ? context->intValue() : std::nullopt; v && *v >= 1) out.contextLength = v;
        out.modelType = text((*conf)["model_type"]);
    }
    // The presence of "auto_map" is enough, whatever its value, and it is looked for in both
    // configurations, as the fetched one may lack it. "trust_remote_code" counts only when it is
    // true.
    out.requiresCustomCode = (conf && (*conf)["auto_map"]) || (listedConfig && (*listedConfig)["auto_map"]) ||
                             (conf && (*conf)["trust_remote_code"] && (*conf)["trust_remote_code"]->boolValue() == true) ||
                             std::ranges::find(out.tags, "custom_code") != out.tags.end();
    out.quantizationBits = quantizationBits(conf, out.tags, out.name);
    // Judged from the fetched config.json alone. "vision_config" must be an object, while
    // "vision_tower" counts by being present.
    if (config) out.hasVisionConfig = (config->operator[]("vision_config") && config->operator[]("vision_config")->objectValue()) ||
                                      config->operator[]("vision_tower");
    out.hasTokenizer = std::ranges::find(names, "tokenizer.json") != names.end();
    const JSON* tokenizerConfig = listedConfig ? (*listedConfig)["tokenizer_config"] : nullptr;
    // Only this source holds the template's text, so only here can mentions of tools be seen. The
    // file names below merely show that a template exists.
    if (const auto chatTemplate = tokenizerConfig ? text((*tokenizerConfig)["chat_template"]) : std::nullopt) {
        out.hasChatTemplate = true;
        out.templateMentionsTools = chatTemplate->find("tools") != std::string::npos || chatTemplate->find("tool_call") != std::string::npos;
    } else {
        out.hasChatTemplate = std::ranges::find(names, "chat_template.jinja") != names.end() ||
                              std::ranges::find(names, "chat_template.json") != names.end();
    }

    // GGUF weights: the default quantisation, and its header where no config.json describes the model.
    const auto variants = out.weightVariants();
    if (!variants.empty()) {
        // The search cannot miss, since the variants are built from plannedFiles.
        auto bytesOf = [&](const std::vector<std::string>& paths) {
            std::int64_t sum = 0;
            for (const auto& p : paths) sum = std::min(INT64_MAX - 1, sum + std::ranges::find(out.plannedFiles, p, &HubFile::path)->size);
            return sum;
        };
        // Prefers the first variant in name order whose first file is Q4_K_M. Without one the
        // smallest in total bytes is taken, the earlier on a tie.
        auto preferred = std::ranges::find_if(variants, [](const auto& v) { return lower(v.front()).find("q4_k_m") != std::string::npos; });
        if (preferred == variants.end())
            preferred = std::ranges::min_element(variants, {}, [&](const auto& v) { return bytesOf(v); });
        out.defaultWeights = *preferred;
        // The weights carry their tokenizer.
        out.hasTokenizer = true;
        // Only the first part of a split file is read. This comes after the facts above are set,
        // because the header mostly fills gaps they left.
        if (!config) readGGUFHeader(out, *std::ranges::find(out.plannedFiles, out.defaultWeights.front(), &HubFile::path), cancelled);
    }
    return out;
}

// Appends usable file entries to `listed` in the order of the answers; inspect() sorts them
// afterwards.
void HubDiscovery::readListing(HubRepositoryInspection& out, const std::string& commit, std::vector<HubFile>& listed,
                               const HTTPCancelPoll& cancelled) const {
    std::optional<std::string> page = url("api/models/" + out.repo + "/tree/" + commit + "?recursive=true&limit=1000");
    // The limit on pages ends the loop even if a server keeps sending next links: at most 20
    // requests.
    for (int pages = 0; page && pages < maxListingPages; ++pages) {
        const auto [value, head] = getJSON(*page, out.repo, answerCap, cancelled);
        if (const auto* entries = value.arrayValue())
            for (const auto& e : *entries) {
                const auto path = text(e["path"]);
                if (text(e["type"]) != "file" || !path) continue;
                const JSON* lfs = e["lfs"];
                std::optional<std::int64_t> size;
                // The large-file entry's size takes precedence over the plain one. An entry with
                // no size, or a negative one, is dropped and shows up neither as planned nor as
                // ignored.
                if (const JSON* s = lfs ? (*lfs)["size"] : nullptr) size = s->int64Value();
                if (!size)
                    if (const JSON* s = e["size"]) size = s->int64Value();
                if (!size || *size < 0) continue;
                HubFile f{*path, *size, {}, {}};
                // The large-file id is the SHA-256 of the content. The plain id of such an entry
                // is that of the small pointer file in git, so it is taken only when there is no
                // large-file id.
                if (auto oid = lfs ? text((*lfs)["oid"]) : std::nullopt) f.sha256 = lower(*oid);
                else if (auto blob = text(e["oid"])) f.gitBlobSHA1 = lower(*blob);
                listed.push_back(std::move(f));
            }
        page = nextLink(head.header("link"));
    }
}

// Completes what inspect() found so far. If no address can be built for the file, `out` stays as
// it was and no error is raised.
void HubDiscovery::readGGUFHeader(HubRepositoryInspection& out, const HubFile& file, const HTTPCancelPoll& cancelled) const {
    const auto address = ModelFileFetch::fileURL(hubBase() + out.repo + "/resolve/" + out.revision + "/", file.path);
    if (!address) return;
    std::string bytes;
    try {
        // The last byte is inclusive, so 1 MiB is the range 0 to 1048575.
        auto response = transport_->getRange(*address, 0, ggufHeaderBytes - 1, cancelled);
        const int status = response.head.status;
        if (status == 401 || status == 403 || status == 404) throw HubError::notFound(out.repo, hubName());
        if (status == 429) throw HubError::rateLimited(response.head.retryAfter(), hubName());
        if (status != 200 && status != 206) throw HubError::http(status, hubName());
        // A server that ignores the range sends the whole file: only the first MiB is read of it.
        while (static_cast<std::int64_t>(bytes.size()) < ggufHeaderBytes)
            if (auto chunk = response.body->next()) bytes += *chunk;
            else break;
    } catch (const HTTPError& e) {
        // A cancel passes through as HTTPError, so callers can tell it from a failure. The
        // HubErrors thrown above are not HTTPErrors and leave this block unchanged.
        if (e.kind() == HTTPError::Kind::cancelled) throw;
        throw HubError::offline(e.what(), hubName());
    }
    // The last chunk may overshoot the limit, so the surplus is cut off.
    bytes.resize(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(ggufHeaderBytes)));
    // The namespace has to be spelled out, because inside this class the plain name finds the
    // member function instead.
    const auto facts = LocalModelRuntime::readGGUFHeader(bytes);
    if (!facts) throw HubError::malformed(quoted(file.path) + " is not a GGUF file", hubName());
    out.readGGUFHeader = true;
    // Architecture and context length are taken only where still unknown. The bit width below
    // replaces an earlier value, since that may be a guess from tags or the name while this one
    // comes from the weights themselves.
    if (!out.modelType) out.modelType = facts->architecture;
    if (!out.contextLength && facts->contextLength && *facts->contextLength >= 1) out.contextLength = facts->contextLength;
    if (facts->fileType)
        if (const auto bits = MLXRunnerProtocol::ggufQuantizationBits(*facts->fileType)) out.quantizationBits = bits;
    if (facts->chatTemplate) {
        out.hasChatTemplate = true;
        // A mention of tools found earlier is kept, even if this template has none.
        out.templateMentionsTools = out.templateMentionsTools || facts->chatTemplate->find("tools") != std::string::npos ||
                                    facts->chatTemplate->find("tool_call") != std::string::npos;
    } else if (!facts->complete) {
        // The template lies beyond the first MiB in most files (after the vocabulary): assume it is there.
        out.hasChatTemplate = true;
    }
}

std::string HubDiscovery::resolveRevision(const std::string& repo, const std::string& ref, const HTTPCancelPoll& cancelled) const {
    if (!isRepositoryName(repo)) throw HubError::invalidQuery(quoted(repo) + " is not a repository name.");
    // Checked before the text goes into a URL: 1 to 100 bytes, without "..", and each segment
    // between slashes a safe identifier. "a//b" fails on its empty middle segment.
    bool ok = !ref.empty() && ref.size() <= 100 && ref.find("..") == std::string::npos;
    for (std::size_t at = 0; ok && at < ref.size();) {
        const auto end = std::min(ref.find('/', at), ref.size());
        ok = end > at && ModelPath::isSafeID(std::string_view(ref).substr(at, end - at));
        at = end + 1;
    }
    if (!ok) throw HubError::invalidQuery(quoted(ref) + " is not a branch, tag or commit.");
    const auto [info, head] = getJSON(url("api/models/" + repo + "/revision/" + ref), repo, answerCap, cancelled);
    // The result is a full commit hash, the form inspect() requires for its revision.
    const auto commit = text(info["sha"]);
    if (!commit || !ModelPath::isHex(*commit, 40)) throw HubError::malformed("no commit was returned for " + repo, hubName());
    return *commit;
}

}  // namespace LocalModelRuntime

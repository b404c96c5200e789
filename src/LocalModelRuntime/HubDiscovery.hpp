#pragma once

// Finding further local models on the model hub: a search for repositories that hold GGUF weights,
// the inspection of one repository at a pinned commit (its information, every listed file with size
// and checksum, its configuration, and where there is no config.json, the GGUF header of its weights
// read through one ranged request of its first MiB), the verdict whether the shipped helper can run
// it, and the experimental catalogue card that downloads it like any other card.
//
// Requests are anonymous and never retried; every answer is read whole within a cap (16 MiB, the
// configuration 2 MiB), parsed with a nesting limit, and any failure is a HubError with a sentence for
// the user. A plain value: copy it and use it from any thread; the transport is shared and thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LocalModelRuntime/Compatibility.hpp"
#include "LocalModelRuntime/HTTPTransport.hpp"
#include "LocalModelRuntime/LocalModelCard.hpp"
#include "MLXRunnerProtocol/LocalJSON.hpp"

namespace LocalModelRuntime {

class HubError : public std::runtime_error {
  public:
    enum class Kind { offline, rateLimited, notFound, invalidQuery, malformed, http, unsupported };
    // `hub`: the name the texts give the hub (HubDiscovery::hubName).
    static constexpr std::string_view defaultHubName = "Hugging Face";
    static HubError offline(const std::string& detail, std::string_view hub = defaultHubName);
    // "Try again later." when the wait is absent, negative, not finite or too large to count.
    static HubError rateLimited(std::optional<double> retryAfter, std::string_view hub = defaultHubName);
    static HubError notFound(const std::string& name, std::string_view hub = defaultHubName);
    static HubError invalidQuery(const std::string& message);
    static HubError malformed(const std::string& detail, std::string_view hub = defaultHubName);
    static HubError http(int status, std::string_view hub = defaultHubName);
    static HubError unsupported(const std::string& reason);
    Kind kind() const noexcept { return kind_; }
    std::string errorDescription() const { return what(); }

  private:
    HubError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

struct HubCompatibility {
    bool supported = false;
    std::vector<std::string> notes;  // when supported
    std::string reason;              // when not
    bool operator==(const HubCompatibility&) const = default;
    static HubCompatibility usable(std::vector<std::string> notes) { return {true, std::move(notes), {}}; }
    static HubCompatibility refused(std::string reason) { return {false, {}, std::move(reason)}; }
};

struct HubSearchQuery {
    enum class Sort { downloads, likes, lastModified };
    std::string text;
    std::optional<std::string> author;
    std::optional<int> quantizationBits;  // filters locally
    std::optional<std::int64_t> maxBytes;  // filters locally; results without an estimate stay
    Sort sort = Sort::downloads;
    int limit = 20;  // clamped to 1…100
    bool operator==(const HubSearchQuery&) const = default;

    static std::string_view idOf(Sort s);
    static std::optional<Sort> sortNamed(std::string_view id);
};

struct HubSearchResult {
    std::string repo, author, name;
    std::optional<std::string> revision, pipelineTag, libraryName;
    std::vector<std::string> tags;
    std::optional<std::int64_t> downloads, likes;
    std::optional<std::string> lastModified;
    bool isGated = false;
    std::optional<std::string> modelType;  // the configuration's model type, else the GGUF architecture
    std::optional<int> quantizationBits;
    std::optional<std::int64_t> parameters;  // the hub's parameter total of the weights
    std::optional<std::int64_t> estimatedBytes;
    HubCompatibility preliminary;
    bool operator==(const HubSearchResult&) const = default;
};

struct HubFile {
    std::string path;
    std::int64_t size = 0;
    std::optional<std::string> sha256;       // large-file entries, lower case
    std::optional<std::string> gitBlobSHA1;  // entries kept in git, lower case
    bool operator==(const HubFile&) const = default;
};

struct HubRepositoryInspection {
    std::string repo, revision, author, name;
    std::optional<std::string> modelType;
    bool requiresCustomCode = false, isGated = false, isDisabled = false;
    std::optional<std::string> libraryName, license;
    std::vector<std::string> tags, baseModels;
    std::optional<std::string> pipelineTag;
    std::optional<std::int64_t> contextLength;
    std::optional<int> quantizationBits;
    bool hasVisionConfig = false, hasTokenizer = false, hasChatTemplate = false, templateMentionsTools = false;
    std::optional<std::int64_t> parameters;
    std::vector<HubFile> plannedFiles;  // by path
    std::vector<std::string> ignoredFiles;
    // The GGUF weights a card takes by default (one quantisation: one file or the parts of a split
    // file), by path; whose header was read when there is no config.json.
    std::vector<std::string> defaultWeights;
    bool readGGUFHeader = false;
    bool operator==(const HubRepositoryInspection&) const = default;

    // Planned GGUF files that are model weights (vision projectors, "mmproj…", are not), by path.
    std::vector<HubFile> weightFiles() const;
    std::int64_t plannedBytes() const;  // saturating
    // The weight files grouped by quantisation: a split file's parts ("…-00001-of-00002.gguf") together.
    std::vector<std::vector<std::string>> weightVariants() const;
};

class HubDiscovery {
  public:
    using JSON = MLXRunnerProtocol::LocalJSON;
    static constexpr const char* defaultEndpoint = "https://huggingface.co";
    static constexpr std::size_t answerCap = std::size_t{16} << 20;
    static constexpr std::size_t configCap = std::size_t{2} << 20;
    static constexpr std::int64_t ggufHeaderBytes = std::int64_t{1} << 20;
    static constexpr int maxListingPages = 20;
    static constexpr std::int64_t largestPlannedFile = std::int64_t{64} << 30;
    static constexpr std::size_t maxPlannedFiles = 400;
    static const std::vector<std::string>& visionTasks();

    // Whether a text may be the hub's root address: https with a host, and no path, query or fragment.
    static bool isEndpoint(std::string_view text);
    // The hub as its texts name it: "Hugging Face" at its own address, otherwise the host (and port) of
    // the endpoint the user set, so that a failure names the server that was asked.
    std::string hubName() const;

    // `endpoint`: the hub's root address (a setting): https, no path, no trailing "/".
    HubDiscovery(std::shared_ptr<HTTPTransport> transport, std::string endpoint = defaultEndpoint,
                 RuntimeSupport runtimeSupport = RuntimeSupport::installed());

    std::string endpoint;
    RuntimeSupport runtimeSupport;

    // ---- search ----
    // Throws HubError invalidQuery for text over 200 bytes or an endpoint that makes no URL.
    std::string searchURL(const HubSearchQuery& query) const;
    // Throws HubError; a cancel surfaces as HTTPError cancelled.
    std::vector<HubSearchResult> search(const HubSearchQuery& query, const HTTPCancelPoll& cancelled = {}) const;
    std::optional<HubSearchResult> searchResult(const JSON& element) const;
    HubCompatibility preliminary(const HubSearchResult& result) const;
    // One request: 2xx parsed as JSON (at most 256 levels deep), 401/403/404 notFound (the repository
    // or the URL's path), 429 rateLimited, other statuses http; transport failures offline or malformed.
    std::pair<JSON, HTTPResponseHead> getJSON(const std::string& url, const std::optional<std::string>& repo,
                                              std::size_t maxBytes, const HTTPCancelPoll& cancelled = {}) const;

    static bool isRepositoryName(std::string_view text);
    static std::optional<int> quantizationBits(const JSON* config, const std::vector<std::string>& tags, std::string_view name);
    static bool isGated(const JSON* value);
    // bits per weight (bits + 0.5, 16 when unknown) × parameters ÷ 8; nothing when that is not a
    // finite number from 0 to below 2^63.
    static std::optional<std::int64_t> estimatedBytes(std::optional<int> bits, std::optional<std::int64_t> parameters);

    // ---- inspection ----
    // Throws HubError: invalidQuery (name or revision), malformed, offline, notFound, rateLimited, http.
    HubRepositoryInspection inspect(const std::string& repo, const std::optional<std::string>& revision = std::nullopt,
                                    const HTTPCancelPoll& cancelled = {}) const;
    std::string resolveRevision(const std::string& repo, const std::string& ref, const HTTPCancelPoll& cancelled = {}) const;
    // `path` resolved against the endpoint; throws HubError invalidQuery "Bad path.".
    std::string url(const std::string& path) const;
    // The first rel="next" link of a Link header that is https on the endpoint's host.
    std::optional<std::string> nextLink(const std::optional<std::string>& header) const;

    // ---- verdict and card ----
    HubCompatibility compatibility(const HubRepositoryInspection& inspection) const;
    // An experimental card of the inspected commit with the repository's other model files and one
    // quantisation: `weights` (paths of one variant) or the inspection's default. Throws HubError
    // unsupported (the verdict's reason, or the catalogue's message) or invalidQuery (an unusable id
    // or a weights choice that is not one variant).
    LocalModelCard card(const HubRepositoryInspection& inspection, const std::optional<std::string>& id = std::nullopt,
                        const std::optional<std::vector<std::string>>& weights = std::nullopt) const;
    // Where the hub's files are: the endpoint and "/".
    std::string hubBase() const { return endpoint + "/"; }

  private:
    void readListing(HubRepositoryInspection& out, const std::string& commit, std::vector<HubFile>& listed,
                     const HTTPCancelPoll& cancelled) const;
    void readGGUFHeader(HubRepositoryInspection& out, const HubFile& file, const HTTPCancelPoll& cancelled) const;

    std::shared_ptr<HTTPTransport> transport_;
};

// What the first bytes of a GGUF file say about the model. The reader stops quietly where the bytes
// end: `complete` tells whether every metadata entry was within them.
struct GGUFHeaderFacts {
    std::optional<std::string> architecture;
    std::optional<std::int64_t> contextLength;
    std::optional<std::int64_t> fileType;
    std::optional<std::string> chatTemplate;
    bool complete = false;
};
// Nothing when the bytes are not a GGUF file of version 2 or 3.
std::optional<GGUFHeaderFacts> readGGUFHeader(std::string_view bytes);

}  // namespace LocalModelRuntime

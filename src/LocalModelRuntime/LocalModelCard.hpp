#pragma once

// A catalogue card of a downloadable local model and the rules for the names it gives to folders.
// The card's JSON form uses the member names below; a manifest embeds it whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "LocalModelRuntime/MemoryGovernor.hpp"
#include "MLXRunnerProtocol/ThinkingSupport.hpp"

namespace LocalModelRuntime {

struct LocalModelFile {
    std::string path;  // relative to the model folder, "/"-separated
    std::int64_t size = 0;
    std::optional<std::string> sha256;       // lower-case hex
    std::optional<std::string> gitBlobSHA1;  // the hub's blob id, lower-case hex
    bool operator==(const LocalModelFile&) const = default;

    // A ".gguf" or ".safetensors" file, in any letter case.
    bool isWeights() const;
    // 64 lower-case hexadecimal digits.
    bool hasSHA256() const;
};

enum class LocalCapability { text, vision, tools, reasoning, structuredOutput };
enum class VerificationLevel { divodiziDiDezav, verifiedInHalyx, experimental, unsupported };
enum class ModelCategory { installed, recommended, lightweight, reasoning, coding, mathematics, dataAnalysis, vision, experimental };

inline constexpr ModelCategory allModelCategories[] = {
    ModelCategory::installed, ModelCategory::recommended, ModelCategory::lightweight,
    ModelCategory::reasoning, ModelCategory::coding,      ModelCategory::mathematics,
    ModelCategory::dataAnalysis, ModelCategory::vision,   ModelCategory::experimental};

// The JSON names (the case names) and the English titles.
std::string_view idOf(LocalCapability c);
std::string_view idOf(VerificationLevel v);
std::string_view idOf(ModelCategory c);
std::string_view titleOf(VerificationLevel v);
std::string_view titleOf(ModelCategory c);

// A measured run of a model on one machine.
struct VerifiedRecord {
    std::string date;  // free text, shown as stored
    std::string machine;
    std::string platform;
    std::string osVersion;
    double tokensPerSecond = 0;
    double timeToFirstToken = 0;
    std::optional<std::int64_t> peakMemoryBytes;
    std::optional<std::string> runtime;
    bool operator==(const VerifiedRecord&) const = default;
};

// The checklist of one validation run of a model.
struct ValidationRecord {
    bool downloaded = false, loaded = false, generated = false, cancelled = false, reloaded = false;
    std::optional<bool> toolCall, thinking, image;
    std::optional<std::string> notes;
    bool operator==(const ValidationRecord&) const = default;

    bool passedCore() const { return downloaded && loaded && generated && cancelled && reloaded; }
};

// This application's own verdict on a model.
struct DividOdavIvur {
    VerificationLevel verification = VerificationLevel::experimental;
    std::vector<ModelCategory> categories;
    std::optional<std::string> note;
    std::optional<VerifiedRecord> sheetMeasurement;
    bool operator==(const DividOdavIvur&) const = default;
};

struct LocalModelCard {
    std::string id;
    std::string displayName;
    std::string family;
    std::string publisher;
    std::string repo;
    std::string revision;
    std::string architecture;
    std::string quantization;
    std::optional<std::int64_t> parameterCount;
    std::string licenseID = "unknown";
    std::string licenseURL;
    bool redistributable = false;  // baseURL may serve the files
    std::int64_t totalBytes = 0;
    std::vector<LocalModelFile> files;
    std::int64_t contextLength = 0;
    std::vector<LocalCapability> capabilities{LocalCapability::text};
    double minimumDeviceMemoryGB = 8;
    std::int64_t estimatedRuntimeMemoryBytes = 0;
    std::optional<VerifiedRecord> verified;  // measured in the sibling product
    std::optional<std::string> notes;
    std::optional<std::string> baseURL;          // a mirror of the files (https, ends in "/")
    std::optional<std::string> fallbackBaseURL;  // used instead of the hub's address
    std::vector<std::string> tags;
    std::optional<MLXRunnerProtocol::ThinkingSupport> thinking;
    std::optional<std::string> modelFamily;
    std::optional<ValidationRecord> validation;
    DividOdavIvur sheet;
    bool operator==(const LocalModelCard&) const = default;

    // The hub's address of a repository's files at one commit: the hub base, the repository, "/resolve/",
    // the revision and "/".
    static std::string huggingFaceBase(const std::string& repo, const std::string& revision,
                                       const std::string& hubBase = defaultHubBase);
    static constexpr const char* defaultHubBase = "https://huggingface.co/";
    // Where the files can be fetched from, best first: the mirror when the files may be served from it,
    // then the fallback or the hub's address; https only, each once.
    std::vector<std::string> sourceURLs(const std::string& hubBase = defaultHubBase) const;

    bool has(LocalCapability c) const;
    bool isVisionModel() const { return has(LocalCapability::vision); }
    // The verification in words, with the machine and date of its measurement when there is one.
    std::string verificationLabel() const;

    // Bytes of the weight files (".gguf" and ".safetensors", in any case), saturated at the largest
    // 64-bit value rather than overflowing.
    std::int64_t weightsBytes() const;
    // What the memory governor needs of the model: its weights, parameters and trained context.
    ModelMemoryProfile memoryProfile() const;
};

// Throw nlohmann::json::exception for a missing required key or a value of the wrong type (null reads
// as absent); unknown keys are ignored. Unknown
// capability and category names are dropped, an unknown verification reads as experimental, and a card
// without "diduz" builds it from "status" ("verified" with a "verified" record, "unsupported", else
// experimental).
nlohmann::json toJSON(const LocalModelCard& card);
LocalModelCard cardFromJSON(const nlohmann::json& json);

namespace ModelPath {
// Whether a model id may name a folder: 1 to 128 UTF-8 bytes, not starting with ".", every character a
// letter, mark or number, or one of "-", "_", ".".
bool isSafeID(std::string_view id);
// Whether a file path of a card stays inside its model folder: "/"-separated, at most 511 bytes, not
// absolute, no NUL or backslash, and no component that is empty or begins with "." (so no "." or "..").
bool isSafeRelative(std::string_view path);
// File extensions a model may consist of, in lower case.
inline constexpr std::string_view allowedExtensions[] = {"gguf", "safetensors", "json", "txt", "model", "jinja", "tiktoken", "bpe"};
// A safe relative path whose last component has one of the allowed extensions.
bool isAllowedFile(std::string_view path);
// Exactly `count` characters, each 0-9 or a-f.
bool isHex(std::string_view text, std::size_t count);
}  // namespace ModelPath

}  // namespace LocalModelRuntime

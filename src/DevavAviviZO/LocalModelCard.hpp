#pragma once

// A catalogue card of a downloadable local model and the rules for the names it gives to folders.
// The card's JSON form uses the member names below; a manifest embeds it whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace DevavAviviZO {

struct LocalModelFile {
    std::string path;  // relative to the model folder, "/"-separated
    std::int64_t size = 0;
    std::optional<std::string> sha256;       // lower-case hex
    std::optional<std::string> gitBlobSHA1;  // the hub's blob id, lower-case hex
    bool operator==(const LocalModelFile&) const = default;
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

// This application's own verdict on a model.
struct DividOdavIvur {
    VerificationLevel verification = VerificationLevel::experimental;
    std::vector<ModelCategory> categories;
    std::optional<std::string> note;
    std::optional<VerifiedRecord> diduzMeasurement;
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
    std::int64_t totalBytes = 0;
    std::vector<LocalModelFile> files;
    std::int64_t contextLength = 0;
    double minimumDeviceMemoryGB = 0;
    std::int64_t estimatedRuntimeMemoryBytes = 0;
    std::vector<LocalCapability> capabilities{LocalCapability::text};
    std::optional<VerifiedRecord> verified;  // measured in the sibling product
    std::vector<std::string> tags;
    DividOdavIvur diduz;
    bool operator==(const LocalModelCard&) const = default;

    bool has(LocalCapability c) const;
    bool isVisionModel() const { return has(LocalCapability::vision); }
    // The verification in words, with the machine and date of its measurement when there is one.
    std::string verificationLabel() const;

    // Bytes of the weight files (".gguf" and ".safetensors", in any case), saturated at the largest
    // 64-bit value rather than overflowing.
    std::int64_t weightsBytes() const;
};

// Throw nlohmann::json::exception for a value of the wrong shape; unknown keys are ignored. Unknown
// capability and category names are dropped, an unknown verification reads as experimental, and a card
// without "diduz" builds it from "status" ("verified" with a "verified" record, "unsupported", else
// experimental).
nlohmann::json toJSON(const LocalModelCard& card);
LocalModelCard cardFromJSON(const nlohmann::json& json);

namespace ModelPath {
// Whether a model id may name a folder: 1 to 128 UTF-8 bytes, not starting with ".", every character a
// letter, mark or number, or one of "-", "_", ".".
bool isSafeID(std::string_view id);
// Whether a file path of a card stays inside its model folder: "/"-separated, no empty, "." or ".."
// component, not absolute, no NUL or backslash.
bool isSafeRelativePath(std::string_view path);
// Exactly `count` characters, each 0-9 or a-f.
bool isHex(std::string_view text, std::size_t count);
}  // namespace ModelPath

}  // namespace DevavAviviZO

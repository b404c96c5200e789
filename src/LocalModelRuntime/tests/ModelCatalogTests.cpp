// Catalogue documents and cards: defaults of a minimal card, safe ids and paths, the validation rules
// with their messages, decoding, the shipped file and merging a refresh over the current catalogue.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "LocalModelRuntime/ModelCatalog.hpp"

namespace {

namespace fs = std::filesystem;
using namespace LocalModelRuntime;
using json = nlohmann::json;

// 40 and 64 are the lengths of a commit id and a SHA-256 in hex. Validation accepts the commit id
// only in full length and lower case.
const std::string rev(40, 'a');
const std::string sha(64, 'b');

// Passes validation as it stands: totalBytes equals the one file's size, and a GGUF file needs no
// config.json beside it. The extra pair of braces around the file makes "files" an array holding
// one object; without it "files" would be the object itself.
json minimalCard(const std::string& id = "tiny") {
    return {{"id", id}, {"repo", "owner/tiny"}, {"revision", rev}, {"architecture", "llama"}, {"totalBytes", 10},
            {"contextLength", 4096}, {"files", {{{"path", "model.gguf"}, {"size", 10}, {"sha256", sha}}}}};
}

// The schema defaults to 1, the only one the tests see accepted. An empty list of cards still
// writes "models" as an array.
std::string document(std::vector<json> cards, int schema = 1) {
    return json{{"schema", schema}, {"models", cards}}.dump();
}

// The message of the CatalogError that decoding `data` raises, or "" when it decodes.
std::string decodeError(const std::string& data) {
    // Only CatalogError is caught. Any other exception leaves the helper and fails the calling
    // test, so a raw JSON error can't pass for a proper message.
    try {
        ModelCatalog::decode(data);
        return "";
    } catch (const CatalogError& e) {
        return e.what();
    }
}

TEST(ModelCatalog, MinimalCardDefaultsAndWritingBack) {
    const auto card = cardFromJSON(minimalCard());
    EXPECT_EQ(card.displayName, "tiny");
    EXPECT_EQ(card.licenseID, "unknown");
    EXPECT_FALSE(card.redistributable);
    EXPECT_EQ(card.capabilities, std::vector{LocalCapability::text});
    EXPECT_EQ(card.minimumDeviceMemoryGB, 8);
    EXPECT_EQ(card.sheet.verification, VerificationLevel::experimental);  // "verified" without a record
    EXPECT_TRUE(card.sheet.categories.empty());
    const json written = toJSON(card);
    // The sheet is written under "diduz" and the older-looking "status" key is left out, yet
    // reading the result back gives an equal card.
    EXPECT_TRUE(written.contains("diduz"));
    EXPECT_FALSE(written.contains("status"));
    EXPECT_EQ(cardFromJSON(written), card);
    for (const char* required : {"id", "repo", "revision", "architecture", "totalBytes", "files", "contextLength"}) {
        json j = minimalCard();
        j.erase(required);
        EXPECT_ANY_THROW(cardFromJSON(j)) << required;
        // Assigning puts the erased key back with a null value, so a present but null field must
        // fail just like a missing one.
        j[required] = nullptr;
        EXPECT_ANY_THROW(cardFromJSON(j)) << required;
    }
    json wrongType = minimalCard();
    // Optional fields may be absent, as tags is in minimalCard, but one that is present must have
    // the right type: a number among the tags throws.
    wrongType["tags"] = {1};
    EXPECT_ANY_THROW(cardFromJSON(wrongType));
    json withSheet = minimalCard();
    withSheet["status"] = 5;  // ignored when "diduz" is there
    // An empty sheet is enough to take precedence over "status", and its verification falls back
    // to experimental.
    withSheet["diduz"] = json::object();
    EXPECT_EQ(cardFromJSON(withSheet).sheet.verification, VerificationLevel::experimental);
}

TEST(ModelCatalog, SourceAddresses) {
    auto card = cardFromJSON(minimalCard());
    const std::string hub = "https://huggingface.co/owner/tiny/resolve/" + rev + "/";
    EXPECT_EQ(card.sourceURLs(), std::vector{hub});
    // A mirror alone changes nothing; it is listed, ahead of the hub, only once the card is marked
    // redistributable.
    card.baseURL = "https://mirror.example/tiny/";
    EXPECT_EQ(card.sourceURLs(), std::vector{hub});  // not redistributable
    card.redistributable = true;
    EXPECT_EQ(card.sourceURLs(), (std::vector<std::string>{"https://mirror.example/tiny/", hub}));
    // A fallback address takes the place of the hub. As it equals baseURL here, the list holds it
    // once, not twice.
    card.fallbackBaseURL = card.baseURL;
    EXPECT_EQ(card.sourceURLs(), std::vector<std::string>{"https://mirror.example/tiny/"});
    // A base address without https is dropped, which leaves the fallback alone.
    card.baseURL = "http://mirror.example/tiny/";
    EXPECT_EQ(card.sourceURLs(), std::vector<std::string>{"https://mirror.example/tiny/"});
    // The card has its own fallback, so passing another hub address adds no entry.
    EXPECT_EQ(card.sourceURLs("https://hub.test/").size(), 1u);
}

TEST(ModelPath, IdsAndPaths) {
    EXPECT_TRUE(ModelPath::isSafeID(std::string(128, 'a')));
    EXPECT_FALSE(ModelPath::isSafeID(std::string(129, 'a')));
    std::string twoByte;
    for (int i = 0; i < 64; ++i) twoByte += "\u00e9";
    EXPECT_TRUE(ModelPath::isSafeID(twoByte));
    for (const char* bad : {"", ".hidden", "a b", "a/b"}) EXPECT_FALSE(ModelPath::isSafeID(bad)) << bad;
    EXPECT_TRUE(ModelPath::isSafeID("Qwen2.5-7B_q4"));

    for (const char* good : {"tokenizer.json", "sub/model.safetensors"}) EXPECT_TRUE(ModelPath::isSafeRelative(good)) << good;
    // Each entry breaks the path in one way: absolute, empty segment, trailing slash, dot
    // segments, hidden name, backslash, nothing at all. The files end in .json where they have a
    // name, so the extension is not what fails them.
    for (const char* bad : {"/abs.json", "a//b.json", "a/", "./a.json", "a/../b.json", "a/.hidden.json", "a\\b.json", ""})
        EXPECT_FALSE(ModelPath::isSafeRelative(bad)) << bad;
    // The suffix adds five bytes: 506 + 5 = 511 is the longest path accepted, and one more is
    // refused.
    EXPECT_TRUE(ModelPath::isSafeRelative(std::string(506, 'a') + ".json"));   // 511 bytes
    EXPECT_FALSE(ModelPath::isSafeRelative(std::string(507, 'a') + ".json"));  // 512

    // The extension is compared without regard to case, so .MODEL passes. A name needs both parts:
    // "model." has no extension and ".json" nothing before it.
    for (const char* good : {"tokenizer.MODEL", "chat_template.jinja", "config.json", "model.safetensors.index.json", "m.gguf"})
        EXPECT_TRUE(ModelPath::isAllowedFile(good)) << good;
    for (const char* bad : {"README.md", "LICENSE", "model.", ".json"}) EXPECT_FALSE(ModelPath::isAllowedFile(bad)) << bad;
}

TEST(ModelCatalog, ValidationRulesInOrder) {
    // Each case starts from a fresh valid card and applies its change to that, so the message can
    // be traced to the change.
    auto with = [](auto change) {
        json j = minimalCard();
        change(j);
        return j;
    };
    // An absent SHA-256 is written as an empty string, while gitBlobSHA1 is left out altogether
    // when not given.
    const auto file = [](const char* path, std::int64_t size, std::optional<std::string> sha256,
                         std::optional<std::string> blob = std::nullopt) {
        json f = {{"path", path}, {"size", size}, {"sha256", sha256.value_or("")}};
        if (blob) f["gitBlobSHA1"] = *blob;
        return f;
    };
    // The messages put the model id in curly quotes, written as escapes here.
    const std::string q = "\u201ctiny\u201d";
    // Some cards break several rules, and the message shows which is checked first. Model.GGUF
    // repeats model.gguf in another case, has size -1 and no checksum, yet is reported as a
    // duplicate. A size of -1 for config.json is reported before the total, which no longer adds
    // up either.
    const struct {
        json card;
        // When false, a file such as tokenizer.json may rely on its git blob SHA-1 instead.
        // Weights need a SHA-256 either way, and a file with neither checksum is refused.
        bool requireSHA256;
        std::string message;  // empty: valid
    } cases[] = {
        {minimalCard(), true, ""},
        {minimalCard("../up"), true, "unsafe model id \u201c../up\u201d"},
        {with([](json& j) { j["revision"] = std::string(40, 'A'); }), true, q + " is not pinned to a commit"},
        {with([](json& j) { j["revision"] = std::string(39, 'a'); }), true, q + " is not pinned to a commit"},
        {with([](json& j) { j["files"] = json::array(); }), true, q + " lists no files"},
        {with([&](json& j) { j["files"] = {file("tokenizer.json", 10, sha)}; }), true, q + " has no config.json"},
        {with([&](json& j) { j["files"] = {file("config.json", 10, sha)}; }), true, q + " has no GGUF weights"},
        {with([&](json& j) { j["files"] = {file("config.json", 5, sha), file("model.safetensors", 5, sha)}; }), true, ""},
        {with([&](json& j) { j["files"].push_back(file("README.md", 0, sha)); }), true,
         q + " lists a file that is not model data: README.md"},
        {with([&](json& j) { j["files"].push_back(file("Model.GGUF", -1, std::nullopt)); }), true, q + " lists Model.GGUF twice"},
        {with([&](json& j) { j["files"].push_back(file("config.json", -1, sha)); }), true, q + ": negative size for config.json"},
        {with([&](json& j) { j["files"] = {file("model.gguf", 10, std::nullopt, std::string(40, 'c'))}; }), false,
         q + ": no SHA-256 for model.gguf"},
        {with([&](json& j) { j["files"].push_back(file("tokenizer.json", 0, std::nullopt, std::string(40, 'c'))); }), false, ""},
        {with([&](json& j) { j["files"].push_back(file("tokenizer.json", 0, std::nullopt, std::string(40, 'c'))); }), true,
         q + ": no SHA-256 for tokenizer.json"},
        {with([&](json& j) { j["files"].push_back(file("tokenizer.json", 0, std::nullopt)); }), false,
         q + ": no checksum for tokenizer.json"},
        {with([](json& j) { j["totalBytes"] = 11; }), true, q + ": totalBytes does not match its files"},
        {with([&](json& j) {
             // INT64_MAX + 2 doesn't fit in 64 signed bits, so the sum must be caught as a
             // mismatch before it wraps.
             j["files"] = {file("a.gguf", INT64_MAX, sha), file("b.gguf", 2, sha)};
             j["totalBytes"] = 1;
         }),
         true, q + ": totalBytes does not match its files"},
        {with([](json& j) { j["baseURL"] = "http://mirror.example/"; }), true, q + ": bad source URL"},
        {with([](json& j) { j["fallbackBaseURL"] = "https://mirror.example/tiny"; }), true, q + ": bad source URL"},
        {with([](json& j) { j["fallbackBaseURL"] = "ftp://mirror.example/"; }), true, q + ": bad source URL"},
    };
    for (const auto& c : cases) {
        // Stays empty when nothing is thrown, which matches the empty message of the valid cases.
        std::string got;
        try {
            ModelCatalog::validate(cardFromJSON(c.card), c.requireSHA256);
        } catch (const CatalogError& e) {
            EXPECT_EQ(e.kind(), CatalogError::Kind::invalid);
            // message() is the bare text; what(), which decodeError returns, puts "The model
            // catalogue is invalid: " in front of it.
            got = e.message();
        }
        EXPECT_EQ(got, c.message) << c.card.dump();
    }
}

TEST(ModelCatalog, DecodingDocuments) {
    EXPECT_EQ(decodeError(document({minimalCard("a"), minimalCard("b")})), "");
    EXPECT_EQ(decodeError(document({}, 2)), "The model catalogue is invalid: schema 2 is not supported by this version");
    EXPECT_EQ(decodeError(document({}, 0)), "The model catalogue is invalid: schema 0 is not supported by this version");
    // The second card both repeats the id "a" and has a bad revision. The revision is what gets
    // reported, so cards are validated before their ids are compared.
    json second = minimalCard("a");
    second["revision"] = "short";
    EXPECT_EQ(decodeError(document({minimalCard("a"), second})),
              "The model catalogue is invalid: \u201ca\u201d is not pinned to a commit");
    EXPECT_EQ(decodeError(document({minimalCard("a"), minimalCard("a")})), "The model catalogue is invalid: duplicate id \u201ca\u201d");
    EXPECT_TRUE(decodeError("{ not json").starts_with("The model catalogue could not be read: "));
    EXPECT_TRUE(decodeError(R"({"schema":1,"models":[{"id":3}]})").starts_with("The model catalogue could not be read: "));
    // 100,000 nested arrays have to end in a CatalogError like other unreadable input, without
    // using up the stack.
    EXPECT_TRUE(decodeError(std::string(100000, '[') + std::string(100000, ']')).starts_with("The model catalogue could not be read: "));
    const auto catalog = ModelCatalog::decode(document({minimalCard("a")}));
    EXPECT_EQ(ModelCatalog::decode(catalog.encode()), catalog);
}

TEST(ModelCatalog, TheShippedCatalogueReads) {
    // Each parent_path strips one component, so the catalogue is looked for two levels above the
    // fixtures folder. A trailing slash in the macro would use up one of the two steps.
    const fs::path shipped = fs::path(ZELK_TEST_FIXTURES).parent_path().parent_path() / "catalog.json";
    EXPECT_EQ(ModelCatalog::bundled(shipped).schema, 1);
    const fs::path missing = fs::temp_directory_path() / ("zelk-no-catalog-" + std::to_string(::getpid()) + ".json");
    // A missing file throws and doesn't pass for an empty catalogue.
    EXPECT_ANY_THROW(ModelCatalog::bundled(missing));
}

TEST(ModelCatalog, MergingARefresh) {
    ModelCatalog current = ModelCatalog::decode(document({minimalCard("a"), minimalCard("b"), minimalCard("c")}));
    current.generatedAt = "then";
    current.source = "shipped";
    // Set on the current catalogue only; the refreshed card "c" decodes with the experimental
    // default, so the merge has two different sheets to choose from.
    current.models[2].sheet = {VerificationLevel::divodiziDiDezav, {ModelCategory::coding}, "Ours.", std::nullopt};
    json renamed = minimalCard("a");
    renamed["displayName"] = "Renamed";
    json moved = minimalCard("b");
    moved["revision"] = std::string(40, 'f');
    json demoted = minimalCard("c");
    demoted["displayName"] = "Demoted";
    // The new card comes first on purpose of the order check: known cards keep their current
    // places and unknown ones go to the end, giving a, b, c, new.
    ModelCatalog refreshed = ModelCatalog::decode(document({minimalCard("new"), renamed, moved, demoted}));
    refreshed.source = "downloaded";

    const auto merged = current.merging(refreshed);
    std::vector<std::string> ids;
    for (const auto& c : merged.models) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "new"}));
    EXPECT_EQ(merged.models[0].displayName, "Renamed");
    EXPECT_EQ(merged.models[1].revision, rev);  // another commit never replaces a card
    // With the revision unchanged, the refresh supplies the card's name, but the current sheet
    // stays, both its verification and its note.
    EXPECT_EQ(merged.models[2].displayName, "Demoted");
    EXPECT_EQ(merged.models[2].sheet.verification, VerificationLevel::divodiziDiDezav);
    EXPECT_EQ(merged.models[2].sheet.note, "Ours.");
    EXPECT_EQ(merged.generatedAt, "then");  // the refresh has none
    // The source stays that of the current catalogue, even though the refresh says "downloaded".
    EXPECT_EQ(merged.source, "shipped");
    // A date in the refresh does win, unlike its source. The second merge starts from the same
    // current catalogue, as the first returned its result separately.
    refreshed.generatedAt = "now";
    EXPECT_EQ(current.merging(refreshed).generatedAt, "now");
}

}  // namespace

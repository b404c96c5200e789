/*
 * Turns catalogue JSON into checked model cards and back. decode() reads the whole document first,
 * reporting failures there as unreadable, then applies the schema, card and duplicate rules, whose
 * failures are reported as invalid. bundled() passes the shipped file through decode(), so it
 * meets the same rules as any other document. merging() works on catalogues already in memory and
 * validates nothing itself.
 */
#include "LocalModelRuntime/ModelCatalog.hpp"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "LocalModelRuntime/Detail/HTTPSURL.hpp"
#include "LocalModelRuntime/Detail/Quoted.hpp"
#include "Platform/BoundedRead.hpp"
#include "Platform/JsonNesting.hpp"

namespace LocalModelRuntime {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using Detail::quoted;

CatalogError invalid(const std::string& message) { return CatalogError(CatalogError::Kind::invalid, message); }

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool endsWith(const std::string& s, std::string_view suffix) { return s.size() >= suffix.size() && s.ends_with(suffix); }

// A catalogue is a few hundred kilobytes; a file past this is not one.
constexpr std::size_t maxCatalogBytes = std::size_t{64} << 20;
constexpr std::int64_t maxNesting = 256;

}  // namespace

CatalogError::CatalogError(Kind kind, const std::string& message)
    : std::runtime_error((kind == Kind::unreadable ? "The model catalogue could not be read: " : "The model catalogue is invalid: ") +
                         message),
      kind_(kind),
      message_(message) {}

// Searches in order and returns the first match, or null. The pointer goes into `models`, so
// adding or removing cards can leave it dangling.
const LocalModelCard* ModelCatalog::card(std::string_view id) const {
    for (const auto& c : models)
        if (c.id == id) return &c;
    return nullptr;
}

void ModelCatalog::validate(const LocalModelCard& card, bool requireSHA256) {
    const std::string& id = card.id;
    const std::string q = quoted(id);
    // The id is tested before the other rules; messages use its quoted form because it may hold
    // any text at this point.
    if (!ModelPath::isSafeID(id)) throw invalid("unsafe model id " + q);
    if (!ModelPath::isHex(card.revision, 40)) throw invalid(q + " is not pinned to a commit");
    if (card.files.empty()) throw invalid(q + " lists no files");
    bool config = false, gguf = false, weights = false;
    // config.json counts only at the top level and in this exact spelling, while .gguf matches in
    // either case: "Model.GGUF" sets `gguf`.
    for (const auto& f : card.files) {
        config = config || f.path == "config.json";
        gguf = gguf || endsWith(lower(f.path), ".gguf");
        weights = weights || f.isWeights();
    }
    if (!config && !gguf) throw invalid(q + " has no config.json");
    if (!weights) throw invalid(q + " has no GGUF weights");
    std::set<std::string> seen;
    for (const auto& f : card.files) {
        if (!ModelPath::isAllowedFile(f.path)) throw invalid(q + " lists a file that is not model data: " + f.path);
        // Compared in lower case, so "A.json" and "a.json" count as one file: on a file system
        // that ignores case they would overwrite each other.
        if (!seen.insert(lower(f.path)).second) throw invalid(q + " lists " + f.path + " twice");
        if (f.size < 0) throw invalid(q + ": negative size for " + f.path);
        // Weights need a SHA-256 even when `requireSHA256` is false; only other files may then
        // make do with a 40-digit git blob id.
        if (requireSHA256 || f.isWeights()) {
            if (!f.hasSHA256()) throw invalid(q + ": no SHA-256 for " + f.path);
        } else if (!f.hasSHA256() && !ModelPath::isHex(f.gitBlobSHA1.value_or(""), 40)) {
            throw invalid(q + ": no checksum for " + f.path);
        }
    }
    // Summed with a check: sizes from a document may add up past 64 bits, which is a mismatch.
    std::int64_t sum = 0;
    bool overflow = false;
    // Negative sizes were refused above, so the sum never shrinks. Sizes 3 and 5 need a totalBytes
    // of 8; after the first overflow nothing more is added.
    for (const auto& f : card.files) overflow = overflow || __builtin_add_overflow(sum, f.size, &sum);
    if (overflow || sum != card.totalBytes) throw invalid(q + ": totalBytes does not match its files");
    for (const auto* url : {&card.baseURL, &card.fallbackBaseURL})
        if (*url && (!Detail::isHTTPSURL(**url) || !(*url)->ends_with("/"))) throw invalid(q + ": bad source URL");
}

ModelCatalog ModelCatalog::decode(std::string_view data) {
    ModelCatalog catalog;
    try {
        // Deeply nested input would exhaust the stack of any recursive reader; it is refused first.
        Platform::JsonNesting::Scanner nesting(maxNesting);
        // The message spells out the value of maxNesting, so the two change together.
        if (!nesting.feed(data)) throw std::invalid_argument("the document nests more than 256 levels deep");
        const json j = json::parse(data);
        if (!j.is_object()) throw std::invalid_argument("the document is not a JSON object");
        const auto schema = j.find("schema");
        if (schema == j.end() || schema->is_null()) throw std::invalid_argument("key 'schema' not found");
        catalog.schema = schema->get<std::int64_t>();
        if (const auto it = j.find("generatedAt"); it != j.end() && !it->is_null()) catalog.generatedAt = it->get<std::string>();
        if (const auto it = j.find("source"); it != j.end() && !it->is_null()) catalog.source = it->get<std::string>();
        const auto models = j.find("models");
        if (models == j.end() || !models->is_array()) throw std::invalid_argument("key 'models' is not a list of cards");
        for (const auto& card : *models) catalog.models.push_back(cardFromJSON(card));
    } catch (const std::exception& e) {
        // Standard exceptions from reading the document become unreadable here. The invalid errors
        // below are thrown outside the try block, or they would be rewrapped with the wrong kind.
        throw CatalogError(CatalogError::Kind::unreadable, e.what());
    }
    if (catalog.schema != supportedSchema)
        throw invalid("schema " + std::to_string(catalog.schema) + " is not supported by this version");
    std::set<std::string> ids;
    for (const auto& card : catalog.models) {
        validate(card, true);
        if (!ids.insert(card.id).second) throw invalid("duplicate id " + quoted(card.id));
    }
    return catalog;
}

std::optional<fs::path> ModelCatalog::bundledLocation() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    // For an executable at /opt/app/bin/run this tries /opt/app/bin/share first, then
    // /opt/app/share. A candidate that cannot be examined counts as absent.
    for (const fs::path& candidate : {self.parent_path() / "share" / "zelk-vedur" / "catalog.json",
                                      self.parent_path().parent_path() / "share" / "zelk-vedur" / "catalog.json"})
        if (fs::is_regular_file(candidate, ec)) return candidate;
    return std::nullopt;
}

ModelCatalog ModelCatalog::bundled() {
    const auto file = bundledLocation();
    if (!file) throw CatalogError(CatalogError::Kind::unreadable, "catalog.json is missing from the app");
    return bundled(*file);
}

ModelCatalog ModelCatalog::bundled(const fs::path& file) { return decode(Platform::readRegularFile(file, maxCatalogBytes)); }

ModelCatalog ModelCatalog::merging(const ModelCatalog& refreshed) const {
    ModelCatalog out;
    out.schema = schema;
    out.generatedAt = refreshed.generatedAt ? refreshed.generatedAt : generatedAt;
    out.source = source;
    out.models = models;
    std::map<std::string, std::size_t> index;
    // Holds positions, not pointers, because push_back below may move the cards. With duplicate
    // ids emplace keeps the first, as card() does.
    for (std::size_t i = 0; i < out.models.size(); ++i) index.emplace(out.models[i].id, i);
    for (const auto& card : refreshed.models) {
        const auto it = index.find(card.id);
        if (it == index.end()) {
            // Indexed too, so a second refreshed card with this id is compared with the one just
            // added instead of being appended again.
            index.emplace(card.id, out.models.size());
            out.models.push_back(card);
            continue;
        }
        LocalModelCard& existing = out.models[it->second];
        if (existing.revision != card.revision || existing.files != card.files) continue;
        // Copied before `existing` is overwritten. The sheet goes back whole, not just its
        // verification field, when the current card has divodiziDiDezav and the refreshed one does
        // not; otherwise the refreshed sheet stands.
        DividOdavIvur kept = existing.sheet;
        const bool keepVerdict = kept.verification == VerificationLevel::divodiziDiDezav &&
                                 card.sheet.verification != VerificationLevel::divodiziDiDezav;
        existing = card;
        if (keepVerdict) existing.sheet = std::move(kept);
    }
    return out;
}

std::string ModelCatalog::encode() const {
    json cards = json::array();
    for (const auto& c : models) cards.push_back(toJSON(c));
    // Absent optional values are left out, not written as null; decode() reads both as empty.
    json j = {{"schema", schema}, {"models", cards}};
    if (generatedAt) j["generatedAt"] = *generatedAt;
    if (source) j["source"] = *source;
    return j.dump(2);
}

}  // namespace LocalModelRuntime

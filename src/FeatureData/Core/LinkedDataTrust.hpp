#pragma once

// Which outside reads of a workbook's dataset recipes (files to read, SQL to run) the user approved on
// this computer. An approval is the SHA-256 digest of the catalogue's file and query recipes, kept in
// Data/linked-data-trust.json under the support folder (ZELK_DIDUZ_SUPPORT_DIR, else the XDG data
// folder): a compact JSON array of lower-case hexadecimal digests, oldest first, at most 2,000, written
// owner-only (0600) from the first byte, flushed and renamed into place.
//
// A catalogue whose recipes cannot be encoded (text that is not UTF-8) has no digest: it is never
// trusted, and trusting it records nothing, so that no two such catalogues can share an approval.
//
// All operations are safe from any thread; one process-wide lock guards every read and write of the
// store. None throws.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "FeatureData/Core/DatasetCatalog.hpp"

namespace FeatureData {

namespace LinkedDataTrust {

inline constexpr std::size_t maxApprovals = 2000;

bool needsApproval(const DatasetDescriptor& descriptor);
std::vector<DatasetDescriptor> recipes(const DatasetCatalog& catalog);
// The digest of the catalogue's recipes and of the files the workbook's transform pipelines read
// (`pipelineFiles`, which a workbook without pipeline files leaves out of the digest altogether); nothing
// when they cannot be encoded.
std::optional<std::string> hash(const DatasetCatalog& catalog, const std::vector<DatasetDescriptor>& pipelineFiles = {});
bool isTrusted(const DatasetCatalog& catalog, const std::vector<DatasetDescriptor>& pipelineFiles = {});
void trust(const DatasetCatalog& catalog, const std::vector<DatasetDescriptor>& pipelineFiles = {});
// trust() on the store's own queue, in order, returning at once: how a window keeps an approval current
// as its catalogue changes. isTrusted waits for the queued records first, so this process always reads
// what it recorded; a record still queued when the process is killed is lost, and the next opening asks.
void trustLater(const DatasetCatalog& catalog, const std::vector<DatasetDescriptor>& pipelineFiles = {});
// Waits until every queued record is written.
void flush();
std::filesystem::path storeURL();

}  // namespace LinkedDataTrust

// One pending outside read, as the approval sheet shows it.
struct LinkedFileRead {
    std::string path;          // where the file is now (links resolved), else the recorded path
    std::string recordedPath;  // the path in the recipe
    bool found = false;
    friend bool operator==(const LinkedFileRead&, const LinkedFileRead&) = default;
};
struct LinkedSQLRun {
    std::string sql;
    friend bool operator==(const LinkedSQLRun&, const LinkedSQLRun&) = default;
};

struct LinkedDataRequest {
    using ReadFile = LinkedFileRead;
    using RunSQL = LinkedSQLRun;

    std::string name;
    std::variant<ReadFile, RunSQL> action;

    explicit LinkedDataRequest(const DatasetDescriptor& descriptor);

    // One line: the name, " ← ", then the path with its notes, or the SQL's lines joined by spaces. Every
    // control, bidirectional or invisible character is shown escaped, and nothing is cut.
    std::string line() const;
    // What approving runs, in full: the path, or the whole SQL text with its line breaks, other
    // invisible characters escaped.
    std::string detail() const;
    bool isSQL() const { return std::holds_alternative<RunSQL>(action); }

    friend bool operator==(const LinkedDataRequest&, const LinkedDataRequest&) = default;
};

}  // namespace FeatureData

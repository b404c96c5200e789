/*
 * Keeps a list of digests on disk, each standing for one exact set of dataset recipes and pipeline
 * files, and answers whether a given set is on it. trust() and isTrusted() both build the digest
 * with hash() and read the list through readStore() while holding storeLock(). trustLater() hands
 * trust() to a serial queue, which isTrusted() drains through flush() before it looks.
 * LinkedDataRequest turns one descriptor into the text a user reads, as a single line or in full.
 */
#include "FeatureData/Core/LinkedDataTrust.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "FeatureData/Support/Fmt.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Folders.hpp"

namespace FeatureData {

namespace fs = std::filesystem;
using nlohmann::json;

namespace LinkedDataTrust {

namespace {

std::mutex& storeLock() {
    static std::mutex lock;
    return lock;
}

// The caller holds storeLock(). A missing file, text that does not parse or a root that is not an
// array gives an empty list, so the next trust() starts a new one.
std::vector<std::string> readStore() {
    std::ifstream in(storeURL(), std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    try {
        const json j = json::parse(text.str());
        if (!j.is_array()) return {};
        std::vector<std::string> out;
        for (const auto& e : j) {
            // One entry that is not a string voids the whole list, not just that entry.
            if (!e.is_string()) return {};
            out.push_back(e.get<std::string>());
        }
        return out;
    } catch (const std::exception&) {  // a damaged store counts as empty
        return {};
    }
}

// Keeping an approval current costs a flushed write; it runs here, one at a time and in order, so that
// the window goes on meanwhile.
Platform::SerialQueue& recorder() {
    static Platform::SerialQueue queue("zelk.data.trust");
    return queue;
}

}  // namespace

// Decided by exclusion: whatever is not a range needs approval, so a further kind of origin would
// need it too.
bool needsApproval(const DatasetDescriptor& descriptor) { return !descriptor.isRange(); }

std::vector<DatasetDescriptor> recipes(const DatasetCatalog& catalog) {
    std::vector<DatasetDescriptor> out;
    for (const auto& d : catalog.datasets)
        if (needsApproval(d)) out.push_back(d);
    return out;
}

// Entries go in as catalogue order gives them, so the same recipes in another order have another
// digest, and an approval covers one exact list.
std::optional<std::string> hash(const DatasetCatalog& catalog, const std::vector<DatasetDescriptor>& pipelineFiles) {
    json list = json::array();
    for (const auto& d : recipes(catalog))
        list.push_back(CatalogJSON::encode(d, CatalogJSON::Dates::since1970Milliseconds));
    // The "pipeline" wrapper keeps a file read by a pipeline distinct from the same descriptor as
    // a dataset: approving one does not approve the other.
    for (const auto& d : pipelineFiles)
        list.push_back(json{{"pipeline", CatalogJSON::encode(d, CatalogJSON::Dates::since1970Milliseconds)}});
    try {
        // Strict: text that is not UTF-8 fails here instead of being replaced, so it shares no digest.
        return Platform::sha256Hex(list.dump());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// With nothing to approve the answer is true and the store is not touched. Otherwise flush() must
// come before the lock: a queued trust() needs storeLock() to finish, so waiting for it with the
// lock held would never end.
bool isTrusted(const DatasetCatalog& catalog, const std::vector<DatasetDescriptor>& pipelineFiles) {
    if (recipes(catalog).empty() && pipelineFiles.empty()) return true;
    flush();
    std::lock_guard guard(storeLock());
    const auto digest = hash(catalog, pipelineFiles);
    if (!digest) return false;
    const auto list = readStore();
    return std::find(list.begin(), list.end(), *digest) != list.end();
}

void trust(const DatasetCatalog& catalog, const std::vector<DatasetDescriptor>& pipelineFiles) {
    if (recipes(catalog).empty() && pipelineFiles.empty()) return;
    // Held from the read to the write, so that two threads adding digests cannot overwrite each
    // other's entry.
    std::lock_guard guard(storeLock());
    const auto digest = hash(catalog, pipelineFiles);
    if (!digest) return;
    auto list = readStore();
    if (std::find(list.begin(), list.end(), *digest) != list.end()) return;
    // Makes room for one more by dropping the oldest from the front: with 2,000 entries, 2,000 -
    // 1,999 = 1 goes, and the push below brings the list back to 2,000. A longer list is cut to
    // the same size.
    if (list.size() >= maxApprovals) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - (maxApprovals - 1)));
    list.push_back(*digest);
    try {
        fs::create_directories(storeURL().parent_path());
        Platform::AtomicWriteOptions options;
        options.permissions = Platform::FilePermissions::ownerOnly;
        Platform::writeFileAtomically(storeURL(), json(list).dump(), options);
    } catch (const std::exception&) {  // the approval holds for this window; the next opening asks again
    }
}

void trustLater(const DatasetCatalog& catalog, const std::vector<DatasetDescriptor>& pipelineFiles) {
    if (recipes(catalog).empty() && pipelineFiles.empty()) return;
    // The job holds copies of both arguments, since the caller's may change or be gone by the time
    // it runs.
    recorder().async([catalog, pipelineFiles] { trust(catalog, pipelineFiles); });
}

// An empty job run in order returns only after the jobs queued before it. Don't call this while
// holding storeLock().
void flush() {
    recorder().sync([] {});
}

fs::path storeURL() { return Platform::Folders::supportFolder() / "Data" / "linked-data-trust.json"; }

}  // namespace LinkedDataTrust

LinkedDataRequest::LinkedDataRequest(const DatasetDescriptor& descriptor) : name(descriptor.name) {
    if (const auto* f = std::get_if<DatasetDescriptor::File>(&descriptor.origin)) {
        const auto where = descriptor.resolveSource();
        if (const auto* found = std::get_if<DatasetDescriptor::Found>(&where)) {
            std::error_code ec;
            auto real = fs::canonical(found->path, ec);
            // Shows the file that links lead to; when the path cannot be resolved, the found path
            // stands as it is.
            action = ReadFile{ec ? found->path.string() : real.string(), f->path, true};
        } else {
            action = ReadFile{f->path, f->path, false};
        }
    } else if (const auto* q = std::get_if<DatasetDescriptor::Query>(&descriptor.origin)) {
        action = RunSQL{q->sql};
    } else {
        action = RunSQL{""};
    }
}

std::string LinkedDataRequest::line() const {
    const std::string arrow = " \u2190 ";
    if (const auto* f = std::get_if<ReadFile>(&action)) {
        std::string out = Fmt::visible(name) + arrow + Fmt::visible(f->path);
        if (f->found) {
            std::error_code ec;
            // Resolves the recorded path as well before comparing, so a recipe that names the same
            // file through a link gets no note, while one whose file was found elsewhere does.
            const auto recorded = fs::canonical(f->recordedPath, ec);
            if ((ec ? f->recordedPath : recorded.string()) != f->path)
                out += " (recorded as " + Fmt::visible(f->recordedPath) + ")";
        } else {
            out += " (not found)";
        }
        return out;
    }
    // The SQL's lines joined by single spaces; each piece trimmed of spaces and tabs.
    const std::string& sql = std::get<RunSQL>(action).sql;
    std::string joined, piece;
    // A piece of only spaces and tabs adds nothing, so blank lines and the empty piece inside
    // "\r\n" leave no double space: "SELECT a,\r\n\t b" becomes "SELECT a, b".
    const auto flush = [&] {
        const auto a = piece.find_first_not_of(" \t");
        if (a != std::string::npos) {
            const auto b = piece.find_last_not_of(" \t");
            joined += (joined.empty() ? "" : " ") + piece.substr(a, b - a + 1);
        }
        piece.clear();
    };
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            flush();
        } else if (sql.compare(i, 2, "\xC2\x85") == 0) {
            // The UTF-8 bytes of U+0085, and below of U+2028 and U+2029, are line breaks too. The
            // index skips their remaining bytes, which would otherwise land in the next piece as
            // broken text.
            flush();
            ++i;
        } else if (sql.compare(i, 3, "\xE2\x80\xA8") == 0 || sql.compare(i, 3, "\xE2\x80\xA9") == 0) {
            flush();
            i += 2;
        } else {
            piece += c;
        }
    }
    flush();
    return Fmt::visible(name) + arrow + Fmt::visible(joined);
}

std::string LinkedDataRequest::detail() const {
    if (const auto* f = std::get_if<ReadFile>(&action)) return Fmt::visible(f->path);
    // Line feeds stay line breaks so the statement reads as written; everything else invisible is escaped.
    const std::string& sql = std::get<RunSQL>(action).sql;
    // Each line is escaped on its own and the line feed added afterwards, so Fmt::visible never
    // sees it. A carriage return stays in the piece and goes through the escaping.
    std::string out, piece;
    for (char c : sql) {
        if (c == '\n') {
            out += Fmt::visible(piece) + "\n";
            piece.clear();
        } else {
            piece += c;
        }
    }
    return out + Fmt::visible(piece);
}

}  // namespace FeatureData

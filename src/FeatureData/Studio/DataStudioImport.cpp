// The Data Studio's file import: recognising a file, the pending import the options card edits, the
// listing of a database file's tables, and the import itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DiduzData/Engine/DataError.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Support/DatasetNaming.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"

namespace FeatureData {

namespace {

struct DelimiterRow {
    ImportDraft::Delimiter d;
    std::string_view raw, title, text;
};
// Looked up by the enum's numeric value, so the rows must stay in the order of
// ImportDraft::Delimiter. `automatic` and `custom` have an empty `text` because neither stands for
// a fixed separator; `options` handles both before it reads that field.
constexpr DelimiterRow delimiterTable[] = {
    {ImportDraft::Delimiter::automatic, "auto", "Detect automatically", ""},
    {ImportDraft::Delimiter::comma, "comma", "Comma (,)", ","},
    {ImportDraft::Delimiter::semicolon, "semicolon", "Semicolon (;)", ";"},
    {ImportDraft::Delimiter::tab, "tab", "Tab", "\t"},
    {ImportDraft::Delimiter::pipe, "pipe", "Pipe (|)", "|"},
    {ImportDraft::Delimiter::custom, "custom", "Other\u2026", ""},
};
struct HeaderRow {
    ImportDraft::Header h;
    std::string_view raw, title;
};
// Also indexed by enum value: a reordered row would give a header choice the raw value and title
// of another.
constexpr HeaderRow headerTable[] = {{ImportDraft::Header::automatic, "auto", "Detect automatically"},
                                     {ImportDraft::Header::yes, "yes", "First row is a header"},
                                     {ImportDraft::Header::no, "no", "No header row"}};

// Both fields stay empty when the file cannot be opened or is not a regular file. A regular file
// in an unknown format still has its size, so callers must test `format` to know whether it can be
// imported.
struct Recognised {
    std::optional<DiduzData::DataFileFormat> format;
    std::optional<std::int64_t> size;
};

// Runs on the work queue. The file is opened without blocking and must be a regular file: a FIFO, a
// device or a folder is no data file, and nothing waits for a writer that never comes.
Recognised recognise(const std::filesystem::path& url) {
    const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return {};
    return {DiduzData::detectFormat(url), static_cast<std::int64_t>(st.st_size)};
}

// Strips spaces and tabs at both ends and keeps those inside: " Q1 sales\t" becomes "Q1 sales". A
// text of blanks alone comes out empty.
std::string trimSpaces(std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

}  // namespace

// ---- the pending import ----

bool ImportDraft::isDelimited() const {
    return format == DiduzData::DataFileFormat::csv || format == DiduzData::DataFileFormat::tsv;
}
bool ImportDraft::isDatabase() const {
    return format == DiduzData::DataFileFormat::sqlite || format == DiduzData::DataFileFormat::duckdb;
}

// Passes on only what applies to the draft's format. The draft may still hold delimiter or header
// choices when the file is a database, and these are left out, as is a table name for a text file.
DiduzData::ImportOptions ImportDraft::options() const {
    DiduzData::ImportOptions o;
    if (isDelimited()) {
        if (delimiter == Delimiter::custom) {
            // An empty custom delimiter leaves the option unset, the same result as the automatic
            // choice.
            if (!customDelimiter.empty()) o.delimiter = customDelimiter;
        } else if (delimiter != Delimiter::automatic) {
            o.delimiter = std::string(delimiterTable[static_cast<int>(delimiter)].text);
        }
        // Set only for an explicit choice: `yes` gives true, `no` gives false, and `automatic`
        // leaves the option at its default.
        if (header != Header::automatic) o.hasHeader = header == Header::yes;
        o.allText = allText;
        o.ignoreErrors = ignoreErrors;
    }
    if (isDatabase() && !table.empty()) o.sourceTable = table;
    return o;
}

std::string_view ImportDraft::rawValue(Delimiter d) { return delimiterTable[static_cast<int>(d)].raw; }
std::string ImportDraft::title(Delimiter d) { return L(delimiterTable[static_cast<int>(d)].title); }
// The match is exact and case sensitive: "tab" gives Delimiter::tab, while "Tab" gives nullopt.
std::optional<ImportDraft::Delimiter> ImportDraft::delimiterFromRaw(std::string_view raw) {
    for (const auto& r : delimiterTable)
        if (r.raw == raw) return r.d;
    return std::nullopt;
}
std::string_view ImportDraft::rawValue(Header h) { return headerTable[static_cast<int>(h)].raw; }
std::string ImportDraft::title(Header h) { return L(headerTable[static_cast<int>(h)].title); }
std::optional<ImportDraft::Header> ImportDraft::headerFromRaw(std::string_view raw) {
    for (const auto& r : headerTable)
        if (r.raw == raw) return r.h;
    return std::nullopt;
}

// ---- preparing ----

void DataStudioModel::prepareImport(const std::filesystem::path& url) {
    error.reset();
    notify();
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    try {
        // The first callback does the file access on the work queue and captures only the path.
        // The second one touches the model, and holds it weakly because the studio may be gone
        // when the result arrives.
        ws_->run<Recognised>(
            L("Reading %@\u2026", {Fmt::visible(url.filename().string())}),
            [url](DiduzData::DataEngine&, const Platform::CancellationToken&) { return recognise(url); },
            [weak, url](Result<Recognised> r) {
                auto self = weak.lock();
                if (!self) return;
                // A failed job and an unknown format give the same message. The pending import is
                // not touched on this path, so a draft that was already open stays as it was.
                if (!r || !r->format) {
                    self->error = notRecognised(url);
                    self->notify();
                    return;
                }
                self->openDraft(url, *r->format, r->size);
            });
    } catch (const std::exception& e) {  // the engine would not open
        error = Fmt::error(e);
        notify();
    }
}

void DataStudioModel::openDraft(const std::filesystem::path& url, DiduzData::DataFileFormat format,
                                std::optional<std::int64_t> size) {
    ImportDraft d;
    d.url = url;
    d.format = format;
    // The name comes from the file name without its extension and is made unique among the taken
    // names, so the draft starts with one that does not clash.
    d.name = DatasetNaming::unique(DatasetNaming::sanitize(url.stem().string()), ws_->takenNames());
    d.delimiter = format == DiduzData::DataFileFormat::tsv ? ImportDraft::Delimiter::tab : ImportDraft::Delimiter::automatic;
    d.loadingTables = d.isDatabase();
    d.fileSize = size;
    // Stored before the listing starts, because the listing's callback accepts a result only if
    // `importDraft` carries the same id as the copy passed to it.
    importDraft = d;
    notify();
    if (d.isDatabase()) listTables(d);
}

void DataStudioModel::listTables(const ImportDraft& draft) {
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    const auto id = draft.id;
    ws_->tables(draft.url, draft.format, [weak, id](Result<std::vector<std::string>> r) {
        auto self = weak.lock();
        if (!self || !self->importDraft || self->importDraft->id != id) return;  // a later file replaced it
        auto& d = *self->importDraft;
        if (r) {
            d.tables = *r;
            // The first table is preselected. An empty name stands for no table, and `options`
            // then sets no source table.
            d.table = r->empty() ? std::string() : r->front();
            // A file with a single table names the dataset after that table instead of the file:
            // shop.db holding only "orders" suggests a name made from "orders".
            if (r->size() == 1) d.name = DatasetNaming::unique(DatasetNaming::sanitize(r->front()), self->ws_->takenNames());
            if (r->empty()) d.error = L("This file contains no table.");
        } else {
            // A failed listing keeps the draft open and shows the reason on it. Loading ends on
            // both paths, or the card would go on waiting.
            d.error = Fmt::error(r.error());
        }
        d.loadingTables = false;
        self->notify();
    });
}

// ---- importing ----

void DataStudioModel::confirmImport() {
    if (!importDraft) return;
    auto& d = *importDraft;
    // The check and the request below use the same trimmed name, so what was checked is what is
    // imported. A problem leaves the draft open with its text as typed.
    if (const auto problem = DatasetNaming::problem(trimSpaces(d.name), ws_->takenNames())) {
        d.error = *problem;
        notify();
        return;
    }
    d.error.reset();
    // `lazy` may still be set from the user's choice on a format that cannot be read lazily, so it
    // counts only together with the format's support.
    ImportRequest request{d.url, trimSpaces(d.name), d.format, d.options(), d.lazy && ImportRequest::supportsLazy(d.format)};
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    const auto id = d.id;
    importItem_ = ws_->importFile(request, [weak, id](Result<DiduzData::DatasetInfo> r) {
        auto self = weak.lock();
        if (!self) return;
        self->importItem_.reset();
        // The draft may have been closed or replaced by another file's while the import ran. Only
        // the draft that started it is closed on success or given the error; otherwise the error
        // goes to the studio itself.
        const bool mine = self->importDraft && self->importDraft->id == id;
        if (r) {
            if (mine) self->importDraft.reset();
            self->notice = L("\u201C%@\u201D imported: %@ rows, %@ columns.",
                             {r->name, r->rowCount ? Fmt::count(*r->rowCount) : "\u2014",
                              Fmt::count(static_cast<std::int64_t>(r->columns.size()))});
            // `select` shows the new dataset and also notifies, so the success path returns
            // without a notify of its own.
            self->select(r->name);
            return;
        }
        (mine ? self->importDraft->error : self->error) = Fmt::error(r.error());
        self->notify();
    });
    notify();
}

// Does nothing when no import is running. `importItem_` is not cleared here but in the import's
// completion callback, and the draft stays open.
void DataStudioModel::cancelImport() {
    if (importItem_) ws_->cancel(*importItem_);
}

}  // namespace FeatureData

#include "DiduzIO/XLSX/XLSXReader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/XLSX/ColorResolver.hpp"
#include "DiduzIO/XLSX/Detail/Comments.hpp"
#include "DiduzIO/XLSX/Detail/Tables.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/Detail/ProtectionAttributes.hpp"
#include "DiduzIO/XLSX/SharedStringsReader.hpp"
#include "DiduzIO/XLSX/StylesReader.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/XLSX/WorksheetReader.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using Severity = CompatibilityIssue::Severity;
using XLSXDetail::isTrue;
using XLSXDetail::parseInt;

struct XLSXReader::Shared {
    std::vector<Value> strings;
    XLSXStyles styles;
    ColorResolver colors;
    std::set<std::string> knownNames;
    std::map<std::string, std::string> persons;  // person id -> display name
    std::set<std::int64_t> tableIDs;
    std::set<std::string> tableNames;  // upper case
    bool date1904 = false;
};

namespace {

// Worksheet parts read at once at most, one for each processor: each reads its rows on several threads too
// (see WorksheetScan.cpp), so that the processors left by a part with fewer rows work on the others. With
// fewer than kProcessorsAtOnce processors the parts are read one after the other. The 20 parts of 2.7 MB of
// a financial model, each inflated in one call, loaded on a busy machine on fifteen processors in
// 0.24–0.27 s fourteen at once against 0.29–0.43 s seven at once, and on four in 0.31–0.53 s four at once
// against 0.46–0.74 s one at a time, with about 10 % less processor time.
constexpr std::size_t kPartsAtOnce = 16;
constexpr unsigned kProcessorsAtOnce = 4;
// A deflated part read beside others is inflated whole up to this size, as a part is inflated ahead of its
// turn when parts are read one at a time (SheetPrefetch).
constexpr std::int64_t kWholePartBytes = std::int64_t{16} << 20;

const std::set<std::string, std::less<>>& mainTypes() {
    static const std::set<std::string, std::less<>> types = {
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
        "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
        "application/vnd.ms-excel.template.macroEnabled.main+xml"};
    return types;
}

const Relationship* firstOfKind(const std::vector<Relationship>& rels, std::string_view kind) {
    for (const auto& r : rels)
        if (r.kind == kind && !r.external) return &r;
    return nullptr;
}

// The document properties of a part that the workbook has no place for and that hold a text, by the names
// users know them by; `wanted` maps local element names to those names.
void unloadedProperties(std::span<const std::uint8_t> part, const std::string& name,
                        const std::vector<std::pair<std::string_view, std::string_view>>& wanted,
                        std::vector<std::string_view>& into) {
    ClosureSAX h;
    for (const auto& [element, shown] : wanted) h.textElements.insert(std::string(element));
    h.onEnd = [&](std::string_view element, const std::string& text) {
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
        for (const auto& [e, shown] : wanted)
            if (e == element && std::ranges::find(into, shown) == into.end()) into.push_back(shown);
    };
    SAX::parse(part, name, true, h);
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The workbook part: sheets, views, names, external references, pivot caches, the date system.
// Elements inside an extension list are extensions of later editions whose local names repeat the main
// ones (Excel writes <x15:workbookPr chartTrackingRefBase="1"/> there, a second workbookPr once prefixes
// are stripped); none of them is read, so they never overwrite what the main elements said.
class WorkbookHandler final : public SAXHandler {
  public:
    WorkbookHandler(std::function<void(std::string_view, const XMLAttributes&)> onStart,
                    std::function<void(std::string)> onName, std::int64_t cap)
        : onStart_(std::move(onStart)), onName_(std::move(onName)), cap_(cap) {}
    void start(std::string_view name, const XMLAttributes& a) override {
        if (extensionDepth_ > 0 || name == "extLst") {
            ++extensionDepth_;
            return;
        }
        if (name == "definedName") {
            inName_ = true;
            text_.clear();
        }
        onStart_(name, a);
    }
    void end(std::string_view name) override {
        if (extensionDepth_ > 0) {
            --extensionDepth_;
            return;
        }
        if (name == "definedName" && inName_) {
            inName_ = false;
            onName_(std::move(text_));
            text_.clear();
        }
    }
    void text(std::string_view piece) override {
        if (static_cast<std::int64_t>(text_.size() + piece.size()) > cap_)
            throw DiduzIOError::corrupted("xl/workbook.xml", "a defined name is longer than the format allows");
        text_.append(piece);
    }
    bool wantsText() const override { return inName_; }

  private:
    std::function<void(std::string_view, const XMLAttributes&)> onStart_;
    std::function<void(std::string)> onName_;
    std::int64_t cap_;
    std::int64_t extensionDepth_ = 0;  // elements open inside an extLst, the extLst itself included
    bool inName_ = false;
    std::string text_;
};

// A worksheet part inflated on the pool's threads ahead of its turn. Only a deflated part of at most
// kPrefetchBytes is: it is held whole until its sheet is read, beside the one being read. A part that does
// not inflate to its declared size and CRC-32 is not handed over, and is read as if none had been
// inflated, with that reading's errors. The task is waited for before the archive can go.
class SheetPrefetch {
  public:
    explicit SheetPrefetch(const ZipArchive& archive) : archive_(archive) {}
    ~SheetPrefetch() {
        if (task_.valid()) task_.wait();
    }
    SheetPrefetch(const SheetPrefetch&) = delete;
    SheetPrefetch& operator=(const SheetPrefetch&) = delete;

    void start(const ZipEntry& entry) {
        if (task_.valid() || entry.method == 0 || entry.uncompressedSize > kPrefetchBytes) return;
        name_ = entry.name;
        task_ = Platform::ThreadPool::shared().submit([this, entry]() -> std::optional<ZipArchive::WholeEntry> {
            try {
                return archive_.whole(entry);
            } catch (...) {
                return std::nullopt;
            }
        });
    }
    // The part of `entry` when it was inflated ahead; none otherwise (and then a part inflated for another
    // entry is dropped).
    std::optional<ZipArchive::WholeEntry> take(const ZipEntry& entry) {
        if (!task_.valid()) return std::nullopt;
        std::optional<ZipArchive::WholeEntry> whole;
        try {
            whole = task_.get();
        } catch (...) {
            return std::nullopt;
        }
        if (name_ != entry.name) return std::nullopt;
        return whole;
    }

  private:
    static constexpr std::int64_t kPrefetchBytes = std::int64_t{16} << 20;
    const ZipArchive& archive_;
    std::string name_;
    Platform::TaskHandle<std::optional<ZipArchive::WholeEntry>> task_;
};

}  // namespace

LoadResult XLSXReader::read(const ZipArchive& archive, const LoadOptions& options, const ProgressFunction& progress,
                            std::int64_t sourceBytes) {
    return read(archive, options, progress, sourceBytes, 0);
}

LoadResult XLSXReader::read(const ZipArchive& archive, const LoadOptions& options, const ProgressFunction& progress,
                            std::int64_t sourceBytes, std::size_t partsAtOnce) {
    LoadMeter meter(options.budget, sourceBytes, options.cancellation);
    XLSXReader reader(archive, options, progress, meter);
    reader.partsAtOnce_ = partsAtOnce;
    return reader.load();
}

std::vector<std::uint8_t> XLSXReader::read(const std::string& part) const { return read(part, meter_); }

std::vector<std::uint8_t> XLSXReader::read(const std::string& part, LoadMeter& meter) const {
    auto data = archive_.data(part);
    // Every byte read from the package is held at least while it is parsed.
    meter.addBytes(static_cast<std::int64_t>(data.size()) / 4);
    return data;
}

std::optional<std::string> XLSXReader::contentType(const std::string& part) const {
    if (auto it = types_.overrides.find(part); it != types_.overrides.end()) return it->second;
    const auto dot = part.rfind('.');
    const auto slash = part.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    std::string ext = part.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (auto it = types_.defaults.find(ext); it != types_.defaults.end()) return it->second;
    return std::nullopt;
}

std::vector<Relationship> XLSXReader::rels(const std::string& part) const { return rels(part, meter_); }

std::vector<Relationship> XLSXReader::rels(const std::string& part, LoadMeter& meter) const {
    const std::string path = OPC::relsPath(part);
    if (!archive_.contains(path)) return {};
    return OPC::parseRels(read(path, meter), part);
}

std::string XLSXReader::checkPackage() {
    if (!archive_.contains("[Content_Types].xml"))
        throw DiduzIOError::corrupted("[Content_Types].xml", "the archive is not an Office Open XML package");
    types_ = OPC::parseContentTypes(read("[Content_Types].xml"));
    const auto packageRels = rels("");
    std::string part = "xl/workbook.xml";
    for (const auto& r : packageRels)
        if (r.kind == "officeDocument" && !r.external) {
            part = r.target;
            break;
        }
    if (!archive_.contains(part)) throw DiduzIOError::corrupted(part, "the workbook part is missing");
    const std::string type = contentType(part).value_or("");
    if (mainTypes().contains(type)) return part;
    if (type.find("wordprocessingml") != std::string::npos)
        throw DiduzIOError::unsupported("This file is a Word document, not a spreadsheet.");
    if (type.find("presentationml") != std::string::npos)
        throw DiduzIOError::unsupported("This file is a PowerPoint presentation, not a spreadsheet.");
    if (type.find("binary") != std::string::npos || part.ends_with(".bin"))
        throw DiduzIOError::unsupported(
            "Excel binary workbooks (.xlsb) are not supported. Save the file as .xlsx in Excel and open it again.");
    throw DiduzIOError::corrupted("[Content_Types].xml", "the workbook part has an unexpected content type (" +
                                                             (type.empty() ? std::string("none") : type) + ")");
}

XLSXReader::WorkbookPart XLSXReader::readWorkbookPart(const std::string& part) {
    WorkbookPart wb;
    std::optional<NameEntry> pending;
    WorkbookHandler handler(
        [&](std::string_view name, const XMLAttributes& a) {
            if (name == "workbookPr") {
                wb.date1904 = isTrue(a.value("date1904"));
                if (auto v = a.find("codeName")) wb.codeName = std::string(*v);
                else wb.codeName.reset();
            } else if (name == "workbookProtection") {
                DiduzCore::WorkbookProtection p;
                p.lockStructure = isTrue(a.value("lockStructure"));
                p.lockWindows = isTrue(a.value("lockWindows"));
                p.key = XLSXDetail::readProtectionKey(a, XLSXDetail::ProtectionKeyNames::workbook);
                if (p.lockStructure || p.lockWindows || p.key) wb.protection = std::move(p);
                // The lock of a shared workbook's change history has no place in the model.
                if (isTrue(a.value("lockRevision")) || a.contains("revisionsPassword") || a.contains("revisionsHashValue"))
                    issues_.add(Severity::loss, "Workbook protection",
                                "The protection of the shared workbook's change history is not kept.");
            } else if (name == "workbookView") {
                wb.activeTab = parseInt(a.value("activeTab")).value_or(0);
            } else if (name == "sheet") {
                const auto n = a.find("name");
                const auto id = a.find("id");
                if (!n || !id) return;
                // Refused here, before any sheet's part is read.
                if (static_cast<std::int64_t>(wb.sheets.size()) >= SheetNameIndex::maxSheetCount)
                    throw DiduzIOError::tooLarge(SheetNameIndex::tooManyMessage());
                meter_.tick();
                meter_.addBytes(LoadBudget::bytesPerFormulaCell);  // a sheet costs at least its records
                SheetEntry e{std::string(*n), std::string(*id), std::nullopt, nullptr};
                if (auto s = a.find("state")) e.state = std::string(*s);
                wb.sheets.push_back(std::move(e));
            } else if (name == "definedName") {
                pending.reset();
                const auto n = a.find("name");
                if (!n) return;
                NameEntry e;
                e.name = std::string(*n);
                e.localSheet = parseInt(a.value("localSheetId"));
                e.hidden = isTrue(a.value("hidden"));
                if (auto c = a.find("comment")) e.comment = std::string(*c);
                pending = std::move(e);
            } else if (name == "externalReference") {
                if (auto id = a.find("id")) wb.externalRefs.emplace_back(*id);
            } else if (name == "pivotCache") {
                const auto cache = parseInt(a.value("cacheId"));
                const auto id = a.find("id");
                if (cache && id) wb.pivotCaches.emplace_back(*cache, std::string(*id));
            }
        },
        [&](std::string text) {
            if (!pending) return;
            meter_.addCellText(static_cast<std::int64_t>(text.size()));
            meter_.addBytes(LoadBudget::bytesPerValueCell);
            pending->text = std::move(text);
            wb.names.push_back(std::move(*pending));
            pending.reset();
        },
        options_.budget.maxCellTextBytes);
    SAX::parse(read(part), part, true, handler);
    return wb;
}

LoadResult XLSXReader::load() {
    const std::string workbookPart = checkPackage();
    const auto packageRels = rels("");
    workbookRels_ = rels(workbookPart);
    for (const auto& r : workbookRels_) workbookRelsByID_.emplace(r.id, r);
    workbook_ = std::make_shared<Workbook>();
    WorkbookPart wb = readWorkbookPart(workbookPart);
    workbook_->date1904 = wb.date1904;
    workbook_->protection = std::move(wb.protection);
    preserved_.workbookCodeName = wb.codeName;
    if (wb.sheets.empty()) throw DiduzIOError::corrupted(workbookPart, "the workbook declares no sheets");
    report(0.02);

    Shared shared;
    shared.date1904 = wb.date1904;
    if (const auto* theme = firstOfKind(workbookRels_, "theme"); theme && archive_.contains(theme->target)) {
        try {
            shared.colors.loadTheme(read(theme->target));
        } catch (const DiduzIOError& e) {
            damaged_.add(issues_, theme->target, e, "the theme (its colours are shown as the default Office colours)");
        }
        if (options_.preserveUnmodeledParts) {
            collect(theme->target, std::nullopt);
            preserved_.theme = theme->target;
        }
    }
    if (const auto* styles = firstOfKind(workbookRels_, "styles"); styles && archive_.contains(styles->target)) {
        StylesReader reader(shared.colors, &meter_);
        SAX::parse(read(styles->target), styles->target, true, reader);
        shared.colors = reader.colors;
        shared.styles = reader.finish(*workbook_);
        if (shared.styles.defaultFontName) workbook_->defaultFontName = *shared.styles.defaultFontName;
        if (shared.styles.defaultFontSize) workbook_->defaultFontSize = *shared.styles.defaultFontSize;
        if (reader.sawDiagonal)
            issues_.add(Severity::loss, "Borders", "Diagonal borders are not supported and will be dropped.");
        if (reader.sawGradient)
            issues_.add(Severity::warning, "Fills", "Gradient fills are shown as a solid fill of their first colour.");
        if (reader.sawPattern)
            issues_.add(Severity::info, "Fills", "Patterned fills are shown as a solid fill of their foreground colour.");
        if (reader.sawVerticalText)
            issues_.add(Severity::info, "Alignment", "Stacked vertical text is shown horizontally.");
        if (reader.sawSuperscript)
            issues_.add(
                Severity::loss, "Fonts",
                "Superscript and subscript fonts are not supported: their text is shown and saved at the "
                "normal position.");
        if (reader.sawReadingOrder)
            issues_.add(
                Severity::loss, "Alignment",
                "Reading orders set on cells (right to left or left to right) are not supported and will "
                "be dropped.");
        if (reader.sawJustifyLastLine)
            issues_.add(Severity::loss, "Alignment",
                        "Justified last lines of distributed text are not supported and will be dropped.");
    }
    if (const auto* sst = firstOfKind(workbookRels_, "sharedStrings"); sst && archive_.contains(sst->target)) {
        meter_.checkCancelled();
        SharedStringsReader reader(options_.budget.maxCells, &meter_);
        const auto entry = archive_.entry(sst->target);
        SAX::parse([&](const auto& feed) { archive_.stream(*entry, feed); }, sst->target, true, reader);
        shared.strings = std::move(reader.strings);
        if (reader.sawRichText)
            issues_.add(Severity::info, "Rich text",
                        "Cells with mixed formatting are loaded as plain text with the cell's format.");
    }
    report(0.08);
    for (const auto& r : workbookRels_) {
        if (r.kind != "person" || r.external || !archive_.contains(r.target)) continue;
        try {
            ClosureSAX h;
            h.onStart = [&shared](std::string_view element, const XMLAttributes& a) {
                if (element == "person")
                    if (auto id = a.find("id")) shared.persons[std::string(*id)] = std::string(a.value("displayName"));
            };
            SAX::parse(read(r.target), r.target, true, h);
        } catch (const DiduzIOError& e) {
            damaged_.add(issues_, r.target, e, "the names of the authors of threaded comments");
        }
    }
    for (const auto& n : wb.names) shared.knownNames.insert(upper(n.name));
    loadSheets(wb, workbookPart, shared);

    if (workbook_->sheets.empty()) throw DiduzIOError::unsupported("The workbook contains no worksheet that can be loaded.");
    for (const auto& [name, count] : unknownFunctions_)  // std::map: ascending by code point
        issues_.add(Severity::warning, "Functions",
                    name + " is not available in this version: " + std::to_string(count) + " formula" +
                        (count != 1 ? "s" : "") + " keep" + (count == 1 ? "s" : "") +
                        " the value stored in the file and cannot be recalculated.",
                    name);
    for (const auto& n : wb.names) applyName(n, wb);
    workbook_->activeSheet = 0;
    if (wb.activeTab >= 0 && wb.activeTab < static_cast<std::int64_t>(wb.sheets.size()))
        if (const auto& s = wb.sheets[static_cast<std::size_t>(wb.activeTab)].sheet)
            workbook_->activeSheet = workbook_->sheetIndex(s->id()).value_or(0);
    // Properties a user fills in that the workbook has no place for; what the writing program stamps on
    // every file (the last author, the revision, the company of its licence) is no loss.
    std::vector<std::string_view> unloaded;
    if (const auto* core = firstOfKind(packageRels, "core-properties"); core && archive_.contains(core->target)) {
        try {
            const auto part = read(core->target);
            workbook_->properties = readCoreProperties(part, core->target);
            unloadedProperties(part, core->target, {{"category", "Category"}, {"contentStatus", "Status"}}, unloaded);
        } catch (const DiduzIOError& e) {
            damaged_.add(issues_, core->target, e, "the document properties (title, author, dates)");
        }
    }
    if (const auto* app = firstOfKind(packageRels, "extended-properties"); app && archive_.contains(app->target)) {
        try {
            unloadedProperties(read(app->target), app->target, {{"Manager", "Manager"}, {"HyperlinkBase", "Hyperlink base"}},
                               unloaded);
        } catch (const DiduzIOError& e) {
            // The part holds nothing else the workbook reads: only a cancelled load stops here.
            if (e.kind() == DiduzIOError::Kind::cancelled) throw;
        }
    }
    if (!unloaded.empty()) {
        std::string names;
        for (const auto shown : unloaded) names += (names.empty() ? "\u201C" : ", \u201C") + std::string(shown) + "\u201D";
        issues_.add(Severity::loss, "Document properties",
                    (unloaded.size() == 1 ? "The document property " + names + " is not loaded and will be dropped on save."
                                          : "The document properties " + names + " are not loaded and will be dropped on save."));
    }
    if (options_.preserveUnmodeledParts) keepWorkbookParts(wb, packageRels);
    workbookIssues(wb, packageRels);
    preserved_.sourceFormat = hasMacros_ ? "xlsm" : "xlsx";
    report(1.0);

    LoadResult result(workbook_, issues_.result());
    if (options_.preserveUnmodeledParts && preserved_.isPresent()) result.preserved = std::move(preserved_);
    result.hasMacros = hasMacros_;
    result.hasExternalLinks = !wb.externalRefs.empty();
    result.unreadableFormulaCells = std::move(unreadableCells_);
    damaged_.apply(result);
    return result;
}

void XLSXReader::loadSheets(WorkbookPart& wb, const std::string& workbookPart, Shared& shared) {
    std::int64_t total = 0;
    for (const auto& e : wb.sheets)
        if (auto it = workbookRelsByID_.find(e.relID); it != workbookRelsByID_.end())
            if (auto entry = archive_.entry(it->second.target)) total += entry->uncompressedSize;
    const std::int64_t divisor = total < 2 ? 1 : total;
    std::int64_t done = 0;
    std::size_t first = 0;
    const unsigned processors = Platform::ThreadPool::processors();
    const std::size_t atOnce = partsAtOnce_ > 0                 ? partsAtOnce_
                               : processors < kProcessorsAtOnce ? 1
                                                                : std::min<std::size_t>(processors, kPartsAtOnce);
    if (atOnce > 1) loadSheetsAtOnce(wb, workbookPart, shared, divisor, atOnce, first, done);
    // The next worksheet's part is inflated on the pool while this one is read (its rows scanned on the
    // other threads, and stored here); it then reads as if it were inflated here. The first is inflated as
    // it is read.
    SheetPrefetch prefetch(archive_);
    const auto worksheetPart = [&](std::size_t i) -> std::optional<ZipEntry> {
        for (; i < wb.sheets.size(); ++i) {
            const auto it = workbookRelsByID_.find(wb.sheets[i].relID);
            if (it == workbookRelsByID_.end() || it->second.external) return std::nullopt;
            if (it->second.kind == "worksheet") return archive_.entry(it->second.target);
        }
        return std::nullopt;
    };
    for (std::size_t i = first; i < wb.sheets.size(); ++i) {
        SheetEntry& entry = wb.sheets[i];
        const Relationship* rel = worksheetRelationship(entry, workbookPart);
        if (!rel) continue;
        const std::optional<ZipEntry> part = archive_.entry(rel->target);
        std::optional<ZipArchive::WholeEntry> inflated = part ? prefetch.take(*part) : std::nullopt;
        if (const auto next = worksheetPart(i + 1)) prefetch.start(*next);
        loadSheet(entry, *rel, shared, done, divisor, std::move(inflated));
    }
}

const Relationship* XLSXReader::worksheetRelationship(const SheetEntry& entry, const std::string& workbookPart) {
    const auto it = workbookRelsByID_.find(entry.relID);
    if (it == workbookRelsByID_.end() || it->second.external)
        throw DiduzIOError::corrupted(workbookPart, "sheet \u201C" + entry.name + "\u201D has no relationship");
    const Relationship& rel = it->second;
    if (rel.kind == "worksheet") return &rel;
    const std::string feature = rel.kind == "chartsheet"    ? "Chart sheets"
                                : rel.kind == "dialogsheet" ? "Dialog sheets"
                                                            : "Macro sheets";
    // Its content is gone for good (nothing keeps it for a later save), so it counts as lost: a conversion
    // that must lose nothing refuses the file.
    issues_.add(Severity::loss, feature,
                "\u201C" + entry.name + "\u201D is not a worksheet; it is not loaded and will be dropped on save.",
                entry.name);
    return nullptr;
}

// A worksheet part read ahead of its turn into a reader and a meter of its own, under the name the sheet
// gets in its turn; its reader is none when the reading failed.
struct XLSXReader::SheetRead {
    std::size_t index = 0;  // in the workbook part's list of sheets
    const Relationship* rel = nullptr;
    ZipEntry zip;
    std::string name;
    std::optional<LoadMeter> meter;
    std::vector<Relationship> rels;
    std::unique_ptr<WorksheetReader> reader;
    bool done = false;  // guarded by the loop's mutex
};

// The parts are read on the pool's threads and on this one, each into a sheet of its own that touches
// nothing the others read: a meter of its own (whose charges are also taken from a pool of what the load
// may still charge, so that the parts together stay within the budget), issues of its own, styles only
// looked up. This thread then takes the sheets in their order as serial loading would, the part's charges
// and issues first, then its tables, comments and the rest. A part whose reading failed, or whose charges
// would fail the load's checks, is left with every later one to the serial loop, which reads it again
// with the load's meter and then meets what serial loading meets, in the same order: the first failure
// in sheet order is the one reported. Progress is reported on this thread only.
void XLSXReader::loadSheetsAtOnce(WorkbookPart& wb, const std::string& workbookPart, Shared& shared,
                                  std::int64_t divisor, std::size_t partsAtOnce, std::size_t& first,
                                  std::int64_t& bytesDone) {
    // The parts the serial loop would read, with the names it would give, up to a sheet where it would stop.
    std::deque<SheetRead> reads;
    {
        SheetNameIndex names = sheetNames_;
        auto count = static_cast<std::int64_t>(workbook_->sheets.size());
        for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
            const auto it = workbookRelsByID_.find(wb.sheets[i].relID);
            if (it == workbookRelsByID_.end() || it->second.external) break;
            if (it->second.kind != "worksheet") continue;
            const auto zip = archive_.entry(it->second.target);
            if (!zip) break;
            SheetRead& r = reads.emplace_back();
            r.index = i;
            r.rel = &it->second;
            r.zip = *zip;
            r.name = names.claim(wb.sheets[i].name, count++);
        }
    }
    if (reads.size() < 2) return;

    LoadMeter::Pool pool;
    meter_.open(pool);
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t next = 0;  // the next part to read, guarded by the mutex
    bool stopped = false;  // guarded too
    std::atomic<std::int64_t> bytesRead{0};
    const auto claim = [&]() -> SheetRead* {
        const std::lock_guard lock(mutex);
        if (stopped || next >= reads.size()) return nullptr;
        return &reads[next++];
    };
    const auto stop = [&] {
        {
            const std::lock_guard lock(mutex);
            stopped = true;
        }
        pool.abandoned.store(true, std::memory_order_relaxed);
    };
    // The parts read in full and `partial` bytes of the one read here.
    const auto report = [&](std::int64_t partial) {
        reportSheets(0.08 + 0.87 * static_cast<double>(bytesRead.load(std::memory_order_relaxed) + partial) /
                                static_cast<double>(divisor));
    };
    const auto readPart = [&](SheetRead& r, bool here) {
        try {
            r.meter.emplace(meter_.part(pool));
            r.rels = rels(r.rel->target, *r.meter);
            r.reader = sheetReader(r.rels, shared, *r.meter, nullptr, r.name, r.zip.uncompressedSize);
            if (here && progress_) {
                const auto size = static_cast<double>(r.zip.uncompressedSize);
                r.reader->setProgress([&report, size](double f) { report(static_cast<std::int64_t>(size * f)); });
            }
            r.meter->checkCancelled();
            // Inflated in one call, which takes less processor time than a block at a time: beside the other
            // parts, the overlap of its inflation with its scan gains nothing. A part that does not inflate
            // whole is read as the reader reads it, with that reading's errors.
            std::optional<ZipArchive::WholeEntry> inflated;
            if (r.zip.method != 0 && r.zip.uncompressedSize <= kWholePartBytes) inflated = archive_.whole(r.zip);
            r.reader->read(archive_, r.zip, r.rel->target, std::move(inflated));
            r.reader->complete();
        } catch (...) {
            r.reader.reset();  // read again in its turn
        }
        bytesRead.fetch_add(r.zip.uncompressedSize, std::memory_order_relaxed);
        {
            const std::lock_guard lock(mutex);
            r.done = true;
        }
        finished.notify_all();
    };

    std::exception_ptr failure;
    std::size_t taken = 0;  // the parts taken in turn
    first = wb.sheets.size();
    Platform::ThreadPool::shared().share(partsAtOnce - 1, [&](std::size_t seat) {
        if (seat != 0) {
            while (SheetRead* r = claim()) readPart(*r, false);
            return;
        }
        try {
            for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
                SheetEntry& entry = wb.sheets[i];
                const Relationship* rel = worksheetRelationship(entry, workbookPart);
                if (!rel) continue;
                SheetRead* r = taken < reads.size() && reads[taken].index == i ? &reads[taken] : nullptr;
                if (r) {
                    ++taken;
                    // Waits for the part, reading the next ones here meanwhile.
                    for (;;) {
                        std::unique_lock lock(mutex);
                        if (r->done) break;
                        lock.unlock();
                        if (SheetRead* other = claim()) {
                            readPart(*other, true);
                            continue;
                        }
                        lock.lock();
                        finished.wait_for(lock, std::chrono::milliseconds(50), [r] { return r->done; });
                        lock.unlock();
                        report(0);
                    }
                }
                if (!r || !r->reader || !meter_.absorb(*r->meter)) {
                    first = i;
                    break;
                }
                const std::string name = claimSheetName(entry.name);
                SheetPtr sheet = workbook_->addSheet(name);
                entry.sheet = sheet;
                meter_.checkCancelled();
                r->reader->moveInto(*sheet);
                bytesDone += r->zip.uncompressedSize;
                adoptSheet(entry, *sheet, r->rels, *r->reader, shared);
                r->rels.clear();
                report(0);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        stop();  // the pool's threads leave once the part they are reading is read
    });
    // The readers, their cells moved into the sheets, are given back on several threads once all are
    // taken: what they keep was made on the threads that read them, and freeing it on this one, a sheet
    // at a time between the sheets it takes, held the load up by some milliseconds a sheet.
    Platform::splitWork(Platform::WorkPlan::of(reads.size(), 1), [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) reads[k].reader.reset();
    });
    if (failure) std::rethrow_exception(failure);
}

std::string XLSXReader::claimSheetName(const std::string& listed) {
    std::string name = sheetNames_.claim(listed, static_cast<std::int64_t>(workbook_->sheets.size()));
    if (name != listed)
        issues_.add(Severity::warning, "Sheet names",
                    "Two sheets were named \u201C" + listed +
                        "\u201D (sheet names are compared without regard to case); the second one was "
                        "renamed \u201C" +
                        name + "\u201D.",
                    name);
    return name;
}

void XLSXReader::loadSheet(SheetEntry& entry, const Relationship& rel, Shared& shared, std::int64_t& bytesDone,
                           std::int64_t divisor, std::optional<ZipArchive::WholeEntry> inflated) {
    const auto zipEntry = archive_.entry(rel.target);
    if (!zipEntry)
        throw DiduzIOError::corrupted(rel.target, "the part of sheet \u201C" + entry.name + "\u201D is missing");
    const std::string name = claimSheetName(entry.name);
    SheetPtr sheet = workbook_->addSheet(name);
    entry.sheet = sheet;
    const auto sheetRels = rels(rel.target);
    const auto reader = sheetReader(sheetRels, shared, meter_, sheet.get(), {}, zipEntry->uncompressedSize);
    if (progress_) {
        const double base = 0.08 + 0.87 * static_cast<double>(bytesDone) / static_cast<double>(divisor);
        const double scale = 0.87 * static_cast<double>(zipEntry->uncompressedSize) / static_cast<double>(divisor);
        reader->setProgress([this, base, scale](double f) { reportSheets(base + scale * f); });
    }
    meter_.checkCancelled();
    reader->read(archive_, *zipEntry, rel.target, std::move(inflated));
    bytesDone += zipEntry->uncompressedSize;
    reader->finish();
    adoptSheet(entry, *sheet, sheetRels, *reader, shared);
}

std::unique_ptr<WorksheetReader> XLSXReader::sheetReader(const std::vector<Relationship>& sheetRels, const Shared& shared,
                                                         LoadMeter& meter, Sheet* sheet, std::string name,
                                                         std::int64_t expectedBytes) {
    WorksheetReader::Inputs in;
    in.sheet = sheet;
    in.name = std::move(name);
    in.strings = &shared.strings;
    in.styles = &shared.styles;
    for (const auto& r : sheetRels) in.rels.emplace(r.id, r);
    in.date1904 = shared.date1904;
    in.meter = &meter;
    in.registry = options_.functionRegistry;
    in.knownNames = shared.knownNames;
    in.expectedBytes = expectedBytes;
    in.colors = shared.colors;
    Workbook* wb = workbook_.get();
    if (sheet) {
        in.internStyle = [wb](const CellStyle& s) { return wb->styles.intern(s); };
    } else {
        // Read beside other sheets: the styles are only looked up, and a style the table does not hold yet
        // has the part read again in its turn, where it is interned in the order of the sheets.
        in.internStyle = [wb](const CellStyle& s) {
            if (const auto id = wb->styles.find(s)) return *id;
            throw DiduzIOError::cancelled();
        };
    }
    in.styleLookup = [wb](std::int32_t id) { return wb->styles[id]; };
    const std::string defaultFont = shared.styles.defaultFontName.value_or("Calibri");
    const double defaultSize = shared.styles.defaultFontSize.value_or(11);
    in.maximumDigitWidth = SheetUnits::maximumDigitWidth(defaultFont, defaultSize);
    in.digitWidth = SheetUnits::digitWidth(defaultFont, defaultSize);
    return std::make_unique<WorksheetReader>(std::move(in));
}

void XLSXReader::adoptSheet(const SheetEntry& entry, Sheet& sheet, const std::vector<Relationship>& sheetRels,
                            WorksheetReader& reader, Shared& shared) {
    if (loadTables(reader.extras.tableRelIDs, sheetRels, sheet, shared)) reader.extras.hasFilterCriteria = true;
    std::map<CellRef, CellComment> comments;
    std::int64_t formattedNotes = 0, visibleNotes = 0;
    for (const auto& r : sheetRels) {
        if (r.external || !archive_.contains(r.target)) continue;
        if (r.kind == "comments") {
            for (auto& [cell, c] :
                 XLSXDetail::readComments(read(r.target), r.target, meter_, &formattedNotes))
                comments[cell] = std::move(c);
        } else if (r.kind == "vmlDrawing") {
            try {
                visibleNotes += XLSXDetail::visibleNotes(read(r.target), r.target);
            } catch (const DiduzIOError&) {
                // A drawing that does not read as XML shows nothing that the notes here would keep.
            }
        }
    }
    // Notes here hold plain text and show when their cell is pointed at.
    if (formattedNotes > 0)
        issues_.add(Severity::loss, "Notes",
                    "Formatting of parts of a note's text (bold, italic, colours) is not loaded; " +
                        Platform::formatInt(formattedNotes) + (formattedNotes == 1 ? " note" : " notes") +
                        " will be saved as plain text.",
                    sheet.name());
    if (visibleNotes > 0 && !comments.empty())
        issues_.add(Severity::loss, "Notes",
                    "A note shown at all times is read as one shown when its cell is pointed at, and will be "
                    "saved so.",
                    sheet.name());
    for (const auto& r : sheetRels)
        if (r.kind == "threadedComment" && !r.external && archive_.contains(r.target)) {
            auto [list, replies] = XLSXDetail::readThreadedComments(read(r.target), r.target, shared.persons, meter_);
            for (auto& [cell, c] : list) comments[cell] = std::move(c);
            if (replies > 0)
                issues_.add(Severity::info, "Comments", "Replies of threaded comments were merged into a single comment per cell.",
                            sheet.name());
        }
    if (!comments.empty()) sheet.meta().comments = std::move(comments);
    if (entry.state == "hidden" || entry.state == "veryHidden") sheet.meta().isHidden = true;
    for (const auto& cell : reader.unparsedCells)
        if (static_cast<std::int64_t>(unreadableCells_.size()) < LoadResult::maxListedCells) unreadableCells_.push_back(cell);
    issues_.add(reader.issues.result());
    for (const auto& [fn, count] : reader.unknownFunctions) unknownFunctions_[fn] += count;
    sheetExtras(reader.extras, sheet, sheetRels);
}

bool XLSXReader::loadTables(const std::vector<std::string>& ids, const std::vector<Relationship>& sheetRels, Sheet& sheet,
                            Shared& shared) {
    bool criteria = false;
    std::map<std::string, const Relationship*> byID;
    for (const auto& r : sheetRels) byID.emplace(r.id, &r);
    for (const auto& id : ids) {
        const auto it = byID.find(id);
        if (it == byID.end() || it->second->external || !archive_.contains(it->second->target)) continue;
        auto part = XLSXDetail::readTable(read(it->second->target), it->second->target);
        if (!part) {
            // The cells stay, but the table's name, style and columns are gone, and formulas naming it break.
            issues_.add(Severity::loss, "Tables",
                        "A table part (" + it->second->target + ") has no valid range; its table is not loaded.", sheet.name());
            continue;
        }
        TableDef* const table = &part->table;
        meter_.addBytes(LoadBudget::bytesPerFormulaCell * (1 + static_cast<std::int64_t>(table->columns.size())));
        if (shared.tableIDs.contains(table->id)) table->id = *shared.tableIDs.rbegin() + 1;
        shared.tableIDs.insert(table->id);
        // A renamed table takes "_" and its id, and further suffixes while that is taken too.
        if (shared.tableNames.contains(upper(table->name))) {
            const std::string base = table->name + "_" + std::to_string(table->id);
            table->name = base;
            for (std::int64_t n = 2; shared.tableNames.contains(upper(table->name)); ++n) table->name = base + "_" + std::to_string(n);
        }
        shared.tableNames.insert(upper(table->name));
        if (table->hasHeader)
            for (std::size_t k = 0; k < table->columns.size(); ++k) {
                const Value v = sheet.value(table->range.r0, table->range.c0 + static_cast<std::int64_t>(k));
                if (v.isText() && !v.textView().empty() && v.textView() != table->columns[k].name) {
                    table->columns[k].name = std::string(v.textView());
                    issues_.add(Severity::info, "Tables",
                                "Column names of table \u201C" + table->name + "\u201D were aligned with its header cells.",
                                sheet.name());
                }
            }
        // The rows hidden in the data of a table whose filter holds criteria are the filter's, as a sheet's
        // filter has them: SUBTOTAL leaves them out whatever its code, and they are not hidden by hand.
        if (part->hasFilterCriteria && table->hasHeader)
            if (const auto data = table->dataRange()) {
                criteria = true;
                SheetMeta& meta = sheet.meta();
                for (const auto& run : meta.hiddenRows.runs()) {
                    const std::int64_t lo = std::max(run.first, data->r0), hi = std::min(run.last, data->r1);
                    if (lo <= hi) meta.filteredRows.insert(lo, hi);
                }
                for (const auto& run : meta.filteredRows.runs()) meta.hiddenRows.remove(run.first, run.last);
            }
        sheet.meta().tables.push_back(std::move(*table));
    }
    return criteria;
}

}  // namespace DiduzIO

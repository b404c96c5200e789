#include "DiduzIO/XLSX/XLSXWriter.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/XLSX/Detail/ProtectionAttributes.hpp"
#include "DiduzIO/XLSX/Detail/Text.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/XLSX/WorksheetWriter.hpp"
#include "DiduzIO/XLSX/XLSXPreflight.hpp"
#include "DiduzIO/XLSX/XLSXWriteContext.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/FileSystemError.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using XLSXDetail::asciiLower;

namespace {

constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kMetadata =
    "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\"><metadataTypes "
    "count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" copy=\"1\" pasteAll=\"1\" "
    "pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\" clearComments=\"1\" "
    "assign=\"1\" coerce=\"1\" cellMeta=\"1\"/></metadataTypes><futureMetadata name=\"XLDAPR\" "
    "count=\"1\"><bk><extLst><ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\"><xda:dynamicArrayProperties "
    "fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata><cellMetadata count=\"1\"><bk><rc "
    "t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>";

std::string extensionOf(std::string_view part) {
    const auto dot = part.rfind('.');
    const auto slash = part.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return asciiLower(part.substr(dot + 1));
}

// The package being assembled: parts in archive order, content types, and the preserved parts to
// copy, each part name used once (compared without regard to letter case, as consumers do).
class Package {
  public:
    explicit Package(const PreservedParts* preserved) : preserved_(preserved) {
        defaults_["rels"] = "application/vnd.openxmlformats-package.relationships+xml";
        defaults_["xml"] = "application/xml";
    }

    // A copy of everything but the generated parts' data, whose generated() only takes the names: what
    // the package's head would say, worked out before the last parts are known.
    Package dryCopy() const {
        Package dry(preserved_);
        dry.defaults_ = defaults_;
        dry.overrides_ = overrides_;
        dry.overrideNames_ = overrideNames_;
        dry.taken_ = taken_;
        dry.copied_ = copied_;
        dry.dry_ = true;
        return dry;
    }

    // A generated part is compressed as it is handed over, so that its text is dropped at once rather
    // than held until the archive is assembled. A dry copy leaves the text as it is.
    void generated(const std::string& name, std::string&& bytes) {
        if (dry_) {
            taken_.insert(asciiLower(name));
            return;
        }
        const std::string text = std::move(bytes);
        generated(ZipWriter::prepare(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), true,
                                     kPartDeflateLevel));
    }
    // The same with the text made only when it is needed.
    template <class Make>
    void generatedFrom(const std::string& name, Make&& make) {
        if (dry_) taken_.insert(asciiLower(name));
        else generated(name, make());
    }
    void generated(ZipWriter::Entry entry) {
        taken_.insert(asciiLower(entry.name));
        if (!dry_) files_.push_back(std::move(entry));
    }
    const std::vector<ZipWriter::Entry>& files() const { return files_; }
    void override(const std::string& name, std::string type) {
        if (overrideNames_.insert(asciiLower(name)).second) overrides_.emplace_back(name, std::move(type));
    }
    void setDefault(const std::string& ext, std::string type) { defaults_[ext] = std::move(type); }
    bool hasDefault(const std::string& ext) const { return defaults_.contains(ext); }

    // Adds a preserved part and, transitively, its relationship part and internal targets.
    void copy(const std::string& start) {
        if (!preserved_) return;
        std::vector<std::string> work{start};
        while (!work.empty()) {
            const std::string p = std::move(work.back());
            work.pop_back();
            if (!preserved_->parts.contains(p) || !copied_.insert(p).second) continue;
            const std::string rels = OPC::relsPath(p);
            const auto it = preserved_->parts.find(rels);
            if (it == preserved_->parts.end()) continue;
            std::vector<Relationship> list;
            try {
                list = OPC::parseRels(it->second, p);
            } catch (const DiduzIOError&) {
                continue;
            }
            copied_.insert(rels);
            for (auto r = list.rbegin(); r != list.rend(); ++r)
                if (!r->external) work.push_back(r->target);
        }
    }
    bool present(const std::optional<std::string>& p) const { return preserved_ && p && preserved_->parts.contains(*p); }
    bool present(const std::string& p) const { return preserved_ && preserved_->parts.contains(p); }

    void copiedContentTypes() {
        for (const auto& p : copied_) {
            if (p.ends_with(".rels") || !XLSXWriter::isCleanPartName(p)) continue;
            if (auto it = preserved_->contentTypes.find(p); it != preserved_->contentTypes.end()) {
                override(p, it->second);
                continue;
            }
            const std::string ext = extensionOf(p);
            if (defaults_.contains(ext)) continue;
            const auto d = preserved_->defaultContentTypes.find(ext);
            defaults_[ext] = d != preserved_->defaultContentTypes.end() ? d->second : "application/octet-stream";
        }
    }

    std::string contentTypesXML() const {
        std::string s(OPC::declaration);
        s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
        for (const auto& [ext, type] : defaults_)
            s += "<Default Extension=\"" + XMLText::escape(ext) + "\" ContentType=\"" + XMLText::escape(type) + "\"/>";
        for (const auto& [name, type] : overrides_)
            s += "<Override PartName=\"/" + XMLText::escape(name) + "\" ContentType=\"" + XMLText::escape(type) + "\"/>";
        return s + "</Types>";
    }

    // Returns the size of the head, the parts before the generated ones.
    std::uint64_t writeTo(ZipWriter& zip, std::vector<std::pair<std::string, std::string>> head, IssueCollector& issues) {
        std::uint64_t room = 0;  // the generated parts with their local and central headers (ZIP64 extra included)
        for (const ZipWriter::Entry& entry : files_) room += entry.storedSize() + 2 * entry.name.size() + 88;
        zip.reserve(room);
        for (auto& [name, bytes] : head) {
            taken_.insert(asciiLower(name));
            zip.add(name, bytes);
        }
        const std::uint64_t headSize = zip.size();
        for (ZipWriter::Entry& entry : files_) {
            zip.add(std::move(entry));
            entry = {};
        }
        if (!preserved_) return headSize;
        for (const auto& p : copied_) {  // std::set: ascending
            const bool clean = XLSXWriter::isCleanPartName(p);
            if (clean && !taken_.contains(asciiLower(p))) {
                try {
                    zip.add(p, std::span<const std::uint8_t>(preserved_->parts.at(p)));
                    taken_.insert(asciiLower(p));
                    continue;
                } catch (const DiduzIOError&) {
                }
            }
            issues.add(CompatibilityIssue::Severity::warning, "Preserved content",
                       "The preserved part " + p + " collides with a generated part and was dropped.");
        }
        return headSize;
    }

  private:
    const PreservedParts* preserved_;
    std::map<std::string, std::string> defaults_;
    std::vector<std::pair<std::string, std::string>> overrides_;
    std::set<std::string> overrideNames_;
    std::vector<ZipWriter::Entry> files_;
    std::set<std::string> taken_;
    std::set<std::string> copied_;
    bool dry_ = false;
};

void checkSheets(const Workbook& workbook) {
    if (workbook.sheets.empty()) throw DiduzIOError::invalidWorkbook("A workbook needs at least one sheet to be saved as XLSX.");
    std::set<std::string> seen;
    for (const auto& sheet : workbook.sheets) {
        const std::string& name = sheet->name();
        if (!Workbook::isValidSheetName(name))
            throw DiduzIOError::invalidWorkbook("\u201C" + name +
                                                "\u201D is not a valid Excel sheet name (1\u201331 characters, none of : \\ / ? * [ ]).");
        if (!seen.insert(asciiLower(name)).second)
            throw DiduzIOError::invalidWorkbook("Two sheets are named \u201C" + name + "\u201D; Excel requires unique sheet names.");
    }
}

}  // namespace

bool XLSXWriter::isCleanPartName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.size() > 1024) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto seg = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        for (unsigned char c : seg)
            if (c < 0x20 || c == '\\' || c == 0x7F) return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

namespace {

// The file a save to a file writes while the package is assembled: the generated entries go to it as
// they are deflated, at the places that a head of the size given to start() leaves them, and finish()
// writes the rest from the archive once it is made, when its head has that size. A failure before
// finish() only ends the early writing (its temporary goes): finish() then writes the whole archive as a
// save without early writing does, and fails as that does.
class EarlyFile {
  public:
    explicit EarlyFile(std::filesystem::path to) : to_(std::move(to)) {}

    void start(std::uint64_t headSize, const ZipWriter& stamp) {
        headSize_ = next_ = headSize;
        dosTime_ = stamp.dosTime();
        dosDate_ = stamp.dosDate();
        try {
            file_ = std::make_unique<Platform::AtomicFileWriter>(to_);
        } catch (...) {
            file_.reset();
        }
    }
    bool started() const { return file_ != nullptr; }
    void syncAhead() {
        if (file_) file_->syncAhead();
    }

    // The next generated entry, as ZipWriter lays it out.
    void add(const ZipWriter::Entry& entry) {
        if (!file_) return;
        try {
            const std::vector<std::uint8_t> header = ZipWriter::localHeader(entry, dosTime_, dosDate_);
            file_->write(next_, header);
            next_ += header.size();
            for (const std::vector<std::uint8_t>& chunk : entry.stored) {
                file_->write(next_, chunk);
                next_ += chunk.size();
            }
        } catch (...) {
            file_.reset();
        }
    }

    // The archive's bytes, whose head is `headSize` long, replace the target. Throws DiduzIOError.writeFailed.
    void finish(const std::vector<std::vector<std::uint8_t>>& runs, std::uint64_t headSize) {
        if (!file_ || headSize != headSize_) {
            file_.reset();
            FileIO::writeAtomically(to_, runs);
            return;
        }
        try {
            std::uint64_t at = 0;  // the bytes from headSize_ to next_ are written
            for (const std::vector<std::uint8_t>& run : runs) {
                const std::span<const std::uint8_t> bytes(run);
                const std::uint64_t end = at + bytes.size();
                if (at < headSize_) file_->write(at, bytes.first(static_cast<std::size_t>(std::min(end, headSize_) - at)));
                if (const std::uint64_t from = std::max(at, next_); end > from)
                    file_->write(from, bytes.subspan(static_cast<std::size_t>(from - at)));
                at = end;
            }
            file_->commit();
        } catch (const Platform::FileSystemError& e) {
            throw DiduzIOError::writeFailed(e.reason());
        }
    }

  private:
    std::filesystem::path to_;
    std::unique_ptr<Platform::AtomicFileWriter> file_;
    std::uint64_t headSize_ = 0, next_ = 0;
    std::uint16_t dosTime_ = 0, dosDate_ = 0;
};

// One save: the parts generated in order, the workbook's relationships, and what the workbook part
// refers to.
class Save {
  public:
    Save(const Workbook& workbook, bool macroEnabled, const PreservedParts* preserved, bool templatePackage = false)
        : wb_(workbook), macro_(macroEnabled), template_(templatePackage), preserved_(preserved), ctx_(workbook),
          ix_(Package(preserved)) {
        checks_.task = Platform::ThreadPool::shared().submit([state = checks_.state, &workbook, macroEnabled, preserved] {
            int unclaimed = Checks::kUnclaimed;
            if (state->owner.compare_exchange_strong(unclaimed, Checks::kPool))
                state->found = XLSXPreflight::check(workbook, macroEnabled, preserved);
        });
        chooseVisibility();
    }

    // The package, given to `finish` with the archive, the size of its head and the save's issues. With
    // `early`, the sheets' entries are written to it as they are deflated.
    template <class Finish>
    auto run(const SaveOptions& options, std::size_t partsAtOnce, EarlyFile* early, Finish&& finish) {
        early_ = early;
        writeSheets(options, partsAtOnce);
        ctx_.issues.add(checks_.take());
        std::vector<std::pair<std::string, std::string>> head = headOf(ix_, options);
        ZipWriter zip(date_.value_or(std::chrono::system_clock::now()), kPartDeflateLevel);
        const std::uint64_t headSize = ix_.pkg.writeTo(zip, std::move(head), ctx_.issues);
        return finish(zip, headSize, ctx_.issues);
    }

  private:
    // The save's checks (XLSXPreflight::check), which only read the workbook, run on the pool while the
    // sheets are written; their findings are the save's first issues, taken before anything else adds one.
    // Whoever claims them first runs them: a thread of the pool, or the save when it needs them before any
    // thread came to them. A save that fails waits for checks a thread of the pool has begun (they read the
    // workbook), and never for one that has not: that one finds them claimed and does nothing.
    struct Checks {
        static constexpr int kUnclaimed = 0, kPool = 1, kSave = 2;
        struct State {
            std::atomic<int> owner{kUnclaimed};
            std::vector<CompatibilityIssue> found;
        };
        Checks(const Workbook& w, bool macro, const PreservedParts* kept) : workbook(&w), macroEnabled(macro), preserved(kept) {}
        Checks(const Checks&) = delete;
        Checks& operator=(const Checks&) = delete;

        std::shared_ptr<State> state = std::make_shared<State>();
        Platform::TaskHandle<void> task;
        const Workbook* workbook;
        bool macroEnabled;
        const PreservedParts* preserved;

        std::vector<CompatibilityIssue> take() {
            int unclaimed = kUnclaimed;
            if (state->owner.compare_exchange_strong(unclaimed, kSave)) return XLSXPreflight::check(*workbook, macroEnabled, preserved);
            if (unclaimed == kPool) task.wait();
            return std::move(state->found);
        }
        ~Checks() {
            int unclaimed = kUnclaimed;
            if (!state->owner.compare_exchange_strong(unclaimed, kSave) && unclaimed == kPool && task.valid()) task.wait();
        }
    };

    // What the package's head is made from: the parts and their content types, the workbook's
    // relationships, and what the sheets' cells ask of the workbook.
    struct Index {
        explicit Index(Package package) : pkg(std::move(package)) {}

        Package pkg;
        std::vector<RelationshipOut> wbRels;
        std::vector<std::string> sheetRelIDs;
        std::vector<std::string> externalIDs;
        std::vector<std::pair<std::int64_t, std::string>> pivotCaches;
        bool vbaWritten = false;
        bool usesDynamicArrays = false;
        bool needsFullCalc = false;

        Index dryCopy() const {
            Index dry(pkg.dryCopy());
            dry.wbRels = wbRels;
            dry.sheetRelIDs = sheetRelIDs;
            dry.externalIDs = externalIDs;
            dry.pivotCaches = pivotCaches;
            dry.vbaWritten = vbaWritten;
            dry.usesDynamicArrays = usesDynamicArrays;
            dry.needsFullCalc = needsFullCalc;
            return dry;
        }
    };

    static std::string wbRel(Index& ix, std::string_view kind, const std::string& path, std::string_view base = kRel) {
        std::string id = "rId" + std::to_string(ix.wbRels.size() + 1);
        ix.wbRels.push_back({id, std::string(base) + std::string(kind), OPC::relativeTarget("xl/workbook.xml", path), false});
        return id;
    }

    // The parts after the sheets into the package, and the head's parts in archive order. On a dry
    // index, the head the package would have if nothing more were added.
    std::vector<std::pair<std::string, std::string>> headOf(Index& ix, const SaveOptions& options) {
        Package& pkg = ix.pkg;
        if (preserved_) copyWorkbookParts(ix);
        pkg.generatedFrom("xl/sharedStrings.xml", [&] { return sharedStringsXML(); });
        pkg.override("xl/sharedStrings.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
        wbRel(ix, "sharedStrings", "xl/sharedStrings.xml");
        pkg.generatedFrom("xl/styles.xml", [&] { return ctx_.styles.xml(); });
        pkg.override("xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
        wbRel(ix, "styles", "xl/styles.xml");
        if (ix.usesDynamicArrays) {
            pkg.generatedFrom("xl/metadata.xml", [] { return std::string(OPC::declaration) + std::string(kMetadata); });
            pkg.override("xl/metadata.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml");
            wbRel(ix, "sheetMetadata", "xl/metadata.xml");
        }
        std::string workbookPart = workbookXML(ix);
        pkg.override("xl/workbook.xml", std::string(XLSXWriter::mainContentType(macro_, template_)));
        std::vector<RelationshipOut> packageRels = {
            {"rId1", std::string(kRel) + "officeDocument", "xl/workbook.xml", false},
            {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", "docProps/core.xml", false},
            {"rId3", std::string(kRel) + "extended-properties", "docProps/app.xml", false}};
        pkg.override("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
        pkg.override("docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
        if (preserved_ && pkg.present(preserved_->customProperties)) {
            pkg.copy(*preserved_->customProperties);
            packageRels.push_back({"rId4", std::string(kRel) + "custom-properties", *preserved_->customProperties, false});
        }
        if (preserved_)
            for (const auto& link : preserved_->packageRelationships)
                if (pkg.present(link.target)) {
                    pkg.copy(link.target);
                    packageRels.push_back(
                        {"rId" + std::to_string(packageRels.size() + 1), link.type, link.target, false});
                }
        if (preserved_) pkg.copiedContentTypes();

        std::vector<std::pair<std::string, std::string>> head;
        head.emplace_back("[Content_Types].xml", pkg.contentTypesXML());
        head.emplace_back("_rels/.rels", OPC::relsXML(packageRels));
        head.emplace_back("docProps/core.xml", XLSXWriter::coreXML(wb_.properties));
        head.emplace_back("docProps/app.xml", XLSXWriter::appXML(wb_, options));
        head.emplace_back("xl/workbook.xml", std::move(workbookPart));
        head.emplace_back("xl/_rels/workbook.xml.rels", OPC::relsXML(ix.wbRels));
        return head;
    }

    // Every sheet hidden: the first is written visible. A hidden active sheet gives way to the first
    // visible one.
    void chooseVisibility() {
        const auto n = static_cast<std::int64_t>(wb_.sheets.size());
        bool anyVisible = false;
        for (const auto& sheet : wb_.sheets) {
            hidden_.push_back(sheet->meta().isHidden);
            anyVisible = anyVisible || !hidden_.back();
        }
        if (!anyVisible) hidden_[0] = false;
        active_ = std::clamp<std::int64_t>(wb_.activeSheet, 0, n - 1);
        if (hidden_[static_cast<std::size_t>(active_)])
            for (std::int64_t i = 0; i < n; ++i)
                if (!hidden_[static_cast<std::size_t>(i)]) {
                    active_ = i;
                    break;
                }
    }

    // The permissions the sheet's protection was read with, if any.
    std::optional<PreservedParts::ProtectionPermissions> protection(const Sheet& sheet) const {
        if (!preserved_) return std::nullopt;
        const auto it = preserved_->sheetProtections.find(sheet.id());
        if (it == preserved_->sheetProtections.end()) return std::nullopt;
        return it->second;
    }

    std::optional<PreservedParts::SheetAttachments> attachments(const Sheet& sheet) {
        if (!preserved_) return std::nullopt;
        const auto it = preserved_->sheets.find(sheet.id());
        if (it == preserved_->sheets.end()) return std::nullopt;
        auto att = it->second;
        if (!ix_.pkg.present(att.drawing)) att.drawing.reset();
        else ix_.pkg.copy(*att.drawing);
        std::erase_if(att.pivotTables, [&](const std::string& p) { return !ix_.pkg.present(p); });
        for (const auto& p : att.pivotTables) ix_.pkg.copy(p);
        if (!macro_ && preserved_->vbaProject) att.codeName.reset();
        return att;
    }

    // One sheet's worksheet part being printed on the pool. Whoever claims it first prints it: a thread of
    // the pool, or the save when it needs the part before any thread came to it (so the save never waits
    // for a queued task behind work that waits for the save).
    struct Printing {
        struct State {
            std::atomic<bool> claimed{false};
            std::optional<ZipWriter::Entry> entry;
            std::exception_ptr failure;
        };
        std::unique_ptr<WorksheetWriter> writer;
        WorksheetOutput out;
        std::string name;
        std::shared_ptr<State> state = std::make_shared<State>();
        Platform::TaskHandle<void> task;

        static void print(WorksheetWriter& writer, State& into) {
            try {
                into.entry.emplace(writer.printPart());
            } catch (...) {
                into.failure = std::current_exception();
            }
        }
        // Waits for the part, printing it here when no thread has started it.
        State& finish() {
            if (!state->claimed.exchange(true)) print(*writer, *state);
            else if (task.valid()) task.wait();
            return *state;
        }
    };

    // The sheets are written in turn: what a sheet's writing changes in the save (shared strings, table and
    // chart numbers, issues) in sheet order on this thread, and its worksheet part, which changes nothing
    // shared, printed and deflated on the pool's threads while the next sheets are written, several parts
    // at once. The parts go into the package in sheet order, the same bytes whichever thread printed them,
    // and the first failure in sheet order is the one reported. Each part printing holds about two waves of
    // its cells' text and the pieces deflating (about 10 MB for a sheet of 60,000 formulas), so only a few
    // print at once: on 21 such sheets and 15 threads (a machine loaded to 23), three, four, five and six parts
    // at once took 350–470, 318–406, 309–401 and 291–319 ms to save to a file, and the save's own peak was
    // 743, 752–755, 757–765 and 764–766 MB, under the 790 MB of the recalculation before it, once the archive
    // was written in runs instead of joined (with the archive joined, three parts at once peaked at 785 MB).
    // Since the recalculation lets go of its engine while the save writes, a whole run of 20 such sheets
    // on 15 threads (a quiet machine) saved in 144 ms seven parts at once against 159 ms five at once, its
    // peak 725–733k KB against 727–751k KB; ten at once gained nothing more.
    void writeSheets(const SaveOptions& options, std::size_t partsAtOnce) {
        const std::size_t threads = std::max<std::size_t>(Platform::ThreadPool::processors(), 1);
        const std::size_t limit =
            partsAtOnce > 0 ? partsAtOnce : threads <= 2 ? 1 : std::clamp<std::size_t>(threads / 2, 2, 7);
        std::deque<Printing> printing;
        // Whatever happens, no part is left printing from data that is about to go.
        struct Drain {
            std::deque<Printing>& printing;
            ~Drain() {
                for (auto& p : printing) p.finish();
            }
        } drain{printing};
        const auto takeOldest = [&] {
            Printing& p = printing.front();
            Printing::State& done = p.finish();
            if (done.failure) std::rethrow_exception(done.failure);
            ix_.usesDynamicArrays = ix_.usesDynamicArrays || p.writer->usesDynamicArrays();
            ix_.needsFullCalc = ix_.needsFullCalc || p.writer->needsFullCalc();
            addSheet(ix_, p.out, p.name, std::move(*done.entry));
            printing.pop_front();
            writeEarly();
        };
        std::int64_t tableNumber = 1;
        for (std::size_t i = 0; i < wb_.sheets.size(); ++i) {
            const Sheet& sheet = *wb_.sheets[i];
            const auto index = static_cast<std::int64_t>(i);
            auto writer = std::make_unique<WorksheetWriter>(sheet, index, index == active_, ctx_, attachments(sheet), tableNumber,
                                                           protection(sheet));
            WorksheetOutput out;
            try {
                out = writer->write();
            } catch (...) {
                // A sheet before this one that failed to print failed first.
                while (!printing.empty()) takeOldest();
                throw;
            }
            tableNumber = writer->nextTableNumber();
            Printing& p = printing.emplace_back();
            p.name = writer->partPath();
            p.writer = std::move(writer);
            p.out = std::move(out);
            // One part at a time prints here, as soon as it is written.
            if (limit > 1)
                p.task = Platform::ThreadPool::shared().submit([state = p.state, w = p.writer.get()] {
                    if (!state->claimed.exchange(true)) Printing::print(*w, *state);
                });
            while (printing.size() >= limit) takeOldest();
        }
        if (early_) startEarly(printing, options);
        while (!printing.empty()) takeOldest();
    }

    // Once every sheet is written and only the last parts are printing, the head is worked out as if
    // their cells asked nothing more of the workbook than the cells printed so far, and the entries
    // deflated so far go to the file at the places that head gives them; the rest follow as they come.
    // The package's real head is checked against that size at the end.
    void startEarly(std::deque<Printing>& printing, const SaveOptions& options) {
        Index dry = ix_.dryCopy();
        for (Printing& p : printing) addSheet(dry, p.out, p.name, std::nullopt);
        std::uint64_t headSize = 0;
        for (const auto& [name, text] : headOf(dry, options))
            headSize += ZipWriter::localHeaderSize(name) +
                        ZipWriter::prepare(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), true,
                                           kPartDeflateLevel)
                            .storedSize();
        date_ = std::chrono::system_clock::now();
        early_->start(headSize, ZipWriter(*date_));
        writeEarly();
    }

    void writeEarly() {
        if (!early_ || !early_->started()) return;
        const std::vector<ZipWriter::Entry>& files = ix_.pkg.files();
        for (; earlyWritten_ < files.size(); ++earlyWritten_) {
            early_->add(files[earlyWritten_]);
            early_->syncAhead();
        }
    }

    // A sheet's parts into the package, its worksheet part once it has deflated.
    // On a dry index (no entry), only the names.
    static void addSheet(Index& ix, WorksheetOutput& out, const std::string& name, std::optional<ZipWriter::Entry> part) {
        Package& pkg = ix.pkg;
        if (part) pkg.generated(std::move(*part));
        else pkg.generatedFrom(name, [] { return std::string(); });
        pkg.override(name, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
        if (!out.rels.empty()) pkg.generatedFrom(OPC::relsPath(name), [&] { return OPC::relsXML(out.rels); });
        for (auto& [path, bytes] : out.tables) {
            pkg.generated(path, std::move(bytes));
            pkg.override(path, "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml");
        }
        if (out.comments) {
            pkg.generated(out.comments->first, std::move(out.comments->second));
            pkg.override(out.comments->first, "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml");
        }
        if (out.drawing) {
            pkg.generatedFrom(OPC::relsPath(out.drawing->first), [&] { return OPC::relsXML(out.drawingRels); });
            pkg.generated(out.drawing->first, std::move(out.drawing->second));
            pkg.override(out.drawing->first, "application/vnd.openxmlformats-officedocument.drawing+xml");
            for (auto& [path, bytes] : out.charts) {
                pkg.generated(path, std::move(bytes));
                pkg.override(path, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
            }
        }
        if (out.vml) {
            pkg.generated(out.vml->first, std::move(out.vml->second));
            pkg.setDefault("vml", "application/vnd.openxmlformats-officedocument.vmlDrawing");
        }
        ix.sheetRelIDs.push_back(wbRel(ix, "worksheet", name));
    }

    void copyWorkbookParts(Index& ix) {
        Package& pkg = ix.pkg;
        const PreservedParts& kept = *preserved_;
        if (pkg.present(kept.theme)) {
            pkg.copy(*kept.theme);
            wbRel(ix, "theme", *kept.theme);
        }
        for (const auto& p : kept.externalLinks)
            if (pkg.present(p)) {
                pkg.copy(p);
                ix.externalIDs.push_back(wbRel(ix, "externalLink", p));
            }
        bool anyPivot = false;
        for (const auto& sheet : wb_.sheets)
            if (auto it = kept.sheets.find(sheet->id()); it != kept.sheets.end() && !it->second.pivotTables.empty()) anyPivot = true;
        if (anyPivot)
            for (const auto& c : kept.pivotCaches)
                if (pkg.present(c.part)) {
                    pkg.copy(c.part);
                    ix.pivotCaches.emplace_back(c.cacheID, wbRel(ix, "pivotCacheDefinition", c.part));
                }
        for (const auto& p : kept.customXML)
            if (pkg.present(p) && p.starts_with("customXml/")) {
                pkg.copy(p);
                wbRel(ix, "customXml", p);
            }
        // Parts of kinds this program does not read, related as the file related them.
        for (const auto& link : kept.workbookRelationships)
            if (pkg.present(link.target)) {
                pkg.copy(link.target);
                ix.wbRels.push_back({"rId" + std::to_string(ix.wbRels.size() + 1), link.type,
                                     OPC::relativeTarget("xl/workbook.xml", link.target), false});
            }
        if (macro_ && pkg.present(kept.vbaProject)) {
            pkg.copy(*kept.vbaProject);
            wbRel(ix, "vbaProject", *kept.vbaProject, "http://schemas.microsoft.com/office/2006/relationships/");
            ix.vbaWritten = true;
            if (!kept.contentTypes.contains(*kept.vbaProject)) {
                const auto d = kept.defaultContentTypes.find("bin");
                pkg.setDefault("bin", d != kept.defaultContentTypes.end() ? d->second : "application/vnd.ms-office.vbaProject");
            }
        }
    }

    std::string sharedStringsXML() const {
        std::size_t reserve = 64 + OPC::declaration.size();
        for (const auto& s : ctx_.strings) reserve += s.size() + 32;
        std::string sst(OPC::declaration);
        sst.reserve(reserve);
        sst += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
               std::to_string(ctx_.stringRefs) + "\" uniqueCount=\"" + std::to_string(ctx_.strings.size()) + "\">";
        auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        for (const auto& s : ctx_.strings) {
            const bool preserve = !s.empty() && (space(static_cast<unsigned char>(s.front())) ||
                                                 space(static_cast<unsigned char>(s.back())) || s.find('\n') != std::string::npos ||
                                                 s.starts_with("\xC2\xA0") || s.ends_with("\xC2\xA0"));
            sst += preserve ? "<si><t xml:space=\"preserve\">" : "<si><t>";
            sst += XMLText::ooxmlEscape(s);
            sst += "</t></si>";
        }
        return sst + "</sst>";
    }

    std::string workbookXML(const Index& ix) const {
        std::string wb(OPC::declaration);
        wb += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr";
        if (wb_.date1904) wb += " date1904=\"1\"";
        // The code name ties a macro project to the workbook; it goes where the project goes, and stays with a
        // workbook that has none (as the sheets' code names do).
        if (preserved_ && preserved_->workbookCodeName && (ix.vbaWritten || !preserved_->vbaProject))
            wb += " codeName=\"" + XMLText::escape(*preserved_->workbookCodeName) + "\"";
        wb += "/>";
        if (wb_.protection) {
            const DiduzCore::WorkbookProtection& p = *wb_.protection;
            const bool key = p.key && p.key->kind == DiduzCore::ProtectionKey::Kind::ooxml;
            if (p.lockStructure || p.lockWindows || key) {
                wb += "<workbookProtection";
                if (key) XLSXDetail::appendProtectionKey(wb, *p.key, XLSXDetail::ProtectionKeyNames::workbook);
                if (p.lockStructure) wb += " lockStructure=\"1\"";
                if (p.lockWindows) wb += " lockWindows=\"1\"";
                wb += "/>";
            }
        }
        wb += "<bookViews><workbookView";
        if (active_ != 0) wb += " activeTab=\"" + std::to_string(active_) + "\"";
        wb += "/></bookViews><sheets>";
        for (std::size_t i = 0; i < wb_.sheets.size(); ++i) {
            wb += "<sheet name=\"" + XMLText::escape(wb_.sheets[i]->name()) + "\" sheetId=\"" + std::to_string(i + 1) + "\"";
            if (hidden_[i]) wb += " state=\"hidden\"";
            wb += " r:id=\"" + ix.sheetRelIDs[i] + "\"/>";
        }
        wb += "</sheets>";
        if (!ix.externalIDs.empty()) {
            wb += "<externalReferences>";
            for (const auto& id : ix.externalIDs) wb += "<externalReference r:id=\"" + id + "\"/>";
            wb += "</externalReferences>";
        }
        wb += XLSXWriter::definedNamesXML(wb_);
        wb += ix.needsFullCalc ? "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>" : "<calcPr calcId=\"191029\"/>";
        if (!ix.pivotCaches.empty()) {
            wb += "<pivotCaches>";
            for (const auto& [cache, id] : ix.pivotCaches)
                wb += "<pivotCache cacheId=\"" + std::to_string(cache) + "\" r:id=\"" + id + "\"/>";
            wb += "</pivotCaches>";
        }
        return wb + "</workbook>";
    }

    const Workbook& wb_;
    bool macro_;
    bool template_;  // the main part is typed as a template's (.xltx, .xltm), whose content Excel checks
    const PreservedParts* preserved_;
    Checks checks_{wb_, macro_, preserved_};
    XLSXWriteContext ctx_;
    Index ix_;
    std::vector<bool> hidden_;
    std::int64_t active_ = 0;
    // The archive's date, once entries are written with it before the archive is made.
    std::optional<std::chrono::system_clock::time_point> date_;
    EarlyFile* early_ = nullptr;
    std::size_t earlyWritten_ = 0;  // the generated entries given to early_
};

}  // namespace

std::string_view XLSXWriter::mainContentType(bool macroEnabled, bool templatePackage) {
    if (templatePackage)
        return macroEnabled ? "application/vnd.ms-excel.template.macroEnabled.main+xml"
                            : "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
    return macroEnabled ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                        : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
}

bool XLSXWriter::isTemplateFile(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".xltx" || extension == ".xltm";
}

XLSXWriter::Output XLSXWriter::data(const Workbook& workbook, bool macroEnabled, const SaveOptions& options,
                                    const PreservedParts* preserved) {
    return data(workbook, macroEnabled, options, preserved, 0);
}

XLSXWriter::Output XLSXWriter::data(const Workbook& workbook, bool macroEnabled, const SaveOptions& options,
                                    const PreservedParts* preserved, std::size_t partsAtOnce) {
    checkSheets(workbook);
    return Save(workbook, macroEnabled, preserved).run(options, partsAtOnce, nullptr, [](ZipWriter& zip, std::uint64_t, const IssueCollector& issues) {
        std::vector<std::uint8_t> bytes = zip.finish();
        return Output{std::move(bytes), issues.result()};
    });
}

XLSXWriter::Runs XLSXWriter::dataInRuns(const Workbook& workbook, bool macroEnabled, const SaveOptions& options,
                                        const PreservedParts* preserved) {
    checkSheets(workbook);
    return Save(workbook, macroEnabled, preserved).run(options, 0, nullptr, [](ZipWriter& zip, std::uint64_t, const IssueCollector& issues) {
        std::vector<std::vector<std::uint8_t>> runs = zip.finishInRuns();
        return Runs{std::move(runs), issues.result()};
    });
}

std::vector<CompatibilityIssue> XLSXWriter::save(const Workbook& workbook, bool macroEnabled, const SaveOptions& options,
                                                 const PreservedParts* preserved, const std::filesystem::path& to) {
    checkSheets(workbook);
    EarlyFile file(to);
    return Save(workbook, macroEnabled, preserved, isTemplateFile(to)).run(options, 0, &file, [&](ZipWriter& zip, std::uint64_t headSize, const IssueCollector& issues) {
        file.finish(zip.finishInRuns(), headSize);
        return issues.result();
    });
}

}  // namespace DiduzIO

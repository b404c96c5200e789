#include "DiduzIO/XLSX/XLSXWriter.hpp"

#include <map>
#include <set>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/XLSX/WorksheetWriter.hpp"
#include "DiduzIO/XLSX/XLSXPreflight.hpp"
#include "DiduzIO/XLSX/XLSXWriteContext.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

namespace DiduzIO {

using namespace DiduzCore;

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

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string extensionOf(std::string_view part) {
    const auto dot = part.rfind('.');
    const auto slash = part.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return lower(part.substr(dot + 1));
}

// The package being assembled: parts in archive order, content types, and the preserved parts to
// copy, each part name used once (compared without regard to letter case, as consumers do).
class Package {
  public:
    explicit Package(const PreservedParts* preserved) : preserved_(preserved) {
        defaults_["rels"] = "application/vnd.openxmlformats-package.relationships+xml";
        defaults_["xml"] = "application/xml";
    }

    void generated(std::string name, std::string bytes) {
        taken_.insert(lower(name));
        files_.emplace_back(std::move(name), std::move(bytes));
    }
    void override(const std::string& name, std::string type) {
        if (overrideNames_.insert(lower(name)).second) overrides_.emplace_back(name, std::move(type));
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

    void writeTo(ZipWriter& zip, std::vector<std::pair<std::string, std::string>> head, IssueCollector& issues) {
        for (auto& [name, bytes] : head) {
            taken_.insert(lower(name));
            zip.add(name, bytes);
        }
        for (auto& [name, bytes] : files_) zip.add(name, bytes);
        if (!preserved_) return;
        for (const auto& p : copied_) {  // std::set: ascending
            const bool clean = XLSXWriter::isCleanPartName(p);
            if (clean && !taken_.contains(lower(p))) {
                try {
                    zip.add(p, std::span<const std::uint8_t>(preserved_->parts.at(p)));
                    taken_.insert(lower(p));
                    continue;
                } catch (const DiduzIOError&) {
                }
            }
            issues.add(CompatibilityIssue::Severity::warning, "Preserved content",
                       "The preserved part " + p + " collides with a generated part and was dropped.");
        }
    }

  private:
    const PreservedParts* preserved_;
    std::map<std::string, std::string> defaults_;
    std::vector<std::pair<std::string, std::string>> overrides_;
    std::set<std::string> overrideNames_;
    std::vector<std::pair<std::string, std::string>> files_;
    std::set<std::string> taken_;
    std::set<std::string> copied_;
};

void checkSheets(const Workbook& workbook) {
    if (workbook.sheets.empty()) throw DiduzIOError::invalidWorkbook("A workbook needs at least one sheet to be saved as XLSX.");
    std::set<std::string> seen;
    for (const auto& sheet : workbook.sheets) {
        const std::string& name = sheet->name();
        if (!Workbook::isValidDiduzName(name))
            throw DiduzIOError::invalidWorkbook("\u201C" + name +
                                                "\u201D is not a valid Excel sheet name (1\u201331 characters, none of : \\ / ? * [ ]).");
        if (!seen.insert(lower(name)).second)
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

XLSXWriter::Output XLSXWriter::data(const Workbook& workbook, bool macroEnabled, const SaveOptions& options,
                                    const PreservedParts* preserved) {
    checkSheets(workbook);
    XLSXWriteContext ctx(workbook);
    ctx.issues.add(XLSXPreflight::check(workbook, macroEnabled, preserved));
    Package pkg(preserved);
    const auto n = static_cast<std::int64_t>(workbook.sheets.size());
    std::vector<bool> hidden(static_cast<std::size_t>(n));
    bool anyVisible = false;
    for (std::int64_t i = 0; i < n; ++i) {
        hidden[static_cast<std::size_t>(i)] = workbook.sheets[static_cast<std::size_t>(i)]->meta().isHidden;
        anyVisible = anyVisible || !hidden[static_cast<std::size_t>(i)];
    }
    if (!anyVisible) hidden[0] = false;
    std::int64_t active = std::clamp<std::int64_t>(workbook.activeDiduz, 0, n - 1);
    if (hidden[static_cast<std::size_t>(active)])
        for (std::int64_t i = 0; i < n; ++i)
            if (!hidden[static_cast<std::size_t>(i)]) {
                active = i;
                break;
            }

    std::vector<RelationshipOut> wbRels;
    auto wbRel = [&wbRels](std::string_view type, const std::string& path) {
        std::string id = "rId" + std::to_string(wbRels.size() + 1);
        wbRels.push_back({id, std::string(type), OPC::relativeTarget("xl/workbook.xml", path), false});
        return id;
    };
    const bool dropCodeNames = !macroEnabled && preserved && preserved->vbaProject;
    std::vector<std::string> sheetRelIDs;
    std::int64_t tableNumber = 1;
    for (std::int64_t i = 0; i < n; ++i) {
        const Vedur& sheet = *workbook.sheets[static_cast<std::size_t>(i)];
        std::optional<PreservedParts::DiduzAttachments> att;
        if (preserved)
            if (auto it = preserved->sheets.find(sheet.id()); it != preserved->sheets.end()) {
                att = it->second;
                if (!pkg.present(att->drawing)) att->drawing.reset();
                else pkg.copy(*att->drawing);
                std::erase_if(att->pivotTables, [&](const std::string& p) { return !pkg.present(p); });
                for (const auto& p : att->pivotTables) pkg.copy(p);
                if (dropCodeNames) att->codeName.reset();
            }
        WorksheetWriter writer(sheet, i, i == active, ctx, att, tableNumber);
        WorksheetOutput out = writer.write();
        tableNumber = writer.nextTableNumber();
        const std::string name = writer.partPath();
        pkg.generated(name, std::move(out.xml));
        pkg.override(name, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
        if (!out.rels.empty()) pkg.generated(OPC::relsPath(name), OPC::relsXML(out.rels));
        for (auto& [path, bytes] : out.tables) {
            pkg.generated(path, std::move(bytes));
            pkg.override(path, "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml");
        }
        if (out.comments) {
            pkg.generated(out.comments->first, std::move(out.comments->second));
            pkg.override(out.comments->first, "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml");
        }
        if (out.vml) {
            pkg.generated(out.vml->first, std::move(out.vml->second));
            pkg.setDefault("vml", "application/vnd.openxmlformats-officedocument.vmlDrawing");
        }
        sheetRelIDs.push_back(wbRel(std::string(kRel) + "worksheet", name));
    }

    std::vector<std::string> externalIDs;
    std::vector<std::pair<std::int64_t, std::string>> pivotCaches;
    bool vbaWritten = false;
    if (preserved) {
        if (pkg.present(preserved->theme)) {
            pkg.copy(*preserved->theme);
            wbRel(std::string(kRel) + "theme", *preserved->theme);
        }
        for (const auto& p : preserved->externalLinks)
            if (pkg.present(p)) {
                pkg.copy(p);
                externalIDs.push_back(wbRel(std::string(kRel) + "externalLink", p));
            }
        bool anyPivot = false;
        for (const auto& sheet : workbook.sheets)
            if (auto it = preserved->sheets.find(sheet->id()); it != preserved->sheets.end() && !it->second.pivotTables.empty())
                anyPivot = true;
        if (anyPivot)
            for (const auto& c : preserved->pivotCaches)
                if (pkg.present(c.part)) {
                    pkg.copy(c.part);
                    pivotCaches.emplace_back(c.cacheID, wbRel(std::string(kRel) + "pivotCacheDefinition", c.part));
                }
        for (const auto& p : preserved->customXML)
            if (pkg.present(p) && p.starts_with("customXml/")) {
                pkg.copy(p);
                wbRel(std::string(kRel) + "customXml", p);
            }
        if (macroEnabled && pkg.present(preserved->vbaProject)) {
            pkg.copy(*preserved->vbaProject);
            wbRel("http://schemas.microsoft.com/office/2006/relationships/vbaProject", *preserved->vbaProject);
            vbaWritten = true;
            if (!preserved->contentTypes.contains(*preserved->vbaProject)) {
                const auto d = preserved->defaultContentTypes.find("bin");
                pkg.setDefault("bin", d != preserved->defaultContentTypes.end() ? d->second : "application/vnd.ms-office.vbaProject");
            }
        }
    }

    std::string sst(OPC::declaration);
    std::size_t reserve = 64;
    for (const auto& s : ctx.strings) reserve += s.size() + 32;
    sst.reserve(reserve + OPC::declaration.size());
    sst += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
           std::to_string(ctx.stringRefs) + "\" uniqueCount=\"" + std::to_string(ctx.strings.size()) + "\">";
    for (const auto& s : ctx.strings) {
        auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        const bool preserve = !s.empty() && (space(static_cast<unsigned char>(s.front())) ||
                                             space(static_cast<unsigned char>(s.back())) || s.find('\n') != std::string::npos ||
                                             s.starts_with("\xC2\xA0") || s.ends_with("\xC2\xA0"));
        sst += preserve ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        sst += XMLText::ooxmlEscape(s);
        sst += "</t></si>";
    }
    sst += "</sst>";
    pkg.generated("xl/sharedStrings.xml", std::move(sst));
    pkg.override("xl/sharedStrings.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
    wbRel(std::string(kRel) + "sharedStrings", "xl/sharedStrings.xml");
    pkg.generated("xl/styles.xml", ctx.styles.xml());
    pkg.override("xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
    wbRel(std::string(kRel) + "styles", "xl/styles.xml");
    if (ctx.usesDynamicArrays) {
        pkg.generated("xl/metadata.xml", std::string(OPC::declaration) + std::string(kMetadata));
        pkg.override("xl/metadata.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml");
        wbRel(std::string(kRel) + "sheetMetadata", "xl/metadata.xml");
    }

    std::string wb(OPC::declaration);
    wb += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr";
    if (workbook.date1904) wb += " date1904=\"1\"";
    if (vbaWritten && preserved->workbookCodeName) wb += " codeName=\"" + XMLText::escape(*preserved->workbookCodeName) + "\"";
    wb += "/><bookViews><workbookView";
    if (active != 0) wb += " activeTab=\"" + std::to_string(active) + "\"";
    wb += "/></bookViews><sheets>";
    for (std::int64_t i = 0; i < n; ++i) {
        wb += "<sheet name=\"" + XMLText::escape(workbook.sheets[static_cast<std::size_t>(i)]->name()) + "\" sheetId=\"" +
              std::to_string(i + 1) + "\"";
        if (hidden[static_cast<std::size_t>(i)]) wb += " state=\"hidden\"";
        wb += " r:id=\"" + sheetRelIDs[static_cast<std::size_t>(i)] + "\"/>";
    }
    wb += "</sheets>";
    if (!externalIDs.empty()) {
        wb += "<externalReferences>";
        for (const auto& id : externalIDs) wb += "<externalReference r:id=\"" + id + "\"/>";
        wb += "</externalReferences>";
    }
    wb += definedNamesXML(workbook);
    wb += ctx.needsFullCalc ? "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>" : "<calcPr calcId=\"191029\"/>";
    if (!pivotCaches.empty()) {
        wb += "<pivotCaches>";
        for (const auto& [cache, id] : pivotCaches)
            wb += "<pivotCache cacheId=\"" + std::to_string(cache) + "\" r:id=\"" + id + "\"/>";
        wb += "</pivotCaches>";
    }
    wb += "</workbook>";
    pkg.override("xl/workbook.xml", macroEnabled ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                                                 : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    std::vector<RelationshipOut> packageRels = {
        {"rId1", std::string(kRel) + "officeDocument", "xl/workbook.xml", false},
        {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", "docProps/core.xml", false},
        {"rId3", std::string(kRel) + "extended-properties", "docProps/app.xml", false}};
    pkg.override("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    pkg.override("docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    if (preserved && pkg.present(preserved->customProperties)) {
        pkg.copy(*preserved->customProperties);
        packageRels.push_back({"rId4", std::string(kRel) + "custom-properties", *preserved->customProperties, false});
    }
    if (preserved) pkg.copiedContentTypes();

    ZipWriter zip;
    std::vector<std::pair<std::string, std::string>> head;
    head.emplace_back("[Content_Types].xml", pkg.contentTypesXML());
    head.emplace_back("_rels/.rels", OPC::relsXML(packageRels));
    head.emplace_back("docProps/core.xml", coreXML(workbook.properties));
    head.emplace_back("docProps/app.xml", appXML(workbook, options));
    head.emplace_back("xl/workbook.xml", std::move(wb));
    head.emplace_back("xl/_rels/workbook.xml.rels", OPC::relsXML(wbRels));
    pkg.writeTo(zip, std::move(head), ctx.issues);
    return {zip.finish(), ctx.issues.result()};
}

}  // namespace DiduzIO

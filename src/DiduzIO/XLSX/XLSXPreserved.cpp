// The parts of a package that the model has no place for: kept byte for byte for the next XLSX or
// XLSM save, and reported to the user.

#include <set>
#include <string_view>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/XLSX/WorksheetReader.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"

namespace DiduzIO {

using Severity = CompatibilityIssue::Severity;

namespace {

const std::map<std::string, std::string, std::less<>>& labels() {
    static const std::map<std::string, std::string, std::less<>> table = {{"chart", "chart"},
                                                                          {"chartEx", "chart"},
                                                                          {"image", "image"},
                                                                          {"pivotTable", "pivot table"},
                                                                          {"oleObject", "embedded object"}};
    return table;
}

std::string extensionOf(const std::string& part) {
    const auto dot = part.rfind('.');
    const auto slash = part.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = part.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// The kinds of the workbook part's relationships that the reader reads, writes anew or reports; a part of any
// other kind (another program's tracked changes, say) has no place in the model and is kept as it is.
bool knownWorkbookKind(std::string_view kind) {
    static const std::set<std::string_view> kinds = {
        "worksheet",  "chartsheet",    "dialogsheet",          "macrosheet",
        "theme",      "styles",        "sharedStrings",        "person",
        "vbaProject", "externalLink",  "pivotCacheDefinition", "customXml",
        "calcChain",  "sheetMetadata", "volatileDependencies", "connections",
        "queryTable", "xmlMaps",       "slicerCache",          "timelineCache",
        "cellImage"};
    return kinds.contains(kind);
}

// The same for the package's relationships: the document properties are read, a thumbnail is drawn anew by
// the program that shows one, and a signature no longer holds once the workbook is saved again.
bool knownPackageKind(std::string_view kind) {
    static const std::set<std::string_view> kinds = {"officeDocument",
                                                     "core-properties",
                                                     "extended-properties",
                                                     "custom-properties",
                                                     "customXml",
                                                     "thumbnail",
                                                     "origin",
                                                     "signature"};
    return kinds.contains(kind);
}

// The kinds of a worksheet's relationships that the reader reads, keeps or reports from the sheet's own
// elements (controls, embedded objects, a background picture, slicers); the printer settings of a sheet hold
// nothing its page setup does not.
bool knownSheetKind(std::string_view kind) {
    static const std::set<std::string_view> kinds = {
        "comments", "threadedComment", "table",   "drawing", "vmlDrawing", "pivotTable", "hyperlink", "printerSettings",
        "image",    "oleObject",       "ctrlProp", "control", "package",    "slicer",     "timeline",  "queryTable"};
    return kinds.contains(kind);
}

}  // namespace

// The relationships of the workbook part and of the package to parts of kinds the reader does not know.
std::vector<std::pair<const Relationship*, bool>> XLSXReader::unknownParts(
    const WorkbookPart& wb, const std::vector<Relationship>& packageRels) const {
    std::set<std::string_view> sheetIDs;
    for (const auto& entry : wb.sheets) sheetIDs.insert(entry.relID);
    std::vector<std::pair<const Relationship*, bool>> out;
    for (const auto& r : workbookRels_)
        if (!r.external && !knownWorkbookKind(r.kind) && !sheetIDs.contains(r.id) &&
            archive_.contains(r.target))
            out.emplace_back(&r, true);
    for (const auto& r : packageRels)
        if (!r.external && !knownPackageKind(r.kind) && archive_.contains(r.target))
            out.emplace_back(&r, false);
    return out;
}

// A work list, not recursion: a crafted package may chain relationships as deep as it likes.
void XLSXReader::collect(const std::string& start, std::optional<std::string> startLabel) {
    // Depth first, children in document order, as a recursive walk would visit them.
    std::vector<std::pair<std::string, std::optional<std::string>>> work;
    work.emplace_back(start, std::move(startLabel));
    while (!work.empty()) {
        auto [part, label] = std::move(work.back());
        work.pop_back();
        if (visited_.contains(part)) continue;
        const auto entry = archive_.entry(part);
        if (!entry) continue;
        std::vector<std::uint8_t> bytes;
        try {
            bytes = archive_.data(*entry);
        } catch (const DiduzIOError& e) {
            damaged_.add(issues_, part, e, "content kept for saving back (" + label.value_or("a part") + ")");
            continue;
        }
        meter_.tick();
        meter_.addBytes(static_cast<std::int64_t>(bytes.size()));
        visited_.insert(part);
        preserved_.parts[part] = std::move(bytes);
        if (label) ++preserved_.inventory[*label];
        if (auto it = types_.overrides.find(part); it != types_.overrides.end()) {
            preserved_.contentTypes[part] = it->second;
        } else if (auto ext = extensionOf(part); !ext.empty()) {
            if (auto d = types_.defaults.find(ext); d != types_.defaults.end()) preserved_.defaultContentTypes[ext] = d->second;
        }
        const std::string relsPart = OPC::relsPath(part);
        const auto relsEntry = archive_.entry(relsPart);
        if (!relsEntry) continue;
        std::vector<Relationship> partRels;
        std::vector<std::uint8_t> relsBytes;
        try {
            relsBytes = archive_.data(*relsEntry);
            partRels = OPC::parseRels(relsBytes, part);
        } catch (const DiduzIOError& e) {
            damaged_.add(issues_, relsPart, e, "the links of a part kept for saving back");
            continue;
        }
        meter_.addBytes(static_cast<std::int64_t>(relsBytes.size()));
        preserved_.parts[relsPart] = std::move(relsBytes);
        for (auto it = partRels.rbegin(); it != partRels.rend(); ++it) {
            const Relationship& r = *it;
            if (r.external || r.kind == "worksheet") continue;
            std::optional<std::string> l;
            if (auto it = labels().find(r.kind); it != labels().end()) l = it->second;
            work.emplace_back(r.target, std::move(l));
        }
    }
}

void XLSXReader::sheetExtras(const WorksheetExtras& extras, const DiduzCore::Sheet& sheet,
                             const std::vector<Relationship>& sheetRels) {
    std::map<std::string, const Relationship*> byID;
    for (const auto& r : sheetRels) byID.emplace(r.id, &r);
    PreservedParts::SheetAttachments att;
    if (options_.preserveUnmodeledParts) {
        if (extras.drawingRelID)
            if (auto it = byID.find(*extras.drawingRelID);
                it != byID.end() && !it->second->external && archive_.contains(it->second->target)) {
                collect(it->second->target, std::nullopt);
                att.drawing = it->second->target;
            }
        for (const auto& r : sheetRels)
            if (r.kind == "pivotTable" && !r.external && archive_.entry(r.target)) {
                collect(r.target, "pivot table");
                att.pivotTables.push_back(r.target);
            }
    }
    att.codeName = extras.codeName;
    // Keyed by the sheet's stable id, which survives reordering and renaming until the next save.
    if (att.drawing || !att.pivotTables.empty() || att.codeName) preserved_.sheets[sheet.id()] = std::move(att);
    if (extras.protectionPermissions) preserved_.sheetProtections[sheet.id()] = *extras.protectionPermissions;
    const std::string& at = sheet.name();
    // A part of another kind that the sheet relates to has no place to go back to: no save writes it.
    for (const auto& r : sheetRels)
        if (!r.external && !knownSheetKind(r.kind) && archive_.contains(r.target))
            issues_.add(Severity::loss, "Other content",
                        "The part \u201C" + r.target + "\u201D of the package is not loaded and will be dropped on save.",
                        at);
    // What no save writes back is lost, whatever the reason, so that a conversion that must lose nothing
    // refuses the file rather than dropping it with a warning.
    if (extras.hasControls)
        issues_.add(Severity::loss, "Form controls",
                    "Form and ActiveX controls are not supported and will be dropped on save.", at);
    if (extras.hasOLE)
        issues_.add(Severity::loss, "Embedded objects",
                    "Embedded OLE objects are not supported and will be dropped on save.", at);
    if (extras.hasPicture)
        issues_.add(Severity::loss, "Sheet background",
                    "The sheet background picture is not supported and will be dropped on save.", at);
    if (extras.hasSparklines)
        issues_.add(Severity::loss, "Sparklines", "Sparklines are not supported and will be dropped on save.", at);
    if (extras.hasSlicers)
        issues_.add(Severity::loss, "Slicers", "Slicers and timelines are not supported and will be dropped on save.",
                    at);
    if (extras.hasFilterCriteria)
        issues_.add(Severity::info, "AutoFilter", "Filter criteria are not kept; rows hidden by the filter stay hidden.",
                    at);
    // The password's hash is written back by a save, so another program still asks for it; this program
    // does not, and switching protection off here forgets it.
    if (extras.hasProtectionPassword)
        issues_.add(Severity::warning, "Sheet protection",
                    "The protection password is not kept; the sheet stays protected without a password.", at);
    if (const auto n = extras.legacyArrayFormulas; n > 0)
        issues_.add(Severity::info, "Array formulas",
                    std::to_string(n) + " legacy array formula" + (n == 1 ? " is" : "s are") +
                        " handled as dynamic array formula" + (n == 1 ? "" : "s") + ".",
                    at);
}

void XLSXReader::keepWorkbookParts(const WorkbookPart& wb, const std::vector<Relationship>& packageRels) {
    for (const auto& r : workbookRels_)
        if (r.kind == "vbaProject" && !r.external) {
            if (archive_.contains(r.target)) {
                collect(r.target, std::nullopt);
                preserved_.vbaProject = r.target;
            }
            break;
        }
    auto internalTarget = [this](const std::string& id) -> const Relationship* {
        const auto it = workbookRelsByID_.find(id);
        if (it == workbookRelsByID_.end() || it->second.external || !archive_.contains(it->second.target)) return nullptr;
        return &it->second;
    };
    for (const auto& id : wb.externalRefs)
        if (const auto* r = internalTarget(id)) {
            collect(r->target, std::nullopt);
            preserved_.externalLinks.push_back(r->target);
        }
    for (const auto& [cache, id] : wb.pivotCaches)
        if (const auto* r = internalTarget(id)) {
            collect(r->target, std::nullopt);
            preserved_.pivotCaches.push_back({cache, r->target});
        }
    for (const std::vector<Relationship>* list : {static_cast<const std::vector<Relationship>*>(&workbookRels_), &packageRels})
        for (const auto& r : *list)
            if (r.kind == "customXml" && !r.external && archive_.contains(r.target)) {
                collect(r.target, std::nullopt);
                preserved_.customXML.push_back(r.target);
            }
    for (const auto& r : packageRels)
        if (r.kind == "custom-properties" && !r.external) {
            if (archive_.contains(r.target)) {
                collect(r.target, std::nullopt);
                preserved_.customProperties = r.target;
            }
            break;
        }
    for (const auto& [r, ofWorkbook] : unknownParts(wb, packageRels)) {
        // Counted once, by the relationship that reaches it first (collect passes a part it has copied).
        collect(r->target, "other part");
        (ofWorkbook ? preserved_.workbookRelationships : preserved_.packageRelationships)
            .push_back({r->type, r->target});
    }
}

void XLSXReader::workbookIssues(const WorkbookPart& wb, const std::vector<Relationship>& packageRels) {
    for (const auto& r : workbookRels_)
        if (r.kind == "vbaProject") hasMacros_ = true;
    for (const auto& e : archive_.entries()) {
        std::string lower = e.name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower.ends_with("vbaproject.bin")) hasMacros_ = true;
    }
    if (hasMacros_)
        issues_.add(Severity::warning, "Macros",
                    "The workbook contains a VBA project. Macros are never run; the project is kept untouched only "
                    "when saving as .xlsm and is removed when saving as .xlsx.");
    if (const auto n = wb.externalRefs.size(); n >= 1)
        issues_.add(Severity::warning, "External links",
                    "The workbook links to " + std::to_string(n) + " other workbook" + (n == 1 ? "" : "s") +
                        ". Links are never followed or refreshed; the link definitions are preserved as-is.");
    if (!preserved_.customXML.empty())
        issues_.add(Severity::info, "Custom XML", "Custom XML data is preserved as-is and cannot be edited.");
    bool pivots = !preserved_.pivotCaches.empty();
    for (const auto& [id, att] : preserved_.sheets) pivots = pivots || !att.pivotTables.empty();
    if (pivots)
        issues_.add(Severity::info, "Pivot tables",
                    "Pivot tables are preserved as-is: their last computed cells are shown, but they cannot be edited "
                    "or refreshed.");
    for (const auto& r : workbookRels_) {
        if (r.kind == "cellImage" || r.target.ends_with("/cellimages.xml"))
            issues_.add(Severity::loss, "Cell pictures",
                        "Pictures placed in cells (" + r.target + ") are not supported; they are dropped and not written "
                        "back.");
        else if (r.kind == "slicerCache" || r.kind == "timelineCache")
            issues_.add(Severity::loss, "Slicers", "Slicers and timelines are not supported and will be dropped on save.");
        else if (r.kind == "connections" || r.kind == "queryTable")
            issues_.add(Severity::loss, "Data connections",
                        "Data connections are not supported and will be dropped on save; they are never refreshed.");
        else if (r.kind == "xmlMaps")
            issues_.add(Severity::loss, "XML maps", "XML maps are not supported and will be dropped on save.");
    }
    // Kept (and counted below) when the load keeps what it does not read; otherwise each is lost.
    if (!options_.preserveUnmodeledParts) {
        int listed = 0;
        for (const auto& [r, ofWorkbook] : unknownParts(wb, packageRels)) {
            if (++listed > 10) break;
            issues_.add(Severity::loss, "Other content",
                        "The part \u201C" + r->target +
                            "\u201D of the package is not loaded and will be dropped on save.");
        }
    }
    for (const auto& [label, count] : preserved_.inventory) {
        std::string feature = label;
        if (!feature.empty() && feature[0] >= 'a' && feature[0] <= 'z') feature[0] = static_cast<char>(feature[0] - 32);
        issues_.add(Severity::info, feature + "s",
                    std::to_string(count) + " " + label + (count == 1 ? " is" : "s are") +
                        " preserved as-is and written back when saving as XLSX; " + (count == 1 ? "it" : "they") +
                        " cannot be displayed or edited yet.");
    }
}

}  // namespace DiduzIO

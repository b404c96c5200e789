// The table of what the OpenDocument reader carries, and the report of everything else.

#include "DiduzIO/ODS/Detail/CarriedContent.hpp"

#include <vector>
#include <unordered_map>

namespace DiduzIO {

using Severity = CompatibilityIssue::Severity;

namespace {

enum class Kind {
    carried,   // read; its attributes are checked against the list and its children against the table
    noted,     // read in part: its text comes through, what it adds to the text is noted (its feature)
    ignored,   // holds nothing the workbook shows (view state, empty containers); its subtree is passed
    reported,  // dropped, and reported by the content handler itself; its subtree is passed
    lost,      // dropped: reported under its feature; its subtree is passed
    styles,    // a style subtree: only table styles' properties are looked at
};

struct Entry {
    Kind kind = Kind::carried;
    std::string_view feature = {};  // lost or noted: what is reported; carried: the feature of other attributes
    std::string_view detail = {};
    // The attributes carried: "name" with any value, "name=value" with that value only; "*" any attribute.
    std::vector<std::string_view> attributes = {};
};

constexpr std::string_view chartsDetail =
    "Charts, images and embedded objects of OpenDocument files are not loaded and will be dropped on save.";

const std::unordered_map<std::string_view, Entry>& table() {
    // Every element a spreadsheet's content may hold that the reader knows, with what it does with it.
    static const std::unordered_map<std::string_view, Entry> entries = {
        // The document and its body.
        {"office:document-content", {Kind::carried, {}, {}, {"*"}}},
        {"office:scripts", {Kind::carried}},
        {"office:script", {Kind::lost, "Macros", "The document contains macros. They are never run and are not kept when saving."}},
        {"office:event-listeners", {Kind::lost, "Macros", "Macros attached to document events are not kept when saving."}},
        {"office:font-face-decls", {Kind::styles}},
        {"office:automatic-styles", {Kind::styles}},
        {"office:styles", {Kind::styles}},
        {"office:master-styles", {Kind::styles}},
        {"office:body", {Kind::carried}},
        // The document's protection, as the sheets' below: its flag and its key are written back.
        {"office:spreadsheet",
         {Kind::carried, "Protection", {},
          {"table:structure-protected", "table:protection-key", "table:protection-key-digest-algorithm",
           "loext:protection-key-digest-algorithm-2"}}},
        {"table:calculation-settings",
         {Kind::carried, "Calculation settings", {},
          {"table:use-regular-expressions", "table:use-wildcards", "table:automatic-find-labels", "table:case-sensitive",
           "table:search-criteria-must-apply-to-whole-cell", "table:null-year", "table:precision-as-shown=false"}}},
        {"table:null-date", {Kind::carried, "Date system", {}, {"table:date-value=1899-12-30", "table:value-type=date"}}},
        {"table:iteration", {Kind::ignored}},
        {"table:tracked-changes", {Kind::lost, "Tracked changes", "Tracked changes of OpenDocument files are not loaded and will be dropped on save."}},
        {"table:content-validations", {Kind::reported}},
        {"table:database-ranges", {Kind::reported}},
        {"calcext:conditional-formats", {Kind::reported}},
        {"table:data-pilot-tables", {Kind::lost, "Pivot tables", "Pivot tables (DataPilot) of OpenDocument files are not loaded and will be dropped on save; their cells keep their values."}},
        {"table:dde-links", {Kind::lost, "External links", "Links to other documents (DDE) are not loaded and will be dropped on save."}},
        {"table:label-ranges", {Kind::lost, "Label ranges", "Label ranges of OpenDocument files are not loaded and will be dropped on save."}},
        {"table:consolidation", {Kind::lost, "Consolidation", "The consolidation settings of the document are not loaded and will be dropped on save."}},
        {"table:named-expressions", {Kind::carried}},
        {"table:named-range",
         {Kind::carried, "Defined names", {},
          {"table:name", "table:cell-range-address", "table:base-cell-address", "table:range-usable-as"}}},
        {"table:named-expression", {Kind::carried, "Defined names", {}, {"table:name", "table:expression", "table:base-cell-address"}}},
        // Sheets.
        {"table:table",
         {Kind::carried, "Sheets", {},
          {"table:name", "table:style-name", "table:print-ranges", "table:print=true", "table:protected",
           // Kept with the sheet's protection.
           "table:protection-key", "table:protection-key-digest-algorithm",
           "loext:protection-key-digest-algorithm-2"}}},
        {"loext:table-protection",
         {Kind::carried, "Sheet protection", {},
          {"loext:select-protected-cells=true", "loext:select-unprotected-cells=true"}}},
        {"table:shapes", {Kind::lost, "Charts and images", chartsDetail}},
        {"table:table-source", {Kind::lost, "External links", "A sheet linked to another document is read with its stored cells; the link is dropped on save."}},
        {"table:scenario", {Kind::lost, "Scenarios", "Scenarios of OpenDocument files are not loaded and will be dropped on save."}},
        {"office:dde-source", {Kind::lost, "External links", "Links to other documents (DDE) are not loaded and will be dropped on save."}},
        {"office:forms", {Kind::carried, {}, {}, {"*"}}},
        {"form:form", {Kind::carried, {}, {}, {"*"}}},
        {"gnm:selections", {Kind::ignored}},
        {"table:title", {Kind::ignored}},
        {"table:desc", {Kind::ignored}},
        // Columns and rows.
        {"table:table-columns", {Kind::carried}},
        {"table:table-header-columns", {Kind::carried}},
        {"table:table-column-group", {Kind::carried, "Outline", {}, {"table:display"}}},
        {"table:table-column",
         {Kind::carried, "Columns", {},
          {"table:style-name", "table:number-columns-repeated", "table:default-cell-style-name", "table:visibility"}}},
        {"table:table-rows", {Kind::carried}},
        {"table:table-header-rows", {Kind::carried}},
        {"table:table-row-group", {Kind::carried, "Outline", {}, {"table:display"}}},
        {"table:table-row",
         {Kind::carried, "Rows", {},
          {"table:style-name", "table:number-rows-repeated", "table:default-cell-style-name", "table:visibility"}}},
        {"text:soft-page-break", {Kind::ignored}},
        // Cells and their text.
        {"table:table-cell",
         {Kind::carried, "Cells", {},
          {"office:value-type", "calcext:value-type", "office:value", "table:style-name", "table:formula",
           "table:number-columns-repeated", "office:date-value", "office:time-value", "office:boolean-value",
           "office:string-value", "office:currency", "table:number-columns-spanned", "table:number-rows-spanned",
           "table:number-matrix-columns-spanned", "table:number-matrix-rows-spanned",
           // The validation rules themselves are reported where they are declared.
           "table:content-validation-name"}}},
        {"table:covered-table-cell",
         {Kind::carried, "Cells", {},
          {"office:value-type", "calcext:value-type", "office:value", "table:style-name", "table:formula",
           "table:number-columns-repeated", "office:date-value", "office:time-value", "office:boolean-value",
           "office:string-value", "office:currency", "table:content-validation-name"}}},
        {"text:p", {Kind::carried, "Rich text"}},
        {"text:span", {Kind::noted, "Rich text", "Formatting of parts of a cell's text is not loaded; the text is kept with the cell's own format."}},
        {"text:s", {Kind::carried, {}, {}, {"text:c"}}},
        {"text:tab", {Kind::carried}},
        {"text:line-break", {Kind::carried}},
        {"text:a",
         {Kind::carried, "Hyperlinks", {},
          {"xlink:href", "xlink:type", "office:title", "office:target-frame-name", "xlink:show", "office:name"}}},
        {"office:annotation", {Kind::carried, {}, {}, {"*"}}},
        {"office:annotation-end", {Kind::ignored}},
        {"dc:creator", {Kind::carried}},
        {"dc:date", {Kind::carried}},
        {"meta:date-string", {Kind::ignored}},
        {"loext:p", {Kind::ignored}},
    };
    return entries;
}

bool carries(const Entry& entry, std::string_view name, std::string_view value) {
    for (std::string_view a : entry.attributes) {
        if (a == "*") return true;
        const auto eq = a.find('=');
        if (eq == std::string_view::npos) {
            if (a == name) return true;
        } else if (a.substr(0, eq) == name) {
            return a.substr(eq + 1) == value;
        }
    }
    return false;
}

std::string inQuotes(std::string_view name) {
    return "\u201C" + std::string(name.substr(0, 64)) + "\u201D";
}

}  // namespace

void CarriedContent::note(Severity severity, std::string_view feature, std::string detail, const std::string* sheet) {
    Finding f{severity, std::string(feature), std::move(detail),
              sheet ? std::optional<std::string>(*sheet) : std::nullopt};
    if (seen_.insert(f).second) findings_.push_back(std::move(f));
}

void CarriedContent::start(std::string_view name, const XMLAttributes& attributes, const std::string* sheet) {
    ++depth_;
    if (skipFrom_ >= 0) return;
    if (styleFrom_ >= 0) {
        // A table style laid out right to left: the workbook has no such layout.
        if (name == "style:table-properties")
            if (const auto mode = attributes.value("style:writing-mode"); mode == "rl-tb" || mode == "rl")
                note(Severity::loss, "Sheet direction",
                     "A sheet laid out right to left is read left to right, and will be saved so.", nullptr);
        return;
    }
    const auto& entries = table();
    const auto it = entries.find(name);
    if (it == entries.end()) {
        // Drawings can stand in a cell as well as in the table's shapes.
        if (name.starts_with("draw:") || name.starts_with("dr3d:") || name.starts_with("chart:"))
            note(Severity::loss, "Charts and images", std::string(chartsDetail), sheet);
        else
            note(Severity::loss, "Other content",
                 "Content of a kind this program does not read (" + inQuotes(name) +
                     " elements) is not loaded and will be dropped on save.",
                 sheet);
        skipFrom_ = depth_;
        return;
    }
    const Entry& entry = it->second;
    switch (entry.kind) {
        case Kind::styles: styleFrom_ = depth_; return;
        case Kind::ignored:
        case Kind::reported: skipFrom_ = depth_; return;
        case Kind::lost:
            note(Severity::loss, entry.feature, std::string(entry.detail), sheet);
            skipFrom_ = depth_;
            return;
        case Kind::noted: note(Severity::info, entry.feature, std::string(entry.detail), sheet); break;
        case Kind::carried: break;
    }
    if (name == "table:table-cell" || name == "table:covered-table-cell") {
        cellFrom_ = depth_;
    } else if (name == "table:table" && cellFrom_ >= 0) {
        note(Severity::loss, "Tables in cells",
             "A table inside a cell is not loaded and will be dropped on save.", sheet);
        skipFrom_ = depth_;
        return;
    }
    for (const auto& [attribute, value] : attributes) {
        if (attribute.starts_with("xmlns") || carries(entry, attribute, value)) continue;
        std::string detail = "The attribute " + inQuotes(attribute);
        if (!value.empty() && value.size() <= 40) detail += " (" + inQuotes(value) + ")";
        detail += " of " + inQuotes(name) + " elements is not loaded and will be dropped on save.";
        // A paragraph's own style formats the text, as a span's does; it is noted the same way.
        const Severity severity = entry.feature == "Rich text" ? Severity::info : Severity::loss;
        note(severity, entry.feature.empty() ? "Other content" : entry.feature, std::move(detail), sheet);
    }
}

void CarriedContent::end() {
    if (skipFrom_ == depth_) skipFrom_ = -1;
    if (styleFrom_ == depth_) styleFrom_ = -1;
    if (cellFrom_ == depth_) cellFrom_ = -1;
    --depth_;
}

void CarriedContent::report(IssueCollector& issues) const {
    for (const Finding& f : findings_) issues.add(f.severity, f.feature, f.detail, f.sheet);
}

void CarriedContent::reportParts(const std::vector<std::string>& names, IssueCollector& issues) {
    // The parts read, and those that hold nothing a workbook shows (the manifest, the thumbnail, the
    // producer's toolbars and layout cache).
    static const std::set<std::string_view> known = {"mimetype", "content.xml", "styles.xml", "meta.xml",
                                                     "settings.xml", "manifest.rdf", "layout-cache"};
    static const std::string_view knownFolders[] = {"META-INF/", "Thumbnails/", "Configurations2/"};
    bool macros = false, objects = false;
    std::set<std::string> others;
    for (const std::string& n : names) {
        if (known.contains(n)) continue;
        bool folder = false;
        for (std::string_view f : knownFolders) folder = folder || n.starts_with(f);
        if (folder) continue;
        if (n.starts_with("Basic/") || n.starts_with("Scripts/")) {
            macros = true;
        } else if (n.find('/') != std::string::npos) {
            // Pictures, the replacement images of objects, and the folders of embedded objects, whatever
            // their names ("Object 1", or a chart's own name).
            objects = true;
        } else {
            others.insert(n);
        }
    }
    if (macros)
        // Not kept by any save, unlike an XLSX file's VBA project, so they are lost.
        issues.add(Severity::loss, "Macros", "The document contains macros. They are never run and are not kept when saving.");
    if (objects) issues.add(Severity::loss, "Charts and images", std::string(chartsDetail));
    int listed = 0;
    for (const std::string& n : others) {
        if (++listed > 10) break;
        issues.add(Severity::loss, "Other content",
                   "The part " + inQuotes(n) + " of the package is not loaded and will be dropped on save.");
    }
}

}  // namespace DiduzIO

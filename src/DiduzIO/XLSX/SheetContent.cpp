// The table of what the worksheet reader carries, and the report of everything else.

#include "DiduzIO/XLSX/Detail/SheetContent.hpp"

#include <unordered_map>
#include <vector>

namespace DiduzIO::XLSXDetail {

using Severity = CompatibilityIssue::Severity;

namespace {

enum class Kind {
    carried,   // read; its attributes are checked against the list
    noted,     // read in part: what it adds is noted (its feature, as information); its subtree is passed
    ignored,   // holds nothing the workbook shows (view state, the used range, calculation hints); passed
    reported,  // read, or dropped, by a reader of its own that reports what it drops; passed
    lost,      // dropped: reported under its feature; passed
};

struct Entry {
    Kind kind = Kind::carried;
    std::string_view feature = {};  // lost or noted: what is reported; carried: the feature of other attributes
    std::string_view detail = {};
    // The attributes carried: "name" with any value, "name=value" with that value only (a value "true" or
    // "false" also as "1" or "0"); "*" any attribute.
    std::vector<std::string_view> attributes = {};
};

constexpr std::string_view headerPicturesDetail =
    "Pictures in the header or footer are not loaded and will be dropped on save.";

const std::unordered_map<std::string_view, Entry>& table() {
    static const std::unordered_map<std::string_view, Entry> entries = {
        {"worksheet", {Kind::carried, {}, {}, {"*"}}},
        // The sheet's properties.
        {"sheetPr", {Kind::carried, "Sheet settings", {}, {"codeName", "filterMode", "enableFormatConditionsCalculation", "published"}}},
        {"tabColor", {Kind::carried, "Sheet settings", {}, {"rgb", "theme", "indexed", "tint", "auto"}}},
        {"outlinePr",
         {Kind::carried, "Outline", {}, {"summaryBelow=true", "summaryRight=true", "applyStyles=false", "showOutlineSymbols=true"}}},
        {"pageSetUpPr", {Kind::carried, "Page setup", {}, {"fitToPage", "autoPageBreaks"}}},
        {"dimension", {Kind::ignored}},
        // The views: zoom, grid lines, headings, frozen panes and direction are read from them; the rest is
        // the state of a window (selection, scroll position, which sheet was active).
        {"sheetViews", {Kind::ignored}},
        {"sheetFormatPr",
         {Kind::carried, "Rows and columns", {},
          {"defaultRowHeight", "defaultColWidth", "baseColWidth", "customHeight", "zeroHeight=false", "thickTop", "thickBottom",
           "outlineLevelRow", "outlineLevelCol", "dyDescent"}}},
        {"cols", {Kind::carried}},
        {"col",
         {Kind::carried, "Rows and columns", {},
          {"min", "max", "width", "style", "hidden", "bestFit", "customWidth", "phonetic", "outlineLevel", "collapsed"}}},
        // The cells.
        {"sheetData", {Kind::carried}},
        {"row",
         {Kind::carried, "Rows and columns", {},
          {"r", "spans", "s", "customFormat", "ht", "hidden", "customHeight", "outlineLevel", "collapsed", "thickTop", "thickBot",
           "ph", "dyDescent"}}},
        {"c", {Kind::carried, "Cells", {}, {"r", "s", "t", "cm", "ph"}}},
        {"v", {Kind::carried}},
        // Formulas; a data table's own attributes are reported where it is read.
        {"f",
         {Kind::carried, "Formulas", {},
          {"t", "ref", "si", "ca", "aca", "dt2D", "dtr", "del1", "del2", "r1", "r2"}}},
        {"is", {Kind::carried}},
        {"t", {Kind::carried, {}, {}, {"space"}}},
        {"r", {Kind::carried}},
        {"rPr", {Kind::noted, "Rich text", "Cells with mixed formatting are loaded as plain text with the cell's format."}},
        {"rPh", {Kind::ignored}},
        {"phoneticPr", {Kind::ignored}},
        {"sheetCalcPr", {Kind::ignored}},
        // Protection: the permissions and the password's hash are kept.
        {"sheetProtection", {Kind::carried, {}, {}, {"*"}}},
        {"protectedRanges", {Kind::lost, "Sheet protection", "Ranges that users may edit on the protected sheet are not loaded and will be dropped on save."}},
        {"scenarios", {Kind::lost, "Scenarios", "Scenarios are not loaded and will be dropped on save."}},
        {"autoFilter", {Kind::reported}},
        {"sortState", {Kind::ignored}},
        {"dataConsolidate", {Kind::lost, "Consolidation", "The consolidation settings of the sheet are not loaded and will be dropped on save."}},
        {"customSheetViews", {Kind::lost, "Views", "Custom views of the sheet are not loaded and will be dropped on save."}},
        {"mergeCells", {Kind::carried, {}, {}, {"count"}}},
        {"mergeCell", {Kind::carried, "Merged cells", {}, {"ref"}}},
        {"conditionalFormatting", {Kind::reported}},
        {"dataValidations", {Kind::reported}},
        {"hyperlinks", {Kind::carried}},
        {"hyperlink", {Kind::carried, "Hyperlinks", {}, {"ref", "id", "location", "tooltip", "display", "uid"}}},
        // Printing.
        {"printOptions",
         {Kind::carried, "Page setup", {}, {"gridLines", "headings", "horizontalCentered", "verticalCentered", "gridLinesSet"}}},
        {"pageMargins", {Kind::carried, "Page setup", {}, {"left", "right", "top", "bottom", "header", "footer"}}},
        // The printer's own settings (resolution, copies, its driver's part) hold nothing the sheet shows; notes
        // printed as the sheet shows them print nothing more (they show only on pointing).
        {"pageSetup",
         {Kind::carried, "Page setup", {},
          {"paperSize", "scale", "orientation", "fitToWidth", "fitToHeight", "id", "horizontalDpi", "verticalDpi", "copies",
           "usePrinterDefaults", "paperHeight", "paperWidth", "firstPageNumber=1", "useFirstPageNumber", "pageOrder=downThenOver",
           "blackAndWhite=false", "draft=false", "cellComments=none", "cellComments=asDisplayed", "errors=displayed"}}},
        {"headerFooter",
         {Kind::carried, "Page setup", {}, {"differentOddEven", "differentFirst", "scaleWithDoc=true", "alignWithMargins=true"}}},
        {"oddHeader", {Kind::carried}},
        {"oddFooter", {Kind::carried}},
        // Read, and reported by the reader when the sheet uses them and they hold a text.
        {"evenHeader", {Kind::carried}},
        {"evenFooter", {Kind::carried}},
        {"firstHeader", {Kind::carried}},
        {"firstFooter", {Kind::carried}},
        {"rowBreaks", {Kind::carried, {}, {}, {"count", "manualBreakCount"}}},
        {"colBreaks", {Kind::carried, {}, {}, {"count", "manualBreakCount"}}},
        {"brk", {Kind::carried, "Page setup", {}, {"id", "min", "max", "man", "pt"}}},
        {"customProperties", {Kind::lost, "Custom properties", "Custom properties of the sheet are not loaded and will be dropped on save."}},
        {"cellWatches", {Kind::lost, "Watch window", "The cells the watch window follows are not loaded and will be dropped on save."}},
        {"ignoredErrors", {Kind::ignored}},
        {"smartTags", {Kind::lost, "Smart tags", "Smart tags are not loaded and will be dropped on save."}},
        // Objects: read, or reported, where their parts are read.
        {"drawing", {Kind::carried, {}, {}, {"id"}}},
        {"legacyDrawing", {Kind::carried, {}, {}, {"id"}}},
        {"legacyDrawingHF", {Kind::lost, "Page setup", headerPicturesDetail}},
        {"drawingHF", {Kind::lost, "Page setup", headerPicturesDetail}},
        {"picture", {Kind::reported}},
        {"oleObjects", {Kind::reported}},
        {"controls", {Kind::reported}},
        {"AlternateContent", {Kind::reported}},
        {"webPublishItems", {Kind::lost, "Web publishing", "The sheet's web publishing settings are not loaded and will be dropped on save."}},
        {"tableParts", {Kind::carried, {}, {}, {"count"}}},
        {"tablePart", {Kind::carried, {}, {}, {"id"}}},
        {"extLst", {Kind::reported}},
    };
    return entries;
}

bool sameValue(std::string_view listed, std::string_view value) {
    if (listed == value) return true;
    if (listed == "true") return value == "1";
    if (listed == "false") return value == "0";
    return false;
}

bool listed(const Entry& entry, std::string_view attribute, std::string_view value) {
    for (std::string_view a : entry.attributes) {
        if (a == "*") return true;
        const auto eq = a.find('=');
        if (eq == std::string_view::npos) {
            if (a == attribute) return true;
        } else if (a.substr(0, eq) == attribute && sameValue(a.substr(eq + 1), value)) {
            return true;
        }
    }
    return false;
}

std::string inQuotes(std::string_view s) { return "\u201C" + std::string(s.substr(0, 64)) + "\u201D"; }

}  // namespace

bool SheetContent::carries(std::string_view element, std::string_view attribute, std::string_view value) {
    const auto& entries = table();
    const auto it = entries.find(element);
    return it != entries.end() && it->second.kind == Kind::carried && listed(it->second, attribute, value);
}

void SheetContent::note(Severity severity, std::string_view feature, std::string detail) {
    if (!seen_.emplace(std::string(feature), detail).second) return;
    issues_->add(severity, std::string(feature), std::move(detail), *sheet_);
}

void SheetContent::undefinedFormat() {
    note(Severity::loss, "Cell formats",
         "Cells, rows or columns refer to cell formats the file does not define; they are loaded with the default "
         "format.");
}

void SheetContent::attributes(std::string_view element, const XMLAttributes& attributes) {
    const auto& entries = table();
    const auto it = entries.find(element);
    if (it == entries.end()) return;
    const Entry& entry = it->second;
    for (const auto& [attribute, value] : attributes) {
        if (attribute.starts_with("xmlns") || listed(entry, attribute, value)) continue;
        std::string detail = "The attribute " + inQuotes(attribute);
        if (!value.empty() && value.size() <= 40) detail += " (" + inQuotes(value) + ")";
        detail += " of " + inQuotes(element) + " elements is not loaded and will be dropped on save.";
        note(Severity::loss, entry.feature.empty() ? "Other content" : entry.feature, std::move(detail));
    }
}

void SheetContent::start(std::string_view name, const XMLAttributes& attributes) {
    ++depth_;
    if (skipFrom_ >= 0) return;
    if (depth_ == 1 && name != "worksheet") {
        skipFrom_ = depth_;
        return;
    }
    const auto& entries = table();
    const auto it = entries.find(name);
    if (it == entries.end() || (depth_ > 1 && name == "worksheet")) {
        note(Severity::loss, "Other content",
             "Content of a kind this program does not read (" + inQuotes(name) + " elements) is not loaded and will be dropped on save.");
        skipFrom_ = depth_;
        return;
    }
    const Entry& entry = it->second;
    switch (entry.kind) {
        case Kind::ignored:
        case Kind::reported: skipFrom_ = depth_; return;
        case Kind::lost:
        case Kind::noted:
            note(entry.kind == Kind::lost ? Severity::loss : Severity::info, entry.feature, std::string(entry.detail));
            skipFrom_ = depth_;
            return;
        case Kind::carried: break;
    }
    // A row's attributes are checked where they are read, from the parser or the fast scan.
    if (name != "row") this->attributes(name, attributes);
}

void SheetContent::end() {
    if (skipFrom_ == depth_) skipFrom_ = -1;
    --depth_;
}

void SheetContent::row(const XMLAttributes& a) { attributes("row", a); }

}  // namespace DiduzIO::XLSXDetail

// The one-line descriptions of steps on the editor's step cards, composed from the stored settings.

#include "DiduzAutomation/Model/Workflow.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {
namespace {

// Reads settings leniently: a missing member or one of another type gives an empty or false value,
// so composing a summary needs no error handling. It keeps a reference, so the step must outlive
// the reader.
class Reader {
  public:
    explicit Reader(const WorkflowStep& s) : step_(s) {}
    // The hint replaces an empty text as well as a missing one, which is how a step not yet filled
    // in shows a prompt such as "choose a file".
    std::string text(const char* name, const char* hint = nullptr) const {
        const JSONValue* v = step_.member(name);
        const std::string t = v && v->stringValue() ? *v->stringValue() : "";
        return t.empty() && hint ? hint : t;
    }
    bool flag(const char* name) const {
        const JSONValue* v = step_.member(name);
        return v && v->boolValue().value_or(false);
    }
    // Elements that are not strings are skipped, so counts taken from this list cover the strings
    // alone.
    std::vector<std::string> list(const char* name) const {
        const JSONValue* v = step_.member(name);
        std::vector<std::string> out;
        if (v && v->arrayValue())
            for (const auto& e : *v->arrayValue())
                if (e.stringValue()) out.push_back(*e.stringValue());
        return out;
    }
    // Gives "dataset result" when the kind is "dataset", and otherwise the sheet form, which for a
    // step with default settings is "Result!A1".
    std::string output() const {
        const JSONValue* o = step_.member("output");
        const auto get = [&](const char* key) {
            const auto v = o ? o->at(key) : std::nullopt;
            return v && v->stringValue() ? *v->stringValue() : std::string();
        };
        return get("kind") == "dataset" ? "dataset " + get("dataset") : get("diduz") + "!" + get("cell");
    }

  private:
    const WorkflowStep& step_;
};

// The fallback stands in for an empty list only: "a" and "b" give "a, b", while a list holding one
// empty string gives an empty text.
std::string joined(const std::vector<std::string>& items, const char* fallback) {
    if (items.empty()) return fallback;
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

// 1 gives "1 step"; 0 and 3 give "0 steps" and "3 steps". The plural is a plain "s", so the noun
// has to be one that forms it that way.
std::string counted(std::size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// Folds a query onto one line and cuts it at 60 visible characters. "SELECT a\r\nFROM t" becomes
// "SELECT a FROM t": the empty piece between the carriage return and the line feed is dropped like
// a blank line.
std::string shortQuery(const std::string& sql) {
    std::string joinedLines;
    std::size_t start = 0;
    // The test allows start to equal the size, as happens for an empty query or after a final line
    // break; substr then gives an empty piece and the loop ends at the break below.
    while (start <= sql.size()) {
        const auto end = sql.find_first_of("\r\n", start);
        const std::string line = sql.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) joinedLines += (joinedLines.empty() ? "" : " ") + line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (joinedLines.empty()) return "write a query";
    const auto bounds = Platform::graphemeBoundaries(joinedLines);  // cluster starts, then the text's end
    // The list holds one entry more than there are clusters. Counting clusters instead of bytes
    // keeps an accented letter or an emoji from being cut in half.
    if (bounds.size() - 1 <= 60) return joinedLines;
    // Entry 60 is where the 61st cluster starts, so exactly 60 are kept before the ellipsis.
    return joinedLines.substr(0, bounds[60]) + "\u2026";
}

// Operations appear in this fixed order. A step with default settings gives "*: trim, empty rows",
// as those two flags are the ones that start out on.
std::string cleaning(const Reader& r) {
    std::vector<std::string> ops;
    if (r.flag("trim")) ops.push_back("trim");
    if (const std::string c = r.text("changeCase"); c != "none") ops.push_back(c + " case");
    if (r.flag("parseNumbers")) ops.push_back("numbers");
    if (r.flag("parseDates")) ops.push_back("dates");
    if (r.text("fillMissing") != "none") ops.push_back("fill");
    if (r.flag("removeEmptyRows")) ops.push_back("empty rows");
    if (r.flag("removeDuplicates")) ops.push_back("duplicates");
    return r.text("range") + ": " + joined(ops, "nothing selected");
}

// The words compared here must match the option cases in the step's schema. With default settings
// nothing is added and the result is "A1: no change".
std::string formatting(const Reader& r) {
    std::vector<std::string> changes;
    if (const auto f = r.text("numberFormat"); !f.empty()) changes.push_back(f);
    if (r.text("bold") == "on") changes.push_back("bold");
    if (r.text("italic") == "on") changes.push_back("italic");
    if (const auto f = r.text("fill"); !f.empty()) changes.push_back("fill " + f);
    if (const auto a = r.text("alignment"); a != "unchanged") changes.push_back(a);
    return r.text("range") + ": " + joined(changes, "no change");
}

// With the audit set to "error" and two conditions, the result is "no error values, audit (error),
// 2 conditions". By default only the first part appears.
std::string checks(const Reader& r) {
    std::vector<std::string> out;
    if (r.flag("noErrorValues")) out.push_back("no error values");
    if (const auto a = r.text("auditFailOn"); a != "off") out.push_back("audit (" + a + ")");
    if (const auto n = r.list("requiredCells").size(); n > 0) out.push_back(std::to_string(n) + " required");
    if (const auto n = r.list("mustBeTrue").size(); n > 0) out.push_back(counted(n, "condition"));
    return joined(out, "no rule selected");
}

}  // namespace

// Settings that start out empty and need a choice are read with a hint; those with a default are
// shown as stored.
std::string WorkflowStep::summary() const {
    const Reader r(*this);
    using K = StepKind;
    switch (kind_) {
        case K::openWorkbook: return r.text("path", "choose a workbook");
        case K::newWorkbook: return "sheet " + r.text("diduzName");
        // An empty sheet name reads as "new sheet": a path of sales.csv gives "sales.csv → new
        // sheet!A1" with the other settings at their defaults.
        case K::importFile: return r.text("path", "choose a file") + " \u2192 " + r.text("diduz", "new sheet") + "!" + r.text("cell");
        case K::importDataset:
            return r.text("path", "choose a file") + " \u2192 dataset " + r.text("name") + (r.flag("lazy") ? " (lazy)" : "");
        case K::rangeToDataset: return r.text("range") + " \u2192 dataset " + r.text("name");
        case K::runTransform: {
            // The name inside an embedded pipeline takes precedence over the identifier, which
            // serves when there is no pipeline or it has no name.
            std::string source = r.text("pipelineID", "choose a transform");
            if (const JSONValue* p = member("pipeline"); p && p->objectValue())
                if (const auto n = p->at("name"); n && n->stringValue()) source = *n->stringValue();
            return source + " \u2192 " + r.output();
        }
        case K::runSQL: return shortQuery(r.text("sql")) + " \u2192 " + r.output();
        case K::cleanRange: return cleaning(r);
        case K::setCell: {
            const std::string sheet = r.text("diduz");
            // The sheet and its exclamation mark are left out together when no sheet is set: "A1 =
            // 5", but "Data!A1 = 5".
            return (sheet.empty() ? "" : sheet + "!") + r.text("cell") + " = " + r.text("input");
        }
        case K::setFormulaRange: return r.text("range") + " " + r.text("formula", "write a formula");
        case K::sort: return r.text("range") + " by " + joined(r.list("keys"), "choose a column");
        case K::formatRange: return formatting(r);
        case K::renameSheet: return r.text("from", "?") + " \u2192 " + r.text("to", "?");
        case K::addSheet:
        case K::deleteSheet: return r.text("name", "name the sheet");
        case K::recalculate: return r.flag("failOnErrors") ? "all formulas, fail on error values" : "all formulas";
        case K::runPython: return r.text("script", "choose a script");
        case K::createPivot: {
            const std::string source = r.text("source") == "dataset" ? "dataset " + r.text("dataset") : r.text("range");
            auto fields = r.list("rows");
            const auto cols = r.list("columns");
            // Row fields come before column fields in one list. Rows Region, columns Year and
            // values Sales give "*: Sales by Region, Year → Summary!A1".
            fields.insert(fields.end(), cols.begin(), cols.end());
            return source + ": " + joined(r.list("values"), "choose values") + " by " + joined(fields, "\u2014") + " \u2192 " +
                   r.text("diduz") + "!" + r.text("cell");
        }
        case K::createChart: {
            const std::string t = r.text("title");
            return r.text("kind") + " chart of " + r.text("range") + (t.empty() ? "" : " \u201C" + t + "\u201D");
        }
        case K::validate: return checks(r);
        case K::exportFile: return r.text("path", "choose a destination") + (r.flag("failOnLoss") ? " (fail on loss)" : "");
        case K::exportPDF: return r.text("path", "choose a destination") + " \u00B7 " + joined(r.list("sheets"), "every sheet");
        case K::exportChart: return r.text("chart") + " \u2192 " + r.text("path", "choose a destination");
        case K::saveWorkbook: return r.text("path", "the opened document");
        case K::forEachFile:
            // Counts the loop's direct steps; an inner loop counts as one, whatever it holds.
            return r.text("pattern") + " in " + r.text("folder", "choose a folder") + " \u00B7 " + counted(items_.size(), "step");
    }
    // Every enumerator returns above, so this is reached only by a value outside the enum. Without
    // a default case, compilers can warn when a new kind is not handled.
    return {};
}

}  // namespace DiduzAutomation

/*
 * Writes a sheet's Markdown document by appending strings in a fixed order. markdown puts head,
 * the optional purpose section and body one after the other, and body ends with the audit section.
 * The pieces rely on each other for spacing: what comes before a heading ends with an empty line,
 * so a section can be added or left out without touching its neighbours. Apart from the purpose
 * and the findings, the text is taken from the SheetContext, which is read and not changed.
 */
#include "DiduzIntelligence/SheetDocumenter.hpp"

#include "DiduzIntelligence/Detail/Text.hpp"

namespace DiduzIntelligence::SheetDocumenter {

namespace {

// A bar in cell text would end its table column early, so free text and formulas pass through here
// before they enter a table row.
std::string esc(std::string_view s) { return Detail::escapeBars(s); }

// A missing label becomes a dash, which shows that the cell was left empty on purpose; a label
// that is present but empty stays empty.
std::string label(const std::optional<std::string>& l) { return l ? esc(*l) : std::string("—"); }

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : std::string()) + items[i];
    return out;
}

// Severities are compared as exact strings. One that is none of the three still counts in the
// total, so the numbers in brackets can add up to less than it.
std::string auditSection(const std::vector<AuditFindingSummary>& audit) {
    std::string out = "## Audit\n\n";
    if (audit.empty()) return out + "The auditor reported no findings.\n";
    std::int64_t e = 0, w = 0, i = 0;
    for (const auto& f : audit) {
        if (f.severity == "error") ++e;
        else if (f.severity == "warning") ++w;
        else if (f.severity == "info") ++i;
    }
    const std::size_t n = audit.size();
    out += "The auditor reported " + std::to_string(n) + " finding" + (n == 1 ? "" : "s") + " (" + std::to_string(e) +
           " errors, " + std::to_string(w) + " warnings, " + std::to_string(i) + " info).\n\n";
    for (std::size_t k = 0; k < std::min<std::size_t>(12, n); ++k)
        out += "- " + audit[k].severity + ": " + audit[k].rule + " at " + audit[k].location + "\n";
    // The list stops at 12 findings: with 14, twelve are written out and this line says "and 2
    // more".
    if (n > 12) out += "- … and " + std::to_string(n - 12) + " more\n";
    return out;
}

}  // namespace

std::string head(const SheetContext& c) {
    std::string out = "# " + c.sheetName + "\n\n";
    out += "- Used range: " + c.usedRange.value_or("empty") + "\n- Filled cells: " + std::to_string(c.facts.cellCount) + " (" +
           std::to_string(c.facts.formulaCount) + " formulas, " + std::to_string(c.facts.constantCount) + " constants)\n";
    if (!c.otherSheets.empty()) out += "- Other sheets in the workbook: " + join(c.otherSheets, ", ") + "\n";
    return out + "\n";
}

// A purpose of blanks only leaves the heading with no text below it, since the choice to leave out
// the section is made in markdown.
std::string purposeSection(const std::string& purpose) {
    return std::string(purposeHeading) + "\n\n" + Detail::trimFully(purpose) + "\n\n";
}

// Inputs, key formulas, outputs and audit appear in every document, with a sentence in place of an
// empty table, so a reader can tell "none" from "not examined". The data block, tables and defined
// names are left out when there are none.
std::string body(const SheetContext& c, const std::vector<AuditFindingSummary>& audit) {
    std::string out;
    // Both tests are needed: a region consisting of just a header row has an address but no
    // described columns.
    if (!c.columns.empty() && c.region) {
        out += "## Data block " + *c.region + "\n\n| Column | Header | Type |\n|---|---|---|\n";
        for (const auto& col : c.columns) out += "| " + col.letter + " | " + esc(col.name) + " | " + col.type + " |\n";
        out += "\n";
    }
    out += "## Inputs\n\nConstants that formulas read.\n\n";
    if (c.facts.inputs.empty()) {
        out += "None detected.\n\n";
    } else {
        out += "| Cell | Label | Content |\n|---|---|---|\n";
        for (const auto& i : c.facts.inputs) out += "| " + i.address + " | " + label(i.label) + " | " + esc(i.content) + " |\n";
        out += "\n";
    }
    out += "## Key formulas\n\n";
    if (c.facts.keyFormulas.empty()) {
        out += "This sheet has no formulas.\n\n";
    } else {
        out += "| Cells | Label | Formula | Count |\n|---|---|---|---|\n";
        // The backquotes around the formula do not protect a bar inside a table, so the formula is
        // escaped as well.
        for (const auto& k : c.facts.keyFormulas)
            out += "| " + k.extent + " | " + label(k.label) + " | `" + esc(k.formula) + "` | " + std::to_string(k.count) + " |\n";
        out += "\n";
    }
    out += "## Outputs\n\nFormulas that no other formula reads.\n\n";
    if (c.facts.outputs.empty()) {
        out += "None detected.\n\n";
    } else {
        out += "| Cell | Label | Formula |\n|---|---|---|\n";
        for (const auto& o : c.facts.outputs) out += "| " + o.address + " | " + label(o.label) + " | `" + esc(o.content) + "` |\n";
        out += "\n";
    }
    if (!c.tables.empty()) {
        out += "## Tables\n\n";
        for (const auto& t : c.tables) out += "- **" + t.name + "** (" + t.range + "): " + join(t.columns, ", ") + "\n";
        out += "\n";
    }
    if (!c.definedNames.empty()) {
        out += "## Defined names\n\n";
        for (const auto& n : c.definedNames) out += "- **" + n.name + "** = `" + n.refersTo + "`\n";
        out += "\n";
    }
    out += auditSection(audit);
    // Comes last because it speaks for the sheet facts as a whole and not for a single section.
    if (c.facts.isTruncated) out += "\n_Some items were omitted to keep this document short._\n";
    return out;
}

std::string markdown(const SheetContext& c, const std::vector<AuditFindingSummary>& audit, const std::optional<std::string>& purpose) {
    return head(c) + (purpose ? purposeSection(*purpose) : std::string()) + body(c, audit);
}

}  // namespace DiduzIntelligence::SheetDocumenter

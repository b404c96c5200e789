// The conditional formats and data validations of a worksheet part.

#include <set>

#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/WorksheetWriter.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

using namespace DiduzCore;

namespace {

// Indexes are zero-based, so the last row that passes is Limits::maxRows - 1. Reversed, negative
// or oversized ranges are left out, and callers skip a rule that has none left.
std::vector<RangeRef> writable(const std::vector<RangeRef>& ranges) {
    std::vector<RangeRef> out;
    for (const auto& r : ranges)
        if (r.r0 >= 0 && r.c0 >= 0 && r.r1 >= r.r0 && r.c1 >= r.c0 && r.r1 < Limits::maxRows && r.c1 < Limits::maxCols)
            out.push_back(r);
    return out;
}

// The inverse of WorksheetReader::ranges(): A1 references with one space between them.
std::string sqref(const std::vector<RangeRef>& ranges) {
    std::string s;
    for (const auto& r : ranges) s += (s.empty() ? "" : " ") + r.a1();
    return s;
}

// Conversion comes before escaping, since it has to see the formula's own characters and not XML
// entities.
std::string fileForm(const std::string& text) { return XMLText::escape(FormulaCompat::fileTextFromCanonical(text)); }

// Mirrors the reader: the min and max kinds get no "val", and any other point without a value is
// written with 0.
std::string cfvo(const ScalePoint& p) {
    std::string s = "<cfvo type=\"" + XMLText::escape(p.kind) + "\"";
    if (p.kind != "min" && p.kind != "max") s += " val=\"" + (p.value ? fileForm(*p.value) : std::string("0")) + "\"";
    return s + "/>";
}

// The file format puts alpha first in this attribute, so FF (opaque) goes before the color's
// digits.
std::string color(RGBA c) { return "<color rgb=\"FF" + c.hexString() + "\"/>"; }

// The first characters of a text when it is longer than `limit` UTF-16 code units.
std::string cut(const std::string& text, std::size_t limit) {
    // The limit counts UTF-16 units while substr counts bytes, so it has to be converted: a letter
    // of two UTF-8 bytes is only one unit.
    if (Platform::utf16Length(text) <= limit) return text;
    return text.substr(0, Platform::byteOffsetOfUTF16(text, limit));
}

// The "type", extra attributes and body of one rule, and whether it takes a differential format;
// `anchor` is the top-left cell that generated formulas refer to.
struct RuleXML {
    std::string type, extra, body;
    // Color scales, data bars and icon sets turn this off, as they bring their own look and take
    // no dxfId.
    bool dxf = true;
};

// Fills one RuleXML from whichever alternative the payload holds. The pieces are ready to paste
// into the part, so every text that comes from the model is escaped here and the caller escapes
// nothing again.
RuleXML ruleXML(const ConditionalRuleKind& kind, const std::string& anchor) {
    RuleXML r;
    // The binding must be a reference: the names below are then the members of r, and assigning to
    // them fills the result.
    auto& [type, extra, body, dxf] = r;
        std::visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, ConditionalRuleKind::CellIs>) {
                    type = "cellIs";
                    extra = " operator=\"" + XMLText::escape(k.op) + "\"";
                    // A comparison takes two operands at most (between and notBetween), so further
                    // formulas are not written.
                    for (std::size_t i = 0; i < k.formulas.size() && i < 2; ++i) body += "<formula>" + fileForm(k.formulas[i]) + "</formula>";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::Formula>) {
                    type = "expression";
                    body = "<formula>" + fileForm(k.formula) + "</formula>";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::ColorScale>) {
                    type = "colorScale";
                    dxf = false;
                    body = "<colorScale>";
                    for (const auto& pt : k.points) body += cfvo(pt);
                    // All points come first, then all colors, matched by position. White stands in
                    // for a missing color so that the two counts stay equal.
                    for (const auto& pt : k.points) body += color(pt.color.value_or(RGBA::white));
                    body += "</colorScale>";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::DataBar>) {
                    type = "dataBar";
                    dxf = false;
                    body = "<dataBar>" + cfvo(k.min) + cfvo(k.max) + color(k.color) + "</dataBar>";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::IconSet>) {
                    type = "iconSet";
                    dxf = false;
                    // The set's name starts with its number of icons: "3TrafficLights1" gives 3
                    // and "5Arrows" gives 5. A name without a leading digit counts as 3.
                    const int n = !k.name.empty() && k.name[0] >= '0' && k.name[0] <= '9' ? k.name[0] - '0' : 3;
                    body = "<iconSet iconSet=\"" + XMLText::escape(k.name) + "\"" + (k.reversed ? " reverse=\"1\"" : "") + ">";
                    if (static_cast<int>(k.thresholds.size()) == n) {
                        for (const auto& pt : k.thresholds) body += cfvo(pt);
                    } else {
                        // When the thresholds do not match the number of icons, even steps in
                        // percent replace them: three icons get 0, 33 and 66, four get 0, 25, 50
                        // and 75.
                        for (int j = 0; j < n; ++j) body += cfvo(ScalePoint("percent", std::to_string(100 * j / std::max(n, 1))));
                    }
                    body += "</iconSet>";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::Duplicates>) {
                    type = k.unique ? "uniqueValues" : "duplicateValues";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::Top>) {
                    type = "top10";
                    if (k.percent) extra += " percent=\"1\"";
                    if (k.bottom) extra += " bottom=\"1\"";
                    // Keeps the rank within 1 to 1000 whatever the model holds: 0 is written as 1.
                    extra += " rank=\"" + std::to_string(std::clamp<std::int64_t>(k.rank, 1, 1000)) + "\"";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::AboveAverage>) {
                    type = "aboveAverage";
                    // Only the value that differs from the default is written, since a reader
                    // takes a missing aboveAverage as true.
                    if (!k.above) extra += " aboveAverage=\"0\"";
                    if (k.equal) extra += " equalAverage=\"1\"";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::ContainsText>) {
                    type = "containsText";
                    extra = " operator=\"containsText\" text=\"" + XMLText::escape(k.text) + "\"";
                    std::string q = "\"";
                    // Quotes are doubled for the formula's string literal, so a text of a"b
                    // becomes "a""b". The XML escaping of the whole formula comes after that, as a
                    // separate layer.
                    for (char c : k.text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
                    q += "\"";
                    // SEARCH gives an error when the text is not found, so the negated ISERROR is
                    // true exactly for cells that contain it.
                    body = "<formula>" + XMLText::escape("NOT(ISERROR(SEARCH(" + q + "," + anchor + ")))") + "</formula>";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::Blanks>) {
                    type = k.blanks ? "containsBlanks" : "notContainsBlanks";
                    // This string does not go through XMLText::escape, which is why the
                    // greater-than sign is already written as an entity.
                    body = "<formula>LEN(TRIM(" + anchor + "))" + (k.blanks ? "=0" : "&gt;0") + "</formula>";
                } else if constexpr (std::is_same_v<K, ConditionalRuleKind::Errors>) {
                    type = k.errors ? "containsErrors" : "notContainsErrors";
                    body = std::string("<formula>") + (k.errors ? "ISERROR(" + anchor + ")" : "NOT(ISERROR(" + anchor + "))") + "</formula>";
                }
            },
            kind.payload);
    return r;
}

}  // namespace

// Writes each format in an element of its own. Numbers for repeated priorities start one above the
// highest in the list, counting formats that are skipped later: 1, 1, 2 is written as 1, 3, 2, so
// the third format keeps its place.
void WorksheetWriter::writeConditionalFormats(const SheetMeta& meta) {
    std::int64_t base = 0;
    for (const auto& cf : meta.conditionalFormats) base = std::max(base, cf.priority);
    ++base;
    std::set<std::int64_t> used;
    for (const auto& cf : meta.conditionalFormats) {
        const auto ranges = writable(cf.ranges);
        if (ranges.empty()) continue;
        const auto* scale = cf.kind.get<ConditionalRuleKind::ColorScale>();
        // A color scale has two or three points; one with any other count is left out whole. This
        // comes before the priority step, so a skipped format uses up no number.
        if (scale && scale->points.size() != 2 && scale->points.size() != 3) continue;
        std::int64_t p = std::max<std::int64_t>(cf.priority, 1);
        if (used.contains(p)) p = base++;
        used.insert(p);
        // The generated formulas are relative to the top-left cell of the first range that is
        // written. Rows are zero-based in the model, so column 1 and row 4 give B5.
        const std::string anchor = A1::columnName(ranges[0].c0) + std::to_string(ranges[0].r0 + 1);
        const auto [type, extra, body, dxf] = ruleXML(cf.kind, anchor);
        s_ += "<conditionalFormatting sqref=\"" + sqref(ranges) + "\"><cfRule type=\"" + type + "\"" + extra;
        if (dxf)
            if (auto id = ctx_.styles.dxfID(cf.style)) s_ += " dxfId=\"" + std::to_string(*id) + "\"";
        s_ += " priority=\"" + std::to_string(p) + "\"";
        if (cf.stopIfTrue) s_ += " stopIfTrue=\"1\"";
        // A rule without a body closes itself; one with a body needs the end tag.
        s_ += body.empty() ? "/>" : ">" + body + "</cfRule>";
        s_ += "</conditionalFormatting>";
    }
}

// The entries are gathered in `list` first, because the count stands in the start tag ahead of
// them and the element is not written at all when no entry is left.
void WorksheetWriter::writeValidations(const SheetMeta& meta) {
    std::string list;
    std::int64_t count = 0;
    using Kind = DataValidation::Kind;
    for (const auto& dv : meta.validations) {
        const auto ranges = writable(dv.ranges);
        if (ranges.empty()) continue;
        // Converted here but escaped only when written, since the check below needs the real quote
        // character and the unescaped length.
        const std::optional<std::string> f1 = dv.formula1 ? std::optional(FormulaCompat::fileTextFromCanonical(*dv.formula1)) : std::nullopt;
        const std::optional<std::string> f2 = dv.formula2 ? std::optional(FormulaCompat::fileTextFromCanonical(*dv.formula2)) : std::nullopt;
        // A list typed out in the rule is one quoted literal of at most 255 characters; with its
        // two quotes that makes 257. A longer one is left out together with its validation.
        if (dv.kind == Kind::list && f1 && f1->starts_with('"') && Platform::utf16Length(*f1) > 257) continue;
        std::string e = "<dataValidation";
        if (dv.kind != Kind::any) e += std::string(" type=\"") + std::string(DataValidation::toString(dv.kind)) + "\"";
        // Any other style, "stop" included, is left out, and the reader takes a missing errorStyle
        // as "stop".
        if (dv.errorStyle == "warning" || dv.errorStyle == "information") e += " errorStyle=\"" + dv.errorStyle + "\"";
        // Only these kinds compare against a value, so the operator is written for them alone, and
        // "between" is left out as the default.
        const bool compares = dv.kind == Kind::whole || dv.kind == Kind::decimal || dv.kind == Kind::date ||
                              dv.kind == Kind::time || dv.kind == Kind::textLength;
        if (compares && dv.op != "between") e += " operator=\"" + XMLText::escape(dv.op) + "\"";
        if (dv.allowBlank) e += " allowBlank=\"1\"";
        if (dv.kind == Kind::list && !dv.showDropdown) e += " showDropDown=\"1\"";
        // The flags are the rule's own (a file's rule may show no alert and take any entry).
        if (dv.showInputMessage) e += " showInputMessage=\"1\"";
        if (dv.showErrorMessage) e += " showErrorMessage=\"1\"";
        auto text = [&e](const char* name, const std::optional<std::string>& v, std::size_t limit) {
            // Cutting comes before escaping, so that the limit counts the text's own characters
            // and no entity is cut in half.
            if (v && !v->empty()) e += std::string(" ") + name + "=\"" + XMLText::escape(cut(*v, limit)) + "\"";
        };
        text("errorTitle", dv.errorTitle, 32);
        text("error", dv.errorMessage, 255);
        text("promptTitle", dv.promptTitle, 32);
        text("prompt", dv.promptMessage, 255);
        e += " sqref=\"" + sqref(ranges) + "\"";
        if (f1 || f2) {
            e += ">";
            if (f1) e += "<formula1>" + XMLText::escape(*f1) + "</formula1>";
            if (f2) e += "<formula2>" + XMLText::escape(*f2) + "</formula2>";
            e += "</dataValidation>";
        } else {
            e += "/>";
        }
        list += e;
        // Counts only the validations that are written, so the attribute matches the entries after
        // some were skipped.
        ++count;
    }
    if (count > 0) s_ += "<dataValidations count=\"" + std::to_string(count) + "\">" + list + "</dataValidations>";
}

}  // namespace DiduzIO

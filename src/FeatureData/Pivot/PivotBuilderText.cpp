/*
 * Turns a pivot's definition and location into the texts and lists of the builder. The functions
 * work on their arguments alone: sourceLine builds on outputPart, and listedFields matches names
 * through query, so both sides of the comparison are lower-cased in the same way.
 */
#include "FeatureData/Pivot/PivotBuilderText.hpp"

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureData/Support/Strings.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeatureData::PivotBuilderText {

namespace P = DiduzData::Pivot;

std::string outputPart(const DiduzCore::Workbook& workbook, const std::optional<PivotController::Located>& located) {
    // The index was taken when the pivot was located, so it is checked against the sheets there
    // are now.
    if (!located || located->sheetIndex < 0 || static_cast<std::size_t>(located->sheetIndex) >= workbook.sheets.size()) return {};
    const std::string& sheet = workbook.sheets[static_cast<std::size_t>(located->sheetIndex)]->name();
    if (const auto extent = located->payload.extent())
        return DiduzCore::FormulaPrinter::qualified(sheet, extent->a1());
    const auto anchor = located->payload.anchor;
    // Rows count from zero and A1 names from one: row 3, column 1 is shown as B4.
    return DiduzCore::FormulaPrinter::qualified(
        sheet, DiduzCore::A1::columnName(anchor.col) + std::to_string(anchor.row + 1));
}

std::string sourceLine(const DiduzCore::Workbook& workbook, const P::PivotSource& source,
                       const std::optional<PivotController::Located>& located) {
    const std::string output = outputPart(workbook, located);
    if (const auto* d = std::get_if<P::DatasetSource>(&source)) return L("Dataset %@ \u2192 %@", {d->name, output});
    const auto& r = std::get<P::RangeSource>(source);
    // This text stands when the sheet id is no longer found in the workbook.
    std::string from = L("deleted sheet") + "!" + r.range.a1();
    if (const auto i = workbook.sheetIndex(r.sheetID))
        from = DiduzCore::FormulaPrinter::qualified(workbook.sheets[static_cast<std::size_t>(*i)]->name(),
                                                    r.range.a1());
    return from + " \u2192 " + output;
}

std::string query(std::string_view search) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!search.empty() && blank(search.front())) search.remove_prefix(1);
    while (!search.empty() && blank(search.back())) search.remove_suffix(1);
    return Platform::toLower(search);
}

std::vector<DiduzData::ColumnInfo> listedFields(const std::vector<DiduzData::ColumnInfo>& source, const P::PivotSpec& spec,
                                                std::string_view search) {
    // A copy, so the search thins out the list shown and not the fields held by the caller.
    // Calculated fields join before the filter and are searched too.
    std::vector<DiduzData::ColumnInfo> all = source;
    for (const auto& c : spec.calculatedFields)
        all.push_back({c.name, DiduzData::DataType::double_, std::string(calculatedMarker), true});
    const std::string q = query(search);
    if (q.empty()) return all;
    // The match may lie anywhere in the name: "Am" keeps both "Amount" and "Name".
    std::erase_if(all, [&](const DiduzData::ColumnInfo& c) { return Platform::toLower(c.name).find(q) == std::string::npos; });
    return all;
}

bool uses(const P::PivotSpec& spec, std::string_view name) {
    for (const auto& f : spec.rows)
        if (f.name == name) return true;
    for (const auto& f : spec.columns)
        if (f.name == name) return true;
    for (const auto& v : spec.values)
        if (v.field == name) return true;
    for (const auto& f : spec.filters)
        if (f.field == name) return true;
    return false;
}

FieldsMessage fieldsMessage(bool anySourceField, bool hasError, bool listedEmpty) {
    // Tested before the empty list, because a list that is empty while fields are still being read
    // says nothing about the search. Once an error is held, the reading text no longer applies.
    if (!anySourceField && !hasError) return FieldsMessage::reading;
    return listedEmpty ? FieldsMessage::noMatch : FieldsMessage::none;
}

}  // namespace FeatureData::PivotBuilderText

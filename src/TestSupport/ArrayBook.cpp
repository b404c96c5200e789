#include "TestSupport/ArrayBook.hpp"

#include <map>
#include <utility>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace TestSupport {

using namespace DiduzCore;

WorkbookPtr arrayBook() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1", "Data"});
    CellStore& s = wb->sheets[0]->cells();
    const auto formula = [](std::string_view text) { return makeFormula(FormulaParser::parse(text)); };
    const auto spilled = [&](std::int64_t r, std::int64_t c, Value v) {
        s.set(r, c, Cell(std::move(v), nullptr, 0, true));
    };
    for (std::int64_t r = 0; r < 8; ++r) s.set(r, 0, Cell(Value::num(static_cast<double>((r * 5) % 7 + 1))));
    // B1:B3: a dynamic array of a function this program lacks, as the file stored it.
    auto kept = formula("FUTUREFN(A1:A3)");
    kept->value = Value::num(1);
    kept->spill = RangeRef::fromA1("B1:B3").value();
    kept->keepsStoredValue = true;
    s.set(0, 1, Cell(Value(), kept));
    spilled(1, 1, Value::num(2));
    spilled(2, 1, Value::num(3));
    s.set(0, 2, Cell(Value(), formula("SUM(B1#)")));
    // D1:E2: a legacy array formula of a function this program lacks.
    auto legacyKept = formula("FOOBAR(A1:B2)");
    legacyKept->value = Value::text("p");
    legacyKept->spill = RangeRef::fromA1("D1:E2").value();
    legacyKept->keepsStoredValue = true;
    legacyKept->fillsArea = true;
    s.set(0, 3, Cell(Value(), legacyKept));
    spilled(0, 4, Value::text("q"));
    spilled(1, 3, Value::num(7));
    spilled(1, 4, Value::boolean(true));
    // F1: a dynamic array computed here; G1:G3: a legacy array formula of a known function.
    s.set(0, 5, Cell(Value(), formula("SEQUENCE(3,1,10)")));
    auto legacy = formula("A1:A3*2");
    legacy->spill = RangeRef::fromA1("G1:G3").value();
    legacy->fillsArea = true;
    s.set(0, 6, Cell(Value(), legacy));
    s.set(3, 2, Cell(Value(), formula("SUM(Amounts)+COUNTA(D1:E2)")));
    s.set(4, 2, Cell(Value(), formula("SUM(Sales[Amount])")));
    // J1:K2 merged, with a value kept under the merge as LibreOffice keeps one.
    s.set(0, 9, Cell(Value::text("merged")));
    s.set(0, 10, Cell(Value::num(4)));
    SheetMeta& meta = wb->sheets[0]->meta();
    meta.merges.push_back(RangeRef::fromA1("J1:K2").value());
    meta.validations.push_back(DataValidation({RangeRef::fromA1("H1:H8").value()},
                                              DataValidation::Kind::whole, "between", "0", "100"));
    meta.comments[CellRef::fromA1("A2").value()] = CellComment("Ann", "checked");
    CellStyle bold;
    bold.bold = true;
    const std::int32_t boldID = wb->styles.intern(bold);
    s.set(5, 0, Cell(s.cell(5, 0)->value, nullptr, boldID));
    meta.rowStyles[9] = boldID;

    CellStore& d = wb->sheets[1]->cells();
    d.set(0, 0, Cell(Value::text("Region")));
    d.set(0, 1, Cell(Value::text("Amount")));
    for (std::int64_t r = 1; r <= 5; ++r) {
        d.set(r, 0, Cell(Value::text(std::string(1, static_cast<char>('e' + r % 3)))));
        d.set(r, 1, Cell(Value::num(static_cast<double>(r * 10))));
    }
    wb->sheets[1]->meta().tables.push_back(TableDef(wb->nextTableID(), "Sales",
                                                    RangeRef::fromA1("A1:B6").value(),
                                                    {TableColumn("Region"), TableColumn("Amount")}));
    wb->setDefinedName(DefinedName("Amounts", "Sheet1!$A$1:$A$8"));
    wb->setDefinedName(DefinedName("Top", "Data!$B$2", wb->sheets[1]->id()));
    return wb;
}

std::vector<std::string> keptArrayDifferences(const Workbook& expected, const Workbook& actual) {
    std::vector<std::string> out;
    const auto flags = [](const Workbook& wb, std::size_t sheet) {
        std::map<std::pair<std::int64_t, std::int64_t>, std::pair<bool, bool>> found;
        if (sheet < wb.sheets.size())
            wb.sheets[sheet]->cells().forEachFormula([&](std::int64_t r, std::int64_t c, const CellView& v) {
                found[{r, c}] = {v.formula->keepsStoredValue, v.formula->fillsArea};
            });
        return found;
    };
    for (std::size_t i = 0; i < std::max(expected.sheets.size(), actual.sheets.size()); ++i) {
        const auto a = flags(expected, i), b = flags(actual, i);
        if (a == b) continue;
        for (const auto& [pos, f] : a) {
            const auto it = b.find(pos);
            if (it != b.end() && it->second == f) continue;
            out.push_back("sheet " + std::to_string(i) + " " + CellRef(pos.first, pos.second).a1() +
                          ": kept/fills " + std::to_string(f.first) + "/" + std::to_string(f.second) +
                          (it == b.end() ? std::string(", no formula after")
                                         : " \u2260 " + std::to_string(it->second.first) + "/" +
                                               std::to_string(it->second.second)));
        }
        for (const auto& [pos, f] : b)
            if (!a.contains(pos))
                out.push_back("sheet " + std::to_string(i) + " " + CellRef(pos.first, pos.second).a1() +
                              ": a formula only after");
    }
    return out;
}

}  // namespace TestSupport

// Edits of the sheet list (add, remove, rename, move, duplicate) and of the defined names.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/StructuralRewrite.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/NameMatch.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

namespace {

constexpr std::int64_t kMaxNameCharacters = 31;

std::int64_t sheetCount(const Workbook& wb) {
    return static_cast<std::int64_t>(wb.sheets.size());
}

bool nameTaken(const Workbook& wb, std::string_view name) {
    return wb.sheetIndex(name).has_value();
}

// The longest prefix made of at most `n` whole user-perceived characters.
std::string_view characterPrefix(std::string_view text, std::int64_t n) {
    const std::vector<std::size_t> bounds = Platform::graphemeBoundaries(text);
    const auto clusters = static_cast<std::int64_t>(bounds.size()) - 1;
    if (n >= clusters) return text;
    return text.substr(0, bounds[static_cast<std::size_t>(std::max<std::int64_t>(n, 0))]);
}

std::int64_t decimalDigits(std::int64_t n) {
    std::int64_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

struct CopyName {
    std::string name;
    std::int64_t number = 2;
};

// "<source> 2"; when that is taken or too long, "<first 27 characters> N" for N = 3, 4, ... The prefix is
// shortened further once N has four digits or more, so that every candidate fits in 31 characters and the
// search always ends (the sheets are finitely many).
CopyName copyName(const Workbook& wb, std::string_view source) {
    auto fits = [](const std::string& candidate) {
        return userCharacterCount(candidate) <= kMaxNameCharacters;
    };
    std::string candidate = fmt::format("{} 2", source);
    std::int64_t n = 2;
    while (nameTaken(wb, candidate) || !fits(candidate)) {
        ++n;
        const std::int64_t room = std::min<std::int64_t>(27, kMaxNameCharacters - 1 - decimalDigits(n));
        candidate = fmt::format("{} {}", characterPrefix(source, room), n);
    }
    return {std::move(candidate), n};
}

// A formula text with every reference to the named sheet turned into #REF!; text that does not parse is
// returned unchanged.
std::string invalidatingText(std::string_view text, std::string_view sheet) {
    Expr parsed;
    try {
        parsed = FormulaParser::parse(text, FormulaSyntax::canonical);
    } catch (const ParseError&) {
        return std::string(text);
    }
    return RefTransform::invalidatingSheet(sheet, parsed).formulaText(FormulaSyntax::canonical);
}

// The sheet that is active before an edit of the sheet list; `activate` names the index that becomes
// active afterwards (the new or moved sheet, or wherever the kept sheet now stands).
class ActiveSheet {
  public:
    ActiveSheet(Workbook& wb, CalcEngine::Activation choice) : wb_(wb), choice_(choice) {
        const std::int64_t count = sheetCount(wb);
        if (count > 0) kept_ = wb.sheets[static_cast<std::size_t>(std::clamp<std::int64_t>(wb.activeSheet, 0, count - 1))];
    }
    void activate(std::int64_t changed) {
        if (choice_ == CalcEngine::Activation::activate || !kept_) {
            wb_.activeSheet = changed;
            return;
        }
        const auto it = std::find(wb_.sheets.begin(), wb_.sheets.end(), kept_);
        wb_.activeSheet = it == wb_.sheets.end() ? changed : it - wb_.sheets.begin();
    }

  private:
    Workbook& wb_;
    CalcEngine::Activation choice_;
    SheetPtr kept_;
};

}  // namespace

std::int64_t CalcEngine::addSheet(std::optional<std::string> name, std::optional<std::int64_t> at,
                                  Activation activate) {
    std::int64_t index = 0;
    StructuralRewrite::runGuarded(*this, "Add Sheet", [&] {
        Workbook& wb = *workbook_;
        ActiveSheet active(wb, activate);
        if (name && (nameTaken(wb, *name) || !Workbook::isValidSheetName(*name))) name.reset();
        const SheetPtr sheet = wb.addSheet(std::move(name), at);
        const auto it = std::find(wb.sheets.begin(), wb.sheets.end(), sheet);
        index = it - wb.sheets.begin();
        active.activate(index);
    });
    return index;
}

void CalcEngine::removeSheet(std::int64_t at) {
    Workbook& wb = *workbook_;
    if (sheetCount(wb) < 2 || at < 0 || at >= sheetCount(wb)) return;
    StructuralRewrite::runGuarded(*this, "Delete Sheet", [&] {
        const std::int64_t id = wb.sheets[static_cast<std::size_t>(at)]->id();
        const std::string name = wb.sheets[static_cast<std::size_t>(at)]->name();
        rewriteFormulas(
            [&](const Expr& e, std::string_view) { return RefTransform::invalidatingSheet(name, e); },
            [&](std::string_view text, std::string_view) { return invalidatingText(text, name); });
        wb.sheets.erase(wb.sheets.begin() + at);
        std::erase_if(wb.names, [&](const auto& entry) { return entry.second.scopeSheetID == id; });
        // The active index is kept, within the sheets that are left, and not shifted: when an earlier
        // sheet goes, the sheet that moves up into the active position becomes active (A, B, C with B
        // active, A removed: C); when the last sheet goes, the new last one.
        wb.activeSheet = std::clamp<std::int64_t>(wb.activeSheet, 0, sheetCount(wb) - 1);
    });
}

bool CalcEngine::renameSheet(std::int64_t at, std::string_view name) {
    Workbook& wb = *workbook_;
    if (at < 0 || at >= sheetCount(wb) || !Workbook::isValidSheetName(name)) return false;
    for (std::int64_t i = 0; i < sheetCount(wb); ++i) {
        if (!namesMatch(wb.sheets[static_cast<std::size_t>(i)]->name(), name)) continue;
        if (i != at) return false;
        break;
    }
    const std::string current = wb.sheets[static_cast<std::size_t>(at)]->name();
    if (current == name) return true;
    StructuralRewrite::runGuarded(*this, "Rename Sheet", [&] {
        rewriteFormulas(RefTransform::renameSheet(current, std::string(name)));
        wb.sheets[static_cast<std::size_t>(at)]->name() = std::string(name);
    });
    return true;
}

void CalcEngine::moveSheet(std::int64_t from, std::int64_t to, Activation activate) {
    Workbook& wb = *workbook_;
    const std::int64_t n = sheetCount(wb);
    if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
    StructuralRewrite::runGuarded(*this, "Move Sheet", [&] {
        ActiveSheet active(wb, activate);
        SheetPtr sheet = wb.sheets[static_cast<std::size_t>(from)];
        wb.sheets.erase(wb.sheets.begin() + from);
        wb.sheets.insert(wb.sheets.begin() + to, std::move(sheet));
        active.activate(to);
    });
}

std::int64_t CalcEngine::duplicateSheet(std::int64_t at, Activation activate) {
    Workbook& wb = *workbook_;
    if (at < 0 || at >= sheetCount(wb))
        throw std::out_of_range(fmt::format("There is no sheet at index {}.", at));
    const CopyName chosen = copyName(wb, wb.sheets[static_cast<std::size_t>(at)]->name());
    StructuralRewrite::runGuarded(*this, "Duplicate Sheet", [&] {
        ActiveSheet active(wb, activate);
        const std::int64_t largestTableID = wb.nextTableID() - 1;
        const SheetPtr source = wb.sheets[static_cast<std::size_t>(at)];

        SheetData data(chosen.name);
        data.cells = source->cells().copyReplacingFormulas([](const Formula& f) {
            FormulaPtr fresh = makeFormula(f.expr());
            fresh->value = f.value;
            fresh->keepsStoredValue = f.keepsStoredValue;
            fresh->fillsArea = f.fillsArea;
            return fresh;
        });
        // Spilled results are not content of their own: recalculation spills the copied arrays again.
        std::vector<CellRef> spilled;
        data.cells.forEachAll([&](std::int64_t r, std::int64_t c, const CellView& v) {
            if (v.isSpill) spilled.emplace_back(r, c);
        });
        for (const CellRef& pos : spilled) data.cells.remove(pos.row, pos.col);
        if (!spilled.empty()) data.cells.recomputeBounds();

        data.meta = source->meta();
        for (std::size_t p = 0; p < data.meta.tables.size(); ++p) {
            TableDef& table = data.meta.tables[p];
            table.id = largestTableID + 1 + static_cast<std::int64_t>(p);
            table.name = fmt::format("{}_{}", table.name, chosen.number);
        }
        // Objects are found by their ids across the workbook: each copy is an object of its own.
        for (SheetObject& object : data.meta.objects) object.id = Platform::Uuid::random();

        const SheetPtr copy = wb.addSheet(chosen.name, at + 1);
        copy->data = std::move(data);
        active.activate(at + 1);
    });
    return at + 1;
}

void CalcEngine::setDefinedName(const DefinedName& name) {
    StructuralRewrite::runGuarded(*this, "Define Name", [&] { workbook_->setDefinedName(name); });
}

void CalcEngine::removeDefinedName(std::string_view name, std::optional<std::int64_t> sheetID) {
    StructuralRewrite::runGuarded(*this, "Delete Name", [&] { workbook_->removeDefinedName(name, sheetID); });
}

}  // namespace DiduzCore

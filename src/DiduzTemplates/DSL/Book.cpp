/*
 * Builds one workbook in one language: the constructor fixes language and theme, sheet() appends
 * sheets and wraps each in a Pad that writes into the shared workbook, and finishCalculated()
 * walks those pads to complete the layout before calculating. Problems are only collected as text,
 * so no step here stops the build.
 */
#include "DiduzTemplates/DSL/Book.hpp"

#include <algorithm>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"

namespace DiduzTemplates {

// The view makes this a comparison of characters, not of pointers; a locale such as fr_CA also
// gives "fr".
bool isFrench(const icu::Locale& locale) { return std::string_view(locale.getLanguage()) == "fr"; }

Book::Book(const icu::Locale& locale_, RGBA accent, std::string title)
    : locale(locale_), french(isFrench(locale_)), theme(accent), workbook_(std::make_shared<DiduzCore::Workbook>()) {
    auto& p = workbook_->properties;
    p.title = std::move(title);
    p.author = "Zelk Vedur";
    p.subject = french ? "Modèle Zelk Vedur — les chiffres sont des exemples à remplacer"
                       : "Zelk Vedur template — figures are examples to replace";
}

// Defined here because destroying the pads needs the complete Pad type, which the header only
// forward-declares.
Book::~Book() = default;

Pad& Book::sheet(std::string_view en, std::string_view fr, std::optional<RGBA> tab, bool gridlines) {
    const std::string name(french ? fr : en);
    if (!DiduzCore::Workbook::isValidSheetName(name)) problem("invalid sheet name: " + name);
    auto sheet = workbook_->addSheet(name);
    sheet->meta().tabColor = tab.value_or(theme.accent);
    sheet->meta().showGridlines = gridlines;
    const auto index = static_cast<std::int64_t>(workbook_->sheets.size()) - 1;
    // Each pad has its own allocation, so references handed out earlier stay valid when the vector
    // grows.
    pads_.push_back(std::make_unique<Pad>(*this, sheet, index));
    return *pads_.back();
}

const std::vector<std::string>& Book::months() const {
    static const std::vector<std::string> en = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const std::vector<std::string> fr = {"Janv.", "Févr.", "Mars", "Avr.", "Mai", "Juin",
                                                "Juil.", "Août", "Sept.", "Oct.", "Nov.", "Déc."};
    return french ? fr : en;
}

void Book::name(std::string_view name, const Pad& pad, std::string_view ref, std::optional<std::string> comment) {
    workbook_->setDefinedName(DiduzCore::DefinedName(std::string(name),
                                                     DiduzCore::FormulaPrinter::quoteSheet(pad.name()) + "!" + std::string(ref),
                                                     std::nullopt, std::move(comment)));
}

// The engine is destroyed with the temporary pair; the workbook lives on through its shared
// pointer.
DiduzCore::WorkbookPtr Book::finish() { return finishCalculated().first; }

std::pair<DiduzCore::WorkbookPtr, std::unique_ptr<DiduzCore::CalcEngine>> Book::finishCalculated() {
    DiduzEngine::bootstrap();
    for (const auto& pad : pads_) {
        if (!pad->printConfigured()) pad->printSetup(false);
        // Merges whose top-left cell wraps go last, each group in its previous order.
        auto& merges = pad->sheet->meta().merges;
        // The predicate is true for merges that don't wrap, so they come first: wrapped A, plain
        // B, wrapped C, plain D becomes B, D, A, C.
        std::stable_partition(merges.begin(), merges.end(), [&](const DiduzCore::RangeRef& m) {
            return !workbook_->styles[pad->sheet->styleID(m.r0, m.c0)].wrap;
        });
    }
    workbook_->activeSheet = 0;
    auto engine = std::make_unique<DiduzCore::CalcEngine>(workbook_, DiduzCore::FunctionRegistry::standard(), false);
    engine->recalculate();
    // The book keeps its own pointer to the same workbook, so a later write through a pad would
    // change what was handed over.
    return {workbook_, std::move(engine)};
}

}  // namespace DiduzTemplates

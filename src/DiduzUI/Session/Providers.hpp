#pragma once

// The extension points through which the grid, printing and editing get what they do not compute
// themselves: display text of a value (CellDisplayProvider), conditional effects (CellEffectsProvider),
// validation and drop-down lists (InputValidator), formula assist, and the number-format tools.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzFormat/FormatLocale.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace DiduzUI {

struct CellDisplay {
    std::string text;
    std::optional<DiduzCore::RGBA> color;  // demanded by the format ([Red]); none: the cell's own colour
    friend bool operator==(const CellDisplay&, const CellDisplay&) = default;
};

struct CellEffect {
    std::optional<DiduzCore::RGBA> fill;
    std::optional<DiduzCore::RGBA> textColor;
    std::optional<bool> bold, italic, strikethrough;
    // A data bar, in fractions (0 to 1) of the cell's inner width: its length, where it begins (none: at
    // the left edge) and where the value zero lies; a negative value's bar ends at the axis, a positive
    // one's begins there.
    std::optional<double> dataBarFraction;
    std::optional<double> dataBarStart;
    std::optional<double> dataBarAxis;
    std::optional<DiduzCore::RGBA> dataBarColor;
    std::optional<std::string> icon;
    std::optional<DiduzCore::RGBA> iconColor;
    friend bool operator==(const CellEffect&, const CellEffect&) = default;
};

// One entry of a list validation's drop-down: the text shown, and the value a pick stores (a typed
// "1.5" is the number 1.5 under any locale; a computed list gives its cells' values).
struct DropdownItem {
    std::string text;
    DiduzCore::Value value;
    friend bool operator==(const DropdownItem&, const DropdownItem&) = default;
};

struct ValidationOutcome {
    bool ok = true;
    std::string title, message;
    bool blocking = false;
    static ValidationOutcome valid() { return {}; }
    static ValidationOutcome invalid(std::string title, std::string message, bool blocking) {
        return ValidationOutcome{false, std::move(title), std::move(message), blocking};
    }
    friend bool operator==(const ValidationOutcome&, const ValidationOutcome&) = default;
};

struct FormulaAssist {
    struct Candidate {
        std::string text, detail, kind;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };
    std::vector<Candidate> candidates;
    int replaceStart = 0;
    int replaceLength = 0;
    std::optional<std::string> signature, summary;
    std::optional<int> argumentIndex;
    friend bool operator==(const FormulaAssist&, const FormulaAssist&) = default;
};

// Any thread.
class CellDisplayProvider {
  public:
    virtual ~CellDisplayProvider() = default;
    virtual CellDisplay display(const DiduzCore::Value& value, std::string_view format, std::optional<int> maxChars,
                                bool date1904) const = 0;
    virtual bool isDateTime(std::string_view format) const = 0;
};

// The value's plain description, whatever the format.
class GeneralDisplayProvider final : public CellDisplayProvider {
  public:
    CellDisplay display(const DiduzCore::Value& value, std::string_view format, std::optional<int> maxChars,
                        bool date1904) const override;
    bool isDateTime(std::string_view) const override { return false; }
};

// Through the number format (the shared cache of compiled formats); General shows at most 11
// characters unless a limit is given.
class FormatDisplayProvider final : public CellDisplayProvider {
  public:
    explicit FormatDisplayProvider(DiduzFormat::FormatLocale locale) : locale(std::move(locale)) {}
    CellDisplay display(const DiduzCore::Value& value, std::string_view format, std::optional<int> maxChars,
                        bool date1904) const override;
    bool isDateTime(std::string_view format) const override;
    DiduzFormat::FormatLocale locale;
};

// Main thread; called inside an engine read, so it must not take the engine's locks again.
class CellEffectsProvider {
  public:
    virtual ~CellEffectsProvider() = default;
    virtual std::map<DiduzCore::CellRef, CellEffect> effects(const DiduzCore::Workbook& workbook,
                                                             DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                                             const DiduzCore::RangeRef& range,
                                                             std::int64_t revision) = 0;
};

class InputValidator {
  public:
    virtual ~InputValidator() = default;
    virtual ValidationOutcome validate(const DiduzCore::Workbook& workbook, DiduzCore::CalcEngine& engine,
                                       std::int64_t sheet, const DiduzCore::CellRef& cell,
                                       const std::string& input) = 0;
    // Nothing when the cell has no list rule; otherwise the items to offer (possibly none).
    virtual std::optional<std::vector<DropdownItem>> dropdownItems(const DiduzCore::Workbook& workbook,
                                                                   DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                                                   const DiduzCore::CellRef& cell) = 0;
};

struct NumberFormatTools {
    struct CatalogEntry {
        std::string category, name, code;
        friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
    };
    std::function<std::string(std::string_view)> increaseDecimals;
    std::function<std::string(std::string_view)> decreaseDecimals;
    std::function<std::string(int)> currency;
    std::function<std::string(int)> percent;
    std::function<std::string(int)> thousands;
    std::vector<CatalogEntry> catalog;

    // Over the format-editing operations (decimals capped at 30).
    static NumberFormatTools engine(std::string currencySymbol);
    // A fixed fallback that needs no format parser (decimals not capped).
    static const NumberFormatTools& basic();
};

}  // namespace DiduzUI

#pragma once

// The data-validation checker: whether a value may stand in a cell that carries a data-validation rule,
// and if not, what the user is told. Reads the rules of `SheetMeta.validations` and evaluates their
// formulas through the engine; never writes to the workbook and keeps nothing between calls.
//
// Nothing throws: every problem with a rule becomes an invalid outcome with one of the checker's
// sentences, and a sheet index out of range or a cell without a rule gives the valid outcome (or an empty
// result). Every check that evaluates a formula runs on the deep-stack thread (runDeep) while the caller
// waits.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/DataValidation.hpp"

namespace Audit {

enum class ValidationAlertStyle : std::uint8_t { stop, warning, information };
std::string_view toString(ValidationAlertStyle s);
// Exactly "stop", "warning" or "information"; nothing otherwise.
std::optional<ValidationAlertStyle> validationAlertStyleFromString(std::string_view text);
std::span<const ValidationAlertStyle> allValidationAlertStyles();

struct ValidationOutcome {
    bool isValid = true;
    std::optional<ValidationAlertStyle> style;  // absent for a valid outcome
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::optional<std::string> reason;  // the checker's own sentence, kept when the rule has a message

    static ValidationOutcome valid() { return {}; }
    // The user may keep the value anyway: valid, or any style but stop.
    bool canOverride() const { return isValid || style != ValidationAlertStyle::stop; }

    friend bool operator==(const ValidationOutcome&, const ValidationOutcome&) = default;
    std::size_t hash() const;
};

class Validator {
  public:
    explicit Validator(DiduzCore::CalcEngine& engine) : engine_(&engine) {}

    // The first rule of the sheet, in stored order, with a range holding the cell; nothing otherwise.
    std::optional<DiduzCore::DataValidation> rule(std::int64_t sheet, std::int64_t row, std::int64_t col) const;
    // The value (its scalar) against the cell's rule.
    ValidationOutcome validate(const DiduzCore::Value& value, std::int64_t sheet, std::int64_t row,
                               std::int64_t col) const;
    // Typed text classified as the cell would store it; a typed formula is evaluated at the cell without
    // being stored. A "=" text that does not parse is refused whether or not the cell has a rule.
    ValidationOutcome validate(std::string_view input, std::int64_t sheet, std::int64_t row, std::int64_t col,
                               const DiduzCore::InputParser& parser) const;
    // The cells of `range` present in the store whose current values break the rule governing them.
    // Recalculates pending formulas first. Empty cells are never reported.
    std::unordered_map<DiduzCore::CellRef, ValidationOutcome> invalidCells(std::int64_t sheet,
                                                                           const DiduzCore::RangeRef& range) const;
    // The same cells in row, then column order: how many there are, and the first `limit` of them with their
    // outcomes (outcomes are built for those only; a number that breaks a rule with number bounds is known
    // to without one).
    struct OrderedInvalidCells {
        std::int64_t total = 0;
        std::vector<std::pair<DiduzCore::CellRef, ValidationOutcome>> first;
    };
    OrderedInvalidCells invalidCells(std::int64_t sheet, const DiduzCore::RangeRef& range, std::size_t limit) const;
    // The items of a list rule's dropdown; nothing when the cell has no list rule or the rule no source.
    std::optional<std::vector<DiduzCore::Value>> dropdownItems(std::int64_t sheet, std::int64_t row,
                                                               std::int64_t col) const;

  private:
    const DiduzCore::DataValidation* ruleRef(std::int64_t sheet, std::int64_t row, std::int64_t col) const;

    DiduzCore::CalcEngine* engine_;
};

}  // namespace Audit

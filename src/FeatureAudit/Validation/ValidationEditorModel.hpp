#pragma once

// The editing state behind the validation form: every field of every validation kind as typed text or a
// flag. It loads a stored rule (bounds shown as dates, times or numbers as the kind reads them), validates
// itself and builds the stored rule for some ranges, reporting the first problem found. Qt-free.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/DataValidation.hpp"

namespace FeatureAudit {

class ValidationEditorModel {
  public:
    using Kind = DiduzCore::DataValidation::Kind;
    enum class ListSource { items, range };
    enum class ProblemKind { missingValue, missingSecondValue, invalidValue, emptyList, invalidListRange, missingFormula,
                             invalidFormula, noRange };
    struct Problem {
        ProblemKind kind;
        std::string value;  // the bound as typed, for invalidValue
        std::string_view messageKey() const;
        friend bool operator==(const Problem&, const Problem&) = default;
    };
    static const std::vector<std::string>& operators();

    Kind kind = Kind::any;
    std::string op = "between";
    std::string value1, value2;
    ListSource listSource = ListSource::items;
    std::string listItems, listRange, customFormula;
    bool allowBlank = true, showDropdown = true;
    // Kept from the rule being edited (the editor has no control for them).
    bool showInputMessage = true, showErrorMessage = true;
    std::string promptTitle, promptMessage;
    std::string errorStyle = "stop";
    std::string errorTitle, errorMessage;

    ValidationEditorModel() = default;
    ValidationEditorModel(const DiduzCore::DataValidation& rule, bool date1904);

    std::variant<DiduzCore::DataValidation, Problem> build(const std::vector<DiduzCore::RangeRef>& ranges, bool date1904) const;
    std::optional<Problem> problem(const std::vector<DiduzCore::RangeRef>& ranges) const;
    bool needsSecondValue() const { return op == "between" || op == "notBetween"; }
    bool usesOperator() const;
    // The items of `listItems`: split at ",", ";" and line feeds, trimmed, empty pieces dropped.
    std::vector<std::string> parsedItems() const;

    // The items of a quoted list literal; nothing for a range, a name or anything else.
    static std::optional<std::vector<std::string>> literalItems(std::string_view formula);
    static std::string literalFormula(const std::vector<std::string>& items);
    // "2024-03-01" (year 1900...9999, a real day of the month) as a serial; nothing otherwise.
    static std::optional<double> dateSerial(std::string_view text, bool date1904);
    // "13:45" or "13:45:10" as a fraction of a day; nothing otherwise.
    static std::optional<double> timeFraction(std::string_view text);
    // The stored formula of a typed bound (a number, a date, a time or a formula); throws Problem.
    static std::string boundFormula(std::string_view typed, Kind kind, bool date1904);
    // The editable text of a stored bound: a date only for whole serials 1...2,958,465 (years that read
    // back), a time for fractions of a day, else the text as stored.
    static std::string displayBound(std::string_view stored, Kind kind, bool date1904);

    friend bool operator==(const ValidationEditorModel&, const ValidationEditorModel&) = default;
};

}  // namespace FeatureAudit

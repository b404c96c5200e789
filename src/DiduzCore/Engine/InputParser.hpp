#pragma once

// The typed-input parser: what a user types into a cell becomes nothing, a formula or a typed value,
// with the number format the text implies ("12.5%" -> 0.125 shown as 0.0%, "12/25/2026" -> a date).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

// What is to be written into one cell: a constant value, a parsed formula, or blank.
class CellInput {
  public:
    enum class Kind : std::uint8_t { value, formula, blank };

    CellInput() : content_(std::monostate{}) {}
    static CellInput value(Value v) { return CellInput(Content(std::in_place_index<0>, std::move(v))); }
    static CellInput formula(Expr e) { return CellInput(Content(std::in_place_index<1>, std::move(e))); }
    static CellInput blank() { return CellInput(); }

    Kind kind() const { return static_cast<Kind>(content_.index()); }
    bool isValue() const { return kind() == Kind::value; }
    bool isFormula() const { return kind() == Kind::formula; }
    bool isBlank() const { return kind() == Kind::blank; }
    // The payload of that case, else nullptr.
    const Value* valueIf() const { return std::get_if<0>(&content_); }
    const Expr* formulaIf() const { return std::get_if<1>(&content_); }

    friend bool operator==(const CellInput& a, const CellInput& b) { return a.content_ == b.content_; }

  private:
    using Content = std::variant<Value, Expr, std::monostate>;
    explicit CellInput(Content c) : content_(std::move(c)) {}
    Content content_;
};

// The answers the parser needs from a locale. Absent (or empty) texts take the parser's fallbacks.
struct InputLocale {
    std::optional<std::string> decimalSeparator;
    std::optional<std::string> groupingSeparator;
    std::optional<std::string> currencySymbol;
    // The locale's date pattern for the skeleton "yMd" ("M/d/y", "dd/MM/y", ...).
    std::optional<std::string> numericDatePattern;

    // The answers of the platform's locale service for a locale identifier ("en_US", "fr_FR", "de").
    static InputLocale named(std::string_view localeID);
    // The same for the process's default locale.
    static InputLocale current();
    // Fixed answers: ".", ",", "$", "M/d/y".
    static InputLocale enUS();
};

class InputParser {
  public:
    struct Result {
        CellInput input;
        std::optional<std::string> numberFormat;  // the number format the text implies
    };

    InputParser(const InputLocale& locale, bool date1904);

    // Classifies typed text. Throws the formula parser's ParseError only for a text that starts with
    // "=" (after trimming) and does not parse; every other text is accepted.
    Result parse(std::string_view text) const;

    // The number recogniser: grouping, currency, percent, parentheses and signs; the value and the
    // number format it implies.
    std::optional<std::pair<double, std::optional<std::string>>> number(std::string_view text) const;
    // The date and time recogniser: the serial in the parser's date system and the format code.
    std::optional<std::pair<double, std::string>> dateTime(std::string_view text) const;

    const FormulaSyntax& syntax() const { return syntax_; }
    char32_t decimalSeparator() const { return decimalSeparator_; }
    char32_t groupingSeparator() const { return groupingSeparator_; }
    bool dayFirst() const { return dayFirst_; }
    const std::string& currencySymbol() const { return currencySymbol_; }
    bool date1904() const { return date1904_; }

  private:
    // A time of day ("14:05", "2:05 pm", "9:30:15.5"): the fraction of a day and its format.
    std::optional<std::pair<double, std::string>> time(std::string_view text) const;
    // A year piece: 4 digits as they stand, 1 or 2 digits as 2000 + v (v <= 29) or 1900 + v.
    static std::optional<std::int64_t> year(std::string_view piece);
    std::optional<std::int64_t> currentYear() const;

    FormulaSyntax syntax_;
    char32_t decimalSeparator_ = U'.';
    char32_t groupingSeparator_ = U',';
    bool dayFirst_ = false;
    std::string currencySymbol_ = "$";
    bool date1904_ = false;
};

}  // namespace DiduzCore

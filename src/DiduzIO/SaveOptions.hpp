#pragma once

// What steers a save: one section per writer.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzIO/TextEncoding.hpp"

namespace DiduzIO {

struct CSVWriteOptions {
    enum class Quoting : std::uint8_t { minimal, all, nonNumeric };
    enum class LineEnding : std::uint8_t { lf, crlf, cr };
    enum class Values : std::uint8_t { raw, asDisplayed };
    enum class FormulaText : std::uint8_t { keep, neutralize };
    // What a formula cell writes: its current value, or its formula as text ("=" and the formula in
    // the syntax of the decimal convention), so that a file rewritten in place keeps its formulas.
    enum class FormulaCells : std::uint8_t { values, formulas };
    // The caller's own rendering of a cell as displayed; must be callable from any thread.
    using Formatter = std::function<std::string(const DiduzCore::Cell&, const DiduzCore::CellStyle&)>;

    // One character, possibly several UTF-8 bytes.
    std::string delimiter = ",";
    Quoting quoting = Quoting::minimal;
    LineEnding lineEnding = LineEnding::crlf;
    TextEncoding encoding = TextEncoding::utf8;
    std::optional<std::int64_t> sheetIndex;
    Values values = Values::raw;
    bool decimalComma = false;
    Formatter formatter;
    FormulaText formulaText = FormulaText::keep;
    FormulaCells formulaCells = FormulaCells::values;
    // Raw numbers whose number format is a percentage are written as the CSV reader reads them back:
    // the number times 100 and "%" ("12.5%" for 0.125); a number whose percentage text would not read
    // back exactly is written plainly.
    bool percentSigns = false;
};

struct JSONWriteOptions {
    enum class Shape : std::uint8_t { objects, arrays };

    Shape shape = Shape::objects;
    std::optional<std::int64_t> sheetIndex;
    bool prettyPrinted = false;
    bool datesAsISO8601 = true;
};

struct NativeWriteOptions {
    std::string appVersion = "1.0";
    bool allowReplacingNewerVersion = false;
    std::optional<std::vector<std::uint8_t>> preview;
    std::int32_t compressionLevel = 6;
};

struct SaveOptions {
    CSVWriteOptions csv;
    JSONWriteOptions json;
    NativeWriteOptions native;
    std::string applicationName = "Zelk Vedur";
};

// Raw values of the write-option enumerations (case-sensitive); fromString gives none for others.
std::string_view toString(CSVWriteOptions::Quoting v);
std::string_view toString(CSVWriteOptions::LineEnding v);
std::string_view toString(CSVWriteOptions::Values v);
std::string_view toString(CSVWriteOptions::FormulaText v);
std::string_view toString(JSONWriteOptions::Shape v);

template <class E>
std::optional<E> fromString(std::string_view raw);
template <>
std::optional<CSVWriteOptions::Quoting> fromString(std::string_view raw);
template <>
std::optional<CSVWriteOptions::LineEnding> fromString(std::string_view raw);
template <>
std::optional<CSVWriteOptions::Values> fromString(std::string_view raw);
template <>
std::optional<CSVWriteOptions::FormulaText> fromString(std::string_view raw);
template <>
std::optional<JSONWriteOptions::Shape> fromString(std::string_view raw);

inline constexpr std::array<CSVWriteOptions::Quoting, 3> allQuotings{
    CSVWriteOptions::Quoting::minimal, CSVWriteOptions::Quoting::all, CSVWriteOptions::Quoting::nonNumeric};
inline constexpr std::array<CSVWriteOptions::LineEnding, 3> allLineEndings{
    CSVWriteOptions::LineEnding::lf, CSVWriteOptions::LineEnding::crlf, CSVWriteOptions::LineEnding::cr};
inline constexpr std::array<CSVWriteOptions::Values, 2> allValues{CSVWriteOptions::Values::raw,
                                                                  CSVWriteOptions::Values::asDisplayed};
inline constexpr std::array<CSVWriteOptions::FormulaText, 2> allFormulaTexts{
    CSVWriteOptions::FormulaText::keep, CSVWriteOptions::FormulaText::neutralize};
inline constexpr std::array<JSONWriteOptions::Shape, 2> allShapes{JSONWriteOptions::Shape::objects,
                                                                  JSONWriteOptions::Shape::arrays};

}  // namespace DiduzIO

/*
 * Turns the save-option enumerations into their raw text and back. The toString overloads hold the
 * spellings, and each fromString specialization hands the header's array of its enumeration to
 * find, which compares the text with toString of each element. An enumerator therefore needs both
 * a spelling here and a place in its array, or it cannot be read back.
 */
#include "DiduzIO/SaveOptions.hpp"

namespace DiduzIO {

std::string_view toString(CSVWriteOptions::Quoting v) {
    switch (v) {
        case CSVWriteOptions::Quoting::minimal:
            return "minimal";
        case CSVWriteOptions::Quoting::all:
            return "all";
        case CSVWriteOptions::Quoting::nonNumeric:
            return "nonNumeric";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it reads
    // as the option's default.
    return "minimal";
}
std::string_view toString(CSVWriteOptions::LineEnding v) {
    switch (v) {
        case CSVWriteOptions::LineEnding::lf:
            return "lf";
        case CSVWriteOptions::LineEnding::crlf:
            return "crlf";
        case CSVWriteOptions::LineEnding::cr:
            return "cr";
    }
    return "crlf";
}
std::string_view toString(CSVWriteOptions::Values v) {
    // Two-way choice: whatever is not raw, even a value out of range, gives "asDisplayed".
    return v == CSVWriteOptions::Values::raw ? "raw" : "asDisplayed";
}
std::string_view toString(CSVWriteOptions::FormulaText v) {
    return v == CSVWriteOptions::FormulaText::keep ? "keep" : "neutralize";
}
std::string_view toString(JSONWriteOptions::Shape v) {
    return v == JSONWriteOptions::Shape::objects ? "objects" : "arrays";
}

namespace {
template <class E, std::size_t N>
std::optional<E> find(const std::array<E, N>& all, std::string_view raw) {
    // The comparison is exact, so "crlf" finds its enumerator while "CRLF" and an empty text run
    // through the array and give none.
    for (E e : all)
        if (toString(e) == raw) return e;
    return std::nullopt;
}
}  // namespace

template <>
std::optional<CSVWriteOptions::Quoting> fromString(std::string_view raw) {
    return find(allQuotings, raw);
}
template <>
std::optional<CSVWriteOptions::LineEnding> fromString(std::string_view raw) {
    return find(allLineEndings, raw);
}
template <>
std::optional<CSVWriteOptions::Values> fromString(std::string_view raw) {
    return find(allValues, raw);
}
template <>
std::optional<CSVWriteOptions::FormulaText> fromString(std::string_view raw) {
    return find(allFormulaTexts, raw);
}
template <>
std::optional<JSONWriteOptions::Shape> fromString(std::string_view raw) {
    return find(allShapes, raw);
}

}  // namespace DiduzIO

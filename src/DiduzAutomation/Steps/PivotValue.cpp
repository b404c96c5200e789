/*
 * Turns the text of a pivot value, such as "sum(Amount)" or just "Amount", into a field and an
 * aggregation, and throws a step error when the text is empty, names no field or names an unknown
 * aggregation.
 */
#include "DiduzAutomation/Steps/PivotValue.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "DiduzAutomation/Model/WorkflowError.hpp"

namespace DiduzAutomation {

namespace {
// Strips plain spaces only, not tabs; text of spaces alone gives an empty string.
std::string trimSpaces(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}
}  // namespace

DiduzData::Pivot::PivotValue pivotValue(std::string_view input) {
    using A = DiduzData::Pivot::PivotAggregation;
    // Several spellings share one aggregation, such as "avg" and "mean". Names must be lower case
    // here, since the input is lowered before the lookup.
    static const std::vector<std::pair<std::string_view, A>> table = {
        {"sum", A::sum},         {"count", A::count},           {"countnumbers", A::countNumbers}, {"average", A::average},
        {"avg", A::average},     {"mean", A::average},          {"min", A::min},                   {"max", A::max},
        {"median", A::median},   {"distinct", A::distinctCount}, {"distinctcount", A::distinctCount}, {"stddev", A::stddevSample},
        {"stdev", A::stddevSample}, {"var", A::varianceSample}, {"variance", A::varianceSample},     {"product", A::product}};
    const std::string text = trimSpaces(input);
    DiduzData::Pivot::PivotValue out;
    const auto open = text.find('(');
    // The first opening bracket and the last character decide, so "sum(Price (EUR))" gives the
    // field "Price (EUR)".
    if (open != std::string::npos && !text.empty() && text.back() == ')') {
        std::string name = trimSpaces(text.substr(0, open));
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == name; });
        if (it == table.end())
            throw WorkflowError::step("\u201C" + name +
                                      "\u201D is not a pivot aggregation (sum, count, average, min, max, median, distinct, stddev, "
                                      "variance, product).");
        // For "sum(Amount)" the size is 11 and the bracket is at 3, so 6 characters are taken from
        // position 4.
        out.field = trimSpaces(text.substr(open + 1, text.size() - open - 2));
        if (out.field.empty()) throw WorkflowError::step("\u201C" + std::string(input) + "\u201D names no field.");
        out.aggregation = it->second;
        return out;
    }
    if (text.empty()) throw WorkflowError::step("A pivot value is empty.");
    // A bare field name keeps the default aggregation of the value type.
    out.field = text;
    return out;
}

}  // namespace DiduzAutomation

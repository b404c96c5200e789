/*
 * Converts a number between units of one category, using a fixed table in which a row gives a
 * symbol, a factor to the category's base unit and spelled-out aliases. The table feeds two search
 * maps and the list of units shown to the model, so a new row reaches both. A call runs through
 * unit for both names, then convert, then format for printing, and the tool class wraps this path
 * with argument reading. The table, maps and text are function-local statics, built on first use
 * and constant afterwards.
 */
#include "HalyxAgents/Builtin/UnitConverter.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "HalyxAgents/Builtin/Calculator.hpp"
#include "HalyxAgents/Builtin/ToolSchemas.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents::UnitConverter {

namespace {

// The views point at string literals of the table, which live as long as the program, so a row
// owns no text.
struct Row {
    Category category;
    std::string_view symbol;
    double factor;
    std::vector<std::string_view> aliases;
};

using C = Category;
const std::vector<Row>& table() {
    // Factors are multiples of the category's base unit: a bit is 0.125 because eight make a byte,
    // and a year is 365.25 days of 86400 s, which gives 31557600. Temperatures carry a placeholder
    // 1, since convert handles their offsets by formula.
    static const std::vector<Row> rows = {
        {C::length, "mm", 0.001, {"millimeter", "millimetre", "millimeters", "millimetres"}},
        {C::length, "cm", 0.01, {"centimeter", "centimetre", "centimeters", "centimetres"}},
        {C::length, "m", 1, {"meter", "metre", "meters", "metres"}},
        {C::length, "km", 1000, {"kilometer", "kilometre", "kilometers", "kilometres"}},
        {C::length, "in", 0.0254, {"inch", "inches", "\""}},
        {C::length, "ft", 0.3048, {"foot", "feet", "'"}},
        {C::length, "yd", 0.9144, {"yard", "yards"}},
        {C::length, "mi", 1609.344, {"mile", "miles"}},
        {C::length, "nmi", 1852, {"nautical mile", "nautical miles"}},
        {C::mass, "mg", 0.000001, {"milligram", "milligrams"}},
        {C::mass, "g", 0.001, {"gram", "grams"}},
        {C::mass, "kg", 1, {"kilogram", "kilograms", "kilo", "kilos"}},
        {C::mass, "t", 1000, {"tonne", "tonnes", "metric ton", "metric tons"}},
        {C::mass, "oz", 0.028349523125, {"ounce", "ounces"}},
        {C::mass, "lb", 0.45359237, {"lbs", "pound", "pounds"}},
        {C::mass, "st", 6.35029318, {"stone", "stones"}},
        {C::volume, "ml", 0.001, {"milliliter", "millilitre", "milliliters", "millilitres"}},
        {C::volume, "l", 1, {"liter", "litre", "liters", "litres"}},
        {C::volume, "m3", 1000, {"cubic meter", "cubic metre", "cubic meters", "cubic metres", "m^3", "m\u00B3"}},
        {C::volume, "tsp", 0.00492892159375, {"teaspoon", "teaspoons"}},
        {C::volume, "tbsp", 0.01478676478125, {"tablespoon", "tablespoons"}},
        {C::volume, "floz", 0.0295735295625, {"fl oz", "fluid ounce", "fluid ounces"}},
        {C::volume, "cup", 0.2365882365, {"cups"}},
        {C::volume, "pt", 0.473176473, {"pint", "pints"}},
        {C::volume, "qt", 0.946352946, {"quart", "quarts"}},
        {C::volume, "gal", 3.785411784, {"gallon", "gallons"}},
        {C::data, "bit", 0.125, {"bits"}},
        {C::data, "B", 1, {"byte", "bytes"}},
        {C::data, "kB", 1000, {"kilobyte", "kilobytes"}},
        {C::data, "MB", 1000000, {"megabyte", "megabytes"}},
        {C::data, "GB", 1000000000, {"gigabyte", "gigabytes"}},
        {C::data, "TB", 1000000000000, {"terabyte", "terabytes"}},
        {C::data, "KiB", 1024, {"kibibyte", "kibibytes"}},
        {C::data, "MiB", 1048576, {"mebibyte", "mebibytes"}},
        {C::data, "GiB", 1073741824, {"gibibyte", "gibibytes"}},
        {C::data, "TiB", 1099511627776, {"tebibyte", "tebibytes"}},
        {C::time, "ms", 0.001, {"millisecond", "milliseconds"}},
        {C::time, "s", 1, {"sec", "secs", "second", "seconds"}},
        {C::time, "min", 60, {"mins", "minute", "minutes"}},
        {C::time, "h", 3600, {"hr", "hrs", "hour", "hours"}},
        {C::time, "d", 86400, {"day", "days"}},
        {C::time, "wk", 604800, {"week", "weeks"}},
        {C::time, "yr", 31557600, {"year", "years"}},
        {C::temperature, "C", 1, {"\u00B0c", "celsius", "centigrade"}},
        {C::temperature, "F", 1, {"\u00B0f", "fahrenheit"}},
        {C::temperature, "K", 1, {"kelvin", "kelvins"}},
    };
    return rows;
}

// The transparent std::less<> lets the maps be searched with a string_view, without building a
// std::string key.
struct Lookup {
    std::map<std::string, Unit, std::less<>> exact, folded;
};

const Lookup& lookup() {
    static const Lookup l = [] {
        Lookup out;
        for (const auto& r : table()) {
            const Unit u{r.category, std::string(r.symbol), r.factor};
            out.exact.emplace(u.symbol, u);
            // emplace keeps an entry that is already there, so if two rows ever shared a folded
            // name, the earlier row would win.
            out.folded.emplace(Platform::toLower(r.symbol), u);
            // Aliases go in as written while unit lowercases what it searches for, so an alias in
            // the table must already be lower case or it could not be found.
            for (auto a : r.aliases) out.folded.emplace(std::string(a), u);
        }
        return out;
    }();
    return l;
}


}  // namespace

std::string_view rawValue(Category c) noexcept {
    // Indexed by the enum's numeric value, so the names must stay in the order in which Category
    // declares its members.
    static constexpr std::string_view names[] = {"length", "mass", "temperature", "volume", "data", "time"};
    return names[static_cast<int>(c)];
}

// Lists the main symbols by category, without aliases, as in "length: mm cm m km in ft yd mi nmi;
// mass: mg g".
const std::string& supportedUnits() {
    static const std::string text = [] {
        std::string out;
        for (Category c : {C::length, C::mass, C::temperature, C::volume, C::data, C::time}) {
            if (!out.empty()) out += "; ";
            out += std::string(rawValue(c)) + ":";
            for (const auto& r : table())
                if (r.category == c) out += " " + std::string(r.symbol);
        }
        return out;
    }();
    return text;
}

// The reference points into the static maps, so it stays valid for the rest of the program.
const Unit& unit(std::string_view name) {
    const std::string_view t = trimSpacesAndTabs(name);
    const auto& l = lookup();
    // The exact spelling is tried before the folded one, so symbols that differ only in case could
    // be told apart. "MB" matches here, while "mb" or "Feet" is found through the folded map.
    if (auto it = l.exact.find(t); it != l.exact.end()) return it->second;
    if (auto it = l.folded.find(Platform::toLower(t)); it != l.folded.end()) return it->second;
    throw ToolError("Unknown unit \u201C" + firstCharacters(t, 30) + "\u201D. Supported units: " + supportedUnits() + ".");
}

// Names are resolved first, then categories compared, then the value tested, so a call with
// several mistakes reports an unknown unit before a bad number.
double convert(double value, std::string_view fromName, std::string_view toName) {
    const Unit& from = unit(fromName);
    const Unit& to = unit(toName);
    if (from.category != to.category)
        throw ToolError(from.symbol + " is a unit of " + std::string(rawValue(from.category)) + " and " + to.symbol +
                        " is a unit of " + std::string(rawValue(to.category)) + "; they cannot be converted.");
    if (!std::isfinite(value)) throw ToolError("The value is not a finite number.");
    // Goes through the base unit: 5 ft to in is 5 * 0.3048 / 0.0254 = 60.
    if (from.category != C::temperature) return value * from.factor / to.factor;
    // Temperatures differ by an offset as well as a scale, so they pass through kelvin: 212 F
    // becomes 180 * 5 / 9 + 273.15 = 373.15 K, and then 100 C. The symbols select the formula, so
    // renaming one in the table means changing it here too.
    const double k = from.symbol == "C" ? value + 273.15 : from.symbol == "F" ? (value - 32) * 5 / 9 + 273.15 : value;
    // The small margin lets absolute zero itself through when rounding in the step above leaves it
    // a hair below 0.
    if (k < -1e-9) throw ToolError("That temperature is below absolute zero.");
    return to.symbol == "C" ? k - 273.15 : to.symbol == "F" ? (k - 273.15) * 9 / 5 + 32 : k;
}

std::string format(double value) {
    // Negative zero compares equal to 0 as well, so it prints without a sign.
    if (value == 0) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", value);
    char* end = nullptr;
    // Printing and reading back drops the digits beyond the twelfth: 0.30000000000000004 becomes
    // "0.3" and then the double nearest 0.3. If the text is not consumed to its end, the unrounded
    // value is used.
    const double rounded = std::strtod(buffer, &end);
    return Calculator::format(end && *end == '\0' ? rounded : value);
}

}  // namespace HalyxAgents::UnitConverter

namespace HalyxAgents {

UnitConvertTool::UnitConvertTool()
    : definition_{"unit_convert",
                  "Converts a value between units of length, mass, temperature, volume (US customary), data size and "
                  "time. Units: " + UnitConverter::supportedUnits() + ".",
                  schemaFromText(R"J({"type":"object","required":["value","from","to"],"additionalProperties":false,
        "properties":{"value":{"type":"number"},"from":{"type":"string","minLength":1,"maxLength":30},
        "to":{"type":"string","minLength":1,"maxLength":30}}})J")} {}

ToolOutput UnitConvertTool::run(const HalyxCore::JSONValue& a, const ToolContext&) const {
    const auto* v = a["value"];
    // A missing or non-numeric value becomes NaN, which convert turns into its "not a finite
    // number" error, so no separate check is needed here.
    const double value = v && v->isNumber() ? *v->numberValue() : std::numeric_limits<double>::quiet_NaN();
    const std::string from = stringMember(a, "from"), to = stringMember(a, "to");
    const double result = UnitConverter::convert(value, from, to);
    // Looking the units up again cannot fail once convert has accepted them. The answer shows
    // table symbols, so a call with "feet" and "inches" is answered in ft and in.
    return {UnitConverter::format(value) + " " + UnitConverter::unit(from).symbol + " = " +
            UnitConverter::format(result) + " " + UnitConverter::unit(to).symbol};
}

}  // namespace HalyxAgents

// CONVERT and its unit table.

#include "FunctionsNumeric/Convert.hpp"

#include <cmath>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"

namespace FunctionsNumeric {

namespace UnitTable {

namespace {

// Matched as leading text, case included: "m" is 0.001 while "M" is 1e6.
struct Prefix {
    std::string_view text;
    double factor;
};

// Two spellings mean ten, "da" and "e". "da" stands before "d", yet a failed longer match does not
// end the search: "dar" is tried as "da" + "r", which is no unit, then as "d" + "ar".
constexpr Prefix metric[] = {{"Y", 1e24},  {"Z", 1e21},  {"E", 1e18}, {"P", 1e15}, {"T", 1e12},  {"G", 1e9},
                             {"M", 1e6},   {"k", 1e3},   {"h", 100},  {"da", 10},  {"e", 10},    {"d", 0.1},
                             {"c", 0.01},  {"m", 0.001}, {"u", 1e-6}, {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15},
                             {"a", 1e-18}, {"z", 1e-21}, {"y", 1e-24}};

// Hexadecimal literals give exact powers of two: 0x1p10 is 1024. The smallest prefix is spelled
// "ki", with a lower-case k.
constexpr Prefix binary[] = {{"Yi", 0x1p80}, {"Zi", 0x1p70}, {"Ei", 0x1p60}, {"Pi", 0x1p50},
                             {"Ti", 0x1p40}, {"Gi", 0x1p30}, {"Mi", 0x1p20}, {"ki", 0x1p10}};

using Table = std::unordered_map<std::string_view, Unit>;

// The keys are views of string literals, which live as long as the program, so the map needs no
// copies of the names. A name built at run time must not be added this way.
const Table& units() {
    // Built once; a function-local static is initialised thread-safely.
    static const Table table = [] {
        Table t;
        // emplace leaves an existing entry alone, so a name listed twice, even in different
        // groups, would silently keep its first unit. Names must therefore be unique across the
        // whole table.
        auto add = [&t](Group g, std::initializer_list<std::string_view> names, double factor, bool prefix,
                        int power = 1) {
            for (std::string_view n : names) t.emplace(n, Unit{g, factor, prefix, power});
        };
        using G = Group;
        // Mass factors are in grams.
        add(G::mass, {"g"}, 1, true);
        add(G::mass, {"sg"}, 14593.9029372064, false);
        add(G::mass, {"lbm"}, 453.59237, false);
        // "u" is also the metric prefix 1e-6. The whole-name lookup in resolve comes first, so "u"
        // alone is this unit, while "ug" is a millionth of a gram.
        add(G::mass, {"u"}, 1.660538782e-24, true);
        add(G::mass, {"ozm"}, 28.349523125, false);
        add(G::mass, {"grain"}, 0.06479891, false);
        add(G::mass, {"cwt", "shweight"}, 45359.237, false);
        add(G::mass, {"uk_cwt", "lcwt", "hweight"}, 50802.345440000005, false);
        add(G::mass, {"stone"}, 6350.293180000001, false);
        add(G::mass, {"ton"}, 907184.74, false);
        add(G::mass, {"uk_ton", "LTON", "brton"}, 1016046.9088000001, false);
        // Distance factors are in metres.
        add(G::distance, {"m"}, 1, true);
        add(G::distance, {"mi"}, 1609.344, false);
        add(G::distance, {"Nmi"}, 1852, false);
        add(G::distance, {"in"}, 0.0254, false);
        add(G::distance, {"ft"}, 0.3048, false);
        add(G::distance, {"yd"}, 0.9144, false);
        add(G::distance, {"ang"}, 1e-10, true);
        add(G::distance, {"ell"}, 1.143, false);
        add(G::distance, {"ly"}, 9.4607304725808e15, true);
        add(G::distance, {"parsec", "pc"}, 3.08567758128155e+16, true);
        // 1/72 inch, 0.0254 / 72. The next entry differs in case alone and is 1/6 inch, so lookups
        // must stay case-sensitive.
        add(G::distance, {"Picapt", "Pica"}, 0.00035277777777777776, false);
        add(G::distance, {"pica"}, 0.004233333333333333, false);
        add(G::distance, {"survey_mi"}, 1609.3472186944373, false);
        // 365.25 days of 86400 seconds.
        add(G::time, {"yr"}, 31557600, false);
        add(G::time, {"day", "d"}, 86400, false);
        add(G::time, {"hr"}, 3600, false);
        add(G::time, {"mn", "min"}, 60, false);
        add(G::time, {"sec", "s"}, 1, true);
        add(G::pressure, {"Pa", "p"}, 1, true);
        add(G::pressure, {"atm", "at"}, 101325, true);
        add(G::pressure, {"mmHg"}, 133.322, true);
        add(G::pressure, {"psi"}, 6894.75729316836, false);
        // This is 101325 / 760, not the rounded 133.322 of "mmHg", so converting between the two
        // does not give exactly 1.
        add(G::pressure, {"Torr"}, 133.32236842105263, false);
        add(G::force, {"N"}, 1, true);
        add(G::force, {"dyn", "dy"}, 1e-05, true);
        add(G::force, {"lbf"}, 4.4482216152605, false);
        add(G::force, {"pond"}, 0.00980665, true);
        add(G::energy, {"J"}, 1, true);
        add(G::energy, {"e"}, 1e-07, true);
        add(G::energy, {"c"}, 4.184, true);
        add(G::energy, {"cal"}, 4.1868, true);
        add(G::energy, {"eV", "ev"}, 1.602176487e-19, true);
        // The "HP" factor times 3600 seconds; change the two together.
        add(G::energy, {"HPh", "hh"}, 2684519.537696172, false);
        add(G::energy, {"Wh", "wh"}, 3600, true);
        add(G::energy, {"flb"}, 1.3558179483314, false);
        add(G::energy, {"BTU", "btu"}, 1055.05585262, false);
        add(G::power, {"W", "w"}, 1, true);
        add(G::power, {"HP", "h"}, 745.69987158227, false);
        add(G::power, {"PS"}, 735.49875, false);
        add(G::magnetism, {"T"}, 1, true);
        add(G::magnetism, {"ga"}, 0.0001, true);
        // For this group the factor is the scale code that toKelvin and fromKelvin switch on, not
        // a size. Kelvin alone takes prefixes.
        add(G::temperature, {"C", "cel"}, 1, false);
        add(G::temperature, {"F", "fah"}, 2, false);
        add(G::temperature, {"K", "kel"}, 3, true);
        add(G::temperature, {"Rank"}, 4, false);
        add(G::temperature, {"Reau"}, 5, false);
        // Volume factors are in litres, so a cubic metre is 1000.
        add(G::volume, {"tsp"}, 0.00492892159375, false);
        add(G::volume, {"tspm"}, 0.005, false);
        add(G::volume, {"tbs"}, 0.01478676478125, false);
        add(G::volume, {"oz"}, 0.0295735295625, false);
        add(G::volume, {"cup"}, 0.2365882365, false);
        add(G::volume, {"pt", "us_pt"}, 0.473176473, false);
        add(G::volume, {"uk_pt"}, 0.56826125, false);
        add(G::volume, {"qt"}, 0.946352946, false);
        add(G::volume, {"uk_qt"}, 1.1365225, false);
        add(G::volume, {"gal"}, 3.785411784, false);
        add(G::volume, {"uk_gal"}, 4.54609, false);
        add(G::volume, {"l", "L", "lt"}, 1, true);
        // Power 3 cubes the prefix. For "cm3" below that means 0.01 * 0.01 * 0.01 * 1000 = 0.001
        // litres.
        add(G::volume, {"ang3"}, 1e-27, true, 3);
        add(G::volume, {"barrel"}, 158.98729492799998, false);
        add(G::volume, {"bushel"}, 35.23907016688, false);
        add(G::volume, {"ft3"}, 28.316846592000005, false);
        add(G::volume, {"in3"}, 0.016387064, false);
        add(G::volume, {"ly3"}, 8.467866646237152e+50, true, 3);
        add(G::volume, {"m3"}, 1000, true, 3);
        add(G::volume, {"mi3"}, 4168181825440.58, false);
        add(G::volume, {"yd3"}, 764.554857984, false);
        add(G::volume, {"Nmi3"}, 6.352182208e12, false);
        add(G::volume, {"Picapt3", "Pica3"}, 4.3903956618655686e-08, false);
        add(G::volume, {"GRT", "regton"}, 2831.6846592000006, false);
        add(G::volume, {"MTON"}, 1132.67386368, false);
        add(G::area, {"uk_acre"}, 4046.8564224, false);
        add(G::area, {"us_acre"}, 4046.8726098742522, false);
        add(G::area, {"ang2"}, 1.0000000000000001e-20, true, 2);
        // The name holds no square, so the prefix counts once: "har" is 100 * 100 = 10000 square
        // metres, the same as "ha".
        add(G::area, {"ar"}, 100, true);
        add(G::area, {"ft2"}, 0.09290304, false);
        add(G::area, {"ha"}, 10000, false);
        add(G::area, {"in2"}, 0.00064516, false);
        add(G::area, {"ly2"}, 8.950542107481893e+31, true, 2);
        add(G::area, {"m2"}, 1, true, 2);
        add(G::area, {"Morgen"}, 2500, false);
        add(G::area, {"mi2"}, 2589988.110336, false);
        add(G::area, {"Nmi2"}, 3429904, false);
        add(G::area, {"Picapt2", "Pica2"}, 1.2445216049382715e-07, false);
        add(G::area, {"yd2"}, 0.83612736, false);
        // Binary prefixes are accepted for this group alone, by a group check in resolve rather
        // than by a flag here.
        add(G::information, {"bit"}, 1, true);
        add(G::information, {"byte"}, 8, true);
        add(G::speed, {"admkn"}, 0.5147733333333333, false);
        add(G::speed, {"kn"}, 0.5144444444444445, false);
        // A prefix applies to the whole name: "km/h" is "k" + "m/h", 1000 / 3600 metres per
        // second.
        add(G::speed, {"m/h", "m/hr"}, 0.0002777777777777778, true);
        add(G::speed, {"m/s", "m/sec"}, 1, true);
        add(G::speed, {"mph"}, 0.44704, false);
        return t;
    }();
    return table;
}

// Looks up the name as it stands, without splitting off a prefix. The pointer leads into the
// static table and stays valid.
const Unit* find(std::string_view name) {
    const Table& t = units();
    auto it = t.find(name);
    return it == t.end() ? nullptr : &it->second;
}

// Code 3 takes the default branch, being kelvin already. For 212 with code 2: (212 + 459.67) * 5 /
// 9 = 373.15.
double toKelvin(double v, int code) {
    switch (code) {
        case 1:
            return v + 273.15;
        case 2:
            return (v + 459.67) * 5 / 9;
        case 4:
            return v * 5 / 9;
        case 5:
            return v * 1.25 + 273.15;
        default:
            return v;
    }
}

double fromKelvin(double k, int code) {
    switch (code) {
        case 1:
            return k - 273.15;
        case 2:
            return k * 9 / 5 - 459.67;
        case 4:
            return k * 9 / 5;
        case 5:
            return (k - 273.15) * 0.8;
        default:
            return k;
    }
}

}  // namespace

// Counts spellings, so aliases such as "l", "L" and "lt" count separately.
std::size_t unitCount() {
    return units().size();
}

// A whole name wins over a prefixed reading. Without that order "pc" would become "p" + "c", a
// tiny amount of energy, instead of the distance unit.
std::optional<std::pair<Unit, double>> resolve(std::string_view name) {
    if (const Unit* u = find(name)) return std::pair{*u, 1.0};
    for (const Prefix& p : binary) {
        if (!name.starts_with(p.text)) continue;
        const Unit* u = find(name.substr(p.text.size()));
        // The group is checked instead of the prefix flag. A remainder from another group does not
        // fail the name; the search goes on to the metric prefixes.
        if (u && u->group == Group::information) return std::pair{*u, p.factor};
    }
    for (const Prefix& p : metric) {
        if (!name.starts_with(p.text)) continue;
        const Unit* u = find(name.substr(p.text.size()));
        if (!u || !u->prefix) continue;
        // The factor is already in once, hence the loop from 1: "km2" has power 2 and gets 1000 *
        // 1000 = 1e6.
        double scale = p.factor;
        for (int i = 1; i < u->power; ++i) scale *= p.factor;
        return std::pair{*u, scale};
    }
    return std::nullopt;
}

std::expected<double, DiduzCore::CellError> convert(double x, std::string_view from, std::string_view to) {
    const auto a = resolve(from);
    const auto b = resolve(to);
    if (!a || !b || a->first.group != b->first.group) return std::unexpected(DiduzCore::CellError::na);
    if (a->first.group == Group::temperature) {
        // The prefix scales the reading before any offset is added: 300000 mK becomes 300 K.
        const double v = x * a->second;
        const int codeA = static_cast<int>(a->first.factor), codeB = static_cast<int>(b->first.factor);
        // Equal scales skip the trip through kelvin and its rounding. The division still matters
        // for prefixes: 1 K to mK is 1 / 0.001 = 1000.
        if (codeA == codeB) return v / b->second;
        return fromKelvin(toKelvin(v, codeA), codeB) / b->second;
    }
    // The ratio is formed before x is applied, so a unit converted to itself has a ratio of
    // exactly 1 and returns x unchanged. From "mi" to "km" it is 1609.344 / 1000 = 1.609344.
    return x * ((a->first.factor * a->second) / (b->first.factor * b->second));
}

}  // namespace UnitTable

namespace NumericFunctions {

void registerConvert(FunctionRegistry& r) {
    r.scalar("CONVERT", 3, FunctionCategory::engineering, "CONVERT(number, from_unit, to_unit)",
             "Converts a number from one measurement system to another.", false,
             [](DiduzCore::EvalContext&,
                std::span<const DiduzCore::Value> a) -> std::expected<DiduzCore::Value, CellError> {
                 // The number is read first, so its error wins over a bad unit name.
                 auto x = a[0].num();
                 if (!x) return std::unexpected(x.error());
                 // A unit that is not text gets the same error as an unknown name.
                 if (!a[1].isText() || !a[2].isText()) return std::unexpected(CellError::na);
                 auto v = UnitTable::convert(*x, a[1].textView(), a[2].textView());
                 if (!v) return std::unexpected(v.error());
                 // A huge x times a large ratio can overflow to infinity, which becomes #NUM!
                 // instead of a cell value.
                 if (!std::isfinite(*v)) return std::unexpected(CellError::num);
                 return DiduzCore::Value::num(*v);
             });
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric

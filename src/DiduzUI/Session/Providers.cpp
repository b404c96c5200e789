/*
 * Turns cell values into display text and builds the sets of number-format tools. One display
 * provider ignores the format; the other hands format, locale, date system and width limit to the
 * format engine. A tool set is a bundle of callables with a catalog: one forwards to the
 * format-editing operations, the other joins fixed strings, and callers use both through the same
 * members.
 */
#include "DiduzUI/Session/Providers.hpp"

#include <algorithm>

#include "DiduzFormat/BuiltinFormats.hpp"
#include "DiduzFormat/FormatEditing.hpp"
#include "DiduzFormat/NumberFormat.hpp"

namespace DiduzUI {

CellDisplay GeneralDisplayProvider::display(const DiduzCore::Value& value, std::string_view, std::optional<int>,
                                            bool) const {
    return CellDisplay{value.description(), std::nullopt};
}

CellDisplay FormatDisplayProvider::display(const DiduzCore::Value& value, std::string_view format,
                                           std::optional<int> maxChars, bool date1904) const {
    auto rendered = DiduzFormat::NumberFormat::renderCached(format, value, locale, date1904, maxChars.value_or(11));
    return CellDisplay{std::move(rendered.text), rendered.color};
}

bool FormatDisplayProvider::isDateTime(std::string_view format) const {
    return DiduzFormat::NumberFormat::cached(format)->isDateTime();
}

NumberFormatTools NumberFormatTools::engine(std::string symbol) {
    namespace FE = DiduzFormat::FormatEditing;
    NumberFormatTools t;
    t.increaseDecimals = [](std::string_view code) { return FE::increaseDecimals(code); };
    t.decreaseDecimals = [](std::string_view code) { return FE::decreaseDecimals(code); };
    // The lambda owns the symbol because it outlives this call. A negative count is raised to 0
    // first, so -1 gives the same code as 0.
    t.currency = [symbol = std::move(symbol)](int d) { return FE::currency(symbol, std::max(d, 0)); };
    t.percent = [](int d) { return FE::percent(std::max(d, 0)); };
    t.thousands = [](int d) { return FE::thousands(std::max(d, 0)); };
    for (const auto& e : DiduzFormat::BuiltinFormats::catalog()) t.catalog.push_back({e.category, e.name, e.code});
    return t;
}

const NumberFormatTools& NumberFormatTools::basic() {
    // Built once, on the first call, and shared by all callers through the reference.
    static const NumberFormatTools tools = [] {
        // A count of 2 gives ".00", so currency yields "$#,##0.00"; 0 or less gives no decimal
        // point at all. The test must come before the cast, which would turn a negative count into
        // a huge length.
        auto decimals = [](int d) { return d >= 1 ? "." + std::string(static_cast<std::size_t>(d), '0') : std::string(); };
        NumberFormatTools t;
        // Changing the decimals would mean parsing the code, so it comes back as it was.
        t.increaseDecimals = [](std::string_view code) { return std::string(code); };
        t.decreaseDecimals = [](std::string_view code) { return std::string(code); };
        t.currency = [decimals](int d) { return "$#,##0" + decimals(d); };
        t.percent = [decimals](int d) { return "0" + decimals(d) + "%"; };
        t.thousands = [decimals](int d) { return "#,##0" + decimals(d); };
        t.catalog = {{"General", "General", "General"},   {"Number", "1234", "0"},
                     {"Number", "1234.00", "0.00"},        {"Number", "1,234.00", "#,##0.00"},
                     {"Currency", "$1,234.00", "$#,##0.00"}, {"Percent", "12%", "0%"},
                     {"Percent", "12.00%", "0.00%"},       {"Scientific", "1.23E+03", "0.00E+00"},
                     {"Date", "2026-03-15", "yyyy-mm-dd"}, {"Date", "15 Mar 2026", "d mmm yyyy"},
                     {"Time", "13:30", "hh:mm"},           {"Text", "Text", "@"}};
        return t;
    }();
    return tools;
}

}  // namespace DiduzUI

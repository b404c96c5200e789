// The helpers of Support.hpp that take the spreadsheet model's types: apart from the rest, so that the app
// client, which links Support.cpp but never a workbook, loads none of the model's code.

#include <charconv>
#include <cmath>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "Support.hpp"

namespace CLI {

nlohmann::json jsonValue(const DiduzCore::Value& value) {
    using Kind = DiduzCore::Value::Kind;
    // An array is reduced to a single value before the switch, so a cell heading a spilled array
    // gives one JSON value instead of a list.
    DiduzCore::Value v = value.scalar();
    switch (v.kind()) {
        case Kind::number: {
            // 3.0 becomes the integer 3, while 2.5 stays a double. The bound of 2^53 also keeps
            // the cast within the range of int64, and negative zero stays a double because an
            // integer would lose its sign.
            double x = v.asNumber();
            // Whole numbers that a double holds exactly print without a fraction.
            if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) <= 9007199254740992.0 &&
                !(x == 0 && std::signbit(x)))
                return static_cast<std::int64_t>(x);
            // NaN and the infinities end here too; nlohmann writes them as null.
            return x;
        }
        case Kind::text:
            return std::string(v.textView());
        case Kind::boolean:
            return v.asBool();
        case Kind::error:
            return std::string(DiduzCore::toString(v.asError()));
        case Kind::blank:
            return nullptr;
        default:
            return v.description();
    }
}

// ---- issues ----

std::vector<std::string> issueLines(const std::vector<DiduzIO::CompatibilityIssue>& issues) {
    std::vector<std::string> lines;
    lines.reserve(issues.size());
    for (const auto& issue : issues) {
        std::string line =
            "[" + std::string(DiduzIO::toString(issue.severity)) + "] " + issue.feature + ": " + issue.detail;
        // Without a location the line ends after the detail, with no empty brackets.
        if (issue.location) line += " (" + *issue.location + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

nlohmann::json issuesJSON(const std::vector<DiduzIO::CompatibilityIssue>& issues) {
    // Made an array from the start, so that no issues give [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& issue : issues) {
        // Pairs that each begin with a text make an object. The location member is written even
        // when empty, so a reader can rely on its presence.
        list.push_back({{"severity", std::string(DiduzIO::toString(issue.severity))},
                        {"feature", issue.feature},
                        {"detail", issue.detail},
                        {"location", issue.location.value_or("")}});
    }
    return list;
}

// ---- sheets ----

std::optional<std::int64_t> sheetIndex(const std::optional<std::string>& text,
                                       const DiduzCore::Workbook& workbook) {
    if (!text) return std::nullopt;
    // The name is tried before the number: a sheet called "2" wins over the second sheet.
    if (auto index = workbook.sheetIndex(std::string_view(*text))) return *index;
    std::string_view digits = *text;
    bool negative = false;
    // std::from_chars takes no plus sign, so the sign is cut off here: "+2" means the second
    // sheet, and "-2" ends in the error below.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // An empty text or a lone sign is no number.
    bool allDigits = !digits.empty();
    for (char ch : digits) allDigits = allDigits && ch >= '0' && ch <= '9';
    if (allDigits && !negative) {
        std::int64_t n = 0;
        // Too many digits for int64 give an error code and no wrapped number. With three sheets
        // "2" answers 1, while "0" and "4" fall through to the error.
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        const auto count = static_cast<std::int64_t>(workbook.sheets.size());
        if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= count) return n - 1;
    }
    // Builds the choices for the message, such as "1=Data, 2=Totals", with the numbers --sheet
    // accepts.
    std::string list;
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        if (i > 0) list += ", ";
        list += std::to_string(i + 1) + "=" + workbook.sheets[i]->name();
    }
    throw CLIError{1, "There is no sheet “" + *text + "”. Sheets: " + list + "."};
}

std::string quotedSheetName(std::string_view name) {
    return DiduzCore::FormulaPrinter::quoteSheet(name);
}

}  // namespace CLI

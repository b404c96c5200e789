/*
 * Turns JSON values into the text the subcommands print, and command-line text into JSON or query
 * items. Numbers take one route: appendCellText and cellText both hand them to appendWhole or
 * appendNumber, so a number reads the same whether it is appended to a row or returned as a
 * string. Only appendCellText escapes; cellText gives raw text. Bad input ends in a CLIError whose
 * code is 64 for malformed text and 1 for a file that cannot be read. The functions keep no state
 * between calls, though reading "-" uses up standard input.
 */
#include "AppConnection.hpp"

#include "Platform/JsonNesting.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace CLI {

void printResult(const nlohmann::json& value) {
    // Each inner list is a pair that starts with a string, so the initializer list builds an
    // object and not an array.
    printOut(jsonString(nlohmann::json{{"ok", true}, {"result", value}}));
}

nlohmann::json jsonArgument(const std::string& text, const std::string& option) {
    std::string source;
    if (text == "-") {
        // Reads to the end of standard input, so a second "-" in the same run would find nothing
        // left and fail as invalid JSON.
        source.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else if (text.starts_with("@")) {
        const auto path = fileURL(std::string_view(text).substr(1));
        // A folder opens for reading but gives no bytes: it is refused as unreadable, not read as empty.
        std::error_code ec;
        // The error_code overload does not throw. A path that does not exist gives false here and
        // is refused when the stream fails to open.
        if (std::filesystem::is_directory(path, ec))
            throw CLIError{1, "--" + option + ": cannot read " + path.string() + "."};
        std::ifstream in(path, std::ios::binary);
        if (!in) throw CLIError{1, "--" + option + ": cannot read " + path.string() + "."};
        source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) throw CLIError{1, "--" + option + ": cannot read " + path.string() + "."};
    } else {
        source = text;
    }
    try {
        // Nesting is bounded so that a hostile document cannot exhaust the stack.
        Platform::JsonNesting::Scanner nesting(256);
        // Has to come before the parse, which builds the whole value. This CLIError passes the
        // catch below, which takes only the JSON library's own exceptions.
        if (!nesting.feed(source)) throw CLIError{64, "--" + option + " is not valid JSON: it is nested more than 256 deep."};
        auto value = nlohmann::json::parse(source);
        return value;
    } catch (const nlohmann::json::exception& e) {
        std::string what = e.what();
        if (auto at = what.find("] "); at != std::string::npos) what = what.substr(at + 2);
        throw CLIError{64, "--" + option + " is not valid JSON: " + what};
    }
}

namespace {

template <class Integer>
void appendInteger(std::string& out, Integer n) {
    // A 64-bit integer needs at most 20 characters, sign included, so the conversion cannot run
    // out of room and `ec` needs no check.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

}  // namespace

void appendNumber(std::string& out, double x) {
    // The magnitude limit also keeps the cast to long long in range. 42.0 prints as "42", while
    // 2.5 goes on to the shortest form.
    if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 1e15) {
        appendInteger(out, static_cast<long long>(x == 0 ? 0.0 : x));
        return;
    }
    char buffer[64];
    // Whole numbers from 10^15 on print in the exponential form ("1e+15", "1.2345678901234568e+17"): the
    // plain digits of the shortest form would show digits the number does not hold as exact.
    const auto [end, ec] =
        std::isfinite(x) && std::fabs(x) >= 1e15
            ? std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific)
            : std::to_chars(buffer, buffer + sizeof buffer, x);
    if (ec == std::errc())
        out.append(buffer, end);
    else
        out += "NaN";
}

void appendWhole(std::string& out, std::int64_t v) {
    // Compares against both limits instead of taking an absolute value, which would overflow for
    // the smallest int64. 999999999999999 keeps its digits; 1000000000000000 becomes "1e+15".
    if (v < 1'000'000'000'000'000 && v > -1'000'000'000'000'000) appendInteger(out, v);
    else appendNumber(out, static_cast<double>(v));
}

void appendWhole(std::string& out, std::uint64_t v) {
    if (v < 1'000'000'000'000'000) appendInteger(out, v);
    else appendNumber(out, static_cast<double>(v));
}

// The common cells (numbers, blanks, plain text) go straight into `out`, without a string of their own:
// a read of a million cells spends most of its own time here.
void appendCellText(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return;
        case nlohmann::json::value_t::number_unsigned: appendWhole(out, value.get<std::uint64_t>()); return;
        case nlohmann::json::value_t::number_integer: appendWhole(out, value.get<std::int64_t>()); return;
        case nlohmann::json::value_t::number_float: appendNumber(out, value.get<double>()); return;
        case nlohmann::json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            // These four characters are the ones that send a string through escapedCell; other
            // strings are appended as they are.
            if (text.find_first_of("\t\n\r\\") == std::string::npos) {
                out += text;
                return;
            }
            break;
        }
        default: break;
    }
    // Reached by booleans, objects, arrays and strings that need escaping.
    out += escapedCell(cellText(value));
}

std::string cellText(const nlohmann::json& value) {
    if (value.is_null()) return "";
    if (value.is_boolean()) return value.get<bool>() ? "TRUE" : "FALSE";
    // True for unsigned values too, hence the inner test: reading one above the int64 maximum as
    // signed would change its value.
    if (value.is_number_integer()) {
        std::string text;
        if (value.is_number_unsigned()) appendWhole(text, value.get<std::uint64_t>());
        else appendWhole(text, value.get<std::int64_t>());
        return text;
    }
    if (value.is_number()) {
        std::string text;
        appendNumber(text, value.get<double>());
        return text;
    }
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object()) {
        // An object with a string `error` shows just that text, so {"error": "#N/A"} prints as
        // #N/A.
        if (value.contains("error") && value["error"].is_string()) return value["error"].get<std::string>();
        return jsonString(value);
    }
    // Arrays end up here. The replace handler substitutes invalid UTF-8, where the default one
    // would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> changeSummary(const nlohmann::json& result) {
    // No `changes` object gives no line at all, unlike a report with nothing to list, which gives
    // "no change" below.
    if (!result.is_object() || !result.contains("changes") || !result["changes"].is_object()) return std::nullopt;
    const auto& changes = result["changes"];
    auto counted = [](std::int64_t n, const char* noun) {
        return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
    };
    // A missing or non-integer member counts as 0, which the callers' `n >= 1` tests then leave
    // out.
    auto integer = [](const nlohmann::json& o, const char* member) -> std::int64_t {
        return o.contains(member) && o[member].is_number_integer() ? o[member].get<std::int64_t>() : 0;
    };
    std::vector<std::string> parts;
    if (const auto n = integer(changes, "cellCount"); n >= 1) parts.push_back(counted(n, "cell"));
    if (changes.contains("structural") && changes["structural"].is_array()) {
        std::string kinds;
        for (const auto& s : changes["structural"])
            if (s.is_object() && s.contains("kind") && s["kind"].is_string())
                kinds += (kinds.empty() ? "" : ", ") + s["kind"].get<std::string>();
        if (!kinds.empty()) parts.push_back(kinds);
    }
    if (changes.contains("objects") && changes["objects"].is_array() && !changes["objects"].empty())
        parts.push_back(counted(static_cast<std::int64_t>(changes["objects"].size()), "object"));
    if (changes.contains("recalculation") && changes["recalculation"].is_object())
        if (const auto n = integer(changes["recalculation"], "dependentsChanged"); n >= 1)
            parts.push_back(counted(n, "dependent") + " recalculated");
    if (parts.empty()) return "no change";
    std::string out;
    // With cellCount 3, one object and dependentsChanged 1 the line reads "3 cells; 1 object; 1
    // dependent recalculated".
    for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

QueryItems revisionOption(const Arguments& arguments) {
    const auto text = arguments.value("expect-revision");
    if (!text) return {};
    std::string_view digits = *text;
    // from_chars accepts no plus sign, so one is removed first: "+12" is read as 12, while "++12"
    // is refused.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Parsing must use up the whole text: "12x" stops early, "-1" does not start, and a number too
    // large for 64 bits sets `ec`.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw CLIError{64, "--expect-revision must be a revision number."};
    // Sends the parsed number, not the text as typed, so "007" goes out as "7".
    return {{"expectedRevision", std::to_string(n)}};
}

std::string plainText(const nlohmann::json& object, const char* member, const std::string& otherwise) {
    if (!object.is_object() || !object.contains(member)) return otherwise;
    const auto& v = object[member];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return cellText(v);
    // A null member counts as missing. Booleans, arrays and objects fall through to their JSON
    // form, so true gives "true" here but "TRUE" in cellText.
    if (v.is_null()) return otherwise;
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace CLI

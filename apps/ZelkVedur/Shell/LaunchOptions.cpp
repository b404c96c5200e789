/*
 * Turns the command line into a LaunchOptions value or a message saying what is wrong. The parser
 * walks the arguments once and sorts them into files, plain flags and options that take a value;
 * such a value goes to the setter that the option's name finds in the key table. A setter either
 * stores the value or returns a problem, and the first problem ends the parse. Setters run in
 * argument order, so when two options write the same field the later one usually decides. Window
 * sizes stay text and are split into numbers only when asked for.
 */
#include "Shell/LaunchOptions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "LocalModelRuntime/HubDiscovery.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "Platform/LaunchArguments.hpp"

namespace ZelkVedur {

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char may hold.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Accepts only text that is a number from end to end: "5s", " 5" and the empty text are refused.
// from_chars ignores the locale, so "0.5" reads the same everywhere. It also accepts "inf" and
// "nan", which the isfinite test turns away.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Splits at the first separator and needs digits on both sides, so "800x" and "x600" fail, as does
// a number too large for int. Negative numbers pass, which leaves the range to the caller. `a` may
// already be written when the result is false, so read the outputs only after success.
bool intPair(std::string_view v, char sep, int& a, int& b) {
    const auto at = v.find(sep);
    if (at == std::string_view::npos) return false;
    return std::from_chars(v.data(), v.data() + at, a).ec == std::errc() &&
           std::from_chars(v.data() + at + 1, v.data() + v.size(), b).ec == std::errc();
}

using Setter = std::function<std::optional<std::string>(LaunchOptions&, const std::string&)>;

// Makes the setter for an option whose text is kept as it is, with no check here; a repeated
// option replaces the earlier value.
Setter text(std::optional<std::string> LaunchOptions::*member) {
    return [member](LaunchOptions& o, const std::string& v) -> std::optional<std::string> {
        o.*member = v;
        return std::nullopt;
    };
}

// `key` is kept as a pointer and used in the message long after this call, so pass a string
// literal.
Setter boolean(const char* key, std::function<void(LaunchOptions&, bool)> set) {
    return [key, set](LaunchOptions& o, const std::string& v) -> std::optional<std::string> {
        const auto b = parseLaunchBool(v);
        if (!b) return std::string(key) + " wants YES or NO, not \"" + v + "\"";
        set(o, *b);
        return std::nullopt;
    };
}

struct Key {
    std::string_view name;
    Setter set;
};

const std::vector<Key>& keys() {
    // Built on the first call and then reused. Some fields have two names, such as -ZELKPane and
    // --inspector, which both write `pane`.
    static const std::vector<Key> table = {
        {"-ZELKOpen", [](LaunchOptions& o, const std::string& v) -> std::optional<std::string> {
             // Appends instead of replacing, so the option may be repeated, and its files keep
             // their place among the plain FILE arguments.
             o.open.push_back(v);
             return std::nullopt;
         }},
        {"-ZELKTemplate", text(&LaunchOptions::templateID)},
        {"-ZELKAppearance", text(&LaunchOptions::appearance)},
        {"-ZELKDumpMenus", text(&LaunchOptions::dumpMenus)},
        {"-ZELKDiduz", text(&LaunchOptions::sheet)},
        {"-ZELKSelect", text(&LaunchOptions::select)},
        {"-ZELKPane", text(&LaunchOptions::pane)},
        {"-ZELKSidebar", boolean("-ZELKSidebar", [](LaunchOptions& o, bool b) { o.sidebar = b; })},
        {"-ZELKStudio", text(&LaunchOptions::studio)},
        {"-ZELKStudioTab", text(&LaunchOptions::studioTab)},
        {"-ZELKBottom", text(&LaunchOptions::bottom)},
        {"-ZELKAction", text(&LaunchOptions::action)},
        {"-ZELKFind", boolean("-ZELKFind", [](LaunchOptions& o, bool b) { o.find = b; })},
        {"-ZELKShotWindow", text(&LaunchOptions::shotWindow)},
        {"-ZELKSettingsTab", text(&LaunchOptions::settingsTab)},
        {"-ZELKWindowSize", text(&LaunchOptions::windowSize)},
        {"-ZELKShot", text(&LaunchOptions::shot)},
        {"-ZELKShotMenu", text(&LaunchOptions::shotMenu)},
        {"-ZELKShotDelay", [](LaunchOptions& o, const std::string& v) -> std::optional<std::string> {
             const auto d = number(v);
             // Both ends are allowed: 0 and 3600 pass, -1 and 3601 do not.
             if (!d || *d < 0 || *d > 3600) return "-ZELKShotDelay wants a number of seconds from 0 to 3600, not \"" + v + "\"";
             o.shotDelay = *d;
             return std::nullopt;
         }},
        {"-ZELKAutomationDirectory", text(&LaunchOptions::automationDirectory)},
        // Read by the AI host from the arguments; checked here so that a wrong address stops the launch.
        {"-ZELKModelHub", [](LaunchOptions& o, const std::string& v) -> std::optional<std::string> {
             if (!LocalModelRuntime::HubDiscovery::isEndpoint(v))
                 return "-ZELKModelHub wants the hub's https address without a path, such as https://hub.example, not \"" + v + "\"";
             o.modelHub = v;
             return std::nullopt;
         }},
        // The earlier picture options.
        {"--size", [](LaunchOptions& o, const std::string& v) -> std::optional<std::string> {
             int w = 0, h = 0;
             // The parse is tested first, so the limits are applied only to numbers that were
             // read: 200x150 passes, 199x150 does not.
             if (!intPair(v, 'x', w, h) || w < 200 || h < 150 || w > 8192 || h > 8192)
                 return "--size wants WIDTHxHEIGHT, 200x150 to 8192x8192";
             // Keeps the text, not the numbers, because windowContentSize() splits it again.
             o.windowSize = v;
             return std::nullopt;
         }},
        {"--select", [](LaunchOptions& o, const std::string& v) -> std::optional<std::string> {
             // Only a range is accepted here, whereas -ZELKSelect stores its text unchecked, since
             // it may also be a name.
             if (!DiduzCore::RangeRef::fromA1(v)) return "--select wants a range such as B2:C4";
             o.select = v;
             return std::nullopt;
         }},
        {"--freeze", [](LaunchOptions& o, const std::string& v) -> std::optional<std::string> {
             int r = 0, c = 0;
             // Zero is allowed on either side, so "2,0" is stored as the pair 2 and 0.
             if (!intPair(v, ',', r, c) || r < 0 || c < 0) return "--freeze wants ROWS,COLS";
             o.freeze = std::pair{r, c};
             return std::nullopt;
         }},
        {"--palette", text(&LaunchOptions::palette)},
        {"--edit", text(&LaunchOptions::edit)},
        {"--find", text(&LaunchOptions::findText)},
        {"--inspector", text(&LaunchOptions::pane)},
        {"--screenshot", [](LaunchOptions& o, const std::string& v) -> std::optional<std::string> {
             o.shot = v;
             // Fills the delay and the size only where none is set, so the order of options does
             // not matter: "--size 800x600" before --screenshot is kept, and after it replaces the
             // 1000x640 put in here.
             if (!o.shotDelay) o.shotDelay = 0;
             if (!o.windowSize) o.windowSize = "1000x640";
             return std::nullopt;
         }},
    };
    return table;
}

}  // namespace

// Tries the words in any letter case, then a number, where everything but zero is true: "YES" and
// "0.5" give true, "0" gives false, and "on" gives nothing.
std::optional<bool> parseLaunchBool(std::string_view raw) {
    const std::string t = lower(raw);
    if (t == "yes" || t == "true") return true;
    if (t == "no" || t == "false") return false;
    if (const auto n = number(raw)) return *n != 0;
    return std::nullopt;
}

std::optional<std::pair<double, double>> LaunchOptions::windowContentSize() const {
    if (!windowSize) return std::nullopt;
    std::vector<double> numbers;
    std::string_view rest = *windowSize;
    while (true) {
        const auto at = rest.find('x');
        // At the last piece `at` is npos, and substr then takes all that remains.
        const std::string_view piece = rest.substr(0, at);
        // Empty or unreadable pieces are passed over and the count is judged at the end. "800x600"
        // gives two numbers and a size, "800xabc" gives one and "800x600x2" three, and both of
        // those yield nothing.
        if (!piece.empty())
            if (const auto n = number(piece)) numbers.push_back(*n);
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    if (numbers.size() != 2 || numbers[0] <= 0 || numbers[1] <= 0) return std::nullopt;
    return std::pair{numbers[0], numbers[1]};
}

std::variant<LaunchOptions, std::string> LaunchOptions::parse(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // A file whose name begins with a dash has to come as "./-name" or through -ZELKOpen.
        if (!arg.starts_with("-")) {
            options.open.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after the flag, so a wrong option later in the list still returns
            // its message instead of the options.
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        // Test mode is read once for the whole list below, by the rule the AI host reads it with; a
        // malformed or missing value only leaves it off, and "-ZELKTesting=..." is not an option at all.
        if (arg == Platform::LaunchArguments::testingFlag) {
            // Steps over the flag's value, which would otherwise be taken for a file or an unknown
            // option.
            if (i + 1 < arguments.size()) ++i;
            continue;
        }
        if (arg.starts_with(std::string(Platform::LaunchArguments::testingFlag) + "=")) continue;
        const auto& table = keys();
        const auto key = std::find_if(table.begin(), table.end(), [&](const Key& k) { return k.name == arg; });
        if (key == table.end()) return "unknown option " + arg;
        // An earlier picture option followed by another option lacks its value.
        if (i + 1 >= arguments.size() || (arg.starts_with("--") && arguments[i + 1].starts_with("--")))
            return arg + " wants a value";
        // The increment consumes the value, so the loop does not look at it again. Only an option
        // with two dashes refuses a following "--" text; one with a single dash takes whatever
        // comes next, and "--edit -5" passes "-5" on as the value.
        if (auto problem = key->set(options, arguments[++i])) return *problem;
    }
    // Looks at the whole list again, and is reached only when every argument was accepted.
    options.testing = Platform::LaunchArguments::testModeRequested(arguments);
    return options;
}

// Written by hand, not derived from the key table, so an option added there for users needs its
// line here as well.
std::string LaunchOptions::usage() {
    return "Usage: ZelkVedur [OPTION...] [FILE...]\n"
           "Open each FILE in a window of its own: a Zelk Vedur workbook (.zelksheet), an Excel (.xlsx) or\n"
           "OpenDocument (.ods) spreadsheet, or a CSV or TSV text file. With no FILE, a new workbook opens.\n"
           "\n"
           "Options:\n"
           "  -ZELKOpen FILE              open FILE, as a FILE argument does\n"
           "  -ZELKTemplate ID            a new workbook from the template ID (such as personal-budget)\n"
           "  -ZELKAppearance light|dark  the windows' appearance, over the one chosen in Settings\n"
           "  -ZELKDiduz NAME             show the sheet NAME of the opened workbook\n"
           "  -ZELKSelect REF             select the range REF (such as B2:C4) or the name REF\n"
           "  -h, --help                  print this help and end\n"
           "      --version               print the version and end\n"
           "\n"
           "Options for scripted runs (screenshots, menu inventories) are listed in the user guide\n"
           "desktop.md, installed in PREFIX/share/doc/zelk-vedur/ (/usr/share/doc/zelk-vedur/ from the package).\n";
}

}  // namespace ZelkVedur

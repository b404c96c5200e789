#include "Support.hpp"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "Platform/Text/Unicode.hpp"

namespace CLI {

// ---- Arguments ----

Arguments::Arguments(std::span<const std::string> args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions,
                     const std::map<std::string, std::string>& aliases) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view body = std::string_view(arg).substr(2);
        std::string typed;
        std::optional<std::string> inlineValue;
        if (auto eq = body.find('='); eq != std::string_view::npos) {
            typed = std::string(body.substr(0, eq));
            inlineValue = std::string(body.substr(eq + 1));
        } else {
            typed = std::string(body);
        }
        std::string name = typed;
        if (auto alias = aliases.find(typed); alias != aliases.end()) name = alias->second;
        if (flagOptions.contains(name)) {
            if (inlineValue) throw CLIError{64, "--" + typed + " takes no value."};
            flags.insert(name);
        } else if (valueOptions.contains(name)) {
            if (inlineValue) {
                values[name].push_back(*inlineValue);
            } else {
                if (i + 1 >= args.size()) throw CLIError{64, "--" + typed + " needs a value."};
                values[name].push_back(args[++i]);
            }
        } else {
            throw CLIError{64, "Unknown option --" + typed + "."};
        }
    }
}

std::optional<std::string> Arguments::value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

// ---- output ----

namespace {

void writeLine(std::FILE* stream, std::string_view text) {
    // Not copied to add the line feed: the text of a large read is megabytes.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

namespace {

// Never destroyed: what it holds is dropped with the process.
std::vector<std::shared_ptr<void>>& keptObjects() {
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    return *kept;
}

}  // namespace

void keepUntilExit(std::shared_ptr<void> object) {
    if (object) keptObjects().push_back(std::move(object));
}

int finishProcess(int status) {
    if (keptObjects().empty()) return status;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void printOut(std::string_view text) {
    writeLine(stdout, text);
}

void printError(std::string_view text) {
    writeLine(stderr, text);
}

int runReported(std::string_view name, const std::function<int(std::span<const std::string>)>& run,
                std::span<const std::string> args) {
    const std::string prefix = "zelk-sheet " + std::string(name) + ": ";
    try {
        return run(args);
    } catch (const CLIError& error) {
        std::string text = prefix + error.message;
        if (error.code == 64) text += "\nRun “zelk-sheet " + std::string(name) + " --help” for details.";
        printError(text);
        return error.code;
    } catch (const std::exception& error) {
        printError(prefix + describe(error));
        return 1;
    } catch (...) {
        printError(prefix + "unexpected failure.");
        return 1;
    }
}

std::string describe(const std::exception& error) {
    return error.what();
}

// ---- paths ----

std::filesystem::path fileURL(std::string_view typed) {
    std::string path(typed);
    if (!path.empty() && path[0] == '~') {
        std::size_t slash = path.find('/');
        std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::optional<std::string> home;
        if (user.empty()) {
            if (const char* env = std::getenv("HOME"); env && *env) {
                home = env;
            } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
                home = pw->pw_dir;
            }
        } else if (const passwd* pw = getpwnam(user.c_str()); pw && pw->pw_dir) {
            home = pw->pw_dir;
        }
        if (home) path = *home + (slash == std::string::npos ? std::string() : path.substr(slash));
    }
    std::filesystem::path result(path);
    if (!result.is_absolute()) {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec) cwd = "/";
        result = cwd / result;
    }
    result = result.lexically_normal();
    // A trailing separator names the same file; keep paths in one form.
    std::string text = result.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text);
}

std::string escapedCell(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out.push_back(ch);
        }
    }
    return out;
}

// ---- JSON ----

std::string jsonString(const nlohmann::json& value) {
    try {
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return "null";
    }
}

nlohmann::json jsonValue(const DiduzCore::Value& value) {
    using Kind = DiduzCore::Value::Kind;
    DiduzCore::Value v = value.scalar();
    switch (v.kind()) {
        case Kind::number: {
            double x = v.asNumber();
            // Whole numbers that a double holds exactly print without a fraction.
            if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) <= 9007199254740992.0 &&
                !(x == 0 && std::signbit(x)))
                return static_cast<std::int64_t>(x);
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

// ---- tables ----

std::string alignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    if (columns == 0) return {};
    std::vector<std::vector<std::size_t>> lengths(rows.size());
    std::vector<std::size_t> widths(columns, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            std::size_t n = Platform::graphemeCount(rows[r][c]);
            lengths[r].push_back(n);
            widths[c] = std::max(widths[c], n);
        }
    }
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out.push_back('\n');
        const auto& row = rows[r];
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) out.append("  ");
            out.append(row[c]);
            if (c + 1 < row.size() && lengths[r][c] < widths[c]) out.append(widths[c] - lengths[r][c], ' ');
        }
    }
    return out;
}

// ---- issues ----

std::vector<std::string> issueLines(const std::vector<DiduzIO::CompatibilityIssue>& issues) {
    std::vector<std::string> lines;
    lines.reserve(issues.size());
    for (const auto& issue : issues) {
        std::string line =
            "[" + std::string(DiduzIO::toString(issue.severity)) + "] " + issue.feature + ": " + issue.detail;
        if (issue.location) line += " (" + *issue.location + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

nlohmann::json issuesJSON(const std::vector<DiduzIO::CompatibilityIssue>& issues) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& issue : issues) {
        list.push_back({{"severity", std::string(DiduzIO::toString(issue.severity))},
                        {"feature", issue.feature},
                        {"detail", issue.detail},
                        {"location", issue.location.value_or("")}});
    }
    return list;
}

// ---- sheets ----

std::optional<std::int64_t> diduzIndex(const std::optional<std::string>& text,
                                       const DiduzCore::Workbook& workbook) {
    if (!text) return std::nullopt;
    if (auto index = workbook.diduzIndex(std::string_view(*text))) return *index;
    std::string_view digits = *text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    bool allDigits = !digits.empty();
    for (char ch : digits) allDigits = allDigits && ch >= '0' && ch <= '9';
    if (allDigits && !negative) {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        const auto count = static_cast<std::int64_t>(workbook.sheets.size());
        if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= count) return n - 1;
    }
    std::string list;
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        if (i > 0) list += ", ";
        list += std::to_string(i + 1) + "=" + workbook.sheets[i]->name();
    }
    throw CLIError{1, "There is no sheet “" + *text + "”. Sheets: " + list + "."};
}

std::string quotedDiduzName(std::string_view name) {
    return DiduzCore::FormulaPrinter::quoteDiduz(name);
}

}  // namespace CLI

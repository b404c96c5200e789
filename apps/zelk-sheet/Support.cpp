/*
 * Shared ground of the subcommands: splitting the command line, writing output, reporting
 * failures, resolving typed paths and shaping text, JSON and tables. A command runs inside
 * runReported, which turns a thrown CLIError into a message on standard error and an exit status.
 * Objects handed to keepUntilExit are held in one process-wide list, and finishProcess looks at
 * that list to choose between a normal return and an immediate exit.
 */
#include "Support.hpp"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "Platform/Lapack.hpp"
#include "Platform/Process/QuickExit.hpp"
#include "Platform/Text/Unicode.hpp"

namespace CLI {

// ---- Arguments ----

Arguments::Arguments(std::span<const std::string> args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions,
                     const std::map<std::string, std::string>& aliases) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only a leading "--" marks an option, so "-" and "-5" are positionals. After a bare "--"
        // everything is, even "--json".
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
        // Values are stored under the alias's target, while error messages quote the spelling the
        // user typed.
        std::string name = typed;
        if (auto alias = aliases.find(typed); alias != aliases.end()) name = alias->second;
        if (flagOptions.contains(name)) {
            // "--json=1" is refused rather than having its value silently dropped.
            if (inlineValue) throw CLIError{64, "--" + typed + " takes no value."};
            flags.insert(name);
        } else if (valueOptions.contains(name)) {
            if (inlineValue) {
                values[name].push_back(*inlineValue);
            } else {
                if (i + 1 >= args.size()) throw CLIError{64, "--" + typed + " needs a value."};
                // The next argument is taken whatever it looks like, so "--out --json" stores
                // "--json" as the value of out. The increment keeps it from being read again as an
                // argument of its own.
                values[name].push_back(args[++i]);
            }
        } else {
            throw CLIError{64, "Unknown option --" + typed + "."};
        }
    }
}

// For a repeated option the last value wins; callers that want all of them read the values map
// directly.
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
    // Flushing per line lets progress appear at once even when the stream is a pipe or a file.
    std::fflush(stream);
}

}  // namespace

namespace {

// Never destroyed: what it holds is dropped with the process.
std::vector<std::shared_ptr<void>>& keptObjects() {
    // Allocated and never freed, so no static destructor releases the kept objects at exit.
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    return *kept;
}

}  // namespace

void keepUntilExit(std::shared_ptr<void> object) {
    if (object) keptObjects().push_back(std::move(object));
}

int finishProcess(int status) {
    // With nothing kept, the caller gets the status back and can end normally. Otherwise the
    // streams are flushed here by hand and the process ends without returning.
    if (keptObjects().empty()) return status;
    std::fflush(stdout);
    std::fflush(stderr);
    Platform::exitNow(status);
}

void printOut(std::string_view text) {
    writeLine(stdout, text);
}

void printError(std::string_view text) {
    writeLine(stderr, text);
}

// The result is the command's own status, the code of a CLIError, or 1 for any other exception.
// Code 64 marks a usage error and adds the hint about --help.
int runReported(std::string_view name, const std::function<int(std::span<const std::string>)>& run,
                std::span<const std::string> args) {
    const std::string prefix = "zelk-sheet " + std::string(name) + ": ";
    // A result that could not be computed because a library is missing (#CALC! in a matrix function, a
    // regression that failed) is explained once, after the command's own output.
    struct MissingLibraryNote {
        // Holds a reference, so the prefix must be declared before the note. The note itself sits
        // outside the try block, so its destructor runs after the catch handlers have printed
        // their message.
        const std::string& prefix;
        ~MissingLibraryNote() {
            if (Platform::lapackWasMissing()) printError(prefix + Platform::lapackMissing() + ".");
        }
    } note{prefix};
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
        // For "~bob/x" the slash is at 4, which gives the user "bob" and leaves "/x" to append to
        // that home. A bare "~" or "~/x" gives an empty user, meaning the current one.
        std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::optional<std::string> home;
        if (user.empty()) {
            // HOME takes precedence, and the password database serves only when it is unset or
            // empty.
            if (const char* env = std::getenv("HOME"); env && *env) {
                home = env;
            } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
                home = pw->pw_dir;
            }
        } else if (const passwd* pw = getpwnam(user.c_str()); pw && pw->pw_dir) {
            home = pw->pw_dir;
        }
        // If no home is found the tilde stays, and the text is treated as an ordinary relative
        // name.
        if (home) path = *home + (slash == std::string::npos ? std::string() : path.substr(slash));
    }
    std::filesystem::path result(path);
    if (!result.is_absolute()) {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec) cwd = "/";
        result = cwd / result;
    }
    // Purely textual: "a/../b" becomes "b" without touching the disk, so symbolic links are not
    // followed and the path need not exist.
    result = result.lexically_normal();
    // A trailing separator names the same file; keep paths in one form.
    std::string text = result.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text);
}

// Keeps a cell on one line and in one column of tab-separated output. The backslash is doubled so
// that a typed "\t" stays distinct from a real tab.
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

// Makes control characters visible so the terminal does not act on them: the escape byte 0x1B
// comes out as "\x1b". Tab and line feed pass through, but a carriage return is escaped.
std::string terminalSafe(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const auto c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += hex[c1 >> 4];
            out += hex[c1 & 0xF];
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// ---- JSON ----

std::string jsonString(const nlohmann::json& value) {
    // Invalid UTF-8 is replaced rather than thrown on, and any other failure yields the text
    // "null", which is still valid JSON.
    try {
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return "null";
    }
}

// ---- tables ----

std::string alignedTable(const std::vector<std::vector<std::string>>& rows) {
    // Rows may differ in length, so the widest row sets the number of columns. The first pass
    // measures the cells and the second pads them, which needs the lengths kept.
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    if (columns == 0) return {};
    std::vector<std::vector<std::size_t>> lengths(rows.size());
    std::vector<std::size_t> widths(columns, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Counted in user-perceived characters, because byte lengths would misalign accented
            // text.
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
            // The last cell of a row is not padded, which avoids trailing spaces. With rows {"a",
            // "bb"} and {"ccc", "d"}, the "a" gets two spaces of padding plus the two-space gap.
            if (c + 1 < row.size() && lengths[r][c] < widths[c]) out.append(widths[c] - lengths[r][c], ' ');
        }
    }
    return out;
}

}  // namespace CLI

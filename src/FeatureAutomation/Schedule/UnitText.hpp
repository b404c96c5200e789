#pragma once

// The text of systemd unit files, as this system writes and reads them back. systemd splits a command
// line (ExecStart=) at blanks, expands "%" specifiers and "$NAME" variables (even inside quotes), takes a
// lone ";" for the start of another command and ends a directive at a line break, so every word of a
// command is written in double quotes with the C-style escapes that systemd undoes ("\\", "\"", "\n",
// "\t", "\xHH"), "%" as "%%" and "$" as "$$". Reading undoes exactly that, so that
// `splitCommand(joinCommand(words)) == words` for every list of words without NUL.
//
// Values of directives that systemd takes literally apart from specifiers (StandardOutput=append:<path>)
// only have "%" doubled; a character that ends or alters the line there (a control character, blanks at
// either end) cannot be written and is refused.
//
// Pure functions; any thread.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace FeatureAutomation::UnitText {

// The longest line systemd reads from a unit file.
inline constexpr std::size_t maxLine = 1u << 20;

// A word or a line that cannot be written into a unit file. The message says why.
class UnitTextError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Context {
    command,      // ExecStart=: "$" is doubled too
    environment,  // Environment=: variables are not expanded there
};

// One double-quoted word. Throws UnitTextError for a NUL byte.
std::string quote(std::string_view word, Context context = Context::command);
// The words quoted and joined by single blanks. Throws UnitTextError for a NUL byte or when the result
// would be longer than maxLine.
std::string joinCommand(const std::vector<std::string>& words);
// The words of a command line written by joinCommand or by hand: blanks separate words, double or single
// quotes group them, escapes and "%%"/"$$" are undone. Nothing for a line this system cannot read back
// exactly (an unclosed quote, an unknown escape or specifier, a "$NAME" variable, a lone ";").
std::optional<std::vector<std::string>> splitCommand(std::string_view line);

// The value of a literal directive with "%" doubled. Throws UnitTextError for a control character,
// blanks at either end, or an empty value.
std::string literal(std::string_view value);
// The inverse of literal(); nothing when a "%" is not doubled.
std::optional<std::string> unliteral(std::string_view value);

// A unit file read into sections of directives in file order (a directive may repeat, as OnCalendar=
// does). Comments and blank lines are dropped; a line that is neither a section, a directive nor a
// comment makes the file unreadable. Lines continued with a trailing backslash are not written by this
// system and make it unreadable too.
struct UnitFile {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> sections;
    // Every value of `key` in `section`, in order.
    std::vector<std::string> values(const std::string& section, std::string_view key) const;
    // The last value of `key` in `section`, as systemd lets a later one win.
    std::optional<std::string> value(const std::string& section, std::string_view key) const;
};
std::optional<UnitFile> parse(std::string_view text);

}  // namespace FeatureAutomation::UnitText

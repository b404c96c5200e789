/*
 * Reads and rewrites the argument list of a scheduled command, and reads back the log its runs
 * leave. The list is laid out as program, "run" and workflow file, with options from index 3 up to
 * a "--". optionValues is the parser that pin and parameters rely on; state compares the pinned
 * digest with that of the workflow file, and repinned replaces it by the same parsing rules.
 * logTail loads the end of a log as text, and logSummary picks from such text the newest lines and
 * the last error.
 */
#include "FeatureAutomation/Schedule/SchedulePins.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include <unicode/uchar.h>

#include "Platform/Text/UTF8.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/UniqueFd.hpp"

namespace FeatureAutomation {

std::string_view toString(ScheduleState state) noexcept {
    switch (state) {
        case ScheduleState::active: return "active";
        case ScheduleState::needsReapproval: return "needsReapproval";
        case ScheduleState::unpinned: return "unpinned";
        case ScheduleState::workflowMissing: return "workflowMissing";
    }
    return "active";
}

// The kind is part of the id, so an install and a reapproval of the same workflow have different
// ids.
std::string ScheduleRequest::id() const {
    return std::string(kind == Kind::install ? "install-" : "reapprove-") + workflowID.string();
}

namespace WorkflowSchedule {

namespace {

bool takesValue(std::string_view arg) {
    return std::ranges::find(valueOptions, arg) != std::end(valueOptions);
}

bool isPlainScalar(char32_t c) {
    static constexpr std::u32string_view extra = U"/._-=:+@%,";
    // The mask has one bit set for the scalar's general category, so a single test covers all
    // letters, marks and numbers in any script.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 || extra.find(c) != std::u32string_view::npos;
}

// Nothing but space separators (Zs) and tabs.
bool isBlankLine(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        // Most lines are decided by their first byte.
        if (static_cast<unsigned char>(line[i]) < 0x80) {
            if (line[i] != ' ' && line[i] != '\t') return false;
            ++i;
            continue;
        }
        const char32_t c = Platform::decodeUTF8(line, i);
        if (c != U'\t' && u_charType(static_cast<UChar32>(c)) != U_SPACE_SEPARATOR) return false;
    }
    return true;
}

// The first `count` scalars of a UTF-8 text.
std::string prefixScalars(const std::string& text, std::size_t count) {
    // decodeUTF8 moves i past one scalar at a time, so the cut falls between characters and not
    // inside one.
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) Platform::decodeUTF8(text, i);
    return text.substr(0, i);
}

}  // namespace

// Values are collected in order from both spellings, "--name value" and "--name=value". The value
// of any other option that takes one is skipped, so a value that looks like the wanted option is
// not mistaken for it.
std::vector<std::string> optionValues(std::string_view option, const std::vector<std::string>& arguments) {
    std::vector<std::string> out;
    if (arguments.size() < 4) return out;
    const std::string prefix = std::string(option) + "=";
    for (std::size_t i = 3; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--") break;
        if (a == option) {
            if (i + 1 >= arguments.size()) break;
            out.push_back(arguments[++i]);
        } else if (a.starts_with(prefix)) {
            out.push_back(a.substr(prefix.size()));
        } else if (takesValue(a)) {
            ++i;
        }
    }
    return out;
}

std::optional<std::string> pin(const std::vector<std::string>& arguments) {
    const auto values = optionValues("--expect-sha256", arguments);
    if (values.empty()) return std::nullopt;
    // When the option is repeated, the last one counts.
    return DiduzAutomation::WorkflowPin::normalized(values.back());
}

std::map<std::string, std::string> parameters(const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> out;
    for (const std::string& v : optionValues("--param", arguments)) {
        // The split is at the first '=', so "path=a=b" gives path the value "a=b". Entries with no
        // '=' or with an empty name are ignored, and a repeated name keeps its last value.
        const std::size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        out[v.substr(0, eq)] = v.substr(eq + 1);
    }
    return out;
}

// Removes each existing pin in either spelling and adds exactly one new one. With old as the
// former digest, app run w --expect-sha256 old -- x becomes app run w --expect-sha256 new -- x.
std::vector<std::string> repinned(const std::vector<std::string>& arguments, const std::string& sha256) {
    if (arguments.size() <= 3) {
        auto out = arguments;
        out.insert(out.end(), {"--expect-sha256", sha256});
        return out;
    }
    std::vector<std::string> out(arguments.begin(), arguments.begin() + 3);
    std::optional<std::size_t> dashes;
    for (std::size_t i = 3; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--") {
            dashes = i;
            break;
        }
        if (a == "--expect-sha256") {
            ++i;
            continue;
        }
        if (a.starts_with("--expect-sha256=")) continue;
        out.push_back(a);
        // An option's value is copied together with it, so a value such as "--" is not taken for
        // the end of the options on the next turn.
        if (takesValue(a) && i + 1 < arguments.size()) out.push_back(arguments[++i]);
    }
    // The new pin goes in front of the "--", because optionValues stops reading there and would
    // not find it afterwards.
    out.insert(out.end(), {"--expect-sha256", sha256});
    if (dashes) out.insert(out.end(), arguments.begin() + static_cast<std::ptrdiff_t>(*dashes), arguments.end());
    return out;
}

std::optional<std::filesystem::path> workflowFile(const std::vector<std::string>& arguments) {
    if (arguments.size() < 3 || arguments[1] != "run") return std::nullopt;
    return std::filesystem::path(arguments[2]);
}

ScheduleState state(const std::vector<std::string>& arguments, const std::optional<std::span<const std::uint8_t>>& fileData) {
    if (!fileData) return ScheduleState::workflowMissing;
    const auto p = pin(arguments);
    // No usable pin has two causes: without the option the schedule is unpinned, while an option
    // whose value could not be normalised calls for reapproval.
    if (!p) return optionValues("--expect-sha256", arguments).empty() ? ScheduleState::unpinned : ScheduleState::needsReapproval;
    return DiduzAutomation::WorkflowPin::sha256(*fileData) == *p ? ScheduleState::active : ScheduleState::needsReapproval;
}

// Joins the arguments into one line for a POSIX shell. An argument made only of plain characters
// stays bare; any other, the empty one included, is put in single quotes.
std::string commandLine(const std::vector<std::string>& arguments) {
    std::string out;
    for (const std::string& a : arguments) {
        if (!out.empty()) out += ' ';
        bool plain = !a.empty();
        for (std::size_t i = 0; plain && i < a.size();) plain = isPlainScalar(Platform::decodeUTF8(a, i));
        if (plain) {
            out += a;
            continue;
        }
        out += '\'';
        for (char c : a) {
            if (c == '\'') {
                // Nothing can be escaped inside single quotes, so the quoting is closed, an
                // escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
                out += "'\\''";
            } else {
                out += c;
            }
        }
        out += '\'';
    }
    return out;
}

std::string logTail(const std::filesystem::path& log, std::int64_t maxBytes) {
    // O_NONBLOCK so that opening a FIFO cannot wait for a writer; anything but a regular file is refused.
    Platform::UniqueFd fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return {};
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const std::int64_t end = st.st_size;
    // With a file of 1000 bytes and a limit of 300, reading starts at 700. The clamp on the next
    // line turns a negative limit into an empty buffer.
    const std::int64_t start = end > maxBytes ? end - maxBytes : 0;
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(maxBytes, end - start))), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + got, bytes.size() - got, start + static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // The file may have shrunk since fstat, or a read may have failed, so only the bytes that
    // arrived are kept.
    bytes.resize(got);
    if (bytes.empty()) return {};
    std::string text = Platform::UTF8::decodeLossy(bytes);
    // A start past the beginning can fall inside a line or even a character, so everything through
    // the first LF is dropped. Without any LF the fragment is kept.
    if (start > 0) {
        const std::size_t lf = text.find('\n');
        if (lf != std::string::npos) text.erase(0, lf + 1);
    }
    return text;
}

LogSummary logSummary(std::string_view text, std::int64_t count) {
    // Walks back from the end, line by line, only as far as the kept lines and the error need: a log
    // is read again on every refresh, and its end is all that matters. Line breaks: LF, CR (the empty
    // line inside CR LF is dropped like any empty line), VT, FF, U+0085, U+2028, U+2029.
    const auto breakBefore = [&](std::size_t i) -> std::size_t {
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char c = at(i - 1);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
        if (c == 0x85 && i >= 2 && at(i - 2) == 0xC2) return 2;
        if ((c == 0xA8 || c == 0xA9) && i >= 3 && at(i - 2) == 0x80 && at(i - 3) == 0xE2) return 3;
        return 0;
    };
    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::vector<std::string_view> kept;  // newest first
    LogSummary out;
    bool decided = false;
    std::size_t end = text.size();
    // The walk goes on until enough lines are kept and the outcome is decided, so with a count of
    // 0 it still looks for the error. For "a\nb" the first turn takes b and moves end to 1, and
    // the second takes a and stops.
    while (end > 0 && (kept.size() < wanted || !decided)) {
        std::size_t begin = end, length = 0;
        while (begin > 0 && (length = breakBefore(begin)) == 0) --begin;
        const std::string_view line = text.substr(begin, end - begin);
        end = begin > 0 ? begin - length : 0;
        if (line.empty() || isBlankLine(line)) continue;
        if (kept.size() < wanted) kept.push_back(line);
        if (decided) continue;
        // The newest line that tells an outcome decides. These two prefixes are tested first and
        // count as errors whatever follows them.
        if (line.starts_with("refused: ") || line.starts_with("zelk-sheet run: ")) {
            out.lastError = std::string(line);
            // Lines that begin with a bracket or a space are passed over, so words such as ":
            // failed in " inside them decide nothing.
            decided = true;
        } else if (line.starts_with("[") || line.starts_with(" ")) {
            continue;
        } else if (line.find(": succeeded in ") != std::string_view::npos) {
            // A success found first leaves lastError empty, even if an older run further up
            // failed.
            decided = true;
        } else if (line.find(": failed in ") != std::string_view::npos || line.find(": completedWithErrors in ") != std::string_view::npos ||
                   line.find(": cancelled in ") != std::string_view::npos) {
            out.lastError = std::string(line);
            decided = true;
        }
    }
    if (out.lastError) *out.lastError = prefixScalars(*out.lastError, 600);
    // kept holds views into text, newest first; walking it backwards copies the lines into the
    // result in the log's own order.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) out.lines.emplace_back(*it);
    return out;
}

}  // namespace WorkflowSchedule

}  // namespace FeatureAutomation

/*
 * Answers the requests that a running Python script sends as lines of JSON over one descriptor,
 * writing the replies to another. The serve loop cuts the input into lines, handle picks the
 * operation, and writeAnswer sends the reply before the next line is taken. Reads go straight to
 * the host, whereas writes, figures, tables and the final report are only collected in state_,
 * under mutex_, until take moves them out. Exceeding a transport limit ends the whole run through
 * stop, while a bad request merely gets a failure answer. Another thread ends the loop with
 * finish, which raises a flag and wakes the poll.
 */
#include "DiduzPython/Bridge.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "DiduzPython/PythonTrust.hpp"
#include "DiduzPython/Wire.hpp"
#include "Platform/JsonNesting.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzPython {

using nlohmann::json;

// Rounds down to whole units but shows at least 1 kB: 500 bytes read "1 kB", and 1,572,864 bytes
// read "1 MB".
std::string megabytes(std::int64_t bytes) {
    if (bytes < 1'048'576) return std::to_string(std::max<std::int64_t>(1, bytes / 1024)) + " kB";
    return std::to_string(bytes / 1'048'576) + " MB";
}

// The count is in user-perceived characters, so no character is split. A text within the count
// comes back unchanged; a longer one ends up one character over it because of the ellipsis.
std::string cutWithEllipsis(std::string_view text, std::size_t count) {
    auto n = Platform::graphemePrefixLength(text, count);
    if (n >= text.size()) return std::string(text);
    return std::string(text.substr(0, n)) + "\u2026";
}

namespace {

// A member of the wrong type is treated like a missing one, so callers need a single null check.
// The pointer refers into the given object and lasts no longer than it does.
const json* member(const json& object, const char* name, json::value_t type) {
    auto it = object.find(name);
    if (it == object.end()) return nullptr;
    // The parser stores non-negative integers as unsigned, so comparing the exact type would
    // reject a plain 5. This test accepts both kinds.
    if (type == json::value_t::number_integer) return it->is_number_integer() ? &*it : nullptr;
    return it->type() == type ? &*it : nullptr;
}

std::optional<std::string> text(const json& object, const char* name) {
    if (auto* v = member(object, name, json::value_t::string)) return v->get<std::string>();
    return std::nullopt;
}

// A missing member, or one that is not a boolean, such as 1 or "true", counts as false.
bool flag(const json& object, const char* name) {
    auto* v = member(object, name, json::value_t::boolean);
    return v && v->get<bool>();
}

// How a table value that is not text reads in a preview. Lists and objects are not taken apart: a value
// nested deep enough would otherwise cost a recursion per level.
std::string tableText(const json& v) {
    // Both integer cases occur in parsed input: -3 is stored as signed and 3 as unsigned. Booleans
    // are spelled as Python prints them.
    switch (v.type()) {
        case json::value_t::string: return v.get<std::string>();
        case json::value_t::number_integer: return std::to_string(v.get<std::int64_t>());
        case json::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
        case json::value_t::number_float: return Platform::shortestDouble(v.get<double>());
        case json::value_t::boolean: return v.get<bool>() ? "True" : "False";
        case json::value_t::null: return "";
        case json::value_t::array: return "[list]";
        default: return "{object}";
    }
}

// Two absent sheets match, but an absent one does not match a named one, so a write begun without
// a sheet cannot be continued with one.
bool sameSheet(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// An address as scripts write it, "B2", "Sales!B2" or "'Q1 Sales'!B2:C3": the address without its sheet,
// and the sheet, which the address names or `sheet` does. Naming the sheet both ways is fine when both
// name the same one; two names are refused rather than one of them being picked silently.
struct Qualified {
    std::string address;
    std::optional<std::string> sheet;
};

// Blanks around the sheet name and around the address are not part of either, as around a reference in a
// formula (" Sales!B2 " names the sheet Sales); a quoted name keeps the blanks inside its quotes.
Qualified qualified(std::string_view op, const std::string& text, std::optional<std::string> sheet) {
    // The last "!" separates the parts, because a quoted sheet name may contain one itself:
    // "'A!B'!C3" gives the sheet A!B and the address C3.
    const auto bang = text.rfind('!');
    // Without a sheet part the text is handed back untrimmed; write trims it afterwards.
    if (bang == std::string::npos) return {text, std::move(sheet)};
    std::string name(Platform::trimWhitespace(std::string_view(text).substr(0, bang)));
    // The length test keeps a lone apostrophe from serving as both the opening and the closing
    // quote.
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
        std::string inner;
        // Runs between the outer quotes only and keeps one of each doubled apostrophe: 'It''s'
        // becomes It's.
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            inner += name[i];
            if (name[i] == '\'' && name[i + 1] == '\'') ++i;  // '' stands for one apostrophe
        }
        name = std::move(inner);
    }
    // Catches both "!B2" and "''!B2", whose name is empty once the quotes are off.
    if (name.empty()) throw PythonHostError(std::string(op) + ": \u201C" + text + "\u201D names no sheet before \u201C!\u201D");
    // The names are compared byte for byte, so a difference in case alone is refused as well.
    if (sheet && *sheet != name)
        throw PythonHostError(std::string(op) + ": \u201C" + text + "\u201D names another sheet than the one given, \u201C" + *sheet +
                              "\u201D");
    return {std::string(Platform::trimWhitespace(std::string_view(text).substr(bang + 1))), std::move(name)};
}

// The cell budget is charged with width times height per block. As the blocks of one write share a
// width, this product equals their sum, and taking a write back restores the budget exactly.
std::int64_t cellsOf(const PythonWrite& w) {
    return static_cast<std::int64_t>(w.rows.size()) * static_cast<std::int64_t>(w.columnCount());
}

std::int64_t textBytesOf(const PythonWrite& w) { return static_cast<std::int64_t>(w.rows.textBytes()); }

// Without slashes in the permitted characters the name cannot lead out of its folder. "plot-1.png"
// passes; ".png" alone, "a b.png" and "plot.PNG" do not.
bool plainFigureName(const std::string& name) {
    if (name.empty() || name.size() > 100 || !name.ends_with(".png") || name.size() == 4) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

}  // namespace

// The limit for the run is raised to at least the limit for one message. Its initialiser reads
// maxMessageBytes_, and members are initialised in the order of their declaration, so that one has
// to be declared first. The host may be null and is not owned.
Bridge::Bridge(PythonHost* host, std::filesystem::path figureFolder, const PythonRunOptions& options)
    : host_(host),
      figureFolder_(std::move(figureFolder)),
      maxMessageBytes_(std::max<std::int64_t>(options.maxMessageBytes, 1024)),
      maxBridgeBytes_(std::max(options.maxBridgeBytes, maxMessageBytes_)),
      maxCellTextBytes_(options.maxCellTextBytes),
      maxBufferedTextBytes_(options.maxBufferedTextBytes),
      stallTimeout_(options.bridgeStallTimeout) {
    // Close-on-exec keeps the descriptor out of programs started later. A failed call leaves -1,
    // which poll ignores and which finish and the destructor test for.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void Bridge::warn(std::string text) {
    std::lock_guard lock(mutex_);
    // Once the list is full, further warnings are dropped silently, so a script that repeats a
    // mistake cannot make it grow without end.
    if (state_.warnings.size() < maxWarnings) state_.warnings.push_back(firstCharacters(text, 300));
}

std::optional<std::string> Bridge::stopMessage() const {
    std::lock_guard lock(mutex_);
    return stopMessage_;
}

// Moves the results out instead of copying them, so it belongs at the end of a run, after serve
// has returned; state_ is not reset here.
Bridge::State Bridge::take() {
    std::lock_guard lock(mutex_);
    return std::move(state_);
}

void Bridge::stop(std::string message) {
    {
        std::lock_guard lock(mutex_);
        // The first reason wins: later calls neither replace the message nor run the callback
        // again.
        if (stopMessage_) return;
        stopMessage_ = message;
    }
    // Called after the lock is released, so that the callback can use stopMessage or take without
    // blocking on mutex_.
    if (stop_) stop_(message);
}

// Turns one line, without its line feed, into one answer. Each path returns a reply, as the script
// may be waiting for it.
std::string Bridge::handle(std::string_view line) {
    json request;
    Platform::JsonNesting::Scanner nesting(Wire::maxRequestNesting);
    // Nesting is measured on the raw text, and a line that goes too deep is not parsed at all.
    bool shallow = nesting.feed(line);
    // With exceptions switched off, broken JSON gives a discarded value. That is not an object, so
    // it takes the same path as a wrong request below.
    if (shallow) request = json::parse(line.begin(), line.end(), nullptr, false);
    if (!shallow || !request.is_object() || !member(request, "op", json::value_t::string)) {
        warn("A malformed message from the script was ignored.");
        // No id can be relied on here, so the answer carries 0, as it also does for a request
        // without an integer id.
        return Wire::failure(0, "malformed request");
    }
    std::int64_t id = 0;
    if (auto* v = member(request, "id", json::value_t::number_integer)) id = v->get<std::int64_t>();
    auto op = request["op"].get<std::string>();
    auto sheet = text(request, "diduz");
    // Whatever the host throws for a bad sheet or range becomes the failure text of this one
    // request, and the loop goes on.
    try {
        if (op == "read_range") {
            auto a1 = text(request, "a1");
            if (!a1) return Wire::failure(id, "read_range: missing address");
            if (!host_) throw PythonHostError("This run has no workbook to read.");
            auto range = qualified("read_range", *a1, sheet);
            return Wire::rangeAnswer(id, host_->readRange(range.sheet, range.address));
        }
        if (op == "active_diduz" || op == "sheets" || op == "selection" || op == "used_range") {
            if (!host_) throw PythonHostError("This run has no workbook to read.");
            if (op == "active_diduz") return Wire::answer(id, json(host_->activeSheetName()));
            if (op == "sheets") return Wire::answer(id, json(host_->sheetNames()));
            if (op == "used_range") return Wire::answer(id, json(host_->usedRange(sheet)));
            auto active = host_->activeSheetName();
            return Wire::answer(id, json{{"diduz", active}, {"a1", host_->selectionA1()}});
        }
        // These four do not touch the host, so they also work in a run without a workbook.
        if (op == "write") return write(id, request);
        if (op == "figure") return figure(id, request);
        if (op == "table") return table(id, request);
        if (op == "done") return done(id, request);
    } catch (const std::exception& e) {
        return Wire::failure(id, e.what());
    }
    // The operation name can be nearly as long as a whole message, so only its first 40 characters
    // are repeated.
    auto quoted = firstCharacters(op, 40);
    warn("Unknown request '" + quoted + "' from the script was refused.");
    return Wire::failure(id, "unknown request '" + quoted + "'");
}

// Buffers one block of cells; nothing reaches the workbook here. A large write arrives as several
// blocks with the same anchor. The rows are parsed before the lock is taken, then all limits are
// checked, and only then is anything stored, so a refused block adds nothing.
std::string Bridge::write(std::int64_t id, const json& request) {
    auto written = text(request, "anchor");
    if (!written) return Wire::failure(id, "write: invalid anchor");
    Qualified target;
    try {
        target = qualified("write", *written, text(request, "diduz"));
    } catch (const PythonHostError& e) {
        return Wire::failure(id, e.what());
    }
    // The trimmed spelling is stored and compared by continuations, so " B2 " and "B2" match while
    // "b2" and "B2" do not.
    const std::optional<std::string> anchorText = std::string(Platform::trimWhitespace(target.address));
    auto anchor = Wire::parseA1(*anchorText);
    if (!anchor) return Wire::failure(id, "write: invalid anchor");
    const bool continues = flag(request, "continues"), more = flag(request, "more"), formulas = flag(request, "formulas");
    auto sheet = std::move(target.sheet);
    // Removes the whole write begun by earlier blocks when a continuation fails, so that no
    // partial table remains, and returns its cells and text to the budgets. A failing first block
    // has nothing to remove. It takes mutex_ itself and must not be called while that is held.
    auto rollBack = [&] {
        std::lock_guard lock(mutex_);
        // The check for an open write protects a finished one from being dropped by a stray
        // continuation.
        if (continues && state_.writeOpen && !state_.writes.empty()) {
            state_.bufferedCells -= cellsOf(state_.writes.back());
            state_.bufferedTextBytes -= textBytesOf(state_.writes.back());
            state_.writes.pop_back();
        }
        state_.writeOpen = false;
    };
    Wire::Rows parsed;
    try {
        auto it = request.find("rows");
        parsed = Wire::rows(it == request.end() ? nullptr : &*it, maxCellTextBytes_);
        if (formulas)
            for (std::size_t r = 0; r < parsed.rows.size(); ++r) {
                const auto row = parsed.rows[r];
                // Empty cells are allowed among formulas, while numbers, booleans and the like
                // refuse the block.
                for (std::size_t c = 0; c < row.size(); ++c)
                    if (row.kind(c) != PythonCellBlock::Kind::text && row.kind(c) != PythonCellBlock::Kind::empty)
                        throw PythonHostError("write_formula: formulas must be text");
            }
    } catch (const PythonHostError& e) {
        rollBack();
        return Wire::failure(id, e.what());
    }
    // The sizes are taken now because the rows are moved away before the counters need them.
    const auto width = static_cast<std::int64_t>(parsed.rows.width());
    const auto height = static_cast<std::int64_t>(parsed.rows.size());
    // Formats are optional decoration: if the list is not made up of arrays it is ignored and the
    // values are still written.
    const json* formats = nullptr;
    if (auto it = request.find("formats"); it != request.end() && it->is_array() &&
                                           std::all_of(it->begin(), it->end(), [](auto& e) { return e.is_array(); }))
        formats = &*it;

    // Carries the refusal out of the locked scope, since rollBack locks the same mutex.
    std::string problem;
    {
        std::lock_guard lock(mutex_);
        auto& s = state_;
        std::int64_t before = 0;
        if (continues) {
            auto* last = s.writes.empty() ? nullptr : &s.writes.back();
            // A continuation repeats the anchor of the first block, not the address of its own
            // rows, and must agree in sheet, width and formula mode. A write that began without
            // rows accepts only further blocks of width 0.
            if (!s.writeOpen || !last || !sameSheet(last->sheet, sheet) || last->anchorA1 != *anchorText ||
                last->formulas != formulas || static_cast<std::int64_t>(last->columnCount()) != width ||
                (last->rows.empty() && width != 0))
                problem = "write: a continuation does not match the write it continues";
            else
                before = static_cast<std::int64_t>(last->rows.size());
        }
        const std::int64_t total = before + height;
        // Checks the write as a whole: 600,000 buffered rows and 500,000 new ones at A1 make
        // 1,100,000 and are refused, though either part would fit. The anchor counts from zero, so
        // one row at row 1,048,576 just fits.
        if (problem.empty() && (anchor->first + total > 1'048'576 || anchor->second + width > 16'384))
            problem = "write: " + std::to_string(total) + " \u00D7 " + std::to_string(width) + " values at " + *anchorText +
                      " do not fit in the sheet";
        // This budget and the text budget below span all writes of the run, not just the current
        // one.
        if (problem.empty() && s.bufferedCells + width * height > cellBudget_)
            problem = "write: more than " + std::to_string(cellBudget_) + " cells buffered in one run";
        if (problem.empty() && s.bufferedTextBytes + parsed.textBytes > maxBufferedTextBytes_)
            problem = "write: more than " + megabytes(maxBufferedTextBytes_) + " of text buffered in one run";
        if (problem.empty()) {
            std::vector<PythonFormatHint> hints;
            if (formats) {
                std::size_t seen = 0;
                for (auto& e : *formats) {
                    // Counts entries looked at, including those skipped as malformed, which bounds
                    // the work done under the lock.
                    if (++seen > 100'000) break;
                    if (e.size() != 5 || !e[4].is_string()) continue;
                    if (!std::all_of(e.begin(), e.begin() + 4, [](auto& n) { return n.is_number_integer(); })) continue;
                    PythonFormatHint h{e[0].get<std::int64_t>(), e[1].get<std::int64_t>(), e[2].get<std::int64_t>(),
                                       e[3].get<std::int64_t>(), e[4].get<std::string>()};
                    // Positions count from the anchor of the whole write, with both ends included.
                    // With 100 rows buffered and 50 new ones, a last row of 149 is accepted and
                    // 150 is skipped.
                    if (h.r0 < 0 || h.r0 > h.r1 || h.r1 >= total || h.c0 < 0 || h.c0 > h.c1 || h.c1 >= width) continue;
                    if (Platform::graphemeCount(h.format) > 64) continue;
                    hints.push_back(std::move(h));
                }
            }
            // Charged only after all checks have passed.
            s.bufferedCells += width * height;
            s.bufferedTextBytes += parsed.textBytes;
            if (continues) {
                auto& last = s.writes.back();
                last.rows.append(std::move(parsed.rows));
                std::move(hints.begin(), hints.end(), std::back_inserter(last.formats));
            } else {
                s.writes.push_back({sheet, *anchorText, std::move(parsed.rows), formulas, std::move(hints)});
            }
            // Leaves the write open for the next block, or closes it so that a later continuation
            // is refused.
            s.writeOpen = more;
        }
    }
    if (!problem.empty()) {
        rollBack();
        return Wire::failure(id, problem);
    }
    return Wire::answer(id);
}

// Accepts a picture only if it lies directly in the figure folder of this run, and records its
// path without opening it.
std::string Bridge::figure(std::int64_t id, const json& request) {
    auto path = text(request, "path");
    if (!path || path->size() >= 4096) return Wire::failure(id, "figure: missing path");
    std::filesystem::path file(*path);
    std::error_code ec;
    // Resolving both folders makes links and ".." harmless to the comparison. The second call
    // clears an error of the first, but the failed result is an empty path, which cannot equal the
    // resolved folder.
    auto folder = std::filesystem::canonical(file.parent_path(), ec);
    auto own = std::filesystem::canonical(figureFolder_, ec);
    auto name = file.filename().string();
    bool ok = !ec && folder == own && plainFigureName(name);
    if (ok) {
        struct stat st {};
        // Looks at the entry itself instead of following it, so a symbolic link to another file is
        // refused.
        ok = ::lstat((own / name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (!ok) return Wire::failure(id, "figure: not a file of this run");
    std::string title;
    if (auto t = text(request, "title")) title = cutWithEllipsis(singleLine(*t), 200);
    std::lock_guard lock(mutex_);
    auto& figures = state_.figures;
    // A file reported twice keeps its first entry and title. Such a repeat, like a figure over the
    // limit, is still answered as a success.
    bool known = std::any_of(figures.begin(), figures.end(), [&](auto& f) { return f.file == own / name; });
    // The default title counts the figures already stored, titled ones included: an untitled third
    // figure is "Figure 3".
    if (figures.size() < maxFigures && !known)
        figures.push_back({own / name, title.empty() ? "Figure " + std::to_string(figures.size() + 1) : title});
    return Wire::answer(id);
}

std::string Bridge::table(std::int64_t id, const json& request) {
    PythonTablePreview t;
    // Estimates the memory of the preview as text bytes plus a fixed share per item: a column
    // named "price" counts 85, a cell "12" counts 18.
    std::int64_t size = 0;
    if (auto it = request.find("columns"); it != request.end() && it->is_array())
        for (auto& c : *it) {
            if (t.columns.size() >= 2000) break;
            if (!c.is_object()) continue;
            PythonTablePreview::Column col{cutWithEllipsis(text(c, "name").value_or(""), 2000),
                                           cutWithEllipsis(text(c, "dtype").value_or(""), 64)};
            size += static_cast<std::int64_t>(col.name.size()) + 80;
            t.columns.push_back(std::move(col));
        }
    if (auto it = request.find("data"); it != request.end() && it->is_array())
        for (auto& row : *it) {
            if (t.rows.size() >= 5000) break;
            if (!row.is_array()) continue;
            // The row is added before its cells, so an empty one keeps its place in the preview.
            auto& cells = t.rows.emplace_back();
            for (auto& v : row) {
                if (cells.size() >= 2000) break;
                cells.push_back(cutWithEllipsis(tableText(v), 2000));
                size += static_cast<std::int64_t>(cells.back().size()) + 16;
            }
        }
    t.name = cutWithEllipsis(text(request, "name").value_or("Table"), 200);
    t.kind = cutWithEllipsis(text(request, "kind").value_or(""), 32);
    auto* rows = member(request, "rows", json::value_t::number_integer);
    auto* cols = member(request, "cols", json::value_t::number_integer);
    // The script may state the full size of the table, which can exceed the rows it sent; without
    // that, the rows kept here are counted.
    t.rowCount = rows ? rows->get<std::int64_t>() : static_cast<std::int64_t>(t.rows.size());
    t.columnCount = cols ? cols->get<std::int64_t>() : static_cast<std::int64_t>(t.columns.size());
    t.truncated = flag(request, "truncated");
    t.id = Platform::Uuid::random().string();
    std::lock_guard lock(mutex_);
    // Tested before anything is stored, so a refused preview leaves both the list and the byte
    // count as they were.
    if (state_.tables.size() >= maxTables || state_.tableBytes + size > maxTableBytes)
        return Wire::failure(id, "show: too many or too large table previews in one run");
    state_.tableBytes += size;
    state_.tables.push_back(std::move(t));
    return Wire::answer(id);
}

// Records how the script ended. It does not end the serve loop, and a second report replaces the
// first.
std::string Bridge::done(std::int64_t id, const json& request) {
    std::optional<PythonErrorInfo> error;
    // Without an error object the error stays empty, which also covers a null.
    if (auto it = request.find("error"); it != request.end() && it->is_object()) {
        PythonErrorInfo e;
        e.type = cutWithEllipsis(singleLine(text(*it, "type").value_or("Error")), 100);
        e.message = cutWithEllipsis(text(*it, "message").value_or(""), 4000);
        e.traceback = cutWithEllipsis(text(*it, "traceback").value_or(""), 64000);
        if (auto* line = member(*it, "line", json::value_t::number_integer)) e.line = line->get<std::int64_t>();
        error = std::move(e);
    }
    std::map<std::string, std::int64_t> limits;
    if (auto it = request.find("limits"); it != request.end() && it->is_object())
        for (auto& [name, value] : it->items())
            if (limits.size() < 16 && name.starts_with("RLIMIT_") && name.size() <= 32 && value.is_number_integer())
                limits[name] = value.get<std::int64_t>();
    std::lock_guard lock(mutex_);
    state_.error = std::move(error);
    state_.limits = std::move(limits);
    state_.done = true;
    return Wire::answer(id);
}

void Bridge::finish() {
    // The flag has to be set before the wake-up, or the loop could wake, find it unset and wait
    // again.
    finishing_ = true;
    std::uint64_t one = 1;
    // The counter is not read back, so the descriptor stays readable and later polls return at
    // once too.
    if (wake_ >= 0) [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

// Returns false when serving must end, and true once the answer is written or its reader has gone.
// The descriptor has to be non-blocking, since otherwise a full pipe would hold the thread inside
// write, where neither the stall limit nor finish can reach it.
bool Bridge::writeAnswer(int fd, std::string_view bytes) {
    using clock = std::chrono::steady_clock;
    auto lastProgress = clock::now();
    while (!bytes.empty()) {
        auto piece = std::min<std::size_t>(bytes.size(), 1 << 20);
        auto n = ::write(fd, bytes.data(), piece);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            lastProgress = clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A closed pipe arrives here as an error only while the process does not let SIGPIPE end
        // it.
        if (n < 0 && errno != EAGAIN) return true;  // the script has gone: the answer is dropped
        // Measured from the last byte accepted, not from the start, so a slow but steady reader of
        // a long answer is not stopped.
        auto waited = std::chrono::duration<double>(clock::now() - lastProgress).count();
        if (waited >= stallTimeout_) {
            stop("The script kept sending requests to Zelk Vedur without reading the answers for " +
                 std::to_string(static_cast<std::int64_t>(stallTimeout_)) + " s and was stopped.");
            return false;
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (finishing_) return false;
    }
    return true;
}

// Runs until the script closes its end, a limit is broken or finish is called. It takes over both
// descriptors and closes them on the way out.
void Bridge::serve(int requestFd, int answerFd) {
    // Holds the beginning of a line whose end has not arrived yet.
    std::string pending;
    std::int64_t received = 0;
    std::vector<char> buffer(1 << 16);
    bool alive = true;
    while (alive && !finishing_) {
        pollfd fds[2] = {{requestFd, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (finishing_) break;
        // A hang-up must lead to read as well: it delivers what is still in the pipe and then 0,
        // which ends the loop. A half line left at that point is dropped.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto n = ::read(requestFd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        received += n;
        if (received > maxBridgeBytes_) {
            stop("The script sent more than " + megabytes(maxBridgeBytes_) + " to Zelk Vedur in one run and was stopped.");
            break;
        }
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        const std::string tooLarge = "The script sent a single message larger than " + megabytes(maxMessageBytes_) +
                                     " to Zelk Vedur and was stopped. Write large data in several pieces.";
        while (alive) {
            auto lf = chunk.find('\n');
            if (lf == std::string_view::npos) break;
            // Tested before the line is handled, with the part from earlier reads included: 900
            // pending bytes and 200 more count as 1100.
            if (static_cast<std::int64_t>(pending.size() + lf) > maxMessageBytes_) {
                stop(tooLarge);
                alive = false;
                break;
            }
            std::string answer;
            // A line that lies wholly in this chunk is handled in place; only one split over
            // several reads is joined in pending first.
            if (pending.empty()) {
                answer = handle(chunk.substr(0, lf));
            } else {
                pending.append(chunk.substr(0, lf));
                answer = handle(pending);
                pending.clear();
            }
            chunk.remove_prefix(lf + 1);
            // A stop set while the answer was being handled also ends the loop, before the
            // remaining lines of the chunk are looked at.
            alive = writeAnswer(answerFd, answer) && !stopMessage();
        }
        if (!alive) break;
        pending.append(chunk);
        // An unfinished line is tested too, so input without any line feed exceeds the limit by at
        // most one read before it is stopped.
        if (static_cast<std::int64_t>(pending.size()) > maxMessageBytes_) {
            stop(tooLarge);
            break;
        }
    }
    ::close(requestFd);
    ::close(answerFd);
}

// Serve polls this descriptor, so it must have returned before the bridge is destroyed.
Bridge::~Bridge() {
    if (wake_ >= 0) ::close(wake_);
}

}  // namespace DiduzPython

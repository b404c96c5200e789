/*
 * Turns English keys into the texts shown on screen and formats durations, statuses and dates. One
 * process-wide state, guarded by a mutex, holds the installed source and the forced table.
 * forceLanguage asks the source for a table and swaps it in; string reads that table, and format
 * fills in the placeholders of whatever string returned. A source has to be installed before a
 * language is forced, because the lookup does not ask the source again. A missing or empty
 * translation falls back to the key.
 */
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

#include <cmath>
#include <limits>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

namespace FeatureAutomation {

namespace {

struct State {
    std::mutex lock;
    AutomationStrings::Source source;
    AutomationStrings::TablePtr forced;
};

// A local static is created on first use, so texts can be requested even while other static
// objects are still being initialised.
State& state() {
    static State s;
    return s;
}

}  // namespace

// Leaves the forced table as it is; the new source is first asked at the next forceLanguage.
void AutomationStrings::install(Source source) {
    std::lock_guard guard(state().lock);
    state().source = std::move(source);
}

void AutomationStrings::forceLanguage(std::optional<std::string_view> language) {
    Source source;
    {
        std::lock_guard guard(state().lock);
        source = state().source;
    }
    // The source runs without the lock held. The mutex is not recursive, so a source that itself
    // looked up a text would otherwise deadlock.
    TablePtr table = language && source ? source(*language) : nullptr;
    std::lock_guard guard(state().lock);
    state().forced = std::move(table);
}

AutomationStrings::TablePtr AutomationStrings::current() {
    std::lock_guard guard(state().lock);
    return state().forced;
}

std::string AutomationStrings::string(std::string_view key) {
    // The table is held by this call for as long as it reads it: a swap meanwhile frees nothing under it.
    const TablePtr table = current();
    if (table) {
        const auto it = table->strings.find(key);
        if (it != table->strings.end() && !it->second.empty()) return it->second;
    }
    return std::string(key);
}

std::string AutomationStrings::format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return DiduzUI::formatString(string(key), args);
}

namespace Auto {

// Does its own table lookup instead of calling AT, whose fallback would be the bare key. Without a
// translation, "csv" becomes "choice.csv" and then "CSV", while an unknown "abc" shows as
// "choice.abc".
std::string choiceLabel(std::string_view raw) {
    if (raw.empty()) return AT("Automatic");
    const std::string key = "choice." + std::string(raw);
    if (const AutomationStrings::TablePtr table = AutomationStrings::current()) {
        const auto it = table->strings.find(key);
        if (it != table->strings.end() && !it->second.empty()) return it->second;
    }
    // The English texts of the choices the step fields and the parameter kinds offer.
    static const std::map<std::string, std::string, std::less<>> english = {
        {"choice.dataset", "Dataset"},
        {"choice.diduz", "Sheet"},
        {"choice.range", "Range"},
        {"choice.none", "None"},
        {"choice.upper", "UPPER CASE"},
        {"choice.lower", "lower case"},
        {"choice.title", "Title Case"},
        {"choice.previous", "Value above"},
        {"choice.constant", "A fixed value"},
        {"choice.unchanged", "Unchanged"},
        {"choice.on", "On"},
        {"choice.off", "Off"},
        {"choice.left", "Left"},
        {"choice.center", "Centre"},
        {"choice.right", "Right"},
        {"choice.error", "Errors"},
        {"choice.warning", "Warnings"},
        {"choice.asSet", "As set in the workbook"},
        {"choice.portrait", "Portrait"},
        {"choice.landscape", "Landscape"},
        {"choice.auto", "Automatic"},
        {"choice.column", "Column"},
        {"choice.bar", "Bar"},
        {"choice.line", "Line"},
        {"choice.area", "Area"},
        {"choice.pie", "Pie"},
        {"choice.donut", "Donut"},
        {"choice.scatter", "Scatter"},
        {"choice.timeSeries", "Time series"},
        {"choice.histogram", "Histogram"},
        {"choice.boxPlot", "Box plot"},
        {"choice.heatmap", "Heat map"},
        {"choice.radar", "Radar"},
        {"choice.treemap", "Treemap"},
        {"choice.waterfall", "Waterfall"},
        {"choice.csv", "CSV"},
        {"choice.tsv", "TSV"},
        {"choice.xlsx", "Excel workbook (.xlsx)"},
        {"choice.xlsm", "Excel macro workbook (.xlsm)"},
        {"choice.ods", "OpenDocument spreadsheet (.ods)"},
        {"choice.json", "JSON"},
        {"choice.jsonl", "JSON Lines"},
        {"choice.zelksheet", "Zelk Vedur workbook"},
        {"choice.png", "PNG"},
        {"choice.pdf", "PDF"},
        {"choice.svg", "SVG"},
        {"choice.text", "Text"},
        {"choice.number", "Number"},
        {"choice.bool", "Yes or no"},
        {"choice.file", "File"},
        {"choice.folder", "Folder"},
        {"choice.choice", "Choice"}};
    const auto it = english.find(key);
    return it != english.end() ? it->second : key;
}

// The unit follows the size: 0.25 gives "250 ms", 12.34 gives "12.3 s", and 125.9 gives "2 min 5
// s", because minutes drop the fraction.
std::string duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "\u2014";
    // Below half a millisecond, the rounding in the next branch would show "0 ms".
    if (seconds < 0.0005) return AT("< 1 ms");
    if (seconds < 1) return AT("%d ms", {static_cast<long long>(std::round(seconds * 1000))});
    if (seconds < 60) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
        return AT("%@ s", {std::string(buffer)});
    }
    // Converting a double beyond the range of long long is undefined, and the maximum itself
    // rounds up to 2^63 as a double. Half of it leaves ample room, so larger durations are cut to
    // that value before the cast.
    constexpr double limit = static_cast<double>(std::numeric_limits<long long>::max() / 2);
    const long long whole = seconds >= limit ? static_cast<long long>(limit) : static_cast<long long>(seconds);
    return AT("%d min %d s", {whole / 60, whole % 60});
}

std::string label(std::optional<DiduzAutomation::StepStatus> status) {
    using S = DiduzAutomation::StepStatus;
    // A step without a status has not finished yet.
    if (!status) return AT("Running");
    switch (*status) {
        case S::succeeded: return AT("Succeeded");
        case S::failed: return AT("Failed");
        case S::skipped: return AT("Skipped");
        case S::cancelled: return AT("Cancelled");
    }
    // Reached only by a value outside the listed enumerators; leaving out a default lets the
    // compiler warn when one is added.
    return {};
}

std::string label(DiduzAutomation::RunStatus status) {
    using S = DiduzAutomation::RunStatus;
    switch (status) {
        case S::succeeded: return AT("Succeeded");
        case S::completedWithErrors: return AT("Finished with errors");
        case S::failed: return AT("Failed");
        case S::cancelled: return AT("Cancelled");
    }
    return {};
}

std::string dateTime(std::int64_t millis) {
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    // ICU returns a null pointer when it cannot create the format, and the text is then empty.
    // Otherwise the caller owns the object, hence the unique_ptr.
    if (!f) return {};
    icu::UnicodeString out;
    f->format(static_cast<UDate>(millis), out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

}  // namespace Auto

}  // namespace FeatureAutomation

#pragma once

// What the status bar of a window shows and does, apart from drawing it: the mode (calculating with its
// percentage, pointing, editing or ready), the selection figures with their priorities and formatted
// values, the densest row of figures that fits, copying a figure, and the zoom presets and steps.
// Qt-free; main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/Selection.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

namespace StatusBarModel {

struct Mode {
    enum class Kind : std::uint8_t { calculating, pointing, editing, ready };
    Kind kind = Kind::ready;
    std::string title;              // localised; the calculating text carries the percentage
    std::string symbol;             // "scope", "pencil", "checkmark"; empty while calculating
    std::string accessibilityLabel;
    long long percent = 0;          // while calculating
};
Mode mode(const WorkbookSession& session);
// progress × 100 on the nearest whole number, halves away from zero; 0 for a progress that is not a
// number, within 0...100.
long long percent(double progress);

struct Figure {
    std::string label, value;
    int priority = 0;  // 0 is shown longest, 2 goes first
    friend bool operator==(const Figure&, const Figure&) = default;
};
// Sum, Average, Count, Min, Max for two numbers or more; Count alone otherwise; nothing below two values.
std::vector<Figure> figures(const SelectionSummary& summary, const CellDisplayProvider& display);
// The number of a figure through the display provider, the last character dropped when it is not a digit.
std::string format(double value, const CellDisplayProvider& display);
std::string_view formatCode(double value);
// The figures of the first row that fits `available` points: all, then priorities 0 and 1, then 0.
// `width` measures one row; nothing fits gives the last row tried.
std::vector<Figure> fitting(const std::vector<Figure>& all, double available,
                            const std::function<double(const std::vector<Figure>&)>& width);
std::string accessibilityValue(const std::vector<Figure>& figures);  // "Sum 3, Average 1.5, ..."
std::string help(const std::vector<Figure>& figures);
// Puts the value on the pasteboard and says so in the status message.
void copy(WorkbookSession& session, const std::string& value);

inline constexpr int zoomPresets[] = {50, 75, 90, 100, 110, 125, 150, 200, 300};
long long zoomPercent(double zoom);
// The next preset up (step > 0) or down (otherwise) from the zoom, or nothing.
std::optional<double> zoomStep(double zoom, int step);
bool canZoomOut(double zoom);
bool canZoomIn(double zoom);

}  // namespace StatusBarModel

}  // namespace DiduzUI

/*
 * Turns session state and selection totals into the texts and choices of the status bar. Figures
 * start in figures, which sends each computed number through format; fitting thins such a list by
 * priority, and accessibilityValue and help turn one into text. The zoom functions take a factor,
 * where 1 means 100%, and compare it with presets held in percent. No state is kept between calls,
 * and only copy changes the session.
 */
#include "DiduzUI/Shell/StatusBarModel.hpp"

#include <cmath>

#include "DiduzUI/Design/Localization.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzUI::StatusBarModel {

long long percent(double progress) {
    if (!std::isfinite(progress)) return 0;
    return static_cast<long long>(std::lround(std::clamp(progress, 0.0, 1.0) * 100));
}

Mode mode(const WorkbookSession& session) {
    Mode m;
    // The order of the tests is the precedence: a running calculation hides editing, and pointing
    // has to be tested before plain editing because it is a special case of it.
    if (session.isCalculating.get()) {
        m.kind = Mode::Kind::calculating;
        m.percent = percent(session.calcProgress.get());
        m.title = L("Calculating… %d%%", {m.percent});
        m.accessibilityLabel = L("Calculation progress");
    } else if (session.isEditing.get() && session.pointing) {
        m = Mode{Mode::Kind::pointing, L("Point"), "scope", L("Mode: pointing at cells"), 0};
    } else if (session.isEditing.get()) {
        m = Mode{Mode::Kind::editing, L("Edit"), "pencil", L("Mode: editing"), 0};
    } else {
        m = Mode{Mode::Kind::ready, L("Ready"), "checkmark", L("Mode: ready"), 0};
    }
    return m;
}

std::string_view formatCode(double value) {
    const double a = std::fabs(value);
    // Zero is excluded from the small-number test, so it stays "0" instead of turning into
    // scientific notation.
    return a >= 1e12 || (value != 0 && a < 0.0001) ? "0.00E+00" : "#,##0.######";
}

std::string format(double value, const CellDisplayProvider& display) {
    // A double holds 15 significant decimal digits for certain: a sum's binary noise beyond them
    // (244079806.72000098 for …806.72) is rounded off before the six fraction digits would show it.
    if (std::isfinite(value))
        if (auto rounded = Platform::parseDouble(Platform::formatDouble(value, 'G', 15))) value = *rounded;
    // The format code is picked from the rounded value: 999999999999.9999 has become 1e12 by now
    // and gets the scientific code.
    std::string text = display.display(DiduzCore::Value::num(value), formatCode(value), std::nullopt, false).text;
    // The optional decimals of the grouped code can leave a bare decimal separator on a whole
    // number, as in "3.", which becomes "3". The size test keeps a one-character text from being
    // emptied.
    if (text.size() >= 2 && (text.back() < '0' || text.back() > '9')) text.pop_back();
    return text;
}

std::vector<Figure> figures(const SelectionSummary& s, const CellDisplayProvider& display) {
    std::vector<Figure> out;
    if (s.count < 2) return out;
    if (s.numericCount >= 2) {
        out.push_back({L("Sum"), format(s.sum, display), 0});
        out.push_back({L("Average"), format(s.sum / static_cast<double>(s.numericCount), display), 1});
    }
    // Count drops to priority 1 only when Sum is there to outlast it; alone it has priority 0 and
    // so stays in every row that fitting tries.
    out.push_back({L("Count"), std::to_string(s.count), s.numericCount > 1 ? 1 : 0});
    if (s.numericCount > 1) {
        out.push_back({L("Min"), format(s.min, display), 2});
        out.push_back({L("Max"), format(s.max, display), 2});
    }
    return out;
}

std::vector<Figure> fitting(const std::vector<Figure>& all, double available,
                            const std::function<double(const std::vector<Figure>&)>& width) {
    std::vector<Figure> row;
    for (int limit : {2, 1, 0}) {
        row.clear();
        for (const auto& f : all)
            if (f.priority <= limit) row.push_back(f);
        if (width(row) <= available) return row;
    }
    return row;
}

std::string accessibilityValue(const std::vector<Figure>& figures) {
    std::string out;
    for (const auto& f : figures) out += (out.empty() ? "" : ", ") + f.label + " " + f.value;
    return out;
}

std::string help(const std::vector<Figure>& figures) {
    std::string out = L("Selection summary — click to copy a figure");
    for (const auto& f : figures) out += "\n" + f.label + ": " + f.value;
    return out;
}

void copy(WorkbookSession& session, const std::string& value) {
    session.pasteboard().writeString(value);
    session.statusMessage.set(L("Copied %@", {value}));
}

long long zoomPercent(double zoom) { return std::isfinite(zoom) ? static_cast<long long>(std::lround(zoom * 100)) : 100; }

std::optional<double> zoomStep(double zoom, int step) {
    if (!std::isfinite(zoom)) return std::nullopt;
    const double x = zoom * 100;
    std::optional<int> found;
    // The presets must stay in ascending order: going up keeps the first match, going down lets
    // later matches overwrite earlier ones. The half-point margin stops a zoom that sits on a
    // preset from finding itself, since 1.1 * 100 comes out slightly above 110; a step down from
    // there gives 1.0.
    for (int p : zoomPresets) {
        if (step > 0 && p > x + 0.5 && !found) found = p;
        if (step <= 0 && p < x - 0.5) found = p;
    }
    if (!found) return std::nullopt;
    return *found / 100.0;
}

bool canZoomOut(double zoom) { return zoom > 0.25; }
bool canZoomIn(double zoom) { return zoom < 4; }

}  // namespace DiduzUI::StatusBarModel

#include "FeatureCharts/Core/FigureStyles.hpp"

#include <algorithm>
#include <stdexcept>

#include "DiduzCore/Model/NameMatch.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace FeatureCharts::FigureStyles {

using DiduzCharts::FigureSpec;
using DiduzCore::DecodingError;
namespace RJ = DiduzCore::RecordJSON;

Style capture(const FigureSpec& f, std::string name) {
    return Style{std::move(name), f.width, f.height, f.hGutter, f.vGutter, f.margin, f.typography, f.theme, f.panelLabelStyle,
                 f.exportPreset};
}

void apply(const Style& s, FigureSpec& f) {
    f.width = s.width, f.height = s.height, f.hGutter = s.hGutter, f.vGutter = s.vGutter, f.margin = s.margin;
    f.typography = s.typography, f.theme = s.theme, f.panelLabelStyle = s.panelLabelStyle, f.exportPreset = s.exportPreset;
}

// Each style is stored as its name and a figure without panels, in the figure's own JSON form.
std::vector<Style> load(const DiduzCore::Workbook& workbook) {
    const auto it = workbook.attachments.find(std::string(attachmentKey));
    if (it == workbook.attachments.end()) return {};
    RJ::Json j;
    try {
        j = RJ::Json::parse(it->second.begin(), it->second.end());
    } catch (const RJ::Json::exception&) {
        RJ::fail(DecodingError::Kind::dataCorrupted, "", "The stored figure styles are not JSON.");
    }
    RJ::requireArray(j, "");
    std::vector<Style> out;
    for (std::size_t i = 0; i < j.size(); ++i) {
        const std::string path = RJ::child("", i);
        RJ::requireObject(j[i], path);
        const std::string name = RJ::stringMember(j[i], "name", path);
        out.push_back(capture(FigureSpec::fromJSON(RJ::member(j[i], "figure", path), RJ::child(path, "figure")), name));
    }
    return out;
}

void store(const Style& style, DiduzCore::Workbook& workbook) {
    if (style.name.empty() || style.name.size() > maxNameLength)
        throw std::invalid_argument("A figure style needs a name of 1 to 120 characters.");
    auto styles = load(workbook);
    const auto same = std::ranges::find_if(styles, [&](const Style& s) { return DiduzCore::namesMatch(s.name, style.name); });
    if (same != styles.end()) *same = style;
    else styles.push_back(style);
    RJ::Json j = RJ::Json::array();
    for (const auto& s : styles) {
        FigureSpec f;
        apply(s, f);
        j.push_back({{"name", s.name}, {"figure", f.toJSON()}});
    }
    const std::string text = j.dump();
    workbook.attachments[std::string(attachmentKey)] = std::vector<std::uint8_t>(text.begin(), text.end());
}

void layOut(FigureSpec& f) {
    const auto n = static_cast<std::int64_t>(f.panels.size());
    if (f.rows < 1 || f.cols < 1) f.rows = 1, f.cols = 1;
    if (f.rows * f.cols == 1 && n > 1) {
        f.cols = 2;
        f.width = 600, f.height = 220;
    }
    if (n > f.rows * f.cols) {
        const std::int64_t rows = (n + f.cols - 1) / f.cols;
        f.height = f.height / static_cast<double>(f.rows) * static_cast<double>(rows);
        f.rows = rows;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        auto& p = f.panels[static_cast<std::size_t>(i)];
        p.row = i / f.cols, p.col = i % f.cols, p.rowSpan = 1, p.colSpan = 1;
    }
}

FigureSpec applyTemplate(const DiduzCharts::FigureTemplate& t, const FigureSpec& draft) {
    FigureSpec f = t.figure;
    f.id = draft.id;
    f.title = draft.title;
    f.panels = draft.panels;
    layOut(f);
    return f;
}

std::optional<std::string> matchingTemplate(const FigureSpec& f) {
    for (const auto& t : DiduzCharts::FigureTemplates::all()) {
        const FigureSpec& p = t.figure;
        if (p.rows == f.rows && p.cols == f.cols && p.width == f.width && p.height == f.height && p.hGutter == f.hGutter &&
            p.vGutter == f.vGutter && p.margin == f.margin && p.typography == f.typography && p.theme == f.theme &&
            p.panelLabelStyle == f.panelLabelStyle && p.exportPreset == f.exportPreset && p.shareX == f.shareX && p.shareY == f.shareY)
            return t.id;
    }
    return std::nullopt;
}

}  // namespace FeatureCharts::FigureStyles

/*
 * Saves the look of a figure under a name and applies it to other figures. Styles travel as JSON
 * inside a workbook attachment, and each change reads the whole list, edits it and writes it back.
 * Bad JSON surfaces as a DecodingError, the same error type used for an unknown panel label style.
 */
#include "FeatureCharts/Core/FigureStyles.hpp"

#include <algorithm>

#include "DiduzCore/Model/RecordJSON.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace FeatureCharts {

using namespace DiduzCore::RecordJSON;

FigureStyle FigureStyle::of(const DiduzCharts::FigureSpec& f, std::string name) {
    // The values are positional, so their order must follow the members of FigureStyle; swapping
    // two of the gutter and margin values could go unnoticed by the compiler.
    return FigureStyle{std::move(name), f.typography, f.theme, f.hGutter, f.vGutter, f.margin, f.panelLabelStyle};
}

// Overwrites only the fields that a style carries; the rest of the figure stays as it is, and the
// style's name is not copied.
void FigureStyle::applyTo(DiduzCharts::FigureSpec& f) const {
    f.typography = typography;
    f.theme = theme;
    f.hGutter = hGutter, f.vGutter = vGutter, f.margin = margin;
    f.panelLabelStyle = panelLabelStyle;
}

Json FigureStyle::toJSON() const {
    Json j = Json::object();
    j["name"] = name;
    j["typography"] = typography.toJSON();
    j["theme"] = theme.toJSON();
    j["hGutter"] = hGutter;
    j["vGutter"] = vGutter;
    j["margin"] = margin;
    j["panelLabelStyle"] = std::string(DiduzCharts::toString(panelLabelStyle));
    return j;
}

FigureStyle FigureStyle::fromJSON(const Json& j, std::string_view path) {
    requireObject(j, path);
    FigureStyle s;
    s.name = stringMember(j, "name", path);
    s.typography = DiduzCharts::FigureTypography::fromJSON(member(j, "typography", path), child(path, "typography"));
    s.theme = DiduzCharts::ChartTheme::fromJSON(member(j, "theme", path), child(path, "theme"));
    s.hGutter = doubleMember(j, "hGutter", path);
    s.vGutter = doubleMember(j, "vGutter", path);
    s.margin = doubleMember(j, "margin", path);
    const std::string label = stringMember(j, "panelLabelStyle", path);
    const auto style = DiduzCharts::fromString<DiduzCharts::PanelLabelStyle>(label);
    // An unknown label style is an error rather than a silent default, and the path in the error
    // points at the member that holds it.
    if (!style)
        throw DiduzCore::DecodingError(DiduzCore::DecodingError::Kind::dataCorrupted, child(path, "panelLabelStyle"),
                                       "\u201C" + label + "\u201D is not a panel label style.");
    s.panelLabelStyle = *style;
    return s;
}

namespace FigureStyles {

std::vector<FigureStyle> load(const DiduzCore::Workbook& workbook) {
    const auto it = workbook.attachments.find(std::string(attachmentKey));
    // A workbook without the attachment simply has no styles; this is not an error.
    if (it == workbook.attachments.end()) return {};
    Json j;
    try {
        j = Json::parse(it->second.begin(), it->second.end());
    } catch (const nlohmann::json::exception& e) {
        throw DiduzCore::DecodingError(DiduzCore::DecodingError::Kind::dataCorrupted, std::string(attachmentKey), e.what());
    }
    requireObject(j, "");
    return arrayMember<FigureStyle>(j, "styles", "", [](const Json& e, const std::string& p) { return FigureStyle::fromJSON(e, p); });
}

void save(const std::vector<FigureStyle>& styles, DiduzCore::Workbook& workbook) {
    Json list = Json::array();
    for (const auto& s : styles) list.push_back(s.toJSON());
    Json j = Json::object();
    j["styles"] = std::move(list);
    const std::string text = j.dump(2);
    // Replaces the whole attachment, so styles missing from the given list are dropped.
    workbook.attachments[std::string(attachmentKey)] = std::vector<std::uint8_t>(text.begin(), text.end());
}

void put(const FigureStyle& style, DiduzCore::Workbook& workbook) {
    // If loading throws, nothing is saved and the existing attachment stays untouched.
    auto styles = load(workbook);
    // The exact name identifies a style. With A and B stored, putting a new B replaces the old one
    // in place, while putting C appends it.
    const auto same = std::find_if(styles.begin(), styles.end(), [&](const FigureStyle& s) { return s.name == style.name; });
    if (same != styles.end()) *same = style;
    else styles.push_back(style);
    save(styles, workbook);
}

}  // namespace FigureStyles

}  // namespace FeatureCharts

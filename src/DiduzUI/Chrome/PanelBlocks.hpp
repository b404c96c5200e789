#pragma once

// The blocks panes are built from: section headers, inspector sections, cards, empty states, metric
// chips, value tables, status badges and key caps, as the values the Qt layer draws.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Design/Modifiers.hpp"

namespace DiduzUI {

struct SectionHeader {
    std::string title;  // localised
    static SectionHeader make(std::string_view key);
    static SectionHeader localized(std::string title) { return SectionHeader{std::move(title)}; }

    // Upper case by the rules of `locale` (an ICU locale name; empty for the user's current locale).
    std::string shownText(std::string_view locale = {}) const;
    static constexpr ZELK::TextStyle style = ZELK::TextStyle::overline;
    static constexpr double letterSpacing = 0.6;
};

struct InspectorSection {
    static constexpr double spacing = ZELK::Space::xs, horizontalInset = ZELK::Space::sm,
                            verticalInset = ZELK::Space::xs;
};

struct ZELKCard {
    static constexpr double inset = ZELK::Space::md, cornerRadius = ZELK::Radius::card, borderWidth = 1;
};

struct EmptyStateView {
    std::string systemImage;
    std::string title, message;
    std::optional<std::string> actionTitle;
    std::function<void()> action;

    static EmptyStateView make(std::string systemImage, std::string_view title, std::string_view message,
                               std::optional<std::string_view> actionTitle = std::nullopt,
                               std::function<void()> action = {});
    // The button (and the space above it) shows only with both a title and an action.
    bool showsButton() const { return actionTitle.has_value() && static_cast<bool>(action); }
    static constexpr double symbolSize = 34, titleSize = 15, messageMaxWidth = 360, spacing = ZELK::Space::sm,
                            inset = ZELK::Space::xl;
};

struct MetricChip {
    std::string label, value;
    static MetricChip make(std::string_view labelKey, std::string value);
    static MetricChip localized(std::string label, std::string value) { return {std::move(label), std::move(value)}; }
    static constexpr double spacing = 5, fontSize = 11;
};

enum class HorizontalAlignment : std::uint8_t { leading, trailing };

struct ValueTable {
    std::vector<std::vector<std::string>> rows;
    int headerRows = 0;

    bool isHeader(std::size_t row) const { return row < static_cast<std::size_t>(std::max(headerRows, 0)); }
    HorizontalAlignment alignment(std::size_t column, const std::string& text) const;
    DynamicColor background(std::size_t row) const;
    ZELK::FontSpec font(std::size_t row) const;
    static constexpr double horizontalInset = 9, verticalInset = 5, ruleHeight = 0.5, ruleOpacity = 0.6,
                            cornerRadius = 8;
};

// A cell text is numeric when, with every "," removed, it parses in full as a C-locale floating-point
// number within range.
bool isNumericCellText(std::string_view text);

struct StatusBadge {
    std::string text;  // localised
    std::optional<std::string> systemImage;
    ZELK::Tone tone = ZELK::Tone::neutral;

    DynamicColor foreground() const { return ZELK::onTint(tone).color(); }
    DynamicColor capsuleFill() const { return ZELK::tint(tone); }
    double outlineWidth(const ChromeEnvironment& env) const { return env.increasedContrast() ? 1 : 0; }
    static constexpr double spacing = 4, horizontalInset = 7, verticalInset = 2.5, symbolSize = 9.5;
};

StatusBadge badge(ZELK::AIOrigin origin);
StatusBadge badge(ZELK::AgentState state);
StatusBadge badge(ZELK::ActivityState state);
// The hover help of an origin badge, looked up.
std::string help(ZELK::AIOrigin origin);

struct KeyCap {
    std::string text;
    static constexpr double horizontalInset = 5, verticalInset = 1.5, cornerRadius = 4;
};

}  // namespace DiduzUI

#pragma once

// The small building blocks the studio's sheets share: palette colours as QColor, the sheet fonts at the
// design's point sizes, a wrapping selectable label, and a symbol drawn as a label.

#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QLabel>

#include "DiduzUI/Design/Tokens.hpp"

namespace FeaturePython::Views {

QColor paletteColor(const DiduzUI::DynamicColor& color);
QFont sheetFont(double points, QFont::Weight weight);
QLabel* sheetLabel(const std::string& text, double points, const QColor& color, QFont::Weight weight, QWidget* parent);
QLabel* symbolLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent);

}  // namespace FeaturePython::Views

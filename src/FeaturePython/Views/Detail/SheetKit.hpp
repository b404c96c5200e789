#pragma once

// The small building blocks the studio's sheets share: palette colours as QColor, the sheet fonts at the
// design's point sizes, a wrapping selectable label, and a symbol drawn as a label.

#include <string>
#include <string_view>

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"

namespace FeaturePython::Views {

QColor paletteColor(const DiduzUI::DynamicColor& color);
QFont sheetFont(double points, QFont::Weight weight);
QLabel* sheetLabel(const std::string& text, double points, const QColor& color, QFont::Weight weight, QWidget* parent);
// A modal sheet on the surface colour with its title, and its column: 24 points of padding, 12 between items.
QVBoxLayout* sheetColumn(QDialog& sheet, const std::string& title);
QLabel* symbolLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent);

}  // namespace FeaturePython::Views

#pragma once

// The pieces the application's own windows share: a caption, a heading, a font in the design's points and
// a design colour.

#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"

namespace ZelkVedur::DialogParts {

inline QString q(const std::string& s) { return QString::fromStdString(s); }
inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

inline QLabel* caption(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    // The secondary text colour, which stays readable on the lighter panels the style draws group boxes on.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgb(DiduzUI::drawingHex(DiduzUI::ZELK::Tokens::textSecondary)));
    label->setPalette(p);
    return label;
}

inline QLabel* heading(const QString& text) {
    auto* label = new DiduzUI::HeadingLabel(text);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setAccessibleName(text);
    return label;
}

// Sizes below are in the points of the desktop's 96-dot pixels.
inline QFont sized(QFont font, double points, QFont::Weight weight = QFont::Normal) {
    font.setPointSizeF(points * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

inline QColor tokenColor(const DiduzUI::ZELK::Token& token) { return QColor::fromRgb(DiduzUI::drawingHex(token)); }

}  // namespace ZelkVedur::DialogParts

#pragma once

// The few conversions every chrome widget needs: a design font and colour as Qt's, interface text as
// a QString, and a tool button that shows its symbol or, where the icon theme has none, a short text.
// Main thread only.

#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QString>

#include "DiduzUI/Design/Color.hpp"
#include "DiduzUI/Design/Tokens.hpp"

class QAbstractButton;

namespace DiduzUI {

inline QString qtext(const std::string& s) { return QString::fromStdString(s); }
QFont chromeQFont(const ZELK::FontSpec& spec);
QFont chromeQFont(ZELK::TextStyle style, double scale);
QColor chromeQColor(const DynamicColor& color, Appearance appearance = Appearance::aqua);
// The symbol's icon at `size` points, or `fallback` as the button's text when the theme lacks it.
void setSymbol(QAbstractButton& button, std::string_view symbol, const QString& fallback, double size);

}  // namespace DiduzUI

#pragma once

// Interface text as a QString, and a tool button that shows its symbol or, where the icon theme has
// none, a short text. Colours and fonts come from ChromeWidgets.
// Main thread only.

#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QString>

#include "DiduzUI/Design/Color.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"

class QAbstractButton;
class QPushButton;

namespace DiduzUI {

inline QString qtext(const std::string& s) { return QString::fromStdString(s); }
// The symbol's icon at `size` points, or `fallback` as the button's text when the theme lacks it.
void setSymbol(QAbstractButton& button, std::string_view symbol, const QString& fallback, double size);
// Gives a push button the prominent bordered look of a pane's main action: filled with the accent fill,
// white semibold text, a rounded border a shade darker, darker while pressed, and a focus ring.
void setProminent(QPushButton& button);

}  // namespace DiduzUI

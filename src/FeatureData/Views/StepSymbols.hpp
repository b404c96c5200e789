#pragma once

// The icons of the transform step kinds and of the pivot builder's zones. The icon theme has pictures for
// hardly any of their symbols, so each symbol is drawn here in the chrome's line style; a symbol without a
// drawing falls back to the chrome's own drawings and then to the theme. The icon also has a variant for
// selected rows, drawn in the selection's text colour.
// Main thread only.

#include <string_view>

#include <QColor>
#include <QIcon>

namespace FeatureData::StepSymbols {

// Whether the symbol has a drawing of its own here.
bool draws(std::string_view symbol);
// The symbol at `size` points in `color`, with `selected` for selected rows; null when nothing has it.
QIcon icon(std::string_view symbol, const QColor& color, const QColor& selected, int size = 16);

}  // namespace FeatureData::StepSymbols

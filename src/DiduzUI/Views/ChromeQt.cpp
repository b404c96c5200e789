#include "DiduzUI/Views/ChromeQt.hpp"

#include <cmath>

#include <QAbstractButton>

#include "DiduzUI/Views/SymbolIcons.hpp"

namespace DiduzUI {

void setSymbol(QAbstractButton& button, std::string_view symbol, const QString& fallback, double size) {
    const QIcon icon = symbolIcon(symbol);
    if (icon.isNull()) {
        button.setIcon(QIcon());
        button.setText(fallback);
        return;
    }
    button.setText(QString());
    button.setIcon(icon);
    const int px = static_cast<int>(std::lround(size));
    button.setIconSize(QSize(px, px));
}

}  // namespace DiduzUI

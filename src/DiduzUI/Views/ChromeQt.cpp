#include "DiduzUI/Views/ChromeQt.hpp"

#include <cmath>

#include <QAbstractButton>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"

namespace DiduzUI {

void setSymbol(QAbstractButton& button, std::string_view symbol, const QString& fallback, double size) {
    QIcon icon = themeSymbolIcon(symbol);
    if (icon.isNull()) {
        // Symbols the theme lacks are drawn; only a symbol without a drawing shows its letter.
        const int px = static_cast<int>(std::lround(size));
        QPixmap pixmap(px * 2, px * 2);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        const bool drawn = paintSymbol(p, QRectF(0, 0, px, px), symbol, button.palette().color(QPalette::ButtonText), 1.3);
        p.end();
        if (!drawn) {
            button.setIcon(QIcon());
            button.setText(fallback);
            return;
        }
        icon = QIcon(pixmap);
    }
    button.setText(QString());
    button.setIcon(icon);
    const int px = static_cast<int>(std::lround(size));
    button.setIconSize(QSize(px, px));
}

void setProminent(QPushButton& button) {
    const QColor fill = chromeColor(ZELK::Palette::accentFill());
    const QColor ring = chromeColor(ZELK::Palette::focusRing());
    button.setProperty("prominent", true);
    button.setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2; border-radius: 6px;"
                                        " padding: 4px 14px; font-weight: 600; }"
                                        " QPushButton:hover { background: %3; }"
                                        " QPushButton:pressed { background: %2; }"
                                        " QPushButton:focus { border: 2px solid %4; }"
                                        " QPushButton:disabled { background: %5; color: %6; border-color: %5; }")
                             .arg(fill.name(), fill.darker(125).name(), fill.lighter(112).name(), ring.name(),
                                  chromeColor(ZELK::Palette::surfaceRaised()).name(), chromeColor(ZELK::Palette::textTertiary()).name()));
}

}  // namespace DiduzUI

#include "DiduzUI/Views/ChromeQt.hpp"

#include <cmath>

#include <QAbstractButton>

#include "DiduzUI/Views/SymbolIcons.hpp"

namespace DiduzUI {

QFont chromeQFont(const ZELK::FontSpec& spec) {
    QFont f(QStringLiteral("Liberation Sans"));
    if (spec.monospaced) f.setFamily(QStringLiteral("Liberation Mono"));
    f.setPointSizeF(spec.size > 0 && std::isfinite(spec.size) ? spec.size : 13);
    using W = ZELK::FontWeight;
    f.setWeight(spec.weight >= W::heavy      ? QFont::Black
                : spec.weight >= W::bold     ? QFont::Bold
                : spec.weight == W::semibold ? QFont::DemiBold
                : spec.weight == W::medium   ? QFont::Medium
                                             : QFont::Normal);
    return f;
}

QFont chromeQFont(ZELK::TextStyle style, double scale) { return chromeQFont(ZELK::font(style, scale)); }

QColor chromeQColor(const DynamicColor& color, Appearance appearance) {
    const Color c = color.resolve(appearance);
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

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

#pragma once

#include <string_view>

#include <QColor>
#include <QPainter>
#include <QRectF>

// What the chrome's symbol painters share: the square they draw in, set up with the stroke of the symbol's
// colour and weight, and the painter of the symbols drawn last.

namespace DiduzUI {

// Saves the painter's state (the caller restores it), turns on antialiasing, sets a round stroke of `color`
// and `weight` with no fill, and gives the largest square centred in `box`.
inline QRectF beginSymbol(QPainter& p, const QRectF& box, const QColor& color, double weight) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double s = std::min(box.width(), box.height());
    return QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
}

// The symbols that neither the chrome's strokes nor the icon theme have, drawn last so that every symbol
// name a view asks for shows a picture whatever theme the desktop has. False for any other.
bool paintFurtherSymbol(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight);

}  // namespace DiduzUI

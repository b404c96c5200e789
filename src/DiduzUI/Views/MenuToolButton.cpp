/*
 * Paints toolbar buttons and fills menus from lists of entries. The setters for what is drawn
 * store their value and ask for a repaint; paintEvent then turns that state into fill, border and
 * chevron, followed by either the face text or the symbol with its capsule. A symbol is looked up
 * in the icon theme when it is set, but its substitute is chosen while painting, because it takes
 * the foreground colour of that moment. Menus are emptied first and then filled recursively, one
 * call per nested list.
 */
#include "DiduzUI/Views/MenuToolButton.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "DiduzUI/Chrome/ChromeButtons.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"

namespace DiduzUI {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

struct Glyph {
    std::string_view symbol, glyph;
};
// What a symbol shows when the icon theme has no image for it: a short text that reads the same.
constexpr Glyph glyphs[] = {
    {"arrow.left.to.line.compact", ".0\xE2\x88\x92"},
    {"arrow.right.to.line.compact", ".0+"},
    {"arrow.up.and.down.text.horizontal", "\xE2\x86\x95"},
    {"arrow.up.arrow.down", "\xE2\x87\x85"},
    {"bold", "B"},
    {"checkmark", "\xE2\x9C\x93"},
    {"chevron.down", "\xE2\x96\xBE"},
    {"chevron.right.2", "\xC2\xBB"},
    {"dollarsign", "$"},
    {"italic", "I"},
    {"paintbrush.pointed.fill", "\xE2\x96\xA7"},
    {"percent", "%"},
    {"rectangle.split.3x1", "\xE2\x8A\x9E"},
    {"squareshape.split.2x2", "\xE2\x96\xA6"},
    {"strikethrough", "S"},
    {"sum", "\xCE\xA3"},
    {"text.aligncenter", "\xE2\x87\x94"},
    {"text.alignleft", "\xE2\x87\xA4"},
    {"text.alignright", "\xE2\x87\xA5"},
    {"text.word.spacing", "\xE2\x86\xB5"},
    {"textformat", "A"},
    {"textformat.123", "1,0"},
    {"underline", "U"},
};

}  // namespace

QIcon swatchIcon(std::uint32_t rrggbb) {
    QPixmap pixmap(28, 28);  // drawn at twice the point size
    pixmap.setDevicePixelRatio(2);
    // A new pixmap holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The drawing area measures 14 by 14 units (28 pixels at ratio 2), so this square from 1 to 13
    // leaves a margin for the antialiased outline.
    shape.addRoundedRect(QRectF(1, 1, 12, 12), 3, 3);
    // Each channel is shifted down and masked: 0x3366CC gives red 0x33, green 0x66 and blue 0xCC.
    // Bits above the lowest 24 are ignored.
    p.fillPath(shape, QColor::fromRgb((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF));
    QColor grey(Qt::gray);
    grey.setAlphaF(0.4f);
    p.setPen(QPen(grey, 1));
    p.drawPath(shape);
    return QIcon(pixmap);
}

namespace {
void appendEntries(QMenu& menu, const std::vector<ToolbarMenuEntry>& entries) {
    for (const auto& e : entries) {
        switch (e.kind) {
        case ToolbarMenuEntry::Kind::divider: menu.addSeparator(); break;
        case ToolbarMenuEntry::Kind::section:
            menu.addSection(q(e.title));
            // A section's children go into the same menu below the title, whereas a submenu's
            // children go into a new menu that this one owns.
            appendEntries(menu, e.children);
            break;
        case ToolbarMenuEntry::Kind::submenu: appendEntries(*menu.addMenu(q(e.title)), e.children); break;
        case ToolbarMenuEntry::Kind::action: {
            QAction* action = menu.addAction(q(e.title));
            // The optional has three outcomes: absent gives a plain action, false a checkable
            // action without a tick, and true a ticked one.
            if (e.checked) {
                action->setCheckable(true);
                action->setChecked(*e.checked);
            }
            if (e.swatch) action->setIcon(swatchIcon(*e.swatch));
            // The callback is captured by copy, so it still works after the entries are gone. With
            // the menu as context object, the connection ends when the menu is destroyed.
            QObject::connect(action, &QAction::triggered, &menu, [choose = e.choose] {
                if (choose) choose();
            });
            break;
        }
        }
    }
}
}  // namespace

// The old submenus are collected before new entries are added; the other way round, the submenus
// just made would be scheduled for deletion too.
void fillMenu(QMenu& menu, const std::vector<ToolbarMenuEntry>& entries) {
    // clear() leaves the submenus of the last filling as children of the menu.
    for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
    menu.clear();
    appendEntries(menu, entries);
}

MenuToolButton::MenuToolButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void MenuToolButton::setSymbol(std::string symbol) {
    symbol_ = std::move(symbol);
    icon_ = themeSymbolIcon(symbol_);  // null: drawn below in the button's colour
    update();
}

void MenuToolButton::setFace(std::string text, QFont font) {
    face_ = std::move(text);
    faceFont_ = std::move(font);
    setText(q(face_));
    update();
}

// Painting reads on_ and not Qt's checked state, so a button that is not checkable can be drawn as
// on as well.
void MenuToolButton::setOn(bool on) {
    on_ = on;
    if (isCheckable()) setChecked(on);
    update();
}

void MenuToolButton::setHelp(const std::string& help) {
    setToolTip(q(help));
    setAccessibleName(q(help));
}

void MenuToolButton::setValue(const std::string& value) { setAccessibleDescription(q(value)); }

std::string MenuToolButton::fallbackGlyph(std::string_view symbol) {
    for (const auto& g : glyphs)
        if (g.symbol == symbol) return std::string(g.glyph);
    // An empty result tells paintEvent to draw the symbol itself instead of a text.
    return {};
}

void MenuToolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is asked for only while the button is on and the user wants more than a colour
    // difference.
    const bool outlined = on_ && (ZELK::Accessibility::differentiateWithoutColor() || ZELK::Accessibility::increaseContrast());
    const ChromeButtonStyle style{on_, outlined, std::nullopt, 26, 0, ZELK::Tone::accent};
    const ChromeButtonLook look = chromeButtonLook(style, ButtonState{isEnabled(), isDown(), underMouse()}, scale_);
    const QRectF frame = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, look.cornerRadius, look.cornerRadius);
    p.fillPath(shape, chromeColor(look.fill));
    if (look.borderWidth > 0) {
        QPainterPath inner;
        const double h = look.borderWidth / 2;
        // A stroke is centred on its path, so the path moves in by half the width to keep the
        // border inside the button. A border of 2 runs 1 from the edge, with the corner radius
        // reduced by 1.
        inner.addRoundedRect(frame.adjusted(h, h, -h, -h), look.cornerRadius - h, look.cornerRadius - h);
        p.strokePath(inner, QPen(chromeColor(look.borderColor), look.borderWidth));
    }
    const QColor foreground = chromeColor(look.foreground);
    const double inset = ChromeMenu::inset;
    QRectF content = frame.adjusted(chevron_ ? inset : 0, 0, chevron_ ? -inset : 0, 0);
    if (chevron_) {
        const QFont chevronFont = chromeFont(ZELK::FontSpec{7.5 * scale_, ZELK::FontWeight::bold});
        const double w = QFontMetricsF(chevronFont).horizontalAdvance(QStringLiteral("\u25BE"));
        p.setFont(chevronFont);
        p.setPen(chromeColor(ZELK::Palette::textTertiary()));
        p.drawText(QRectF(content.right() - w, content.top(), w, content.height()), Qt::AlignCenter, QStringLiteral("\u25BE"));
        // The chevron's width and spacing are taken off first, so that the face or symbol is laid
        // out only in the room that remains.
        content.setRight(content.right() - w - ChromeMenu::spacing);
    }
    if (!face_.empty()) {
        p.setFont(faceFont_);
        p.setPen(foreground);
        const QString text = QFontMetricsF(faceFont_).elidedText(q(face_), Qt::ElideRight, content.width());
        p.drawText(content, Qt::AlignVCenter | (chevron_ ? Qt::AlignLeft : Qt::AlignHCenter), text);
        // A face text takes precedence: neither the symbol nor the capsule is drawn with it.
        return;
    }
    const double iconSize = (capsule_ ? 11.5 : 13) * scale_;
    const double capsuleGap = capsule_ ? 1.5 + 3 : 0;
    // Icon and capsule are centred as one block. At scale 1 the block is 11.5 + 4.5 = 16 high, so
    // in a button 26 high the icon starts at 5 and the bar ends at 21.
    const double top = content.center().y() - (iconSize + capsuleGap) / 2;
    const QRectF iconRect(content.center().x() - iconSize / 2, top, iconSize, iconSize);
    if (!icon_.isNull()) {
        icon_.paint(&p, iconRect.toAlignedRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    } else if (fallbackGlyph(symbol_).empty()) {
        paintChromeSymbol(p, iconRect, symbol_, foreground, 1.3);
    } else {
        QFont glyphFont = chromeFont(ZELK::FontSpec{iconSize, on_ && ZELK::Accessibility::differentiateWithoutColor()
                                                                    ? ZELK::FontWeight::heavy
                                                                    : ZELK::FontWeight::medium});
        // The size is set in whole pixels and the cast cuts off the fraction: 11.5 becomes 11.
        glyphFont.setPixelSize(static_cast<int>(iconSize));
        p.setFont(glyphFont);
        p.setPen(foreground);
        // drawText clips to its rectangle, and some glyphs are two or three characters long, so
        // the rectangle is made wider than the icon.
        p.drawText(iconRect.adjusted(-6, -2, 6, 2), Qt::AlignCenter, q(fallbackGlyph(symbol_)));
    }
    if (capsule_) {
        // Only the length of the bar follows the scale; its height of 3 and the gap of 1.5 are
        // fixed and must match capsuleGap above.
        const QRectF bar(content.center().x() - 7.5 * scale_, iconRect.bottom() + 1.5, 15 * scale_, 3);
        QPainterPath capsule;
        capsule.addRoundedRect(bar, 1.5, 1.5);
        p.fillPath(capsule, chromeColor(*capsule_));
        QPainterPath edge;
        edge.addRoundedRect(bar.adjusted(0.25, 0.25, -0.25, -0.25), 1.25, 1.25);
        p.strokePath(edge, QPen(chromeColor(ZELK::Palette::hairline()), 0.5));
    }
}

}  // namespace DiduzUI

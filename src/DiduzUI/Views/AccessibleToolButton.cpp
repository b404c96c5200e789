#include "DiduzUI/Views/AccessibleToolButton.hpp"

#include <cmath>

#include <QAccessibleWidget>
#include <QMenu>
#include <QPainter>

#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"

namespace DiduzUI {

namespace {

class ToolButtonAccessible : public QAccessibleWidget {
  public:
    explicit ToolButtonAccessible(AccessibleToolButton* b) : QAccessibleWidget(b, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    AccessibleToolButton* button() const { return static_cast<AccessibleToolButton*>(widget()); }
    QMenu* shownMenu() const {
        QMenu* menu = button()->accessibleMenu();
        return menu && menu->isVisible() ? menu : nullptr;
    }
    int childCount() const override { return shownMenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QMenu* menu = shownMenu();
        return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        QMenu* menu = shownMenu();
        return c && menu && c->object() == menu ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return button()->accessibleValue();
        // The bus has no value for a button: a screen reader hears the description after the label, so
        // a button with a value ("On" or "Off" of a toggle) says it there instead of repeating its tooltip.
        if (t == QAccessible::Description && !button()->accessibleValue().isEmpty()) return button()->accessibleValue();
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selected = button()->accessibleSelected();
        s.disabled = !button()->isEnabled();
        // A toggle says whether it is pressed in.
        s.checkable = button()->isCheckable();
        s.checked = button()->isCheckable() && button()->isChecked();
        if (shownMenu()) s.expanded = true;
        return s;
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction() && button()->isEnabled()) button()->click();
    }
};

void installOnce() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("DiduzUI::AccessibleToolButton"))
                if (auto* b = qobject_cast<AccessibleToolButton*>(object)) return new ToolButtonAccessible(b);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

AccessibleToolButton::AccessibleToolButton(QWidget* parent) : QToolButton(parent) {
    installOnce();
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
}

AccessibleToolButton::AccessibleToolButton(const ToolButton& model, const QString& identifier, double scale, QWidget* parent)
    : AccessibleToolButton(parent) {
    setObjectName(identifier);
    setAccessibleName(qtext(model.label));
    setToolTip(qtext(model.label));
    if (model.isToggle) {
        setCheckable(true);
        setChecked(model.isOn);
    }
    setAccessibleValue(qtext(model.accessibilityValue()));
    setAccessibleSelected(model.accessibilitySelected());
    // The fallback text is the label's first letter: the theme may not carry every symbol.
    setSymbol(*this, model.systemImage, qtext(model.label).left(1), 13 * scale);
    setFixedSize(static_cast<int>(std::lround(ZELK::Layout::iconButton.width * scale)),
                 static_cast<int>(std::lround(ZELK::Layout::iconButton.height * scale)));
    if (model.action) connect(this, &QToolButton::clicked, this, [action = model.action] { action(); });
    model_ = model;
    env_.zelkChromeScale = scale;
    env_.appearance = drawingAppearance();
    env_.accessibility = ZELK::Accessibility::current();
    themed_ = !themeSymbolIcon(model.systemImage).isNull();
    setAttribute(Qt::WA_Hover);
}

void AccessibleToolButton::paintEvent(QPaintEvent* event) {
    if (!model_) {
        QToolButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ToolButton shown = *model_;
    shown.isOn = isCheckable() ? isChecked() : model_->isOn;
    const ChromeButtonLook look = chromeButtonLook(shown.style(env_), ButtonState{isEnabled(), isDown(), underMouse()},
                                                   env_.zelkChromeScale);
    paintChromeButtonFace(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look);
    const QColor fg = chromeColor(look.foreground);
    const ZELK::FontSpec iconFont = shown.iconFont(env_);
    const QSizeF side(iconFont.size, iconFont.size);
    const QRectF box(QPointF(width() / 2.0 - side.width() / 2, height() / 2.0 - side.height() / 2), side);
    if (!icon().isNull() && themed_) {
        // The theme's picture keeps its own colours; a disabled one is drawn greyed by the theme.
        icon().paint(&p, box.toAlignedRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    } else if (!paintChromeSymbol(p, box, model_->systemImage, fg, iconFont.weight >= ZELK::FontWeight::bold ? 2.0 : 1.3)) {
        p.setPen(fg);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
}

}  // namespace DiduzUI

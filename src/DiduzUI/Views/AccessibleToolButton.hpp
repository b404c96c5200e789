#pragma once

// The chrome's tool button on the desktop: a flat QToolButton made from a ToolButton model (symbol,
// label as tooltip and accessible name, toggle state), which tells assistive technologies what a plain
// QToolButton cannot: the spoken value ("On"/"Off" of a toggle, or any text an owner sets) and the
// selected state while on. The menu such a button opens itself is its child on the bus while it shows.
//
// Main thread only.

#include <optional>

#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include "DiduzUI/Chrome/ChromeButtons.hpp"

namespace DiduzUI {

class AccessibleToolButton : public QToolButton {
    Q_OBJECT
  public:
    explicit AccessibleToolButton(QWidget* parent = nullptr);
    // Symbol, label, toggle state and action of the model; `identifier` becomes the object name.
    AccessibleToolButton(const ToolButton& model, const QString& identifier, double scale, QWidget* parent = nullptr);

    QString accessibleValue() const { return value_; }
    void setAccessibleValue(const QString& value) { value_ = value; }
    bool accessibleSelected() const { return selected_; }
    void setAccessibleSelected(bool selected) { selected_ = selected; }
    // The menu the button's action opened (not its own QToolButton menu), offered as its child while it
    // shows, where a screen reader looks for the entries of a menu a button opened.
    QMenu* accessibleMenu() const { return menu_; }
    void setAccessibleMenu(QMenu* menu) { menu_ = menu; }

  protected:
    // A button made from a model draws the chrome button's look: its fill, border and symbol colour for
    // the on, hover, pressed and disabled states.
    void paintEvent(QPaintEvent* event) override;

  private:
    QString value_;
    bool selected_ = false;
    QPointer<QMenu> menu_;
    std::optional<ToolButton> model_;
    ChromeEnvironment env_;
    bool themed_ = false;  // the symbol is the icon theme's picture, not one the chrome draws
};

}  // namespace DiduzUI

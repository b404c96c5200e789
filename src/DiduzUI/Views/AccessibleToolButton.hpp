#pragma once

// The chrome's tool button on the desktop: a flat QToolButton made from a ToolButton model (symbol,
// label as tooltip and accessible name, toggle state), which tells assistive technologies what a plain
// QToolButton cannot: the spoken value ("On"/"Off" of a toggle, or any text an owner sets) and the
// selected state while on.
//
// Main thread only.

#include <optional>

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

  protected:
    // A button made from a model draws the chrome button's look: its fill, border and symbol colour for
    // the on, hover, pressed and disabled states.
    void paintEvent(QPaintEvent* event) override;

  private:
    QString value_;
    bool selected_ = false;
    std::optional<ToolButton> model_;
    ChromeEnvironment env_;
    bool themed_ = false;  // the symbol is the icon theme's picture, not one the chrome draws
};

}  // namespace DiduzUI

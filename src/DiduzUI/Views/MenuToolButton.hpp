#pragma once

// The formatting bar's tool buttons and pull-down menus on the desktop: a QToolButton that draws the look of
// ChromeButtonStyle (fill for hover, press and the on state, the border that tells an on state apart
// without colour), its symbol or face text, the chevron of a menu and the colour capsule of a colour
// menu. Also the helpers that turn the bars' menu entries into a QMenu and a colour into its swatch.
//
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QToolButton>

#include "DiduzUI/Bars/FormatToolbar.hpp"
#include "DiduzUI/Design/Color.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"

namespace DiduzUI {

// A 14 by 14 point rounded square of the colour with a faint grey outline.
QIcon swatchIcon(std::uint32_t rrggbb);

// Replaces the menu's actions by the entries: actions (checkable when marked), dividers, submenus
// and titled sections. Choosing an action calls its entry's `choose`.
void fillMenu(QMenu& menu, const std::vector<ToolbarMenuEntry>& entries);

class MenuToolButton : public QToolButton {
    Q_OBJECT
  public:
    explicit MenuToolButton(QWidget* parent = nullptr);

    // What the face shows: a symbol (drawn from the icon theme, else a short glyph), or a text.
    void setSymbol(std::string symbol);
    void setFace(std::string text, QFont font);
    // Menus draw a chevron after the face.
    void setChevron(bool on) { chevron_ = on; update(); }
    // Colour menus draw a capsule of the colour under the symbol.
    void setCapsule(std::optional<Color> colour) { capsule_ = colour; update(); }
    void setOn(bool on);
    void setScale(double scale) { scale_ = scale; update(); }
    // The accessibility label and tooltip, and the spoken value ("On"/"Off", a colour's name).
    void setHelp(const std::string& help);
    void setValue(const std::string& value);

    const std::string& symbol() const { return symbol_; }
    const std::string& face() const { return face_; }
    bool isOn() const { return on_; }

    // The short glyph a symbol falls back to when the icon theme has no image for it.
    static std::string fallbackGlyph(std::string_view symbol);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_, face_;
    QFont faceFont_;
    QIcon icon_;
    bool chevron_ = false, on_ = false;
    std::optional<Color> capsule_;
    double scale_ = 1.0;
};

}  // namespace DiduzUI

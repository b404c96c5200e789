#pragma once

// The presentation kit every AI view shares (the model manager and its tabs, the provider settings, the
// AI sidebar's model list and run cards): design-token colours and fonts as Qt values, plain-text labels
// (model, provider, hub and workbook text is never read as markup), escaped tooltips, symbols, and the
// five small views of the AI look: the provider mark, the badge, the locality badge, the capability chips
// and the card. The views hold their inputs and keep no other state, so the same input always draws the
// same picture. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "AIModelsUI/Views/BadgeTone.hpp"
#include "DiduzAI/ModelDescriptor.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"

class QPainter;

namespace AIModelsUI {

// ---- tokens and plain text ----

QColor color(const DiduzUI::DynamicColor& token, double opacity = 1);
QString qs(std::string_view text);
// The system font at `size` layout points (pixels of a 96-dpi screen); `mono` the monospaced design.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal, bool mono = false);
QFont tokenFont(const DiduzUI::ZELK::FontSpec& spec);

// A label showing `text` as plain text. `wrap` lets it take the lines it needs at its width, breaking
// long unbroken runs (DiduzUI::setBreakableText).
QLabel* plainLabel(const std::string& text, const QFont& font, const QColor& textColor, bool wrap = true,
                   QWidget* parent = nullptr);
// The label's text selectable with the mouse and copyable (still plain text, without the break points).
void makeSelectable(QLabel& label);
// A tooltip that shows `text` as written, whatever markup it holds.
void setPlainToolTip(QWidget& widget, const std::string& text);
// A checkable button that stands for one choice of several (a tab, a period, a category): `choose` runs
// when the user checks it by a click, a key or an assistive technology's Toggle action (which toggles
// without clicking), and the current choice cannot be unchecked. `isCurrent` says whether the button's
// choice is the current one, so that the view's own setChecked calls change nothing.
void onChosen(QAbstractButton& button, std::function<bool()> isCurrent, std::function<void()> choose);
// A check box or switch that writes a setting: `changed` runs when the user turns it by a click, a key or
// an assistive technology's Toggle action (which toggles without clicking). The view shows the stored
// value with setCheckedQuietly, which runs nothing.
void onUserToggle(QAbstractButton& button, std::function<void(bool)> changed);
void setCheckedQuietly(QAbstractButton& button, bool checked);
QString plainToolTip(const std::string& text);
// The symbol drawn in `tint` at `size` points; a null icon when neither the chrome nor the icon theme
// draws it.
QIcon symbolIcon(std::string_view symbol, const QColor& tint, int size = 14);
// The symbol as a label that assistive technology skips; null when nothing draws the symbol.
QLabel* glyphLabel(std::string_view symbol, const QColor& tint, int size, QWidget* parent = nullptr);
// A symbol followed by a wrapping plain text, aligned at the top.
QWidget* symbolLabel(std::string_view symbol, const std::string& text, const QFont& font, const QColor& textColor,
                     QWidget* parent = nullptr);
// A one-point rule in the hairline colour; `vertical` for a column divider.
QFrame* hairline(QWidget* parent = nullptr, bool vertical = false);
// A small push button with a plain-text title; `prominent` fills it with the accent.
QPushButton* smallButton(const std::string& title, QWidget* parent = nullptr, bool prominent = false,
                         std::string_view symbol = {});
// Removes and deletes every item of the layout (and their widgets).
void clearLayout(QLayout* layout);
// Puts the children of the layout's widget in the order the layout places them, which is the order
// assistive technology lists them in: a block built again joins its parent's children at the end, wherever
// it is drawn. Children the layout does not place (an overlay, a block on its way out) follow in their
// order, so an overlay stays on top.
void orderChildrenAsLaidOut(QLayout* layout);

// ---- the provider mark ----

// A square tile standing for a provider: a rounded square (radius 0.27 × size) with the local gradient
// (teal) for the on-device kinds or the cloud gradient (indigo), and the kind's symbol ("cpu" for mlx,
// "sparkles" for the on-device model) or letters in white. Decoration: it has no accessible name, the
// caller puts the name beside it.
class ProviderMark : public QWidget {
    Q_OBJECT
  public:
    ProviderMark(HalyxCore::ProviderKind kind, int size, std::optional<std::string> name = std::nullopt,
                 QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

    // The fixed letters of a kind ("OA", "An", ...); for custom the first characters of the first two
    // words of `name` (split at every character that is neither a letter nor a number) in upper case,
    // or a bullet when there are none. The name is ignored for every other kind.
    static std::string letters(HalyxCore::ProviderKind kind, const std::optional<std::string>& name);
    // Paints the tile into `box` (the sidebar's model button draws one without a widget).
    static void paint(QPainter& p, const QRectF& box, HalyxCore::ProviderKind kind,
                      const std::optional<std::string>& name = std::nullopt);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    HalyxCore::ProviderKind kind_;
    int size_;
    std::optional<std::string> name_;
};

// ---- badges ----

// A capsule of the tone's colour at 13 % with an optional symbol and the text (shown verbatim: callers
// pass localised text), outlined in the tone's colour only while the desktop asks for more contrast. It
// always takes its ideal size. One accessible element named by the text.
class AIBadge : public QWidget {
    Q_OBJECT
  public:
    // The same tones colour the inline notes of the settings components.
    using Tone = BadgeTone;
    AIBadge(const std::string& text, std::optional<std::string> symbol, Tone tone, QWidget* parent = nullptr);
    static QColor color(Tone tone) { return badgeColor(tone); }
    QString text() const { return text_; }
    Tone tone() const { return tone_; }
    const std::optional<std::string>& symbol() const { return symbol_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    std::optional<std::string> symbol_;
    Tone tone_;
};

// "On device" (lock, accent) for a model that runs on this computer, else "Cloud" (cloud, indigo).
class LocalityBadge : public AIBadge {
    Q_OBJECT
  public:
    explicit LocalityBadge(bool isLocal, QWidget* parent = nullptr);
};

// ---- chips ----

// A chip: an optional leading symbol, the text and an optional trailing symbol, in `foreground` on
// `fill`, outlined in `outline` when given; `struck` strikes the text through. A capsule unless
// `cornerRadius` is given. A button, so that a chip can toggle; a chip without an action is not focusable.
class Chip : public QPushButton {
    Q_OBJECT
  public:
    struct Look {
        std::string leading, trailing;  // symbol names, empty for none
        QColor foreground, fill;
        std::optional<QColor> outline;
        bool struck = false;
        double textSize = 10.5;
        std::optional<double> cornerRadius;
    };
    Chip(const std::string& text, Look look, QWidget* parent = nullptr);
    // The chip only shows what it names (a capability): it takes no click and no focus, and assistive
    // technologies read it as a label named by its accessible name, with no action to offer.
    void showOnly();
    void setLook(Look look);
    const Look& look() const { return look_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look look_;
};

// The grey chips of what a model can do, in the order Tools, Reasoning, Structured, Vision: the
// supported ones, and with `showUnsupported` also the unsupported ones, struck through in the tertiary
// colour; unknown capabilities are never shown. A row that is empty is hidden.
class CapabilityChips : public QWidget {
    Q_OBJECT
  public:
    struct Item {
        std::string name;  // localised
        std::string symbol;
        DiduzAI::CapabilityState state;
        friend bool operator==(const Item&, const Item&) = default;
    };
    static std::vector<Item> items(const DiduzAI::ModelCapabilities& capabilities);
    CapabilityChips(const DiduzAI::ModelCapabilities& capabilities, bool showUnsupported, QWidget* parent = nullptr);
    std::vector<Chip*> chips() const;
};

// ---- the card ----

// Content inset by `padding` on a rounded rectangle of radius 10, filled with the tint at 7 % (the raised
// surface at 60 % without a tint) and outlined in the tint at 35 % (the hairline without one); with more
// contrast the outline is 1.5 points wide and the tint's at 90 %. It stretches to the offered width.
class AICard : public QFrame {
    Q_OBJECT
  public:
    AICard(std::optional<QColor> tint, int padding, QWidget* parent = nullptr, int spacing = 8);
    QVBoxLayout* body() const { return body_; }
    const std::optional<QColor>& tint() const { return tint_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QColor> tint_;
    QVBoxLayout* body_;
};

}  // namespace AIModelsUI

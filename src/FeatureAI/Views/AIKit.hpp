#pragma once

// The building blocks every view of the AI sidebar shares: design-token colours and fonts as Qt values,
// plain-text labels (model, provider and workbook text is never read as markup), escaped tooltips,
// symbols, the card, the badge and the capsule chip. Main thread only.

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

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAI/Localization.hpp"

namespace FeatureAI::Views {

QColor color(const DiduzUI::DynamicColor& token, double opacity = 1);
QString qs(std::string_view text);
// The system font at `size` points; `mono` the monospaced design.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal, bool mono = false);
QFont tokenFont(const DiduzUI::ZELK::FontSpec& spec);

// A label showing `text` as plain text. `wrap` lets it take the lines it needs at its width.
QLabel* plainLabel(const std::string& text, const QFont& font, const QColor& textColor, bool wrap = true,
                   QWidget* parent = nullptr);
// The label's text selectable with the mouse and copyable (still plain text).
void makeSelectable(QLabel& label);
// A tooltip that shows `text` as written, whatever markup it holds.
void setPlainToolTip(QWidget& widget, const std::string& text);
QString plainToolTip(const std::string& text);
// The symbol drawn in `tint` at `size` points; a null icon when neither the chrome nor the icon theme
// draws it.
QIcon symbolIcon(std::string_view symbol, const QColor& tint, int size = 14);
// A symbol followed by a wrapping plain text, aligned at the top.
QWidget* symbolLabel(std::string_view symbol, const std::string& text, const QFont& font, const QColor& textColor,
                     QWidget* parent = nullptr);
// A one-point rule in the hairline colour; `vertical` for a column divider.
QFrame* hairline(QWidget* parent = nullptr, bool vertical = false);

// A card: content inset by `padding`, a rounded rectangle of radius 10 filled with the tint at 7 %
// (the raised surface at 60 % without a tint) and outlined in the tint at 35 % (the hairline).
class Card : public QFrame {
    Q_OBJECT
  public:
    Card(std::optional<QColor> tint, int padding, QWidget* parent = nullptr, int spacing = 8);
    QVBoxLayout* body() const { return body_; }
    const std::optional<QColor>& tint() const { return tint_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QColor> tint_;
    QVBoxLayout* body_;
};

enum class BadgeTone { good, warn, bad, neutral, accent, indigo };
QColor badgeColor(BadgeTone tone);

// A small capsule: an optional symbol and the text in the tone's colour on its 13 % tint.
class Badge : public QWidget {
    Q_OBJECT
  public:
    Badge(const std::string& text, std::optional<std::string> symbol, BadgeTone tone, QWidget* parent = nullptr);
    QString text() const { return text_; }
    BadgeTone tone() const { return tone_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    std::optional<std::string> symbol_;
    BadgeTone tone_;
};

// The on-device or cloud badge beside a model name.
Badge* originBadge(bool local, QWidget* parent = nullptr);

// A capsule chip: an optional leading symbol, the text and an optional trailing symbol, in `foreground`
// on `fill`, outlined in `outline` when given; `struck` strikes the text through. A button, so that a
// chip can toggle; a chip without an action is not focusable.
class Chip : public QPushButton {
    Q_OBJECT
  public:
    struct Look {
        std::string leading, trailing;  // symbol names, empty for none
        QColor foreground, fill;
        std::optional<QColor> outline;
        bool struck = false;
        double textSize = 10.5;
    };
    Chip(const std::string& text, Look look, QWidget* parent = nullptr);
    void setLook(Look look);
    const Look& look() const { return look_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look look_;
};

// A small push button with plain-text title; `prominent` fills it with the accent.
QPushButton* smallButton(const std::string& title, QWidget* parent = nullptr, bool prominent = false,
                         std::string_view symbol = {});

// Removes and deletes every item of the layout (and their widgets).
void clearLayout(QLayout* layout);

}  // namespace FeatureAI::Views

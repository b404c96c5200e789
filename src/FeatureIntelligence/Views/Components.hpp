#pragma once

// The building blocks of the assistant pane, so that its cards share one look: plain-text labels (text
// that a model, a cell or a file wrote is never read as markup), the status badge, the panel card, the
// accent button, the headers that tell model output apart from engine facts, the footer under generated
// output, the mini table and the Markdown text. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureIntelligence/AssistantTexts.hpp"
#include "FeatureIntelligence/MarkdownText.hpp"

namespace FeatureIntelligence::Views {

QColor qcolor(const DiduzUI::DynamicColor& color, double opacity = 1);
QColor toneColor(Tone tone);
QString qs(const std::string& text);
QFont typeface(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false);
QFont typeface(const DiduzUI::ZELK::FontSpec& spec);
// The pane's symbols in `color`: its own strokes for the tasks and result cards first, then the chrome's;
// false (and nothing drawn) for a symbol neither has. Badges and buttons paint with it, icons come from it.
bool paintPaneSymbol(class QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight);
QIcon symbolIcon(std::string_view symbol, const QColor& color, int size = 14);

// A label that shows its text as plain text, in the font and colour given; `wrap` lets it grow
// downwards. Tooltips set through setPlainToolTip are escaped.
QLabel* label(const std::string& text, const QFont& font, const QColor& color, bool wrap = true, QWidget* parent = nullptr);
void setPlainToolTip(QWidget& widget, const std::string& text);
// A symbol followed by a wrapping text, top-aligned.
QWidget* iconLabel(std::string_view symbol, const std::string& text, const QFont& font, const QColor& color,
                   QWidget* parent = nullptr);

// Selectable plain text that wraps anywhere when a line has no space to break at (formulas), as tall as
// its lines at the width it is given.
class WrappingText : public QTextEdit {
    Q_OBJECT
  public:
    WrappingText(const std::string& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {20, heightForWidth(200)}; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A card (or a block read as one) on the accessibility bus: a group named by its title and key facts,
// the non-empty `parts` joined as a screen reader reads them, whose children stay reachable.
void labelCard(QWidget& card, const std::vector<std::string>& parts);

class StatusBadge : public QWidget {
    Q_OBJECT
  public:
    StatusBadge(BadgeSpec spec, QWidget* parent = nullptr);
    const BadgeSpec& spec() const { return spec_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    BadgeSpec spec_;
};

// A rounded card: a tint at 7 % with its border at 35 %, or the raised surface at 55 % with a hairline.
class PanelCard : public QFrame {
    Q_OBJECT
  public:
    explicit PanelCard(std::optional<QColor> tint, QWidget* parent = nullptr, int spacing = 7);
    QVBoxLayout* body() const { return body_; }
    const std::optional<QColor>& tint() const { return tint_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QColor> tint_;
    QVBoxLayout* body_;
};

// The main action of a card: white semibold text on the accent fill (80 % while pressed); a disabled one
// is the raised surface with tertiary text, pressed or not.
class AccentButton : public QPushButton {
    Q_OBJECT
  public:
    AccentButton(const std::string& text, std::string_view symbol, bool compact, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Narrower than the text: in a narrow pane the button shrinks and shortens its text with an ellipsis.
    QSize minimumSizeHint() const override;
    QColor fillColor() const;
    // Where its row has no room for the text on one line, the button grows a line and wraps its text at a
    // space instead of shortening it (a button whose words must all be read).
    void setWrapsWhenNarrow(bool wraps);
    bool isWrapped() const { return wrapped_; }
    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QSize oneLine() const;
    int textWidth(int buttonWidth) const;
    QSize wrappedSize(int textWidth) const;
    // The width its row leaves it inside a parent `parentWidth` wide.
    int room(int parentWidth) const;

    std::string symbol_;
    bool compact_;
    bool wraps_ = false, wrapped_ = false;
    int room_ = 0;
};

// The heading of model output ("On-device AI") or of engine facts ("Computed · not AI"): the title in
// capitals at the leading edge and the badge at the trailing edge when both fit on one line, else the
// badge under the title.
class SectionHeader : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { generated, computed };
    SectionHeader(Kind kind, const std::string& title, QWidget* parent = nullptr);
    bool isStacked() const { return stacked_; }
    // As narrow as the stacked arrangement: the header never widens the pane.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void arrange(bool stacked);
    int sideBySideWidth() const;
    QWidget* titleRow_;
    StatusBadge* badge_;
    QBoxLayout* layout_ = nullptr;
    bool stacked_ = false;
};

QWidget* generatedFooter(QWidget* parent = nullptr);
// The small upper-case heading of a section of the pane's controls.
QLabel* sectionLabel(const std::string& text, QWidget* parent = nullptr);
// A one-point rule across the pane.
QFrame* divider(QWidget* parent = nullptr);

// A compact grid of plain texts: header rows on the raised surface, body rows striped, rules between
// rows, a rounded border. Short rows get empty cells; no rows draw nothing. Columns take their widest
// cell's width when there is room; in less, cells wrap at their words, every column keeping room for its
// longest word while the words of all columns fit, the cells' side padding narrowing before any word
// breaks; in a table narrower still, words break inside, where their column ends, as few and as little
// as the width allows. The rows stay a grid at every width, under their header rows.
class MiniTable : public QFrame {
    Q_OBJECT
  public:
    MiniTable(std::vector<std::vector<std::string>> rows, int headerRows, QWidget* parent = nullptr);
    int columnCount() const { return columns_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // The cell's text as written, without the break points it may be drawn with.
    QString cellText(int row, int column) const;
    // The body cells hold formulas and values: they break after separators and inside long numbers.
    void breakAsFormulas();
    // The columns' widths in a table `width` wide, together `width` (tests).
    std::vector<int> columnWidths(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The columns' widths and the cells' side padding in a table of a width.
    struct Arrangement {
        std::vector<int> widths;
        int padding = 0;
    };
    void measure();
    Arrangement arrange(int width) const;
    // The arrangement of a table too narrow for its longest words: as few breaks as the width allows.
    Arrangement breaking(int width) const;
    // The text cell `i` is drawn with in a column `width` wide.
    QString fitted(std::size_t i, int width, int padding) const;
    std::vector<int> rowHeights(const Arrangement& arrangement) const;
    void showCell(QLabel* cell, const QString& shown, const QRect& where, int padding);
    void place();

    std::vector<std::vector<std::string>> rows_;
    int headerRows_;
    int columns_ = 0;
    std::vector<QLabel*> cells_;
    std::vector<QString> texts_;         // each cell's text with the break points it always has
    // Per column, without the cells' side padding: its widest line, its longest word, its least.
    std::vector<int> whole_, word_, least_;
    // A run of a cell's text that the text layout cannot break: its width, its weight among the breaks,
    // and its width up to each place it may be cut, from 0 to its whole width.
    struct Word {
        int width = 0, weight = 1;
        std::vector<int> ends;
    };
    std::vector<std::vector<Word>> words_;  // per column
    std::vector<int> rowTops_, rowHeightsShown_;
    QLabel* measuring_ = nullptr;  // never shown: measures a cell's height at a width
    int textMargin_ = 0;           // what a cell's text layout adds beside its lines
    mutable std::pair<int, int> heightCache_{-1, 0};
};

// Markdown text: its blocks as headings, paragraphs, bullets and mini tables; inline formatting from the
// shared reader, every text escaped, only web links clickable (checked again when clicked, then opened
// by the desktop). The text can be selected and copied, also across blocks: a drag from one block into
// another selects the end of the first, the blocks between (a table whole) and the start of the last,
// and Copy copies all of it, the blocks apart by a blank line (bullets by a line break, a table's cells by
// tabs).
class MarkdownView : public QWidget {
    Q_OBJECT
  public:
    explicit MarkdownView(const std::string& text, QWidget* parent = nullptr);
    // The text selected across the blocks, as Copy puts it on the clipboard.
    QString selectedText() const;
    // The rich text built for a block (tests); with a font and a width, a run too wide for that width in
    // the run's font gets break points where it reaches the edge.
    static QString html(const std::vector<DiduzUI::Markdown::InlineRun>& runs);
    static QString html(const std::vector<DiduzUI::Markdown::InlineRun>& runs, const QFont& font, int width);
    // Where clicked links go; the desktop's browser by default (tests replace it).
    static std::function<void(const QString&)>& linkOpener();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Block {
        QLabel* text = nullptr;     // a heading, a paragraph or a bullet's text
        MiniTable* table = nullptr; // a table, selected only whole
        bool bullet = false;
        bool tableSelected = false;
    };
    void extend(int anchor, const QPoint& at);
    void clearOthers(int keep);
    int blockAt(int y) const;
    int indexOf(const QObject* label) const;
    std::vector<Block> blocks_;
    int anchor_ = -1;
    bool synthesizing_ = false;
};

}  // namespace FeatureIntelligence::Views

#pragma once

// A model's Markdown answer as widgets, while it streams and after: one widget per block (paragraphs,
// headings, lists, quotes, code blocks with a copy button, tables, rules), a pulsing bar before the
// first block and an inline caret after the last word while the answer streams. These are the only
// sidebar views that show model text as rich text: the markup is built here from the parsed runs with
// every text escaped, and only web links are clickable (their scheme is checked again on the click).
//
// A streaming answer is redrawn at most 20 times a second, and only its changed blocks are rebuilt; the
// parser reads again only from the start of the last open block. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "FeatureAI/Markdown.hpp"

class QVBoxLayout;
class QToolButton;

namespace FeatureAI::Views {

// The rich text of inline runs: escaped, whitespace kept, code in the monospaced font on the raised
// surface, web links in the accent text colour, address suffixes small and tertiary; `caret` appends
// the accent " ▍".
QString inlineHtml(const std::vector<MarkdownInline::Run>& runs, bool caret = false);
// Opens a clicked link after checking its scheme again; the desktop's browser by default (tests replace
// the opener). Returns whether the link was handed on.
bool openLink(const QString& address);
std::function<void(const QUrl&)>& linkOpener();
// Where copies go; the clipboard by default (tests replace it).
std::function<void(const QString&)>& copier();

class StreamingCaret : public QWidget {
    Q_OBJECT
  public:
    explicit StreamingCaret(QWidget* parent = nullptr);
    double opacity() const { return on_ ? 1.0 : 0.25; }
    bool animating() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {6, 13}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QTimer timer_;
    bool on_ = true;
};

class CodeBlockView : public QWidget {
    Q_OBJECT
  public:
    CodeBlockView(const std::optional<std::string>& language, const std::string& text, QWidget* parent = nullptr);
    void setCode(const std::string& text);
    QString code() const { return code_; }
    QToolButton* copyButton() const { return copy_; }
    bool copied() const { return copied_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void copy();
    void setCopied(bool copied);
    QString code_;
    QLabel* body_;
    QToolButton* copy_;
    bool copied_ = false;
    int generation_ = 0;
};

class MarkdownTableView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int scrollBarHeight = 8;
    MarkdownTableView(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                      QWidget* parent = nullptr);
    int columnCount() const { return columns_; }
    int rowCount() const { return rowCount_; }
    // Whether data row `row` (from 0) is tinted.
    static bool tinted(int row) { return row % 2 == 1; }
    // Whether the table is wider than its place, so that it scrolls sideways.
    bool scrolls() const;
    QScrollArea* scrollArea() const { return scroll_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QScrollArea* scroll_;
    QWidget* grid_;
    int columns_;
    int rowCount_;
};

class MarkdownView : public QWidget {
    Q_OBJECT
  public:
    explicit MarkdownView(QWidget* parent = nullptr);
    // Sets the whole answer so far. While `streaming`, redraws are coalesced to at most 20 a second;
    // the end of streaming draws at once.
    void setText(const std::string& text, bool streaming);
    // Draws the latest text now (tests; the end of a stream).
    void flush();

    const std::vector<MarkdownBlock>& shownBlocks() const { return shown_; }
    QWidget* blockWidget(std::size_t index) const { return index < widgets_.size() ? widgets_[index] : nullptr; }
    bool pulsingCaretShown() const;
    bool inlineCaretShown() const { return caretAfter_.has_value(); }
    int redraws() const { return redraws_; }

  private:
    void render();
    QWidget* build(const MarkdownBlock& block, bool caret);
    QVBoxLayout* layout_;
    MarkdownStream stream_;
    RefreshThrottle throttle_;
    QTimer pending_;
    std::vector<MarkdownBlock> shown_;
    std::vector<QWidget*> widgets_;
    std::optional<std::size_t> caretAfter_;
    StreamingCaret* caret_ = nullptr;
    bool streaming_ = false;
    bool shownStreaming_ = false;
    int redraws_ = 0;
};

}  // namespace FeatureAI::Views

#pragma once

// The SQL console's editor: plain text in a monospaced font, undo, the SQL colouring after every change,
// and Ctrl+Return (or the keypad's Enter with Ctrl) to run; Return alone types a line break.

#include <functional>

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

namespace FeatureData {

class SQLSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    explicit SQLSyntaxHighlighter(QTextDocument* document);

  protected:
    // Colours by the tokens of the whole text, so a string or comment that spans lines stays one token.
    void highlightBlock(const QString& text) override;
};

class SQLEditor : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit SQLEditor(QWidget* parent = nullptr);
    std::function<void()> onRun;
    // Replaces the text only when it differs, so the cursor and undo survive an unchanged update.
    void setSQL(const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    SQLSyntaxHighlighter* highlighter_;
    bool rehighlighting_ = false;
};

}  // namespace FeatureData

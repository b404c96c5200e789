#pragma once

// Python Studio's script editor: a QPlainTextEdit in a monospaced font with tab stops of four advances,
// colouring by the Python tokenizer (a QSyntaxHighlighter, so colours never touch the text or its undo
// stack), the editing keys of PythonEditing (automatic indentation, soft tabs, block indent and outdent,
// soft-tab backspace, Ctrl+/ comment toggling), backgrounds on the bracket pair at the caret and on the
// error line (extra selections, also outside the undo stack), a line-number gutter, a completion popup, a
// find bar over QTextDocument::find, and Ctrl+Return (or Ctrl with the keypad's Enter) to run.
//
// The editor keeps the script's exact text. Qt's document would turn CR LF, CR, U+2028 and U+2029 into its
// own line breaks and draws invisible and bidirectional characters as nothing; so the text goes in through
// ScriptText's display form (the script's own line ending as LF, every other break and every hidden
// character as a visible marker of the same UTF-16 length, whose original unit rides on the marker's
// character format) and comes out through it again: scriptText() gives back exactly what was loaded until
// the user changes it, and edits elsewhere leave line endings and markers as they were.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QWidget>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Color.hpp"
#include "FeaturePython/PythonEditing.hpp"
#include "FeaturePython/PythonTokenizer.hpp"
#include "FeaturePython/ScriptText.hpp"

class QCheckBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QStringListModel;
class QToolButton;

namespace FeaturePython::Views {

// The editor's colours (light and dark values) and fonts; the console, the consent sheet's preview and the
// environment sheet take their code colours from here too.
namespace EditorTheme {
enum class Role : std::uint8_t {
    background, gutterBackground, gutterText, gutterTextActive, hairline, text, selection, bracket, errorLine,
    error, stderrText, info, success, hidden,
};
QColor color(Role role, DiduzUI::Appearance appearance = DiduzUI::drawingAppearance());
QColor tokenColor(PythonTokenizer::Kind kind, DiduzUI::Appearance appearance = DiduzUI::drawingAppearance());
QFont font();        // Liberation Mono, 12.5 points
QFont gutterFont();  // Liberation Mono, 10.5 points
}  // namespace EditorTheme

// Colours a document by the tokens of its whole text. The text is tokenized once per change (when the
// first changed block is coloured); blocks whose tokens did not change keep their colours, and blocks
// further on whose tokens changed (an opened triple quote) are coloured again. Marker characters of hidden
// units are drawn in the hidden colour on a tinted background.
class PythonHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    explicit PythonHighlighter(QTextDocument* document);
    // The tokens of the document's current text.
    const std::vector<PythonTokenizer::Token>& tokens();

  protected:
    void highlightBlock(const QString& text) override;

  private:
    void ensureTokens();
    void recolourChanged(int position, int removed, int added);
    std::vector<PythonTokenizer::Token> tokens_, previous_;
    int revision_ = -1;
    bool diffPending_ = false;
    bool recolouring_ = false;
};

// The find bar above the editor: a field, Previous and Next, "Match case", and a status. Return finds the
// next match, Shift+Return the previous one, Escape closes the bar and gives the focus back to the editor.
class EditorFindBar : public QWidget {
    Q_OBJECT
  public:
    explicit EditorFindBar(QPlainTextEdit& editor, QWidget* parent = nullptr);
    void open();  // shows the bar with the selection (when on one line) as the text, focused and selected
    void close();
    // Selects the next (or previous) match from the caret, wrapping around; false when there is none.
    bool find(bool backwards = false);
    QLineEdit& field() { return *field_; }
    QLabel& status() { return *status_; }
    QCheckBox& matchCase() { return *case_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPlainTextEdit& editor_;
    QLineEdit* field_;
    QCheckBox* case_;
    QLabel* status_;
};

// The text editor itself.
class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CodeEditor(QWidget* parent = nullptr);

    // Loads a script (UTF-8) as the program, not as a user edit: no onChange. With resetUndo the undo history
    // starts afresh; otherwise the load is one undoable step.
    void setScriptText(const std::string& text, bool resetUndo);
    // The script's exact text (UTF-8): the loaded line ending and hidden characters, with the user's edits.
    std::string scriptText() const;
    ScriptText::LineEnding lineEnding() const { return ending_; }
    // The editor's own text as Qt holds it (LF line breaks, markers), UTF-16.
    std::u16string displayText() const;

    // Applies one edit as one undoable user edit and selects its selection.
    void apply(const PythonEditing::Edit& edit);

    // The 1-based error line, painted in the text and the gutter and scrolled into view when set.
    void setErrorLine(std::optional<long long> line);
    std::optional<long long> errorLine() const { return errorLine_; }
    std::optional<PythonEditing::BracketPair> bracketPair() const { return bracketPair_; }
    const std::vector<PythonTokenizer::Token>& tokens() { return highlighter_->tokens(); }

    // Opens the completion popup for the word before the caret; false when there is nothing to offer.
    bool complete();
    QCompleter& completer() { return *completer_; }
    QWidget& gutter() { return *gutter_; }

    // Each user edit with the whole new text (UTF-8); never for setScriptText.
    std::function<void(const std::string&)> onChange;
    // Ctrl+Return and Ctrl with the keypad's Enter; the key is consumed even without an action.
    std::function<void()> onRun;
    // Ctrl+F.
    std::function<void()> onFind;

    // The gutter's width and its painting (called by the gutter widget).
    static constexpr int gutterWidth = 44;
    void paintGutter(class QPaintEvent* event);
    // The 1-based number of the caret's line.
    int caretLine() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    bool handleEditingKey(QKeyEvent* event);
    void refreshDecorations();
    void insertCompletion(const QString& completion);
    void plainTyping();
    void userChanged();

    PythonHighlighter* highlighter_;
    QWidget* gutter_;
    QCompleter* completer_;
    QStringListModel* completions_;
    ScriptText::LineEnding ending_ = ScriptText::LineEnding::lf;
    std::optional<long long> errorLine_;
    std::optional<PythonEditing::BracketPair> bracketPair_;
    bool programmatic_ = false;
};

// The script pane: the find bar over the editor, and the studio's inputs (text and document revision,
// error line, insertions queued by the model).
class CodeEditorView : public QWidget {
    Q_OBJECT
  public:
    explicit CodeEditorView(QWidget* parent = nullptr);

    CodeEditor& editor() { return *editor_; }
    EditorFindBar& findBar() { return *findBar_; }

    // The model's text for a document revision: a new revision loads it with a fresh undo history; the same
    // revision loads it (keeping undo) only when it differs from the editor's script text.
    void setScript(const std::string& text, std::int64_t revision);
    // Inserts a text queued by the model once per id: a text that starts with the replace-all marker
    // (U+0000 "REPLACE" U+0000) replaces the whole script, caret at the start; otherwise the text goes above
    // the caret's line, or after two line feeds at the end when the caret is on a last line without a final
    // line feed. A user edit (undoable, reported through onChange); the editor takes the focus.
    void insertOnce(const std::string& id, const std::string& text);

  private:
    CodeEditor* editor_;
    EditorFindBar* findBar_;
    std::int64_t revision_ = 0;
    std::string lastInsertion_;
};

}  // namespace FeaturePython::Views

/*
 * Moves a script between its exact text and the form Qt's document can hold, and handles the
 * editing, painting and completion around it. Text enters through insertScript, which stores each
 * hidden unit on its marker's character format, and leaves through scriptText, which reads those
 * formats back. Editing keys become edits computed on displayText and carried out by apply.
 * Document changes reach onChange through userChanged, which stays silent while programmatic_ is
 * set. Caret, selection and error-line changes lead to refreshDecorations, which rebuilds the
 * highlights and repaints the gutter.
 */
#include "FeaturePython/Views/CodeEditorView.hpp"

#include <algorithm>

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QVBoxLayout>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "FeaturePython/Views/Detail/EditorText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeaturePython::Views {

using EditorTheme::Role;

namespace {

// The character-format properties of a marker: its original unit and its kind.
constexpr int markerOriginal = QTextFormat::UserProperty + 0x50;
// insertScript writes both properties together; markerOf tests only for the first and then reads
// both, so a format must never carry one alone.
constexpr int markerKind = QTextFormat::UserProperty + 0x51;

// Borrows the string's buffer without copying: the view is valid only while the QString lives
// unchanged.
std::u16string_view view(const QString& s) { return {reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())}; }
QString qstring(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// A thin child widget that hands its painting to the editor, because the block geometry that
// places the numbers is protected in QPlainTextEdit.
class LineNumberGutter : public QWidget {
  public:
    explicit LineNumberGutter(CodeEditor& editor) : QWidget(&editor), editor_(editor) {
        setObjectName("python-gutter");
        // Qt does not clear the background for such a widget, so paintGutter has to fill the whole
        // event rectangle before it draws.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QSize sizeHint() const override { return {CodeEditor::gutterWidth, 0}; }

  protected:
    void paintEvent(QPaintEvent* event) override { editor_.paintGutter(event); }

  private:
    CodeEditor& editor_;
};

// Masks out other flags such as the keypad's, so Ctrl with the keypad's Enter counts as Ctrl
// alone.
bool onlyControl(const QKeyEvent* e) {
    return (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
           Qt::ControlModifier;
}
// Shift is deliberately left out of the mask; the caller tests it separately.
bool noModifiers(const QKeyEvent* e) {
    return (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
}

}  // namespace

// ---- document text ----

std::u16string documentText(const QTextDocument& document) {
    // The raw text keeps no-break spaces (the plain text would turn them into spaces) and writes each block
    // break as U+2029; no other U+2029 can be in the document, since hidden units are markers.
    const QString raw = document.toRawText();
    std::u16string text(view(raw));
    // One unit replaces one unit, so an index into the result is also a cursor position in the
    // document. The bracket, completion and key handling code relies on this.
    std::replace(text.begin(), text.end(), u'\u2029', u'\n');
    return text;
}

// Tests for the property's presence, not its value: a missing property also reads as 0, which
// could not be told from a marker whose original unit is 0.
std::optional<MarkerFormat> markerOf(const QTextCharFormat& format) {
    if (!format.hasProperty(markerOriginal)) return std::nullopt;
    return MarkerFormat{static_cast<char16_t>(format.intProperty(markerOriginal)),
                        static_cast<ScriptText::Hidden>(format.intProperty(markerKind))};
}

// Inserts at the cursor, replacing its selection, by alternating plain runs and one-unit markers.
// With the display text "ab?c" and a marker at 2, it inserts "ab" plain, then the marker with its
// format, then "c" from index 3. This depends on the markers being in ascending order. The cursor
// ends behind the inserted text. Callers wrap it in an edit block, since it can make many
// insertions.
ScriptText::LineEnding insertScript(QTextCursor& cursor, std::u16string_view script) {
    const auto display = ScriptText::toDisplay(script);
    const QTextCharFormat plain;
    std::size_t from = 0;
    for (const auto& marker : display.markers) {
        if (marker.position > from) cursor.insertText(qstring(std::u16string_view(display.text).substr(from, marker.position - from)), plain);
        QTextCharFormat format;
        format.setProperty(markerOriginal, int(marker.original));
        format.setProperty(markerKind, int(marker.kind));
        // At least four hexadecimal digits, padded with zeros: 0x200B shows as U+200B and 0xB as
        // U+000B.
        format.setToolTip(QString("U+%1").arg(int(marker.original), 4, 16, QChar('0')).toUpper());
        cursor.insertText(QString(QChar(display.text[marker.position])), format);
        from = marker.position + 1;
    }
    // An empty script still makes one empty insertion, because insertText removes the cursor's
    // selection even when it has nothing to add.
    if (from < display.text.size() || display.text.empty())
        cursor.insertText(qstring(std::u16string_view(display.text).substr(from)), plain);
    return display.ending;
}

// ---- editor ----

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("python-editor");
    setAccessibleName(DiduzUI::qtext(DiduzUI::L("Python code editor")));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(EditorTheme::font());
    document()->setDefaultFont(EditorTheme::font());
    // The distance is measured from this font once, so a change of font would need it set again.
    setTabStopDistance(4 * QFontMetricsF(EditorTheme::font()).horizontalAdvance(QLatin1Char(' ')));
    QPalette p = palette();
    p.setColor(QPalette::Base, EditorTheme::color(Role::background));
    p.setColor(QPalette::Text, EditorTheme::color(Role::text));
    p.setColor(QPalette::Highlight, EditorTheme::color(Role::selection));
    p.setColor(QPalette::HighlightedText, EditorTheme::color(Role::text));
    setPalette(p);
    document()->setDocumentMargin(6);

    // The highlighter and the gutter must exist before the signals below are connected, since
    // refreshDecorations reads the tokens of one and repaints the other.
    highlighter_ = new PythonHighlighter(document());
    gutter_ = new LineNumberGutter(*this);
    // Keeps a strip free to the left of the text. The gutter is laid over it in resizeEvent, and
    // complete() shifts its popup by the same width.
    setViewportMargins(gutterWidth, 0, 0, 0);
    // A vertical scroll moves the pixels already painted; any other update repaints only the rows
    // that the text area repaints.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy) gutter_->scroll(0, dy);
        else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { refreshDecorations(); });
    // Needed besides the caret signal because the bracket pair is shown only while nothing is
    // selected.
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] { refreshDecorations(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { userChanged(); });

    completions_ = new QStringListModel(this);
    completer_ = new QCompleter(completions_, this);
    completer_->setWidget(this);
    // The list is already computed for the word at the caret, so the completer must show it as it
    // is and not filter it again.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setCaseSensitivity(Qt::CaseSensitive);
    completer_->popup()->setObjectName("python-completions");
    completer_->popup()->setFont(EditorTheme::font());
    // The list is a popup Qt leaves off the bus; while it shows it is one of the windows there.
    DiduzUI::setAccessiblePopup(*completer_->popup());
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& entry) { insertCompletion(entry); });
}

// The flag stays set until the caret has moved, so no signal of the load is reported as a user
// edit. The decorations are refreshed explicitly at the end because the error line and brackets
// must be checked against the new text even if the caret did not move.
void CodeEditor::setScriptText(const std::string& text, bool resetUndo) {
    programmatic_ = true;
    QTextCursor c(document());
    // Joins removal and insertion into one undo step, so an undo never stops at the empty
    // document.
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    ending_ = insertScript(c, Platform::toUTF16(text));
    c.endEditBlock();
    // Has to follow endEditBlock, as the load itself is on the undo stack by then and must go too.
    if (resetUndo) document()->clearUndoRedoStacks();
    QTextCursor start(document());
    setTextCursor(start);
    programmatic_ = false;
    refreshDecorations();
}

std::u16string CodeEditor::displayText() const { return documentText(*document()); }

// Rebuilds the display text block by block and collects the markers from the character formats,
// then lets ScriptText restore the original units and the line ending remembered in ending_.
std::string CodeEditor::scriptText() const {
    std::u16string display;
    std::vector<ScriptText::Marker> markers;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        // Qt stores no break character in a block's fragments, so one is added before every block
        // but the first.
        if (b != document()->begin()) display.push_back(u'\n');
        for (auto f = b.begin(); !f.atEnd(); ++f) {
            const auto fragment = f.fragment();
            if (!fragment.isValid()) continue;
            const QString part = fragment.text();
            // Neighbouring markers with equal formats share one fragment, so each unit gets its
            // own entry. With 3 units collected so far and a fragment of 2, the positions are 3
            // and 4; this must run before the fragment is appended.
            if (const auto marker = markerOf(fragment.charFormat()))
                for (int k = 0; k < part.size(); ++k) markers.push_back({display.size() + k, marker->original, marker->kind});
            display += view(part);
        }
    }
    return Platform::fromUTF16(ScriptText::fromDisplay(display, ending_, markers));
}

// Replaces edit.range, then places edit.selection, which is in positions of the text after the
// replacement. programmatic_ is not set, so onChange hears of it.
void CodeEditor::apply(const PythonEditing::Edit& edit) {
    // characterCount includes the final block separator: "abc" counts 4, and the last cursor
    // position is 3. Positions are clamped to it because Qt ignores setPosition beyond the end.
    const int size = document()->characterCount() - 1;
    QTextCursor c(document());
    c.setPosition(std::min<int>(static_cast<int>(edit.range.location), size));
    c.setPosition(std::min<int>(static_cast<int>(edit.range.end()), size), QTextCursor::KeepAnchor);
    c.beginEditBlock();
    c.insertText(qstring(edit.replacement), QTextCharFormat());
    c.endEditBlock();
    const int newSize = document()->characterCount() - 1;
    c.setPosition(std::min<int>(static_cast<int>(edit.selection.location), newSize));
    c.setPosition(std::min<int>(static_cast<int>(edit.selection.end()), newSize), QTextCursor::KeepAnchor);
    setTextCursor(c);
    ensureCursorVisible();
}

void CodeEditor::setErrorLine(std::optional<long long> line) {
    // Setting the same line again does nothing, so repeated updates do not scroll the view away
    // from where the user has moved it.
    if (line == errorLine_) return;
    errorLine_ = line;
    refreshDecorations();
    if (line && *line >= 1 && *line <= document()->blockCount()) {
        // Scrolls the line into view without moving the caret (the bar counts lines).
        const int first = firstVisibleBlock().blockNumber();
        // An estimate from the font height; the inner max avoids a division by zero and the outer
        // one keeps at least one line.
        const int visible = std::max(1, viewport()->height() / std::max(1, fontMetrics().height()));
        const int target = static_cast<int>(*line) - 1;
        if (target < first || target >= first + visible) verticalScrollBar()->setValue(std::max(0, target - visible / 2));
    }
}

int CodeEditor::caretLine() const { return textCursor().blockNumber() + 1; }

// Builds the full list each time, because setExtraSelections replaces the previous one. An error
// line outside the document is kept in errorLine_ but not painted.
void CodeEditor::refreshDecorations() {
    QList<QTextEdit::ExtraSelection> extras;
    if (errorLine_ && *errorLine_ >= 1 && *errorLine_ <= document()->blockCount()) {
        QTextEdit::ExtraSelection line;
        line.format.setBackground(EditorTheme::color(Role::errorLine));
        // With this property a cursor without a selection colours its line across the full width.
        line.format.setProperty(QTextFormat::FullWidthSelection, true);
        line.cursor = QTextCursor(document()->findBlockByNumber(static_cast<int>(*errorLine_) - 1));
        extras.push_back(line);
    }
    bracketPair_.reset();
    if (!textCursor().hasSelection()) {
        const auto text = displayText();
        // The highlighter's tokens belong to the same document text, which saves tokenizing it
        // again for each caret move.
        bracketPair_ = PythonEditing::matchingBracket(text, static_cast<std::size_t>(textCursor().position()),
                                                      &highlighter_->tokens());
        if (bracketPair_) {
            for (std::size_t at : {bracketPair_->open, bracketPair_->close}) {
                // The mark selects one unit, so at + 1 must still be a valid position.
                if (at >= text.size()) continue;
                QTextEdit::ExtraSelection mark;
                mark.format.setBackground(EditorTheme::color(Role::bracket));
                mark.cursor = QTextCursor(document());
                mark.cursor.setPosition(static_cast<int>(at));
                mark.cursor.setPosition(static_cast<int>(at) + 1, QTextCursor::KeepAnchor);
                extras.push_back(mark);
            }
        }
    }
    setExtraSelections(extras);
    // The caret's line number has its own colour and the error row its own background, so both
    // kinds of change show in the gutter.
    gutter_->update();
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), gutterWidth, r.height()));
}

void CodeEditor::paintGutter(QPaintEvent* event) {
    QPainter p(gutter_);
    p.fillRect(event->rect(), EditorTheme::color(Role::gutterBackground));
    p.fillRect(QRect(gutter_->width() - 1, 0, 1, gutter_->height()), EditorTheme::color(Role::hairline));
    QFont normal = EditorTheme::gutterFont();
    QFont bold = normal;
    bold.setWeight(QFont::DemiBold);
    const int caret = caretLine();
    QTextBlock block = firstVisibleBlock();
    // contentOffset turns document coordinates into viewport ones; the gutter starts at the same
    // height as the viewport, so they fit here unchanged.
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
        // Rows above the repaint area are not drawn, but their height is still added below to keep
        // the following rows in place.
        if (block.isVisible() && top + height >= event->rect().top()) {
            const int number = block.blockNumber() + 1;
            const bool error = errorLine_ && *errorLine_ == number;
            const QRectF row(0, top, gutter_->width() - 1, height);
            if (error) p.fillRect(row, EditorTheme::color(Role::errorLine));
            p.setFont(error ? bold : normal);
            p.setPen(error ? EditorTheme::color(Role::error)
                           : EditorTheme::color(number == caret ? Role::gutterTextActive : Role::gutterText));
            p.drawText(row.adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
        }
        top += height;
        block = block.next();
    }
}

// Recomputes the entries from the current text and caret, so calling it again while the popup is
// open updates the list.
bool CodeEditor::complete() {
    const auto text = displayText();
    const auto partial = PythonEditing::partialWord(text, static_cast<std::size_t>(textCursor().position()));
    const auto entries = PythonEditing::completions(text, partial);
    if (entries.empty()) {
        completer_->popup()->hide();
        return false;
    }
    QStringList list;
    for (const auto& e : entries) list.push_back(qstring(e));
    completions_->setStringList(list);
    completer_->setCompletionPrefix(QString());
    QRect r = cursorRect();
    // cursorRect is relative to the viewport, while the completer places its popup relative to the
    // editor, which begins one gutter width further left.
    r.translate(gutterWidth, 0);
    r.setWidth(completer_->popup()->sizeHintForColumn(0) + completer_->popup()->verticalScrollBar()->sizeHint().width() + 16);
    completer_->complete(r);
    completer_->popup()->setCurrentIndex(QModelIndex());  // no entry starts selected
    return true;
}

// Finds the partial word afresh, since typing may have gone on after the list opened. In "x = pr"
// the word is at 4 with length 2; choosing "print" replaces it and puts the caret at 4 + 5 = 9.
void CodeEditor::insertCompletion(const QString& completion) {
    const auto text = displayText();
    const auto partial = PythonEditing::partialWord(text, static_cast<std::size_t>(textCursor().position()));
    const std::u16string entry(view(completion));
    apply({partial, entry, {partial.location + entry.size(), 0}});
}

void CodeEditor::plainTyping() {
    // Typing after a marker would take the marker's format with it; typed text is always plain.
    if (markerOf(textCursor().charFormat())) setCurrentCharFormat(QTextCharFormat());
}

// Returns true when the key is used up; false leaves it to QPlainTextEdit. The Control shortcuts
// come first, so the later branches see other combinations only.
bool CodeEditor::handleEditingKey(QKeyEvent* e) {
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (onlyControl(e)) {
        if (enter) {
            if (onRun) onRun();
            return true;
        }
        if (key == Qt::Key_Slash) {
            apply(PythonEditing::toggleComment(displayText(), {std::size_t(textCursor().selectionStart()),
                                                                std::size_t(textCursor().selectionEnd() - textCursor().selectionStart())}));
            return true;
        }
        if (key == Qt::Key_Space) {
            complete();
            return true;
        }
        // Without an onFind action the key falls through to Qt, unlike Ctrl+Return, which is
        // consumed either way.
        if (key == Qt::Key_F && onFind) {
            onFind();
            return true;
        }
        return false;
    }
    // Start and length, not start and end: a selection from 3 to 8 becomes {3, 5}, and a bare
    // caret has length 0.
    const TextRange selection{std::size_t(textCursor().selectionStart()),
                              std::size_t(textCursor().selectionEnd() - textCursor().selectionStart())};
    // Shift+Return would put a line separator (U+2028) into the text: it is Return like any other.
    if (enter && (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
        apply(PythonEditing::newline(displayText(), selection));
        return true;
    }
    // Qt reports Shift+Tab as this key with Shift held, so it has to be handled before the test
    // that turns Shift away.
    if (key == Qt::Key_Backtab) {
        apply(PythonEditing::backTab(displayText(), selection));
        return true;
    }
    if (!noModifiers(e) || (e->modifiers() & Qt::ShiftModifier)) return false;
    if (key == Qt::Key_Tab) {
        apply(PythonEditing::tab(displayText(), selection));
        return true;
    }
    if (key == Qt::Key_Backspace) {
        // No edit means there is no special case here, and Qt's ordinary deletion follows.
        if (auto edit = PythonEditing::backspace(displayText(), selection)) {
            apply(*edit);
            return true;
        }
    }
    return false;
}

void CodeEditor::keyPressEvent(QKeyEvent* e) {
    // The completer offers each key to the editor first and acts itself on those left ignored, so
    // ignoring a key here hands it to the popup.
    if (completer_->popup()->isVisible()) {
        switch (e->key()) {
            case Qt::Key_Escape:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                e->ignore();  // the completer's own handling
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (completer_->popup()->currentIndex().isValid()) {
                    e->ignore();
                    return;
                }
                // Nothing is selected in the list, so Return closes it and goes on as an ordinary
                // new line.
                completer_->popup()->hide();
                break;
            default: break;
        }
    }
    if (handleEditingKey(e)) {
        e->accept();
        return;
    }
    plainTyping();
    QPlainTextEdit::keyPressEvent(e);
    const QString typed = e->text();
    const auto text = displayText();
    // Text and caret are read after the base class has inserted the key, so the dot is included:
    // with "zelk." at the very start, at is 5 and the comparison begins at 0. The test for at
    // least 5 keeps the subtraction from wrapping around.
    const auto at = static_cast<std::size_t>(textCursor().position());
    // Typing the module's name and a dot lists its members at once; elsewhere the list is asked for, and
    // once open it follows what is typed.
    if (typed == "." && at >= 5 && at <= text.size() && text.substr(at - 5, 5) == u"zelk.") {
        complete();
    } else if (completer_->popup()->isVisible()) {
        if (!complete()) completer_->popup()->hide();
    }
}

// Replaces Qt's own insertion so that line breaks and hidden characters in pasted or dropped text
// pass through the display form.
void CodeEditor::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    QTextCursor c = textCursor();
    c.beginEditBlock();
    // The returned line ending is dropped on purpose of keeping one per script: ending_ changes
    // only when a script is loaded.
    insertScript(c, view(source->text()));
    c.endEditBlock();
    // The cursor is a copy, so the editor's own caret moves only when it is set here.
    setTextCursor(c);
    ensureCursorVisible();
}

void CodeEditor::userChanged() {
    // Checked before scriptText is called, because that walks the whole document.
    if (programmatic_ || !onChange) return;
    onChange(scriptText());
}

// ---- pane ----

CodeEditorView::CodeEditorView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    editor_ = new CodeEditor(this);
    findBar_ = new EditorFindBar(*editor_, this);
    column->addWidget(findBar_);
    column->addWidget(editor_, 1);
    editor_->onFind = [this] { findBar_->open(); };
}

void CodeEditorView::setScript(const std::string& text, std::int64_t revision) {
    if (revision != revision_) {
        revision_ = revision;
        editor_->setScriptText(text, true);
    } else if (text != editor_->scriptText()) {
        editor_->setScriptText(text, false);
    }
}

void CodeEditorView::insertOnce(const std::string& id, const std::string& text) {
    if (id == lastInsertion_) return;
    lastInsertion_ = id;
    static const std::string replaceAll("\0REPLACE\0", 9);
    CodeEditor& e = *editor_;
    QTextCursor c(e.document());
    if (text.starts_with(replaceAll)) {
        c.beginEditBlock();
        c.select(QTextCursor::Document);
        insertScript(c, Platform::toUTF16(std::string_view(text).substr(replaceAll.size())));
        c.endEditBlock();
        c.setPosition(0);
    } else {
        const auto display = e.displayText();
        const auto caret = std::min<std::size_t>(std::size_t(e.textCursor().position()), display.size());
        const auto line = PythonEditing::lineRange(display, {caret, 0});
        const bool lastOpenLine = line.end() == display.size() && line.length > 0 && display.back() != u'\n';
        c.beginEditBlock();
        if (lastOpenLine) {
            c.setPosition(static_cast<int>(display.size()));
            insertScript(c, u"\n\n" + Platform::toUTF16(text));
        } else {
            c.setPosition(static_cast<int>(line.location));
            insertScript(c, Platform::toUTF16(text));
            const int end = c.position();
            c.insertText("\n", QTextCharFormat());
            c.setPosition(end);
        }
        c.endEditBlock();
    }
    e.setTextCursor(c);
    e.ensureCursorVisible();
    e.setFocus();
}

}  // namespace FeaturePython::Views

#include "FeatureData/Views/SQLEditor.hpp"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QTextBlock>

#include "FeatureData/Studio/SQLTokens.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"

namespace FeatureData {

namespace {

namespace Z = DiduzUI::ZELK::Tokens;

bool isRunKey(const QKeyEvent* e) {
    return (e->modifiers() & Qt::ControlModifier) && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter);
}

}  // namespace

SQLSyntaxHighlighter::SQLSyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void SQLSyntaxHighlighter::highlightBlock(const QString& text) {
    const QString all = document()->toPlainText();
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + text.size();
    QTextCharFormat keyword, string, number, identifier, comment;
    keyword.setForeground(QColor(0x5B5BF0));
    keyword.setFontWeight(QFont::DemiBold);
    string.setForeground(QColor(0x12925A));
    number.setForeground(QColor(0xB86A00));
    identifier.setForeground(QColor(Studio::color(Z::accent)));
    comment.setForeground(QColor(Studio::color(Z::textTertiary)));
    const std::u16string_view units(reinterpret_cast<const char16_t*>(all.utf16()), static_cast<std::size_t>(all.size()));
    for (const auto& t : SQLHighlighter::tokens(units)) {
        const int from = std::max<int>(static_cast<int>(t.location), blockStart);
        const int to = std::min<int>(static_cast<int>(t.location + t.length), blockEnd);
        if (from >= to) continue;
        const QTextCharFormat* f = &keyword;
        switch (t.token) {
            case SQLToken::keyword: f = &keyword; break;
            case SQLToken::string: f = &string; break;
            case SQLToken::number: f = &number; break;
            case SQLToken::identifier: f = &identifier; break;
            case SQLToken::comment: f = &comment; break;
        }
        setFormat(from - blockStart, to - from, *f);
    }
}

SQLEditor::SQLEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("sql-editor");
    setAccessibleName("SQL query");
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12.5);
    setFont(font);
    setTabChangesFocus(false);
    document()->setDocumentMargin(8);
    highlighter_ = new SQLSyntaxHighlighter(document());
    // A change in one line can open or close a string or comment below it: colour the whole text again.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (rehighlighting_ || removed == added) return;  // equal counts: a change of colours only
        rehighlighting_ = true;
        highlighter_->rehighlight();
        rehighlighting_ = false;
    });
}

void SQLEditor::setSQL(const QString& text) {
    if (toPlainText() == text) return;
    setPlainText(text);
}

void SQLEditor::keyPressEvent(QKeyEvent* e) {
    if (isRunKey(e)) {
        if (onRun) onRun();
        e->accept();  // consumed even without an action: no line break is typed
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

bool SQLEditor::event(QEvent* e) {
    // A window shortcut on Ctrl+Return must not take the key from the editor.
    if (e->type() == QEvent::ShortcutOverride && isRunKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QPlainTextEdit::event(e);
}

}  // namespace FeatureData

// The editor's theme, its highlighter and its find bar.

#include <algorithm>
#include <array>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "FeaturePython/Views/CodeEditorView.hpp"
#include "FeaturePython/Views/Detail/EditorText.hpp"

namespace FeaturePython::Views {

using PythonTokenizer::Kind;
using PythonTokenizer::Token;

namespace EditorTheme {

namespace {
// One colour as 0xRRGGBB for dark and for light appearances. The tables below are indexed by enum
// value without a bounds check, so their rows must keep the order of the enum; a row left out at
// the end would be filled with zeros, which is black.
struct Pair {
    std::uint32_t dark, light;
};
// Indexed by Role.
constexpr std::array<Pair, 14> roles = {{
    {0x10131F, 0xFFFFFF},  // background
    {0x141828, 0xF6F7FA},  // gutterBackground
    {0x5F6785, 0x9AA0B4},  // gutterText
    {0xF2F4FB, 0x0E1222},  // gutterTextActive
    {0x262C42, 0xDDE0EA},  // hairline
    {0xECEFF8, 0x0E1222},  // text
    {0x1F4756, 0xCDEAF2},  // selection
    {0x24566A, 0xBFE6F0},  // bracket
    {0x4A1F27, 0xFBE3E5},  // errorLine
    {0xFF6B76, 0xD4313F},  // error
    {0xFF8A93, 0xC0283A},  // stderrText
    {0xA3AAC2, 0x596078},  // info
    {0x34D399, 0x12925A},  // success
    {0xFBBF24, 0x995700},  // hidden: markers of hidden characters
}};
// Indexed by PythonTokenizer::Kind.
constexpr std::array<Pair, PythonTokenizer::kindCount> tokens = {{
    {0xA89BFF, 0x5B3FD9},  // keyword
    {0x4FD8F0, 0x0B7C99},  // builtin
    {0x5BD8A0, 0x0F7D4B},  // string
    {0xF2C46B, 0x8A5A00},  // interpolation
    {0xF5A66A, 0xB3540A},  // number
    {0x6C7493, 0x8A90A6},  // comment
    {0xFF8FBE, 0xB0256B},  // decorator
    {0x7FB0FF, 0x1F5FD6},  // definition
    {0xE79BD6, 0xA02C7E},  // constant
}};
// Any appearance not named here takes the light colour.
bool isDark(DiduzUI::Appearance a) {
    return a == DiduzUI::Appearance::darkAqua || a == DiduzUI::Appearance::vibrantDark ||
           a == DiduzUI::Appearance::highContrastDarkAqua;
}
QColor pick(const Pair& p, DiduzUI::Appearance a) { return QColor::fromRgb(isDark(a) ? p.dark : p.light); }
}  // namespace

QColor color(Role role, DiduzUI::Appearance appearance) { return pick(roles[static_cast<std::size_t>(role)], appearance); }
QColor tokenColor(Kind kind, DiduzUI::Appearance appearance) {
    return pick(tokens[static_cast<std::size_t>(kind)], appearance);
}
QFont font() {
    QFont f("Liberation Mono");
    // Lets Qt fall back to another monospaced font when the named family is not installed.
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(12.5 * 0.75);  // the design's 12.5 points are CSS-like pixels at 96 dpi
    return f;
}
QFont gutterFont() {
    QFont f("Liberation Mono");
    f.setStyleHint(QFont::Monospace);
    // 10.5 design points become 7.875, by the same conversion as in font().
    f.setPointSizeF(10.5 * 0.75);
    return f;
}

}  // namespace EditorTheme

// ---- highlighter ----

PythonHighlighter::PythonHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    // Connected after the base class's own handler, so the changed blocks are coloured (and the text
    // tokenized) before the blocks further on are checked.
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { recolourChanged(position, removed, added); });
}

// Tokenizes first if the document has changed since the last call, so a caller gets tokens for the
// current text. The reference refers to the member, whose contents are replaced after the next
// edit.
const std::vector<Token>& PythonHighlighter::tokens() {
    ensureTokens();
    return tokens_;
}

// Tokenizes the whole document at most once per revision, however many blocks ask for it. The old
// tokens move to previous_ and diffPending_ is raised, which lets recolourChanged() compare both
// lists even when highlightBlock() has already done the tokenizing.
void PythonHighlighter::ensureTokens() {
    if (!document() || document()->revision() == revision_) return;
    revision_ = document()->revision();
    previous_ = std::move(tokens_);
    // A lone CR of the script is shown as its marker, but Python reads it as a line break: the colours say
    // so, and code after one in a comment is coloured as the code it is.
    auto text = documentText(*document());
    // One unit replaces one unit, so token ranges still match document positions.
    std::replace(text.begin(), text.end(), u'\u240D', u'\r');
    tokens_ = PythonTokenizer::tokenize(text);
    diffPending_ = true;
}

// Colours one block from the token list of the whole document, so a token that spans several
// blocks is coloured in each of them. Markers of hidden characters come last and replace the
// token's format on their unit.
void PythonHighlighter::highlightBlock(const QString& text) {
    ensureTokens();
    const std::size_t from = static_cast<std::size_t>(currentBlock().position());
    const std::size_t to = from + static_cast<std::size_t>(text.size());
    // Skips the tokens that end at or before the block. The binary search needs tokens in document
    // order without overlap.
    auto it = std::partition_point(tokens_.begin(), tokens_.end(), [&](const Token& t) { return t.range.end() <= from; });
    for (; it != tokens_.end() && it->range.location < to; ++it) {
        // Clips the token to the block. For a block at 100 with 20 units and a token from 90 to
        // 130, a is 100 and b is 120, so units 0 to 19 of the block are coloured.
        const std::size_t a = std::max(it->range.location, from), b = std::min(it->range.end(), to);
        setFormat(static_cast<int>(a - from), static_cast<int>(b - a), EditorTheme::tokenColor(it->kind));
    }
    QTextCharFormat hidden;
    hidden.setForeground(EditorTheme::color(EditorTheme::Role::hidden));
    QColor tint = EditorTheme::color(EditorTheme::Role::hidden);
    tint.setAlphaF(0.18);
    hidden.setBackground(tint);
    for (auto f = currentBlock().begin(); !f.atEnd(); ++f) {
        const auto fragment = f.fragment();
        if (!fragment.isValid()) continue;
        const auto marker = markerOf(fragment.charFormat());
        if (!marker) continue;
        const QString part = fragment.text();
        const int start = fragment.position() - currentBlock().position();
        // The fragment's format alone is not enough: only units that really are the marker for
        // that format are tinted, and other text carrying the same format keeps its token colour.
        for (int k = 0; k < part.size(); ++k)
            if (part[k].unicode() == ScriptText::markerFor(marker->kind, marker->original)) setFormat(start + k, 1, hidden);
    }
}

// Recolours blocks outside the edit whose tokens changed because of it. Typing an opening triple
// quote, for instance, can turn the lines below into a string, though the base class only visits
// the edited blocks.
void PythonHighlighter::recolourChanged(int position, int removed, int added) {
    // Stops a change signal raised while rehighlightBlock() runs from starting a second pass.
    if (recolouring_) return;
    ensureTokens();
    // Without a new token list there is nothing to compare, for example when the signal comes
    // without a new revision.
    if (!diffPending_) return;
    diffPending_ = false;
    const auto span = changedSpan(previous_, tokens_, static_cast<std::size_t>(position), static_cast<std::size_t>(removed),
                                  static_cast<std::size_t>(added));
    if (span.length == 0) return;
    // The edited blocks were coloured by the base class; the others in the span are coloured here.
    const QTextBlock edited = document()->findBlock(position);
    const QTextBlock editedLast = document()->findBlock(position + added);
    recolouring_ = true;
    for (QTextBlock b = document()->findBlock(static_cast<int>(span.location)); b.isValid(); b = b.next()) {
        // The end of the span is exclusive, so a block that starts there is left alone.
        if (static_cast<std::size_t>(b.position()) >= span.end()) break;
        if (b.blockNumber() < edited.blockNumber() || b.blockNumber() > editedLast.blockNumber()) rehighlightBlock(b);
    }
    recolouring_ = false;
}

// ---- find bar ----

EditorFindBar::EditorFindBar(QPlainTextEdit& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    using DiduzUI::L;
    using DiduzUI::qtext;
    setObjectName("python-find-bar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    field_ = new QLineEdit(this);
    field_->setObjectName("python-find-field");
    field_->setPlaceholderText(qtext(L("Find in script")));
    field_->setAccessibleName(field_->placeholderText());  // a screen reader does not read the placeholder
    field_->setClearButtonEnabled(true);
    field_->setMinimumWidth(200);
    auto* previous = new QToolButton(this);
    previous->setText(qtext(L("Previous")));
    auto* next = new QToolButton(this);
    next->setText(qtext(L("Next")));
    case_ = new QCheckBox(qtext(L("Match case")), this);
    status_ = new QLabel(this);
    status_->setObjectName("python-find-status");
    auto* done = new QToolButton(this);
    done->setText(qtext(L("Done")));
    row->addWidget(field_, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(case_);
    row->addWidget(status_);
    row->addStretch();
    row->addWidget(done);
    connect(previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(next, &QToolButton::clicked, this, [this] { find(false); });
    connect(done, &QToolButton::clicked, this, [this] { close(); });
    connect(field_, &QLineEdit::textEdited, this, [this] {
        // Search again from the start of the current match, so typing extends the match in place.
        QTextCursor c = editor_.textCursor();
        // With "pri" selected at 10 to 13, typing "n" searches from 10 and finds "prin" there; a
        // search from the selection's end would skip it. The connection uses textEdited, so the
        // setText() in open() starts no search.
        c.setPosition(c.selectionStart());
        editor_.setTextCursor(c);
        find(false);
    });
    connect(case_, &QCheckBox::toggled, this, [this] { find(false); });
    // An explicit hide keeps the bar hidden when its parent is shown, until open() is called.
    hide();
}

void EditorFindBar::open() {
    const QString selected = editor_.textCursor().selectedText();
    // Qt marks a block break in selectedText() with a paragraph separator. A selection across
    // lines, or none, therefore leaves the previous search text in the field.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) field_->setText(selected);
    show();
    field_->setFocus();
    field_->selectAll();
}

void EditorFindBar::close() {
    hide();
    editor_.setFocus();
}

// Selects the next or previous match, wrapping once at the document's end or start, and reports
// the number of matches. Returns false for an empty field or no match, leaving the editor's cursor
// as it was.
bool EditorFindBar::find(bool backwards) {
    using DiduzUI::L;
    const QString needle = field_->text();
    if (needle.isEmpty()) {
        status_->clear();
        return false;
    }
    QTextDocument::FindFlags flags;
    if (backwards) flags |= QTextDocument::FindBackward;
    if (case_->isChecked()) flags |= QTextDocument::FindCaseSensitively;
    QTextDocument* document = editor_.document();
    // Starting from the current selection, the search goes on past it, so repeated calls step from
    // match to match.
    QTextCursor found = document->find(needle, editor_.textCursor(), flags);
    if (found.isNull()) {  // wrap around
        QTextCursor from(document);
        if (backwards) from.movePosition(QTextCursor::End);
        // The cursor starts at position 0, right for a forward wrap, and was moved to the end for
        // a backward one. A sole match that is already selected is found again this way.
        found = document->find(needle, from, flags);
    }
    long long count = 0;
    // Counts from the start of the document, so the backward flag has to be dropped. Each search
    // resumes after the previous match, so overlaps are not counted: "aa" occurs twice in "aaaa".
    for (QTextCursor c = document->find(needle, 0, flags & ~QTextDocument::FindBackward); !c.isNull();
         c = document->find(needle, c, flags & ~QTextDocument::FindBackward))
        ++count;
    if (found.isNull()) {
        status_->setText(DiduzUI::qtext(L("No matches")));
        return false;
    }
    editor_.setTextCursor(found);
    editor_.ensureCursorVisible();
    status_->setText(DiduzUI::qtext(count == 1 ? L("1 match") : L("%lld matches", {count})));
    return true;
}

// Receives the keys that the focused child leaves unhandled. Enter finds the next match,
// Shift+Enter the previous one, and Escape closes the bar.
void EditorFindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        find(event->modifiers() & Qt::ShiftModifier);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace FeaturePython::Views

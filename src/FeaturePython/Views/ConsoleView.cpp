#include "FeaturePython/Views/ConsoleView.hpp"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include "FeaturePython/StudioModel.hpp"
#include "FeaturePython/Views/StudioLayout.hpp"

namespace FeaturePython::Views {

namespace Z = DiduzUI::ZELK::Tokens;
using Kind = ConsoleSegment::Kind;

namespace {

QTextCharFormat formatFor(Kind kind) {
    QTextCharFormat f;
    switch (kind) {
        case Kind::stdout_: f.setForeground(QColor(color(Z::textPrimary))); break;
        case Kind::stderr_: f.setForeground(QColor(color(Z::danger))); break;
        case Kind::info: f.setForeground(QColor(color(Z::textSecondary))); break;
        case Kind::success: f.setForeground(QColor(color(Z::success))); break;
        case Kind::failure: f.setForeground(QColor(color(Z::danger))); break;
    }
    return f;
}

}  // namespace

ConsoleView::ConsoleView(std::shared_ptr<PythonStudioModel> model, QWidget* parent) : QPlainTextEdit(parent), model_(std::move(model)) {
    setObjectName("python-console");
    setAccessibleName("Console output");
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFrameShape(QFrame::NoFrame);
    subscription_ = model_->consoleChanged.subscribe([this](const StudioConsole::Change& c) { follow(c.trimmed); });
    rebuild();
}

void ConsoleView::rebuild() {
    clear();
    lastID_ = 0;
    lastShown_ = 0;
    follow(false);
}

void ConsoleView::follow(bool rebuildAll) {
    if (rebuildAll) {
        rebuild();
        return;
    }
    const auto& segments = model_->console().segments();
    if (segments.empty()) return;
    // Where the unseen text starts: inside the newest segment shown, or at a segment after it.
    auto it = segments.begin();
    if (lastID_ > 0) {
        it = std::lower_bound(segments.begin(), segments.end(), lastID_, [](const ConsoleSegment& s, std::int64_t id) { return s.id < id; });
        if (it == segments.end() || it->id != lastID_) {
            rebuild();
            return;
        }
    }
    auto* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum() - 4;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (; it != segments.end(); ++it) {
        const std::size_t from = it->id == lastID_ ? lastShown_ : 0;
        if (from < it->text.size())
            cursor.insertText(QString::fromUtf8(it->text.data() + from, static_cast<qsizetype>(it->text.size() - from)), formatFor(it->kind));
        lastID_ = it->id;
        lastShown_ = it->text.size();
    }
    cursor.endEditBlock();
    if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace FeaturePython::Views

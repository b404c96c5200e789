/*
 * Turns a line edit into an input that passes chosen keys to onKey and leaves the rest to
 * QLineEdit. Tab and Ctrl+K are caught in event(), the other keys in keyPressEvent().
 */
#include "FeatureAutomation/Views/CommandLineField.hpp"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QTimer>

namespace FeatureAutomation {

CommandLineField::CommandLineField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(13);
    setFont(font);
    setAccessibleName("Command line");
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // textEdited, unlike textChanged, stays silent on setText(), so setLine() does not trigger
    // onChange.
    connect(this, &QLineEdit::textEdited, this, [this](const QString&) {
        if (onChange) onChange();
    });
}

void CommandLineField::setLine(const QString& line) {
    if (text() == line) return;
    setText(line);
    setCursorPosition(static_cast<int>(line.size()));
}

void CommandLineField::setFocusToken(std::int64_t token) {
    // The stored token starts at 0, so passing 0 to a new field asks for nothing.
    if (token == focusToken_) return;
    focusToken_ = token;
    // The checks run when the timer fires. A field hidden by then loses the request, since its
    // token is already recorded.
    QTimer::singleShot(0, this, [this] {
        if (!window() || !isVisible() || hasFocus()) return;
        setFocus(Qt::OtherFocusReason);
        setCursorPosition(static_cast<int>(text().size()));
    });
}

// Tab would move the focus before keyPressEvent sees it. Ctrl+K, which a line edit of this platform takes
// for deleting to the end of the line, is left to the window: it opens the command palette everywhere.
bool CommandLineField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier) {
            event->ignore();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            // Tab is swallowed even when onKey is unset, so it never moves the focus.
            if (onKey) onKey(Key::tab);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CommandLineField::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier and must still submit; Shift+Return is not plain
    // and goes to the line edit.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    std::optional<Key> reported;
    if (plain) switch (event->key()) {
            case Qt::Key_Up: reported = Key::up; break;
            case Qt::Key_Down: reported = Key::down; break;
            case Qt::Key_Return:
            case Qt::Key_Enter: reported = Key::submit; break;
            case Qt::Key_Escape:
                if (consumesEscape) reported = Key::escape;
                break;
            default: break;
        }
    if (!reported) return QLineEdit::keyPressEvent(event);
    if (onKey) onKey(*reported);
    event->accept();
}

}  // namespace FeatureAutomation

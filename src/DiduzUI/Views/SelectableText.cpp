/*
 * Makes a label hand out its selected text without the zero-width break points it is drawn with.
 * An event filter, owned by the label, answers the copy key and the context menu itself; other
 * keys and mouse releases go to the label first, and the selection that results is then offered to
 * the platform's mouse selection. The label's own text is not altered.
 */
#include "DiduzUI/Views/SelectableText.hpp"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>

#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Sits on the label: lets the label handle a key or a mouse release first, then puts the selection on the
// clipboard without break points; answers Copy and the context menu itself.
class AsWrittenFilter : public QObject {
  public:
    explicit AsWrittenFilter(QLabel& label) : QObject(&label), label_(label) {
        // Remembered here because the context menu event brings a position but no link.
        connect(&label, &QLabel::linkHovered, this, [this](const QString& link) { hoveredLink_ = link; });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &label_) return false;
        try {
            switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->matches(QKeySequence::Copy) && label_.hasSelectedText()) {
                    copy();
                    key->accept();
                    return true;
                }
                // forward calls event() directly, which passes by the event filters, so this does
                // not run eventFilter again.
                const bool handled = forward(event);
                offerSelection();
                return handled;
            }
            case QEvent::MouseButtonRelease: {
                const bool handled = forward(event);
                offerSelection();
                return handled;
            }
            case QEvent::ContextMenu:
                if (label_.textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) {
                    showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
                    event->accept();
                    return true;
                }
                return false;
            default: return false;
            }
        } catch (...) {
            // An exception must not travel through Qt's event dispatch; the event counts as not
            // handled instead.
            return false;
        }
    }

  private:
    // The label's own handling of the event (it must run before the selection is read).
    bool forward(QEvent* event) { return static_cast<QObject&>(label_).event(event); }

    void showMenu(const QPoint& at) {
        auto* menu = new QMenu(&label_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* copyAction = menu->addAction(q(L("Copy")), this, [this] { copy(); });
        copyAction->setObjectName("edit-copy");
        copyAction->setShortcut(QKeySequence::Copy);
        copyAction->setEnabled(label_.hasSelectedText());
        // The link is copied into the action, so moving the pointer while the menu is open does
        // not change what gets copied.
        if (!hoveredLink_.isEmpty()) {
            QAction* link = menu->addAction(q(L("Copy Link Location")), this,
                                            [url = hoveredLink_] { QGuiApplication::clipboard()->setText(url); });
            link->setObjectName("link-copy");
        }
        menu->addSeparator();
        QAction* all = menu->addAction(q(L("Select All")), this, [this] {
            if (label_.textFormat() == Qt::PlainText) {
                label_.setSelection(0, int(label_.text().size()));
            } else {
                // Positions count shown characters, not markup, so the text is laid out once to
                // measure it. "<b>ab</b>" counts 3 characters with the closing paragraph mark, and
                // 2 are selected.
                QTextDocument document;
                document.setHtml(label_.text());
                label_.setSelection(0, document.characterCount() - 1);
            }
            // A selection set by code comes with no key or mouse release that would offer it.
            offerSelection();
        });
        all->setObjectName("select-all");
        all->setShortcut(QKeySequence::SelectAll);
        menu->popup(at);
    }
    void copy() const {
        if (label_.hasSelectedText()) QGuiApplication::clipboard()->setText(withoutBreakPoints(label_.selectedText()));
    }
    void offerSelection() const {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Without a selection the mouse selection is left as it was, so a plain click does not
        // empty it.
        if (clipboard->supportsSelection() && label_.hasSelectedText())
            clipboard->setText(withoutBreakPoints(label_.selectedText()), QClipboard::Selection);
    }

    QLabel& label_;
    QString hoveredLink_;
};

}  // namespace

void copyAsWritten(QLabel& label) {
    static const char* const installed = "copiesAsWritten";
    // A second call for the same label would otherwise stack another filter on it.
    if (label.property(installed).toBool()) return;
    label.setProperty(installed, true);
    label.installEventFilter(new AsWrittenFilter(label));
}

}  // namespace DiduzUI

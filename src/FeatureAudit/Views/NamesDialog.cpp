/*
 * Lists a workbook's named ranges and lets the user add, retarget, delete or jump to them. The
 * dialog holds only view state: the key of the selected name, the last problem and a cached entry
 * list, while NameRules and NameActions do the checking and the changes. An add, update or delete
 * that goes through clears the problem, advances tick_ and calls rebuild(), which rereads the
 * entries, replaces the list area and ends in refreshNote(). A refused action stores its message
 * in problem_ and calls refreshNote() alone, so the typed text survives.
 */
#include "FeatureAudit/Views/NamesDialog.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QTreeWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

namespace P = DiduzUI::ZELK::Palette;

namespace {
// Strips white space at both ends only: "  Sales " gives "Sales", and a field of nothing but
// spaces gives an empty string, which keeps Add disabled.
std::string trimmed(const QString& s) { return s.trimmed().toStdString(); }
}  // namespace

// The session is held weakly, so an open dialog does not keep it alive; every action locks it
// first and does nothing once it is gone. weak_from_this() yields a usable pointer only when the
// session is already owned by a shared_ptr.
NamesDialog::NamesDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("names-dialog"));
    SessionRegistry::shared().note(session);
    auto* content = new QWidget();
    top_ = new QVBoxLayout(content);
    top_->setContentsMargins(16, 16, 16, 16);
    top_->setSpacing(12);
    listArea_ = new QWidget(content);
    auto* listCol = new QVBoxLayout(listArea_);
    listCol->setContentsMargins(0, 0, 0, 0);
    top_->addWidget(listArea_, 1);
    auto* rule = new QFrame(content);
    rule->setFrameShape(QFrame::HLine);
    setAccessibleRole(rule, QAccessible::Separator);
    top_->addWidget(rule);
    top_->addWidget(paneHeader(T("New name"), content));
    auto* addRow = new QHBoxLayout();
    addRow->setSpacing(6);
    newName_ = new QLineEdit(content);
    newName_->setObjectName(QStringLiteral("names-new-name"));
    newName_->setPlaceholderText(qs(T("Name")));
    newName_->setAccessibleName(qs(T("Name")));
    newName_->setFixedWidth(150);
    addRow->addWidget(newName_);
    newReference_ = new QLineEdit(content);
    newReference_->setObjectName(QStringLiteral("names-new-reference"));
    newReference_->setPlaceholderText(qs(T("Refers to")));
    newReference_->setAccessibleName(qs(T("Refers to")));
    addRow->addWidget(newReference_, 1);
    auto* useSelection = new QPushButton(qs(T("Use Selection")), content);
    useSelection->setAutoDefault(false);
    useSelection->setObjectName(QStringLiteral("names-use-selection"));
    connect(useSelection, &QPushButton::clicked, this, [this] {
        if (auto s = session_.lock()) newReference_->setText(qs(NameRules::selectionReference(*s)));
    });
    addRow->addWidget(useSelection);
    add_ = new QPushButton(qs(T("Add")), content);
    add_->setAutoDefault(false);
    add_->setObjectName(QStringLiteral("names-add"));
    DiduzUI::setProminent(*add_);
    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    addRow->addWidget(add_);
    top_->addLayout(addRow);
    // Stays empty until refreshNote() puts a note in it, which reserves the note's place directly
    // under the row for adding a name.
    noteHost_ = new QVBoxLayout();
    top_->addLayout(noteHost_);

    auto* buttons = new QWidget();
    auto* brow = new QHBoxLayout(buttons);
    brow->setContentsMargins(0, 0, 0, 0);
    auto* hint = new QLabel(qs(T("Names can be typed in formulas and in the name box.")), buttons);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(P::textTertiary()).name()));
    brow->addWidget(hint);
    brow->addStretch();
    // Only "Done" takes Return: a button that had the focus would otherwise keep it after the focus moved on.
    auto* done = new QPushButton(qs(T("Done")), buttons);
    done->setObjectName(QStringLiteral("names-done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
    });
    brow->addWidget(done);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialogScaffold("tag", T("Named Ranges"), content, buttons, this));

    // Opening: the selection's reference, and a name proposed for it.
    newReference_->setText(qs(NameRules::selectionReference(session)));
    // Filled in before textChanged is connected, so the proposed name does not run refreshNote()
    // here. The rebuild() that ends the constructor runs it once, and must come last because it
    // reads add_, newName_ and noteHost_.
    newName_->setText(qs(NameRules::suggestion(session.selection().primary(), session.sheet(), session.workbook())));
    connect(newName_, &QLineEdit::textChanged, this, [this] { refreshNote(); });
    rebuild();
}

void NamesDialog::present(DiduzUI::WorkbookSession& session) {
    ModalSheet::present(session, QSize(600, 480), [&session](std::function<void()> dismiss) -> QWidget* {
        return new NamesDialog(session, std::move(dismiss));
    });
}

// Returns a reference to the cache, so pointers into it, such as the one from selected(), hold
// only until a later call finds a new key and replaces the list. With the session gone, the last
// list read is returned.
const std::vector<NameActions::Entry>& NamesDialog::entries() {
    auto s = session_.lock();
    if (!s) return entries_;
    // Either half of the key forces a reread: modelRevision() covers changes made elsewhere, tick_
    // the dialog's own. After an add, {7, 0} becomes at least {7, 1}, so the list is fresh even if
    // the revision stayed the same.
    const std::pair<std::int64_t, std::int64_t> key{s->modelRevision(), tick_};
    if (entriesKey_ != key) {
        entries_ = NameActions::entries(*s);
        entriesKey_ = key;
        ++entryBuilds_;
    }
    return entries_;
}

// Looks the key up anew on each call, so a selected name that has vanished from the list gives a
// null pointer, and rebuild() then leaves out the edit row.
const NameActions::Entry* NamesDialog::selected() {
    if (!selectedKey_) return nullptr;
    for (const auto& e : entries())
        if (e.key == *selectedKey_) return &e;
    return nullptr;
}

void NamesDialog::selectKey(std::optional<std::string> key) {
    // An unchanged key stops here, which saves a rebuild that would throw away text being typed in
    // the reference field.
    if (key == selectedKey_) return;
    selectedKey_ = std::move(key);
    problem_.reset();
    rebuild();
}

void NamesDialog::rebuild() {
    auto* col = static_cast<QVBoxLayout*>(listArea_->layout());
    while (QLayoutItem* item = col->takeAt(0)) {
        // Deleting a layout item does not delete its widget, and the edit row is a layout nested
        // in the column, so its widgets are reached by recursion. They are hidden at once but
        // deleted later, because rebuild() can be running inside the click handler of one of these
        // very buttons.
        std::function<void(QLayoutItem*)> drop = [&](QLayoutItem* it) {
            if (QWidget* w = it->widget()) {
                w->hide();
                w->deleteLater();
            } else if (QLayout* l = it->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) {
                    drop(inner);
                    delete inner;
                }
            }
        };
        drop(item);
        delete item;
    }
    // Cleared before anything new is built: with an empty list or no selection they stay null, and
    // save() and eventFilter() test editReference_ for that.
    list_ = nullptr;
    editReference_ = nullptr;
    update_ = nullptr;
    const auto& list = entries();
    if (list.empty()) {
        QWidget* empty = paneEmpty("tag", T("No named ranges yet"),
                                   T("Give a name to the selected cells and use it in formulas instead of an address."), true);
        empty->setFixedHeight(150);
        col->addWidget(empty);
    } else {
        list_ = new QTreeWidget(listArea_);
        list_->setObjectName(QStringLiteral("names-list"));
        list_->setMinimumHeight(150);
        list_->setRootIsDecorated(false);
        list_->setHeaderHidden(true);
        list_->setColumnCount(4);
        // With the last section not stretching, all spare width goes to the reference in column 1.
        // Eliding in the middle keeps both the start of a long reference and its end visible.
        list_->header()->setStretchLastSection(false);
        list_->header()->setSectionResizeMode(0, QHeaderView::Fixed);
        list_->header()->resizeSection(0, 150);
        list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
        list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        list_->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
        list_->setTextElideMode(Qt::ElideMiddle);
        QFont mono = list_->font();
        mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
        mono.setPointSizeF(mono.pointSizeF() * 0.92);
        for (const auto& e : list) {
            auto* item = new QTreeWidgetItem(list_);
            item->setText(0, qs(e.name.name));
            item->setText(1, qs("=" + e.name.formula));
            item->setFont(1, mono);
            item->setForeground(1, qcolor(P::textSecondary()));
            if (e.scope) item->setText(2, qs(*e.scope));
            item->setText(3, qs(e.isBroken ? T("Broken") : e.preview));
            item->setForeground(3, e.isBroken ? qcolor(P::danger()) : qcolor(P::textTertiary()));
            item->setIcon(0, auditIcon(e.isBroken ? "exclamationmark.triangle.fill" : "tag"));
            // Each row carries its key and not a pointer or index, since the cached entries may be
            // replaced while the row is still on screen.
            item->setData(0, Qt::UserRole, qs(e.key));
            item->setData(0, Qt::AccessibleTextRole,
                          qs(e.name.name + ", =" + e.name.formula + ", " + (e.isBroken ? T("Broken") : e.preview)));
            // The selection is restored before currentItemChanged is connected below; in the other
            // order, each rebuild would report its own selection as a change.
            if (selectedKey_ == e.key) list_->setCurrentItem(item);
        }
        connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
            const std::optional<std::string> key =
                item ? std::optional<std::string>(item->data(0, Qt::UserRole).toString().toStdString()) : std::nullopt;
            // selectKey() rebuilds the area and discards the list that is emitting this signal, so
            // it waits for the event loop. The key is copied out first because the item may be
            // gone by then.
            QTimer::singleShot(0, this, [this, key] { selectKey(key); });
        });
        connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
            auto s = session_.lock();
            if (!s || !item) return;
            const std::string key = item->data(0, Qt::UserRole).toString().toStdString();
            for (const auto& e : entries())
                if (e.key == key && NameActions::go(e.name, *s)) {
                    if (dismiss_) dismiss_();
                    return;
                }
        });
        col->addWidget(list_, 1);
        if (const auto* e = selected()) {
            auto* row = new QHBoxLayout();
            row->setSpacing(6);
            row->addWidget(new QLabel(qs(T("Refers to")), listArea_));
            editReference_ = new QLineEdit(qs(e->name.formula), listArea_);
            editReference_->setObjectName(QStringLiteral("names-edit-reference"));
            editReference_->setPlaceholderText(QStringLiteral("Sheet1!$A$1:$B$5"));
            editReference_->setAccessibleName(qs(T("Refers to")));
            row->addWidget(editReference_, 1);
            update_ = new QPushButton(qs(T("Update")), listArea_);
            update_->setAutoDefault(false);
    update_->setObjectName(QStringLiteral("names-update"));
            // Copies the formula, since the entry it comes from can be replaced. One leading "="
            // is ignored, so for a stored Sheet1!$A$1:$B$5, typing "=Sheet1!$A$1:$B$5" still
            // counts as unchanged and Update stays disabled.
            auto unchanged = [this, formula = e->name.formula] {
                std::string t = trimmed(editReference_->text());
                if (!t.empty() && t.front() == '=') t.erase(0, 1);
                return t == formula;
            };
            update_->setEnabled(!unchanged());
            connect(editReference_, &QLineEdit::textChanged, this, [this, unchanged] { update_->setEnabled(!unchanged()); });
            editReference_->installEventFilter(this);
            connect(update_, &QPushButton::clicked, this, [this] { save(); });
            row->addWidget(update_);
            auto* go = new QPushButton(qs(T("Go To")), listArea_);
            go->setAutoDefault(false);
    go->setObjectName(QStringLiteral("names-goto"));
            connect(go, &QPushButton::clicked, this, [this] { goToSelected(); });
            row->addWidget(go);
            auto* del = new QPushButton(qs(T("Delete")), listArea_);
            del->setAutoDefault(false);
    del->setObjectName(QStringLiteral("names-delete"));
            connect(del, &QPushButton::clicked, this, [this] { deleteSelected(); });
            row->addWidget(del);
            col->addLayout(row);
        }
    }
    refreshNote();
}

// Return in the selected name's field saves it and leaves the dialog open; Return anywhere else presses
// "Done". The new name's field opens with a name proposed for the selection, which only "Add" adds: a
// Return pressed at once closes the dialog without a name the user never chose.
bool NamesDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift and the keypad flag are tolerated, so the numeric keypad's Enter counts too; with
        // Ctrl, Alt or Meta held the key goes on to the base class.
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                           !(key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
        if (enter && watched == editReference_ && editReference_) {
            save();
            // After a successful save() this is a new field built by rebuild(), so the focus has
            // to be set again; it is null if the name is no longer listed.
            if (editReference_) editReference_->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shows at most one note. A stored problem takes precedence over the live check of the new name,
// and stays until the selection changes or an add, update or delete goes through.
void NamesDialog::refreshNote() {
    if (note_) {
        // Taken out of the layout and hidden now, because deleteLater() would otherwise leave the
        // old note beside its successor for a moment.
        noteHost_->removeWidget(note_);
        note_->hide();
        note_->deleteLater();
        note_ = nullptr;
    }
    add_->setEnabled(!trimmed(newName_->text()).empty());
    auto s = session_.lock();
    if (problem_) {
        note_ = inlineNote(Tone::error, *problem_, this);
        note_->setObjectName(QStringLiteral("names-problem"));
    } else if (s && !newName_->text().isEmpty()) {
        // This check only warns while typing and leaves Add enabled; add() gets its own verdict
        // from NameActions.
        if (auto p = NameRules::validate(newName_->text().toStdString(), s->workbook(), std::nullopt, std::nullopt))
            note_ = inlineNote(Tone::warning, T(p->messageKey()), this);
    }
    if (note_) noteHost_->addWidget(note_);
}

void NamesDialog::add() {
    auto s = session_.lock();
    if (!s) return;
    const std::string name = trimmed(newName_->text());
    if (auto p = NameActions::add(name, newReference_->text().toStdString(), std::nullopt, *s)) {
        problem_ = T(p->messageKey());
        refreshNote();
        return;
    }
    problem_.reset();
    // Built from the same name and the same nullopt that were passed to NameActions::add, so
    // rebuild() finds the new entry, selects it and opens its edit row.
    selectedKey_ = DiduzCore::Workbook::nameKey(name, std::nullopt);
    newName_->setText(QString());
    ++tick_;
    rebuild();
}

void NamesDialog::save() {
    auto s = session_.lock();
    const auto* e = selected();
    if (!s || !e || !editReference_) return;
    // The entry lives in the cache, so it is used before tick_ advances and rebuild() replaces the
    // list.
    const auto p = NameActions::update(e->name, editReference_->text().toStdString(), *s);
    if (p) {
        // Nothing was stored: the field keeps what the user typed, for them to correct, beside the note.
        problem_ = T(p->messageKey());
        refreshNote();
        return;
    }
    problem_.reset();
    ++tick_;
    rebuild();
}

void NamesDialog::goToSelected() {
    auto s = session_.lock();
    const auto* e = selected();
    if (!s || !e) return;
    // Unlike a double click that leads nowhere, a failed jump from the button leaves a note
    // explaining why the dialog stayed open.
    if (NameActions::go(e->name, *s)) {
        if (dismiss_) dismiss_();
        return;
    }
    problem_ = T("This name does not refer to cells.");
    refreshNote();
}

void NamesDialog::deleteSelected() {
    auto s = session_.lock();
    const auto* e = selected();
    if (!s || !e) return;
    NameActions::remove(e->name, *s);
    // Reset only after remove() has used the entry; the rebuild then shows the list with nothing
    // selected and no edit row.
    selectedKey_.reset();
    problem_.reset();
    ++tick_;
    rebuild();
}

}  // namespace FeatureAudit

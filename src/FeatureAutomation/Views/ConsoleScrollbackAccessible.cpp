/*
 * Gives assistive technology a tree for the scrollback, which has no widgets per entry: the list,
 * its entries, and the buttons drawn in each entry. Entries and buttons hold the view and an entry
 * id instead of a row, and look up the row and the delegate's layout on each call, so they follow
 * folds and list changes and become invalid once their entry is gone. Children are made on demand,
 * registered with QAccessible and kept by id for reuse. A press goes through the delegate's
 * press(), as a mouse click does. setAccessibleScrollback() marks the view, and the factory builds
 * the tree for marked views only.
 */
#include "FeatureAutomation/Views/ConsoleScrollbackAccessible.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <QAccessibleWidget>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include "FeatureAutomation/Views/ConsoleEntryDelegate.hpp"

namespace FeatureAutomation {

namespace {

using Hit = ConsoleEntryDelegate::Hit;

// The dynamic property that marks a view. The factory is asked about other list views of the
// program too, and this keeps them on Qt's own interface.
constexpr const char* scrollbackKey = "zelkConsoleScrollback";

// The inset of an entry's pieces inside its row, as the delegate draws them.
constexpr int pieceInset = 12;

// The row of the entry `id` in the view's list, or -1.
int rowOf(const QListView& view, std::int64_t id) {
    // Searches from the first row on each call, so a lookup costs more the longer the scrollback
    // is.
    const auto* model = view.model();
    if (!model) return -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data(ConsoleEntryList::entryRole).toLongLong() == id) return row;
    return -1;
}

const ConsoleEntry* entryAt(const QListView& view, int row) {
    // Null for a view with another kind of model as well as for a row outside the list, so callers
    // need a single test.
    const auto* list = dynamic_cast<const ConsoleEntryList*>(view.model());
    return list ? list->entry(row) : nullptr;
}

ConsoleEntryDelegate* delegateOf(const QListView& view) {
    return dynamic_cast<ConsoleEntryDelegate*>(view.itemDelegate());
}

// A button drawn in an entry: where it is in the row, what it is called, whether it takes a press.
struct DrawnButton {
    Hit hit = Hit::none;
    QRect rect;
    QString name;
    bool enabled = true;
};

// The buttons drawn in an entry, in reading order, as laid out for its row now.
std::vector<DrawnButton> buttonsOf(const QListView& view, int row) {
    std::vector<DrawnButton> out;
    const auto* entry = entryAt(view, row);
    const auto* delegate = delegateOf(view);
    if (!entry || !delegate) return out;
    // Uses the row's present width less the inset on both sides, the width paint() lays out with,
    // so the buttons are reported where they are drawn.
    const QRect cell = view.visualRect(view.model()->index(row, 0));
    const auto drawn = delegate->layout(*entry, cell.width() - 2 * pieceInset);
    for (const auto& [i, button] : drawn.buttons)
        out.push_back({drawn.pieces[i].hit, drawn.pieces[i].rect, button.name, button.enabled});
    std::ranges::stable_sort(out, [](const DrawnButton& a, const DrawnButton& b) {
        // Top first, then left, so buttons on one line are met from left to right.
        return std::pair(a.rect.top(), a.rect.left()) < std::pair(b.rect.top(), b.rect.left());
    });
    return out;
}

// The view's sight on the screen.
QRect sight(const QListView& view) {
    return {view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size()};
}

// Where the row is on the screen.
QRect rowRect(const QListView& view, int row) {
    // visualRect() answers in viewport coordinates and can lie outside the viewport for a row
    // scrolled away, which is what outOfSight() tests for.
    const QRect r = view.visualRect(view.model()->index(row, 0));
    return r.translated(view.viewport()->mapToGlobal(QPoint(0, 0)));
}

// Hidden with the list, or scrolled out of its sight.
bool outOfSight(const QListView& view, const QRect& global) {
    return !view.isVisible() || !sight(view).intersects(global);
}

class ScrollbackAccessible;

// A button drawn in an entry.
class EntryButtonAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // The id and the hit are enough to name a button, because layout() makes at most one button of
    // each kind in an entry.
    EntryButtonAccessible(QListView* view, std::int64_t id, Hit hit) : view_(view), id_(id), hit_(hit) {}
    // Turns false when the view or the entry goes, and also when the entry is no longer drawn with
    // this button.
    bool isValid() const override { return view_ && piece().has_value(); }
    QObject* object() const override { return nullptr; }
    // There is no QObject behind a drawn button, so the window has to be taken from the view.
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return {};
        const auto p = piece();
        return p ? p->name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto p = piece();
        const int row = view_ ? rowOf(*view_, id_) : -1;
        if (!p || row < 0) return {};
        // The piece is relative to the inset content of its row. With the row at 100, 300 on the
        // screen, a piece at 378, 3 is at 490, 303.
        return p->rect.translated(rowRect(*view_, row).topLeft() + QPoint(pieceInset, 0));
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto p = piece();
        if (!view_ || !p) {
            s.invisible = true;
            return s;
        }
        // Tested with the button's own rect, so a button can be out of sight while part of its
        // entry still shows.
        s.invisible = s.offscreen = outOfSight(*view_, rect());
        s.disabled = !p->enabled;
        if (hit_ == Hit::json || hit_ == Hit::rows) {
            // Needs no null test: piece() found a button, and buttonsOf() finds none without a
            // delegate.
            const auto* delegate = delegateOf(*view_);
            const auto& open = hit_ == Hit::json ? delegate->openJSON : delegate->openRows;
            s.expandable = true;
            s.expanded = open.contains(id_);
            s.collapsed = !s.expanded;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        const auto p = piece();
        // A disabled button offers no action at all, besides being marked as disabled in its
        // state.
        return p && p->enabled ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        const auto p = piece();
        // Tested again here because the button may have been disabled or have gone since the
        // action was offered.
        if (name != pressAction() || !p || !p->enabled) return;
        const int row = rowOf(*view_, id_);
        const auto* entry = entryAt(*view_, row);
        auto* delegate = delegateOf(*view_);
        if (entry && delegate) delegate->press(*entry, hit_, view_->model()->index(row, 0));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Lays the entry out anew on each call, so name, rect and enabled state are those of this
    // moment. Empty when the view, the entry or the button is gone.
    std::optional<DrawnButton> piece() const {
        if (!view_) return std::nullopt;
        const int row = rowOf(*view_, id_);
        if (row < 0) return std::nullopt;
        for (auto& p : buttonsOf(*view_, row))
            if (p.hit == hit_) return std::move(p);
        return std::nullopt;
    }

    // Becomes null when the view is destroyed, which an interface still held by QAccessible may
    // outlive.
    QPointer<QListView> view_;
    std::int64_t id_;
    Hit hit_;
};

// One entry of the scrollback.
class EntryAccessible final : public QAccessibleInterface {
  public:
    EntryAccessible(QListView* view, std::int64_t id) : view_(view), id_(id) {}
    ~EntryAccessible() override {
        // The buttons were registered with QAccessible, which holds them under their ids, so they
        // are deleted through it and not directly.
        for (const auto& [hit, made] : buttons_) QAccessible::deleteAccessibleInterface(made);
    }
    bool isValid() const override { return view_ && row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    int childCount() const override {
        return view_ && row() >= 0 ? static_cast<int>(buttonsOf(*view_, row()).size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (!view_ || index < 0) return nullptr;
        // A gone entry has row -1, for which buttonsOf() answers an empty list, so the next test
        // returns null for it.
        const auto buttons = buttonsOf(*view_, row());
        if (index >= static_cast<int>(buttons.size())) return nullptr;
        const Hit hit = buttons[static_cast<std::size_t>(index)].hit;
        // Kept by kind and not by index, since an index shifts when a button appears above
        // another. The stored id is looked up again because QAccessible may have dropped the
        // interface; then a new one is made and replaces it.
        if (const auto it = buttons_.find(hit); it != buttons_.end())
            if (auto* made = QAccessible::accessibleInterface(it->second)) return made;
        auto* made = new EntryButtonAccessible(view_, id_, hit);
        buttons_[hit] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        // Comparing pointers works because child() hands out the same object for a button as long
        // as it stays registered.
        for (int i = 0; c && i < childCount(); ++i)
            if (child(i) == c) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (auto* c = child(i); c && c->rect().contains(x, y)) return c;
        // No button at this point: null leaves the entry itself as the answer.
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const int r = row();
        if (!view_ || r < 0) return {};
        const auto index = view_->model()->index(r, 0);
        // The name is the typed line. The description comes from the model's describe function and
        // is empty while none is set.
        if (t == QAccessible::Name) return index.data(Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Description) return index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const int r = row();
        return view_ && r >= 0 ? rowRect(*view_, r) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const int r = row();
        if (!view_ || r < 0) {
            s.invisible = true;
            return s;
        }
        s.invisible = s.offscreen = outOfSight(*view_, rect());
        // The buttons never take the focus, so the entry is reported as focused when it is the
        // current row of a focused list.
        s.focused = view_->hasFocus() && view_->currentIndex().row() == r;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }
    std::int64_t id() const { return id_; }

  private:
    int row() const { return view_ ? rowOf(*view_, id_) : -1; }

    QPointer<QListView> view_;
    std::int64_t id_;
    // Filled by child(), which is const in Qt's interface, hence mutable.
    mutable std::map<Hit, QAccessible::Id> buttons_;
};

// The scrollback: a list whose children are its entries.
class ScrollbackAccessible final : public QAccessibleWidget {
  public:
    explicit ScrollbackAccessible(QListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ScrollbackAccessible() override {
        for (const auto& [id, made] : entries_) QAccessible::deleteAccessibleInterface(made);
    }
    // The cast holds because the constructor accepts nothing but a QListView.
    QListView* view() const { return static_cast<QListView*>(widget()); }
    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        const std::int64_t id =
            view()->model()->index(index, 0).data(ConsoleEntryList::entryRole).toLongLong();
        if (const auto it = entries_.find(id); it != entries_.end())
            if (auto* made = QAccessible::accessibleInterface(it->second)) return made;
        // Cleaning up is tied to making a new interface: after the list is cleared, old entries
        // stay registered until an entry without one is asked for.
        forgetGone();
        auto* made = new EntryAccessible(view(), id);
        entries_[id] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        const auto* entry = dynamic_cast<const EntryAccessible*>(c);
        // Compares ids, so no interfaces have to be made for the rows before it. A null or another
        // kind of interface fails the cast and gives -1.
        return entry ? rowOf(*view(), entry->id()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates, while indexAt() expects those of the viewport.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const auto index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const auto index = view()->currentIndex();
        return view()->hasFocus() && index.isValid() ? child(index.row()) : nullptr;
    }

  private:
    // Entries the list no longer has (the scrollback cleared) are dropped from the bus.
    void forgetGone() const {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (rowOf(*view(), it->first) < 0) {
                QAccessible::deleteAccessibleInterface(it->second);
                // erase() answers the next element, so the iterator moves on by itself here and is
                // advanced by hand only in the other branch.
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable std::map<std::int64_t, QAccessible::Id> entries_;
};

QAccessibleInterface* EntryButtonAccessible::parent() const {
    if (!view_) return nullptr;
    auto* list = QAccessible::queryAccessibleInterface(view_.data());
    const int row = rowOf(*view_, id_);
    // Asks the list for its child, so the parent is the same registered object that the list hands
    // out. If the entry is gone, the list itself is the answer.
    return list && row >= 0 ? list->child(row) : list;
}

QAccessibleInterface* factory(const QString& key, QObject* object) {
    // Qt tries the class names of an object from the most derived upwards, so a subclass of
    // QListView arrives here under this key too. Null lets Qt go on to other factories.
    if (key != QLatin1String("QListView") || !object || !object->property(scrollbackKey).toBool())
        return nullptr;
    auto* view = qobject_cast<QListView*>(object);
    return view ? new ScrollbackAccessible(view) : nullptr;
}

}  // namespace

void setAccessibleScrollback(QListView& view) {
    // A static initialiser runs once, so the factory is installed a single time however many views
    // are set up.
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
    // Has to be set before the query below, as the factory reads it.
    view.setProperty(scrollbackKey, true);
    // An interface made before the view was marked would stay in use, so whichever one exists is
    // deleted; the next query then goes through the factory and gets a ScrollbackAccessible.
    if (auto* made = QAccessible::queryAccessibleInterface(&view))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace FeatureAutomation

#include "FeatureAutomation/Views/ConsoleScrollbackAccessible.hpp"

#include <map>

#include <QAccessibleWidget>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include "FeatureAutomation/Views/ConsoleEntryDelegate.hpp"

namespace FeatureAutomation {

namespace {

constexpr const char* scrollbackKey = "zelkConsoleScrollback";

// The row of the entry `id` in the view's list, or -1.
int rowOf(const QListView& view, std::int64_t id) {
    const auto* model = view.model();
    if (!model) return -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data(ConsoleEntryList::entryRole).toLongLong() == id) return row;
    return -1;
}

// The view's sight on the screen.
QRect sight(const QListView& view) {
    return {view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size()};
}

// Where the row is on the screen.
QRect rowRect(const QListView& view, int row) {
    const QRect r = view.visualRect(view.model()->index(row, 0));
    return r.translated(view.viewport()->mapToGlobal(QPoint(0, 0)));
}

// Hidden with the list, or scrolled out of its sight.
bool outOfSight(const QListView& view, const QRect& global) {
    return !view.isVisible() || !sight(view).intersects(global);
}

// One entry of the scrollback.
class EntryAccessible final : public QAccessibleInterface {
  public:
    EntryAccessible(QListView* view, std::int64_t id) : view_(view), id_(id) {}
    bool isValid() const override { return view_ && row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const int r = row();
        if (!view_ || r < 0) return {};
        const auto index = view_->model()->index(r, 0);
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
        s.focused = view_->hasFocus() && view_->currentIndex().row() == r;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }
    std::int64_t id() const { return id_; }

  private:
    int row() const { return view_ ? rowOf(*view_, id_) : -1; }

    QPointer<QListView> view_;
    std::int64_t id_;
};

// The scrollback: a list whose children are its entries.
class ScrollbackAccessible final : public QAccessibleWidget {
  public:
    explicit ScrollbackAccessible(QListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ScrollbackAccessible() override {
        for (const auto& [id, made] : entries_) QAccessible::deleteAccessibleInterface(made);
    }
    QListView* view() const { return static_cast<QListView*>(widget()); }
    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        const std::int64_t id =
            view()->model()->index(index, 0).data(ConsoleEntryList::entryRole).toLongLong();
        if (const auto it = entries_.find(id); it != entries_.end())
            if (auto* made = QAccessible::accessibleInterface(it->second)) return made;
        forgetGone();
        auto* made = new EntryAccessible(view(), id);
        entries_[id] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        const auto* entry = dynamic_cast<const EntryAccessible*>(c);
        return entry ? rowOf(*view(), entry->id()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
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
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable std::map<std::int64_t, QAccessible::Id> entries_;
};

QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (key != QLatin1String("QListView") || !object || !object->property(scrollbackKey).toBool())
        return nullptr;
    auto* view = qobject_cast<QListView*>(object);
    return view ? new ScrollbackAccessible(view) : nullptr;
}

}  // namespace

void setAccessibleScrollback(QListView& view) {
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
    view.setProperty(scrollbackKey, true);
    if (auto* made = QAccessible::queryAccessibleInterface(&view))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace FeatureAutomation

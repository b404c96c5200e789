/*
 * Builds the accessibility tree of the palette: a dialog element hands out the field, the drawn
 * texts and a results list, and the list hands out rows that have no widget of their own. The
 * dialog makes these elements on demand, registers them with QAccessible and keeps only their ids,
 * through which its destructor deletes them. The list and the rows hold just the view and ask
 * QAccessible for its dialog element whenever they need it. Text, rectangle, state and position
 * are read from the view and its model at each call, so an element survives a change of results
 * and may turn invalid through it.
 */
#include "DiduzUI/Views/CommandPaletteAccessible.hpp"

#include <QPointer>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/CommandPaletteView.hpp"
#include "DiduzUI/Views/DrawnAccessible.hpp"

namespace DiduzUI {

namespace {

// The index of the result whose item has `id`, or -1.
std::int64_t resultIndex(CommandPaletteView& view, const std::string& id) {
    // Searched afresh on each call, because an item's position can move whenever the results
    // change. If two results had the same id, the first would win.
    const auto& results = view.controller().model().results();
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].item.id == id) return static_cast<std::int64_t>(i);
    return -1;
}

// One result row, bound to an item id and not to a row number. When the results go from [a, b] to
// [b], the element of b reports index 0 instead of 1 and the element of a becomes invalid.
class PaletteRowAccessible : public DrawnAccessible, public QAccessibleActionInterface {
  public:
    PaletteRowAccessible(CommandPaletteView* view, std::string id) : view_(view), id_(std::move(id)) {}
    bool isValid() const override { return index() >= 0; }
    QWidget* owner() const override { return view_; }
    // A row of the results list, as the window's other lists have them.
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    // The logical parent is the list, not the dialog. It is fetched through the dialog's
    // listElement(), which makes the list if nobody has asked for it yet, and is null once the
    // view is gone.
    QAccessibleInterface* parent() const override {
        auto* panel =
            view_
                ? dynamic_cast<CommandPaletteAccessible*>(QAccessible::queryAccessibleInterface(view_.data()))
                : nullptr;
        return panel ? panel->listElement() : nullptr;
    }

    QString text(QAccessible::Text t) const override {
        const std::int64_t i = index();
        if (i < 0) return {};
        // The index was looked up in these same results just above, so it is in range. The
        // reference is good only until the results change.
        const auto& item = view_->controller().model().results()[static_cast<std::size_t>(i)].item;
        switch (t) {
        case QAccessible::Name: return QString::fromStdString(item.title);
        // Also the description, where the desktop's bus carries a text's value to a screen reader.
        case QAccessible::Value:
        case QAccessible::Description: return QString::fromStdString(CommandPaletteLayout::accessibilityValue(item));
        default: return {};
        }
    }
    QRect rect() const override {
        const std::int64_t i = index();
        if (i < 0) return {};
        // Cut to the visible part of the list: a row half scrolled out reports only the half that
        // shows. A row wholly outside gives an empty rectangle, which state() reads as offscreen.
        const QRect local = view_->rowRect(i).toAlignedRect().intersected(view_->listRect().toAlignedRect());
        return local.isEmpty() ? QRect() : QRect(view_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        const std::int64_t i = index();
        if (i < 0) {
            s.invalid = true;
            return s;
        }
        s.selected = view_->controller().model().selection.get() == i;
        // Scrolled out of the list: neither showing nor where a pointer could reach it.
        s.invisible = s.offscreen = rect().isEmpty();
        return s;
    }
    // The cast to the action interface matters: with two base classes its subobject lies at
    // another address than the object, and the caller turns the void pointer straight back into
    // that type.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // The index is resolved at the moment of the press, so a row whose item has left the
        // results does nothing and the press cannot land on whatever item took its place.
        const std::int64_t i = index();
        if (i >= 0 && action == pressAction()) view_->controller().accessibilityPress(i);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    const std::string& id() const { return id_; }

  private:
    std::int64_t index() const { return view_ ? resultIndex(*view_, id_) : -1; }
    QPointer<CommandPaletteView> view_;
    std::string id_;
};

// The results: a list whose items are the rows, present while there is at least one result.
class PaletteListAccessible : public DrawnAccessible {
  public:
    explicit PaletteListAccessible(CommandPaletteView* view) : view_(view) {}
    bool isValid() const override { return view_ && !view_->controller().model().results().empty(); }
    QWidget* owner() const override { return view_; }
    QAccessible::Role role() const override { return QAccessible::List; }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? QString::fromStdString(L("Results")) : QString();
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRectF list = view_->listRect();
        return QRect(view_->mapToGlobal(list.topLeft().toPoint()), list.size().toSize());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invalid = !isValid();
        return s;
    }
    int childCount() const override {
        return view_ ? static_cast<int>(view_->controller().model().results().size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        auto* p = panel();
        return p ? p->rowElement(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        // An element that is not a row gives -1, and so does a row whose item is no longer among
        // the results.
        const auto* row = dynamic_cast<const PaletteRowAccessible*>(c);
        return row && view_ ? static_cast<int>(resultIndex(*view_, row->id())) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!view_) return nullptr;
        const QPoint local = view_->mapFromGlobal(QPoint(x, y));
        // The list's bounds are tested before the rows because rowRect also answers for rows
        // scrolled out of view; without this a point over the footer could hit a hidden row. A
        // point inside the list but on no row gives null.
        if (!view_->listRect().contains(local)) return nullptr;
        const auto rows = static_cast<std::int64_t>(view_->controller().model().results().size());
        for (std::int64_t i = 0; i < rows; ++i)
            if (view_->rowRect(i).contains(local)) return panel()->rowElement(i);
        return nullptr;
    }

  private:
    CommandPaletteAccessible* panel() const {
        return view_ ? dynamic_cast<CommandPaletteAccessible*>(
                           QAccessible::queryAccessibleInterface(view_.data()))
                     : nullptr;
    }
    QPointer<CommandPaletteView> view_;
};

// A text of the panel that is drawn, not a widget: the header's "esc" key cap, the empty state's
// sentence, or the footer's hints and count, which a screen reader hears as one statement.
class PaletteTextAccessible : public DrawnAccessible {
  public:
    enum class Kind { escape, empty, footer };
    PaletteTextAccessible(CommandPaletteView* view, Kind kind) : view_(view), kind_(kind) {}
    bool isValid() const override {
        // The key cap and the footer are valid as long as the view lives; the empty state's
        // sentence also needs the results to be empty, the opposite of the list's condition.
        return view_ && (kind_ != Kind::empty || view_->controller().model().results().empty());
    }
    QWidget* owner() const override { return view_; }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) return {};
        const auto& model = view_->controller().model();
        if (kind_ == Kind::escape) return QStringLiteral("esc");
        if (kind_ == Kind::empty) return QString::fromStdString(CommandPaletteLayout::emptyText(model.query.get()));
        return QString::fromStdString("\u2191\u2193 " + L("to move") + ", \u21A9 " + L("to run") + ", " +
                                      CommandPaletteLayout::footerText(model.results().size()));
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRectF panel = view_->panelRect(), list = view_->listRect();
        // The area below the line under the list. As listRect leaves the footer's height plus 1
        // beneath it, the height computed here comes out as the geometry's footerHeight.
        const QRectF footer(panel.left(), list.bottom() + 1, panel.width(), panel.bottom() - list.bottom() - 1);
        const QRectF local = kind_ == Kind::escape ? view_->escapeCapRect() : kind_ == Kind::empty ? list : footer;
        return QRect(view_->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invalid = !isValid();
        return s;
    }
    Kind kind() const { return kind_; }

  private:
    QPointer<CommandPaletteView> view_;
    Kind kind_;
};

}  // namespace

CommandPaletteAccessible::CommandPaletteAccessible(CommandPaletteView* view)
    : QAccessibleWidget(view, QAccessible::Dialog) {}

// QAccessible holds the registered elements by id and does not know that they belong to this
// dialog, so they are deleted here. An id of 0 means the element was never made. Row elements are
// kept for each id ever asked for, even after the item leaves the results, until this point.
CommandPaletteAccessible::~CommandPaletteAccessible() {
    for (const auto& [id, handle] : rows_) QAccessible::deleteAccessibleInterface(handle);
    for (const QAccessible::Id handle : {escapeCap_, emptyText_, footerText_, list_})
        if (handle) QAccessible::deleteAccessibleInterface(handle);
}

QAccessibleInterface* CommandPaletteAccessible::textElement(int kind) const {
    using Kind = PaletteTextAccessible::Kind;
    // A reference, so that the registration below stores the new id in the member that was chosen
    // here.
    QAccessible::Id& handle = kind == 0 ? escapeCap_ : kind == 1 ? emptyText_ : footerText_;
    // A stored id can outlast its element; accessibleInterface then returns null and a new element
    // is made and registered in its place.
    if (handle)
        if (auto* existing = QAccessible::accessibleInterface(handle)) return existing;
    auto* element =
        new PaletteTextAccessible(view(), kind == 0 ? Kind::escape : kind == 1 ? Kind::empty : Kind::footer);
    handle = QAccessible::registerAccessibleInterface(element);
    return element;
}

// The constructor takes nothing but a CommandPaletteView, which is what makes this unchecked cast
// hold.
CommandPaletteView* CommandPaletteAccessible::view() const { return static_cast<CommandPaletteView*>(widget()); }

QString CommandPaletteAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) return view()->accessibleName();
    return QAccessibleWidget::text(t);
}

QAccessible::State CommandPaletteAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.modal = true;
    return s;
}

QAccessibleInterface* CommandPaletteAccessible::listElement() const {
    if (list_)
        if (auto* existing = QAccessible::accessibleInterface(list_)) return existing;
    auto* element = new PaletteListAccessible(view());
    list_ = QAccessible::registerAccessibleInterface(element);
    return element;
}

QAccessibleInterface* CommandPaletteAccessible::rowElement(std::int64_t index) const {
    const auto& results = view()->controller().model().results();
    if (index < 0 || index >= static_cast<std::int64_t>(results.size())) return nullptr;
    const std::string& id = results[static_cast<std::size_t>(index)].item.id;
    // Looked up by index but cached by item id: if an item moves from row 0 to row 3, asking for
    // row 3 returns the element that row 0 had, so a client keeps its hold on the same item.
    if (const auto it = rows_.find(id); it != rows_.end())
        if (auto* existing = QAccessible::accessibleInterface(it->second)) return existing;
    auto* element = new PaletteRowAccessible(view(), id);
    rows_[id] = QAccessible::registerAccessibleInterface(element);
    return element;
}

// The field and the "esc" key cap, then the list of results (or the empty state's sentence when there
// are none), then the footer.
int CommandPaletteAccessible::childCount() const {
    return 4;
}

QAccessibleInterface* CommandPaletteAccessible::child(int index) const {
    switch (index) {
        case 0:
            return QAccessible::queryAccessibleInterface(&view()->field());
        case 1:
            return textElement(0);
        case 2:
            // The list and the sentence share this slot, which keeps childCount() at 4 in both
            // states.
            return view()->controller().model().results().empty() ? textElement(1) : listElement();
        case 3:
            return textElement(2);
        default:
            return nullptr;
    }
}

// The inverse of child(). Both the list and the empty sentence map to 2, and their isValid()
// decides which of them is there now. Rows give -1, being children of the list.
int CommandPaletteAccessible::indexOfChild(const QAccessibleInterface* c) const {
    if (!c) return -1;
    if (c->object() == &view()->field()) return 0;
    if (const auto* list = dynamic_cast<const PaletteListAccessible*>(c)) return list->isValid() ? 2 : -1;
    if (const auto* text = dynamic_cast<const PaletteTextAccessible*>(c)) {
        if (!text->isValid()) return -1;
        switch (text->kind()) {
        case PaletteTextAccessible::Kind::escape: return 1;
        case PaletteTextAccessible::Kind::empty: return 2;
        case PaletteTextAccessible::Kind::footer:
            return 3;
        }
    }
    return -1;
}

QAccessibleInterface* CommandPaletteAccessible::childAt(int x, int y) const {
    const QPoint local = view()->mapFromGlobal(QPoint(x, y));
    if (view()->field().geometry().contains(local)) return child(0);
    if (view()->escapeCapRect().contains(local)) return child(1);
    // child(2) picks the list or the sentence, since both occupy the same rectangle.
    if (view()->listRect().contains(local)) return child(2);
    return nullptr;
}

QAccessibleInterface* CommandPaletteAccessible::focusChild() const { return child(0); }

void CommandPaletteAccessible::install() {
    // The initialiser of a function's static runs once, so each view's constructor can call
    // install() without adding another factory.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            // Qt offers a factory the class names of an object in turn; null for other names
            // leaves them to the remaining factories.
            if (key == QLatin1String("DiduzUI::CommandPaletteView"))
                if (auto* view = qobject_cast<CommandPaletteView*>(object)) return new CommandPaletteAccessible(view);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace DiduzUI

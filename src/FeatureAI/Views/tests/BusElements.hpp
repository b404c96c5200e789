#pragma once

// The elements a screen reader meets under a widget, as the accessibility bus offers them: depth first,
// children in the order the bus lists them, each with its role, name, state, actions and number of
// children.

#include <vector>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace FeatureAIViewsTest {

struct BusElement {
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
    QStringList actions;
    int children = 0;
    QObject* object = nullptr;
    int depth = 0;
};

inline void walkBus(QAccessibleInterface* element, int depth, std::vector<BusElement>& out) {
    if (!element || !element->isValid()) return;
    BusElement e{element->role(),
                 element->text(QAccessible::Name),
                 element->state(),
                 {},
                 element->childCount(),
                 element->object(),
                 depth};
    if (auto* actions = element->actionInterface()) e.actions = actions->actionNames();
    out.push_back(e);
    for (int i = 0; i < element->childCount(); ++i) walkBus(element->child(i), depth + 1, out);
}

inline std::vector<BusElement> busElements(QWidget* root) {
    std::vector<BusElement> out;
    walkBus(QAccessible::queryAccessibleInterface(root), 0, out);
    return out;
}

// The element of `object`, or none.
inline const BusElement* busElementOf(const std::vector<BusElement>& all, const QObject* object) {
    for (const auto& e : all)
        if (e.object == object) return &e;
    return nullptr;
}

// The first element with this role and name, or none.
inline const BusElement* busElementNamed(const std::vector<BusElement>& all, QAccessible::Role role,
                                         const QString& name) {
    for (const auto& e : all)
        if (e.role == role && e.name == name) return &e;
    return nullptr;
}

// Where the first shown element named `name` stands in the walk, or -1.
inline int busIndexOf(const std::vector<BusElement>& all, const QString& name) {
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name && !all[i].state.invisible) return static_cast<int>(i);
    return -1;
}

}  // namespace FeatureAIViewsTest

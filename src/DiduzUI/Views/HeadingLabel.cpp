#include "DiduzUI/Views/HeadingLabel.hpp"

#include <QAccessibleWidget>

namespace DiduzUI {

namespace {

class HeadingAccessible : public QAccessibleWidget {
  public:
    explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? static_cast<QLabel*>(widget())->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
};

void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("DiduzUI::HeadingLabel"))
                if (auto* label = qobject_cast<HeadingLabel*>(object)) return new HeadingAccessible(label);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { installFactory(); }

}  // namespace DiduzUI

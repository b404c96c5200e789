#pragma once

// A slider on the accessibility bus by the number it stands for, not its position: the number is its value
// and its shown text the text of its value, so a screen reader says "0.28" where the slider sits at 28.
// `Slider` gives text() and setNumber(double); `numbers` reads its number, range and step.

#include <QAccessibleWidget>
#include <QVariant>

#include <cmath>

namespace FeatureCharts::Detail {

struct SliderNumbers {
    double value, minimum, maximum, step;
};

template <class Slider, SliderNumbers (*numbers)(const Slider&)>
class NumberSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit NumberSliderAccessible(Slider* s) : QAccessibleWidget(s, QAccessible::Slider) {}
    Slider* slider() const { return static_cast<Slider*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value || t == QAccessible::Description) return slider()->text();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return numbers(*slider()).value; }
    void setCurrentValue(const QVariant& v) override {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok && std::isfinite(d)) slider()->setNumber(d);
    }
    QVariant maximumValue() const override { return numbers(*slider()).maximum; }
    QVariant minimumValue() const override { return numbers(*slider()).minimum; }
    QVariant minimumStepSize() const override { return numbers(*slider()).step; }
};

}  // namespace FeatureCharts::Detail

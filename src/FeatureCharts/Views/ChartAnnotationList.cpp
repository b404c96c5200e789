/*
 * Builds the annotation list, its Add menu, Remove button and field form, and turns user actions
 * into named changes handed to target_.apply. refresh goes the other way and rebuilds the rows and
 * fields from a spec. The selected row doubles as the index into the spec's annotations, so both
 * must keep the same order. While refresh runs, refreshing_ makes the handlers of the list and the
 * fields ignore signals it causes.
 */
#include "FeatureCharts/Views/ChartAnnotationList.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "DiduzCore/Model/Value.hpp"
#include "FeatureCharts/Inspector/AnnotationEdits.hpp"
#include "FeatureCharts/Viewer/ChartViewerModel.hpp"
#include "FeatureCharts/Views/ChartInspectorTabs.hpp"

namespace FeatureCharts {

using DiduzCharts::Annotation;
using DiduzCharts::ChartSpec;

// The target is held by reference, so it must outlive this widget.
ChartAnnotationList::ChartAnnotationList(const SpecTarget& target, QWidget* parent) : QWidget(parent), target_(target) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(this);
    list_->setObjectName("chart-annotations");
    list_->setAccessibleName("Annotations");
    list_->setMaximumHeight(96);
    column->addWidget(list_);
    auto* buttons = new QHBoxLayout();
    add_ = new QComboBox(this);
    add_->setObjectName("chart-annotation-add");
    add_->setAccessibleName("Add annotation");
    // This prompt takes entry 0, so the choices are shifted by one: entry 1 stands for
    // choices()[0].
    add_->addItem("Add\u2026");
    for (const auto& c : AnnotationEdits::choices()) {
        Annotation a(c.kind);
        a.orientation = c.orientation;
        add_->addItem(QString::fromUtf8(AnnotationEdits::name(a).data()));
    }
    remove_ = new QPushButton("Remove", this);
    remove_->setObjectName("chart-annotation-remove");
    buttons->addWidget(add_, 1);
    buttons->addWidget(remove_);
    column->addLayout(buttons);
    auto* form = new QFormLayout();
    text_ = new QLineEdit(this);
    text_->setObjectName("chart-annotation-text");
    form->addRow("Text", text_);
    // The four fields are created once and reused for whichever annotation is selected; refresh
    // hides those its positions do not fill.
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString("chart-annotation-pos-%1").arg(i));
        auto* label = new QLabel(this);
        positions_.push_back(field);
        positionLabels_.push_back(label);
        form->addRow(label, field);
        connect(field, &QLineEdit::editingFinished, this, [this, i, field] {
            if (refreshing_) return;
            const auto v = ViewerNumber::parse(field->text().toStdString());
            // Text that does not parse changes nothing in the spec.
            if (!v) return;
            edit([&](Annotation& a) {
                const auto p = AnnotationEdits::positions(a);
                // Positions are looked up on the annotation being changed, since they decide which
                // member field i writes. An i beyond them writes nothing.
                if (i < static_cast<int>(p.size())) a.*(p[static_cast<std::size_t>(i)].member) = *v;
            });
        });
    }
    column->addLayout(form);

    connect(add_, &QComboBox::activated, this, [this](int i) {
        // activated is emitted for a user's choice only, so returning to the prompt here does not
        // run this handler again.
        add_->setCurrentIndex(0);
        if (i <= 0) return;
        const auto spec = target_.spec();
        if (!spec) return;
        // capture is optional; without it the new annotation is made from a default-constructed
        // snapshot.
        const auto snapshot = target_.capture ? target_.capture(*spec) : ChartSnapshot();
        const Annotation a = AnnotationEdits::make(AnnotationEdits::choices()[static_cast<std::size_t>(i - 1)], *spec, snapshot);
        target_.apply("Add Annotation", [&](ChartSpec& s) { s.annotations.push_back(a); });
        list_->setCurrentRow(list_->count() - 1);
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        const int row = list_->currentRow();
        target_.apply("Remove Annotation", [row](ChartSpec& s) {
            // The row is checked against the spec being changed, not against the list, and the -1
            // of an empty selection is dropped here as well.
            if (row >= 0 && row < static_cast<int>(s.annotations.size())) s.annotations.erase(s.annotations.begin() + row);
        });
    });
    // A new selection changes no spec; it needs a refresh so that the fields show the chosen
    // annotation.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int) {
        if (!refreshing_)
            if (const auto spec = target_.spec()) refresh(*spec);
    });
    connect(text_, &QLineEdit::editingFinished, this, [this] {
        if (refreshing_) return;
        const std::string t = text_->text().toStdString();
        edit([&](Annotation& a) { a.text = t; });
    });
}

void ChartAnnotationList::edit(const std::function<void(Annotation&)>& change) {
    const int row = list_->currentRow();
    target_.apply("Edit Annotation", [&](ChartSpec& s) {
        if (row >= 0 && row < static_cast<int>(s.annotations.size())) change(s.annotations[static_cast<std::size_t>(row)]);
    });
}

void ChartAnnotationList::refresh(const ChartSpec& spec) {
    refreshing_ = true;
    // Clearing and refilling the list moves its current row. Blocking its signals until this
    // function returns keeps that from starting a nested refresh.
    const QSignalBlocker quiet(list_);
    const int keep = list_->currentRow();
    list_->clear();
    for (const auto& a : spec.annotations) {
        std::string row(AnnotationEdits::name(a));
        if (!a.text.empty()) row += " \u2014 " + a.text;
        list_->addItem(QString::fromStdString(row));
    }
    const int n = list_->count();
    // Keeps the selection by row number, read before the clear: with row 2 of three selected and
    // the last one removed, n is 2 and the clamp gives row 1. If nothing was selected, the last
    // row is chosen.
    list_->setCurrentRow(n == 0 ? -1 : std::clamp(keep < 0 ? n - 1 : keep, 0, n - 1));
    const int row = list_->currentRow();
    const Annotation* a = row >= 0 ? &spec.annotations[static_cast<std::size_t>(row)] : nullptr;
    remove_->setEnabled(a != nullptr);
    text_->setEnabled(a != nullptr);
    // A field with the focus keeps its text, so a refresh does not overwrite what the user is
    // typing.
    if (!text_->hasFocus()) text_->setText(a ? QString::fromStdString(a->text) : QString());
    const auto p = a ? AnnotationEdits::positions(*a) : std::vector<AnnotationEdits::Position>{};
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        const bool shown = i < p.size();
        positions_[i]->setVisible(shown);
        positionLabels_[i]->setVisible(shown);
        if (!shown) continue;
        positionLabels_[i]->setText(QString::fromUtf8(p[i].label.data()));
        if (!positions_[i]->hasFocus()) positions_[i]->setText(QString::fromStdString(DiduzCore::Value::generalString(a->*(p[i].member))));
    }
    refreshing_ = false;
}

}  // namespace FeatureCharts

#include "FeatureAutomation/Views/Workflows/LibraryList.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Views/Workflows/Inspector.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace T = DiduzUI::ZELK::Tokens;
using namespace WorkflowKit;
using Source = AutomationModel::Source;

namespace {

void later(std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); }

}  // namespace

namespace WorkflowMenu {

void importFromPanel(const std::shared_ptr<AutomationModel>& model, QWidget*) {
    if (const auto file = Inspector::filePanel()(false, false, AT("Import a workflow"), "")) model->importWorkflow(*file);
}

void exportToPanel(const std::shared_ptr<AutomationModel>& model, QWidget*) {
    const Workflow* w = model->workflow();
    if (!w) return;
    if (const auto file = Inspector::filePanel()(true, false, AT("Export the workflow"), w->name + ".zelkflow")) model->exportSelected(*file);
}

QMenu* make(const std::shared_ptr<AutomationModel>& model, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("automation-workflow-menu");
    const auto add = [&](const std::string& title, std::string_view symbol, std::function<void()> f, bool enabled = true) {
        QAction* a = menu->addAction(DiduzUI::symbolIcon(symbol), qs(title));
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, menu, [f = std::move(f)] { later(f); });
        return a;
    };
    const bool hasWorkbook = static_cast<bool>(model->session());
    add(AT("New Workflow in Workbook"), "plus", [model] { model->newWorkflow(Source::workbook); }, hasWorkbook);
    add(AT("New Workflow in Library"), "plus", [model] { model->newWorkflow(Source::library); });
    add(AT("Import Workflow…"), "square.and.arrow.down", [model, parent] { importFromPanel(model, parent); });
    menu->addSeparator();
    const bool selected = model->workflow() != nullptr;
    add(AT("Duplicate into Library"), "plus.square.on.square", [model] { model->duplicateSelected(Source::library); }, selected);
    add(AT("Duplicate into Workbook"), "plus.square.on.square", [model] { model->duplicateSelected(Source::workbook); }, selected && hasWorkbook);
    add(AT("Export Workflow…"), "square.and.arrow.up", [model, parent] { exportToPanel(model, parent); }, selected);
    add(AT("Delete Workflow"), "trash", [model] { model->deleteSelected(); }, model->isEditable());
    return menu;
}

}  // namespace WorkflowMenu

LibraryList::LibraryList(std::shared_ptr<AutomationModel> model, QWidget* parent) : QScrollArea(parent), model_(std::move(model)) {
    setObjectName("automation-library");
    setAccessibleName(qs(AT("Workflows")));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    rebuild();
}

void LibraryList::rebuild() {
    auto* content = new QWidget;
    content->setObjectName("automation-library-content");
    content->setStyleSheet(QStringLiteral("QWidget#automation-library-content { background: %1; }").arg(css(T::surface)));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(8, 10, 8, 10);
    v->setSpacing(2);
    auto model = model_;
    auto* top = new QHBoxLayout;
    auto* add = new QToolButton(content);
    add->setObjectName("automation-new");
    add->setText(qs(AT("New")));
    add->setAccessibleName(qs(AT("New workflow")));
    add->setIcon(DiduzUI::symbolIcon("plus"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setPopupMode(QToolButton::InstantPopup);
    add->setMenu(WorkflowMenu::make(model_, add));
    top->addWidget(add);
    top->addStretch(1);
    v->addLayout(top);

    const std::pair<Source, std::string> sections[] = {
        {Source::workbook, AT("In this workbook")}, {Source::library, AT("My library")}, {Source::template_, AT("Templates")}};
    const std::vector<bool> approvals = model_->libraryApprovals();
    for (const auto& [source, title] : sections) {
        v->addSpacing(8);
        v->addWidget(heading(title, content));
        const auto& flows = model_->flows(source);
        std::size_t index = 0;
        if (flows.empty()) v->addWidget(label(source == Source::workbook ? AT("None yet.") : AT("Empty."), 11.5, T::textTertiary, false, content));
        for (const auto& w : flows) {
            const bool selected = model_->selectedSource == source && model_->selectedID == w.id;
            auto* row = new QPushButton(DiduzUI::symbolIcon(source == Source::template_ ? "doc.on.doc" : "flowchart"),
                                        qs(source == Source::template_ ? AT(w.name) : w.name), content);
            row->setObjectName(qs("automation-workflow-" + w.id.string()));
            row->setFlat(true);
            row->setCheckable(true);
            row->setChecked(selected);
            const bool unapproved = source == Source::library && index < approvals.size() && !approvals[index];
            ++index;
            if (unapproved) {
                row->setText(row->text() + "  \u2022");
                row->setToolTip(qs(AT("Not approved: the first run asks before it starts.")));
            }
            row->setAccessibleName(qs((source == Source::template_ ? AT(w.name) : w.name) + (unapproved ? ", " + AT("Not approved") : "")));
            row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 5px 8px; border-radius: 7px; background: %1; font-weight: %2; }")
                                   .arg(selected ? css(T::accent, 0.13) : "transparent")
                                   .arg(selected ? 600 : 400));
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(row, &QPushButton::clicked, row, [model, id = w.id, source] { later([=] { model->select(id, source); }); });
            QObject::connect(row, &QWidget::customContextMenuRequested, row, [model, row, id = w.id, source](const QPoint& at) {
                model->select(id, source);
                QMenu* menu = WorkflowMenu::make(model, row);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(row->mapToGlobal(at));
            });
            v->addWidget(row);
        }
    }
    if (model_->selectedSource == Source::template_ && model_->workflow()) {
        auto* copy = new QPushButton(qs(AT("Duplicate to Edit")), content);
        copy->setObjectName("automation-duplicate-template");
        QObject::connect(copy, &QPushButton::clicked, copy, [model] { later([model] { model->duplicateSelected(); }); });
        v->addSpacing(8);
        v->addWidget(copy);
    }
    v->addStretch(1);
    setWidget(content);
}

}  // namespace FeatureAutomation

#include "FeatureData/Views/PivotViews.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Pivot/PivotWriter.hpp"
#include "FeatureData/Support/Fmt.hpp"

namespace FeatureData {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
const QString itemPrefix = QStringLiteral("\x1F" "item:");

// Changes the row or column field at `index`, when there is one.
void axisField(DiduzData::Pivot::PivotSpec& s, PivotZone zone, std::size_t index,
               const std::function<void(DiduzData::Pivot::PivotField&)>& change) {
    auto& fields = zone == PivotZone::rows ? s.rows : s.columns;
    if (index < fields.size()) change(fields[index]);
}

std::optional<DiduzData::DataType> typeIn(const std::vector<DiduzData::ColumnInfo>& fields, const std::string& name) {
    for (const auto& c : fields)
        if (c.name == name) return c.type;
    return std::nullopt;
}
}  // namespace

QString PivotDrag::field(const std::string& name) { return q(name); }
QString PivotDrag::item(PivotZone zone, std::size_t index) {
    return itemPrefix + q(std::string(toString(zone))) + ":" + QString::number(index);
}

PivotFieldList::PivotFieldList(QWidget* parent) : QListWidget(parent) {
    setObjectName("pivot-fields");
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

QMimeData* PivotFieldList::mimeData(const QList<QListWidgetItem*>& items) const {
    auto* data = new QMimeData;
    if (!items.isEmpty()) data->setText(PivotDrag::field(items.front()->data(Qt::UserRole).toString().toStdString()));
    return data;
}

PivotZoneBox::PivotZoneBox(PivotZone zone, std::function<void(const QString&, PivotZone)> onDrop, QWidget* parent)
    : QListWidget(parent), zone_(zone), onDrop_(std::move(onDrop)) {
    setObjectName(q("pivot-zone-" + std::string(toString(zone))));
    setAccessibleName(q(title(zone)));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumHeight(70);
}

QMimeData* PivotZoneBox::mimeData(const QList<QListWidgetItem*>& items) const {
    auto* data = new QMimeData;
    if (!items.isEmpty()) data->setText(PivotDrag::item(zone_, static_cast<std::size_t>(row(items.front()))));
    return data;
}

bool PivotZoneBox::dropText(const QString& text) {
    if (text.isEmpty()) return false;
    onDrop_(text, zone_);
    return true;
}

void PivotZoneBox::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Left and Ctrl+Right move the current item to the other axis, as dragging it there would.
    const bool axis = zone_ == PivotZone::rows || zone_ == PivotZone::columns;
    if (axis && currentRow() >= 0 && (event->modifiers() & Qt::ControlModifier) &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        onDrop_(PivotDrag::item(zone_, static_cast<std::size_t>(currentRow())),
                zone_ == PivotZone::rows ? PivotZone::columns : PivotZone::rows);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void PivotZoneBox::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}
void PivotZoneBox::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}
void PivotZoneBox::dropEvent(QDropEvent* event) {
    if (dropText(event->mimeData()->text())) event->acceptProposedAction();
}

// ---- builder ----

PivotBuilderView::PivotBuilderView(DiduzUI::WorkbookSession& session, Platform::Uuid pivot, QWidget* parent)
    : QWidget(parent),
      session_(session.weak_from_this()),
      controller_(PivotController::of(session)),
      builder_(PivotBuilderModel::of(session)),
      id_(pivot) {
    setObjectName("pivot-builder");
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setObjectName("pivot-title");
    error_ = new QLabel(this);
    error_->setObjectName("pivot-error");
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #B42318;");
    search_ = new QLineEdit(this);
    search_->setObjectName("pivot-search");
    search_->setPlaceholderText("Search fields");
    fields_ = new PivotFieldList(this);
    layout->addWidget(title_);
    layout->addWidget(error_);
    layout->addWidget(search_);
    layout->addWidget(fields_, 1);
    auto* grid = new QGridLayout;
    for (auto z : allPivotZones) {
        const int i = static_cast<int>(z);
        zones_[i] = new PivotZoneBox(z, [this](const QString& text, PivotZone to) { drop(text, to); }, this);
        auto* box = new QVBoxLayout;
        auto* label = new QLabel(q(title(z)), this);
        box->addWidget(label);
        box->addWidget(zones_[i]);
        grid->addLayout(box, i / 2, i % 2);
        connect(zones_[i], &QListWidget::customContextMenuRequested, this, [this, z](const QPoint& at) { itemMenu(z, at); });
    }
    layout->addLayout(grid, 2);
    auto* buttons = new QGridLayout;
    auto* refresh = new QPushButton("Refresh", this);
    refresh->setObjectName("pivot-refresh");
    auto* details = new QPushButton("Show Details", this);
    details->setObjectName("pivot-details");
    auto* discard = new QPushButton("Discard Changes", this);
    auto* remove = new QPushButton("Delete Pivot Table", this);
    buttons->addWidget(refresh, 0, 0);
    buttons->addWidget(details, 0, 1);
    buttons->addWidget(discard, 1, 0);
    buttons->addWidget(remove, 1, 1);
    layout->addLayout(buttons);
    connect(refresh, &QPushButton::clicked, this, [this] { controller_->refresh(id_); });
    connect(details, &QPushButton::clicked, this, [this] { builder_->showDetails(); });
    connect(discard, &QPushButton::clicked, this, [this] { controller_->discardDraft(id_); });
    connect(remove, &QPushButton::clicked, this, [this] { controller_->remove(id_, true); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        builder_->update([&](PivotBuilderModel& m) { m.search = t.toStdString(); });
        this->refresh();
    });
    watch_ = controller_->changed.subscribe([this] { this->refresh(); });
    controller_->loadFields(id_);
    this->refresh();
}

PivotBuilderView::~PivotBuilderView() { watch_.cancel(); }

void PivotBuilderView::refresh() {
    const auto loc = controller_->locate(id_);
    if (!loc) return;
    const auto spec = controller_->drafts.contains(id_) ? controller_->drafts[id_] : loc->payload.spec;
    title_->setText(q(Fmt::visible(spec.name) + (controller_->computing.contains(id_) ? "  (computing\u2026)" : "")));
    const auto err = controller_->errors.find(id_);
    error_->setText(err == controller_->errors.end() ? QString() : q(err->second));
    error_->setVisible(err != controller_->errors.end());
    fields_->clear();
    const auto fieldsIt = controller_->fields.find(id_);
    if (fieldsIt != controller_->fields.end())
        for (const auto& c : fieldsIt->second) {
            if (!builder_->search.empty() && q(c.name).indexOf(q(builder_->search), 0, Qt::CaseInsensitive) < 0) continue;
            auto* item = new QListWidgetItem(q(Fmt::visible(c.name) + "   \u00B7 " + Fmt::typeTag(c.type)), fields_);
            item->setData(Qt::UserRole, q(c.name));
        }
    for (auto z : allPivotZones) {
        auto* box = zones_[static_cast<int>(z)];
        box->clear();
        for (const auto& t : PivotEdit::itemTitles(spec, z)) box->addItem(q(Fmt::visible(t)));
    }
}

void PivotBuilderView::drop(const QString& text, PivotZone to) {
    const auto fieldsIt = controller_->fields.find(id_);
    const std::vector<DiduzData::ColumnInfo> none;
    const auto& fields = fieldsIt == controller_->fields.end() ? none : fieldsIt->second;
    if (text.startsWith(itemPrefix)) {
        const QStringList parts = text.mid(itemPrefix.size()).split(':');
        if (parts.size() != 2) return;
        const auto from = pivotZoneFromString(parts[0].toStdString());
        const auto index = parts[1].toULongLong();
        if (!from) return;
        controller_->edit(id_, [&](PivotEdit::PivotSpec& s) {
            std::string name;
            if (*from == PivotZone::rows && index < s.rows.size()) name = s.rows[index].name;
            else if (*from == PivotZone::columns && index < s.columns.size()) name = s.columns[index].name;
            else if (*from == PivotZone::values && index < s.values.size()) name = s.values[index].field;
            else if (*from == PivotZone::filters && index < s.filters.size()) name = s.filters[index].field;
            PivotEdit::transfer(s, *from, index, to, typeIn(fields, name));
        });
        return;
    }
    const std::string name = text.toStdString();
    controller_->edit(id_, [&](PivotEdit::PivotSpec& s) { PivotEdit::add(s, name, typeIn(fields, name), to); });
}

void PivotBuilderView::itemMenu(PivotZone zone, const QPoint& at) {
    auto* box = zones_[static_cast<int>(zone)];
    auto* item = box->itemAt(at);
    if (!item) item = box->currentItem();  // the menu key: the current item
    if (!item) return;
    const auto index = static_cast<std::size_t>(box->row(item));
    QMenu menu(this);
    const auto edit = [this](std::function<void(PivotEdit::PivotSpec&)> f) { controller_->edit(id_, f); };
    menu.addAction("Move Up", [=] { edit([&](auto& s) { PivotEdit::move(s, zone, index, -1); }); });
    menu.addAction("Move Down", [=] { edit([&](auto& s) { PivotEdit::move(s, zone, index, 1); }); });
    if (zone == PivotZone::rows || zone == PivotZone::columns)
        menu.addAction(zone == PivotZone::rows ? "Move to Columns" : "Move to Rows",
                       [=] { edit([&](auto& s) { PivotEdit::flip(s, zone, index); }); });
    if (zone == PivotZone::rows || zone == PivotZone::columns) {
        auto* group = menu.addMenu("Group By");
        group->addAction("Nothing", [=] { edit([&](auto& s) { axisField(s, zone, index, [](auto& f) { f.grouping.reset(); }); }); });
        for (auto part : DiduzData::Pivot::allDateParts)
            group->addAction(q(std::string(DiduzData::Pivot::toString(part))), [=] {
                edit([&](auto& s) { axisField(s, zone, index, [&](auto& f) { f.grouping = DiduzData::Pivot::PivotGrouping(part); }); });
            });
        auto* sort = menu.addMenu("Sort");
        sort->addAction("By Label, Ascending", [=] {
            edit([&](auto& s) { axisField(s, zone, index, [](auto& f) { f.sort = DiduzData::Pivot::LabelSort{true}; }); });
        });
        sort->addAction("By Label, Descending", [=] {
            edit([&](auto& s) { axisField(s, zone, index, [](auto& f) { f.sort = DiduzData::Pivot::LabelSort{false}; }); });
        });
        sort->addAction("By First Value, Largest First", [=] {
            edit([&](auto& s) { axisField(s, zone, index, [](auto& f) { f.sort = DiduzData::Pivot::ValueSort{0, false}; }); });
        });
    }
    if (zone == PivotZone::filters) {
        auto* kind = menu.addMenu("Filter");
        for (auto c : allFilterChoices)
            kind->addAction(q(title(c)), [=] {
                edit([&](auto& s) {
                    if (index < s.filters.size()) s.filters[index].kind = convert(c, s.filters[index].kind);
                });
            });
    }
    if (zone == PivotZone::values) {
        auto* shown = menu.addMenu("Show Values As");
        for (auto c : allShowAsChoices)
            shown->addAction(q(title(c)), [=] {
                edit([&](auto& s) {
                    const auto axes = PivotEdit::axisFieldTitles(s);
                    if (index >= s.values.size() || (needsField(c) && axes.empty())) return;
                    s.values[index].showAs = showAs(c, needsField(c) ? axes.front() : std::string());
                });
            });
        auto* agg = menu.addMenu("Summarize By");
        for (auto a : DiduzData::Pivot::allAggregations())
            agg->addAction(q(std::string(DiduzData::Pivot::title(a))), [=] {
                edit([&](auto& s) {
                    if (index < s.values.size()) s.values[index].aggregation = a;
                });
            });
    }
    menu.addSeparator();
    menu.addAction("Remove", [=] { edit([&](auto& s) { PivotEdit::remove(s, zone, index); }); });
    menu.exec(box->mapToGlobal(at));
}

// ---- create form ----

PivotCreateForm::PivotCreateForm(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent), builder_(PivotBuilderModel::of(session)) {
    setObjectName("pivot-create");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("New Pivot Table", this));
    fromRange_ = new QRadioButton("Cells of this sheet", this);
    fromDataset_ = new QRadioButton("Dataset", this);
    fromDataset_->setObjectName("pivot-source-dataset");
    range_ = new QLineEdit(this);
    range_->setObjectName("pivot-source-range");
    header_ = new QCheckBox("First row holds the field names", this);
    dataset_ = new QComboBox(this);
    dataset_->setObjectName("pivot-source-datasets");
    newSheet_ = new QRadioButton("New sheet", this);
    atCell_ = new QRadioButton("At the active cell", this);
    create_ = new QPushButton("Create", this);
    create_->setObjectName("pivot-create-button");
    auto* cancel = new QPushButton("Cancel", this);
    error_ = new QLabel(this);
    error_->setObjectName("pivot-create-error");
    error_->setWordWrap(true);
    auto* sources = new QButtonGroup(this);
    sources->addButton(fromRange_);
    sources->addButton(fromDataset_);
    auto* targets = new QButtonGroup(this);
    targets->addButton(newSheet_);
    targets->addButton(atCell_);
    for (QWidget* w : std::initializer_list<QWidget*>{fromRange_, range_, header_, fromDataset_, dataset_, new QLabel("Place it in", this),
                                                     newSheet_, atCell_, error_, create_, cancel})
        layout->addWidget(w);
    layout->addStretch(1);
    const auto push = [this] {
        builder_->update([&](PivotBuilderModel& m) {
            m.sourceKind = fromDataset_->isChecked() ? PivotBuilderModel::SourceKind::dataset : PivotBuilderModel::SourceKind::range;
            if (auto r = DiduzCore::RangeRef::fromA1(range_->text().toStdString())) m.range = *r;
            m.hasHeader = header_->isChecked();
            m.dataset = dataset_->currentData().toString().toStdString();
            m.target = atCell_->isChecked() ? PivotBuilderModel::Target::cell : PivotBuilderModel::Target::newDiduz;
        });
    };
    connect(create_, &QPushButton::clicked, this, [this, push] {
        push();
        builder_->create();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { builder_->update([](PivotBuilderModel& m) { m.creating = false; }); });
    for (auto* b : {fromRange_, fromDataset_, newSheet_, atCell_}) connect(b, &QRadioButton::toggled, this, [push](bool on) {
        if (on) push();
    });
    connect(dataset_, &QComboBox::activated, this, [push] { push(); });
    connect(range_, &QLineEdit::editingFinished, this, [push] { push(); });
    watch_ = builder_->changed.subscribe([this] { refresh(); });
    refresh();
}

PivotCreateForm::~PivotCreateForm() { watch_.cancel(); }

void PivotCreateForm::refresh() {
    const QSignalBlocker b1(fromRange_), b2(fromDataset_), b3(dataset_), b4(newSheet_), b5(atCell_);
    const auto& m = *builder_;
    fromRange_->setChecked(m.sourceKind == PivotBuilderModel::SourceKind::range);
    fromDataset_->setChecked(m.sourceKind == PivotBuilderModel::SourceKind::dataset);
    range_->setText(q(Fmt::cell(m.range.r0, m.range.c0) + ":" + Fmt::cell(m.range.r1, m.range.c1)));
    header_->setChecked(m.hasHeader);
    dataset_->clear();
    if (auto ws = builder_->workspace())
        for (const auto& name : ws->datasetNames()) dataset_->addItem(q(Fmt::visible(name)), q(name));
    dataset_->setCurrentIndex(dataset_->findData(q(m.dataset)));
    newSheet_->setChecked(m.target == PivotBuilderModel::Target::newDiduz);
    atCell_->setChecked(m.target == PivotBuilderModel::Target::cell);
    create_->setEnabled(!m.working);
    error_->setText(q(m.createError.value_or("")));
    error_->setVisible(m.createError.has_value());
}

// ---- inspector ----

PivotInspector::PivotInspector(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent),
      session_(session.weak_from_this()),
      builder_(PivotBuilderModel::of(session)),
      controller_(PivotController::of(session)) {
    setObjectName("pivot-inspector");
    stack_ = new QStackedLayout(this);
    overview_ = new QWidget(this);
    auto* layout = new QVBoxLayout(overview_);
    auto* intro = new QLabel("Select a pivot table in the sheet to edit it, or make a new one from the selected cells or "
                             "a dataset.",
                             overview_);
    intro->setWordWrap(true);
    auto* add = new QPushButton("New Pivot Table\u2026", overview_);
    add->setObjectName("pivot-new");
    auto* refreshAll = new QPushButton("Refresh All Pivot Tables", overview_);
    notice_ = new QLabel(overview_);
    notice_->setObjectName("pivot-notice");
    notice_->setWordWrap(true);
    layout->addWidget(intro);
    layout->addWidget(add);
    layout->addWidget(refreshAll);
    layout->addWidget(notice_);
    layout->addStretch(1);
    connect(add, &QPushButton::clicked, this, [this] { builder_->beginCreate(); });
    connect(refreshAll, &QPushButton::clicked, this, [this] { controller_->refreshAll(); });
    form_ = new PivotCreateForm(session, this);
    stack_->addWidget(overview_);
    stack_->addWidget(form_);
    watchBuilder_ = builder_->changed.subscribe([this] { refresh(); });
    watchSelection_ = session.selectedObjectID.observe([this](const auto&) { refresh(); });
    refresh();
}

PivotInspector::~PivotInspector() {
    watchBuilder_.cancel();
    watchSelection_.cancel();
}

void PivotInspector::refresh() {
    auto s = session_.lock();
    if (!s) return;
    notice_->setText(q(builder_->notice.value_or("")));
    if (builder_->creating) {
        stack_->setCurrentWidget(form_);
        form_->createButton().setFocus(Qt::OtherFocusReason);
        return;
    }
    std::optional<Platform::Uuid> selected;
    if (const auto id = s->selectedObjectID.get(); id && controller_->locate(*id)) selected = id;
    if (!selected) {
        stack_->setCurrentWidget(overview_);
        return;
    }
    if (shown_ != selected || !builderView_) {
        if (builderView_) {
            stack_->removeWidget(builderView_);
            builderView_->deleteLater();
        }
        builderView_ = new PivotBuilderView(*s, *selected, this);
        stack_->addWidget(builderView_);
        shown_ = selected;
        stack_->setCurrentWidget(builderView_);
        builderView_->fields().setFocus(Qt::OtherFocusReason);
    }
    stack_->setCurrentWidget(builderView_);
}

}  // namespace FeatureData

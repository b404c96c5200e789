#include "FeatureData/Views/FilterViews.hpp"
#include "FeatureData/Views/Texts.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "FeatureData/Support/Fmt.hpp"

namespace FeatureData {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

std::optional<DiduzData::DataType> typeOf(const DatasetGridModel& grid, const std::string& column) {
    for (const auto& c : grid.schema())
        if (c.name == column) return c.type;
    return std::nullopt;
}
}  // namespace

FilterEditor::FilterEditor(std::shared_ptr<DatasetGridModel> grid, std::optional<ColumnFilter> filter,
                           const std::string& column, QWidget* parent)
    : QDialog(parent), grid_(std::move(grid)), filter_(filter.value_or(ColumnFilter(column, ColumnFilter::Kind::contains))) {
    setObjectName("filter-editor");
    setWindowTitle(tx("Filter"));
    column_ = new QComboBox(this);
    column_->setObjectName("filter-column");
    for (const auto& c : grid_->schema()) column_->addItem(q(c.name));
    column_->setCurrentText(q(filter_.column));
    kind_ = new QComboBox(this);
    kind_->setObjectName("filter-kind");
    text_ = new QLineEdit(q(filter_.text), this);
    text_->setObjectName("filter-text");
    upper_ = new QLineEdit(q(filter_.upper), this);
    upper_->setObjectName("filter-upper");
    upper_->setPlaceholderText(tx("To"));
    error_ = new QLabel(this);
    error_->setObjectName("filter-error");
    error_->setWordWrap(true);
    error_->hide();
    auto* form = new QFormLayout;
    form->addRow("Column", column_);
    form->addRow("Condition", kind_);
    form->addRow("Value", text_);
    form->addRow("", upper_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tx("Apply"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("filter-apply");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (apply()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(column_, &QComboBox::currentTextChanged, this, [this] { fillKinds(); });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] {
        const auto k = ColumnFilter::kindFromRaw(s(kind_->currentData().toString()));
        const bool range = k == ColumnFilter::Kind::range, value = k != ColumnFilter::Kind::isNull && k != ColumnFilter::Kind::isNotNull;
        text_->setVisible(value);
        text_->setPlaceholderText(range ? "From" : "Value");
        upper_->setVisible(range);
    });
    fillKinds();
    if (filter) {
        const int i = kind_->findData(q(std::string(ColumnFilter::rawValue(filter_.kind))));
        if (i >= 0) kind_->setCurrentIndex(i);
    }
}

void FilterEditor::fillKinds() {
    const auto type = typeOf(*grid_, s(column_->currentText())).value_or(DiduzData::DataType::string);
    kind_->clear();
    // A new filter takes the default kind of its column's type: the first offered.
    for (auto k : ColumnFilter::kinds(type)) kind_->addItem(q(ColumnFilter::title(k)), q(std::string(ColumnFilter::rawValue(k))));
}

bool FilterEditor::apply() {
    ColumnFilter f = filter_;
    f.column = s(column_->currentText());
    f.kind = ColumnFilter::kindFromRaw(s(kind_->currentData().toString())).value_or(ColumnFilter::Kind::contains);
    f.text = s(text_->text());
    f.upper = s(upper_->text());
    try {
        f.condition(typeOf(*grid_, f.column).value_or(DiduzData::DataType::string));
    } catch (const std::exception& e) {
        error_->setText(q(Fmt::error(e)));
        error_->show();
        return false;
    }
    grid_->setFilter(f);
    return true;
}

FilterBar::FilterBar(std::shared_ptr<DatasetGridModel> grid, QWidget* parent) : QWidget(parent), grid_(std::move(grid)) {
    setObjectName("filter-bar");
    setAccessibleName("Filters");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    chips_ = new QHBoxLayout;
    layout->addLayout(chips_);
    add_ = new QPushButton(tx("Add Filter\u2026"), this);
    add_->setObjectName("filter-add");
    clear_ = new QPushButton(tx("Clear Filters"), this);
    clear_->setObjectName("filter-clear");
    count_ = new QLabel(this);
    count_->setObjectName("grid-row-count");
    layout->addWidget(add_);
    layout->addWidget(clear_);
    layout->addStretch(1);
    layout->addWidget(count_);
    connect(add_, &QPushButton::clicked, this, [this] {
        if (!grid_->schema().empty()) editFilter(std::nullopt, grid_->schema().front().name);
    });
    connect(clear_, &QPushButton::clicked, this, [this] { grid_->clearFilters(); });
    watch_ = grid_->changed.subscribe([this] { refresh(); });
    refresh();
}

FilterBar::~FilterBar() { watch_.cancel(); }

int FilterBar::chipCount() const { return chips_->count(); }

void FilterBar::editFilter(std::optional<ColumnFilter> filter, const std::string& column) {
    FilterEditor editor(grid_, filter, column, this);
    editor.exec();
}

void FilterBar::refresh() {
    while (auto* item = chips_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();  // gone at once, though deleted later (it may be the sender of the click being handled)
            w->deleteLater();
        }
        delete item;
    }
    for (const auto& f : grid_->query().filters) {
        auto* chip = new QToolButton(this);
        chip->setObjectName("filter-chip");
        chip->setText(q(f.summary() + "  \u2715"));
        chip->setToolTip(tx("Edit or remove this filter"));
        chip->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(chip);
        menu->addAction(tx("Edit\u2026"), this, [this, f] { editFilter(f, f.column); });
        menu->addAction(tx("Remove"), this, [this, id = f.id] { grid_->removeFilter(id); });
        chip->setMenu(menu);
        chips_->addWidget(chip);
    }
    clear_->setVisible(!grid_->query().filters.empty());
    add_->setEnabled(!grid_->schema().empty());
    std::string text;
    if (grid_->isLoading()) text = "Counting\u2026";
    else if (auto n = grid_->totalRows()) text = Fmt::count(*n) + (*n == 1 ? " row" : " rows");
    count_->setText(q(text));
}

DatasetGridPanel::DatasetGridPanel(std::shared_ptr<DatasetGridModel> grid, QString emptyTitle, QWidget* parent)
    : QWidget(parent), grid_(std::move(grid)), emptyTitle_(std::move(emptyTitle)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new FilterBar(grid_, this);
    table_ = new DatasetTableView(grid_, this);
    layout->addWidget(bar_);
    layout->addWidget(table_, 1);
    overlay_ = new QLabel(this);
    overlay_->setObjectName("grid-message");
    overlay_->setAlignment(Qt::AlignCenter);
    overlay_->setWordWrap(true);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    table_->onNotice = [this](const std::string& text) {
        if (onNotice) onNotice(text);
    };
    table_->onFilterColumn = [this](const std::string& column) { bar_->editFilter(std::nullopt, column); };
    watch_ = grid_->changed.subscribe([this] { refresh(); });
    refresh();
}

DatasetGridPanel::~DatasetGridPanel() { watch_.cancel(); }

void DatasetGridPanel::refresh() {
    QString text;
    if (const auto& e = grid_->error()) text = q(*e);
    else if (grid_->source().isNone()) text = emptyTitle_;
    else if (grid_->isLoading() && grid_->schema().empty()) text = "Loading\u2026";
    else if (grid_->totalRows() == 0 && !grid_->isLoading()) text = grid_->query().filters.empty() ? "No rows." : "No rows match the filters.";
    overlay_->setText(text);
    overlay_->setVisible(!text.isEmpty());
    overlay_->raise();
}

void DatasetGridPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    overlay_->setGeometry(table_->geometry().adjusted(20, 40, -20, -20));
}

}  // namespace FeatureData

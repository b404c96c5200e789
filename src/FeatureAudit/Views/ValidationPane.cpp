#include "FeatureAudit/Views/ValidationPane.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Audit/Rules/Validator.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureAudit/Rules/RuleDescriber.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Validation/ValidationActions.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

using Kind = DiduzCore::DataValidation::Kind;

namespace {

constexpr int labelWidth = 96;

constexpr std::pair<Kind, std::string_view> kindTitles[] = {
    {Kind::any, "Any value"}, {Kind::whole, "Whole number"}, {Kind::decimal, "Decimal number"}, {Kind::list, "List"},
    {Kind::date, "Date"},     {Kind::time, "Time"},          {Kind::textLength, "Text length"}, {Kind::custom, "Custom formula"}};

}  // namespace

ValidationPane::ValidationPane(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QScrollArea(parent), session_(session.weak_from_this()) {
    setObjectName(QStringLiteral("validation-pane"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    watch_ = session.addListener([this] {
        if (queued_) return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            refresh();
        });
    });
    refresh();
}

void ValidationPane::refresh() {
    auto s = session_.lock();
    if (!s) return;
    SessionRegistry::shared().note(*s);
    const auto active = s->selection().active;
    const std::int64_t sheet = s->diduzIndex();
    const auto rule = s->read([&] { return Audit::Validator(s->engine()).rule(sheet, active.row, active.col); });
    const std::string key = std::to_string(s->diduz().id()) + "|" + RangeMath::text(s->selection().ranges) + "|" +
                            std::to_string(active.row) + ":" + std::to_string(active.col);
    const std::string scanKey = std::to_string(s->diduz().id()) + "|" + std::to_string(s->contentRevision.get());
    if (key == key_ && rule == loaded_ && scanKey == violationsKey_) return;
    key_ = key;
    loaded_ = rule;
    model_ = rule ? ValidationEditorModel(*rule, s->workbook().date1904) : ValidationEditorModel();
    rebuild(*s);
}

void ValidationPane::rebuild(DiduzUI::WorkbookSession& s) {
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(6);
    col->addWidget(paneHeader(T("Data validation"), inner));
    auto* where = new QLabel(qs(T("Applies to %@", {RangeMath::text(s.selection().ranges)})), inner);
    where->setObjectName(QStringLiteral("validation-target"));
    col->addWidget(where);
    if (loaded_) {
        auto* rule = new QLabel(qs(ValidationDescriber::describe(*loaded_, s.workbook().date1904)), inner);
        rule->setObjectName(QStringLiteral("validation-rule"));
        rule->setWordWrap(true);
        col->addWidget(rule);
    }

    auto* kind = new QComboBox(inner);
    kind->setObjectName(QStringLiteral("validation-kind"));
    for (const auto& [k, title] : kindTitles) kind->addItem(qs(T(title)), static_cast<int>(k));
    kind->setCurrentIndex(kind->findData(static_cast<int>(model_.kind)));
    connect(kind, &QComboBox::currentIndexChanged, this, [this, kind] {
        model_.kind = static_cast<Kind>(kind->currentData().toInt());
        QTimer::singleShot(0, this, [this] {
            if (auto ss = session_.lock()) rebuild(*ss);
        });
    });
    col->addWidget(fieldRow(T("Allow"), labelWidth, kind, inner));

    if (model_.usesOperator()) {
        auto* op = new QComboBox(inner);
        op->setObjectName(QStringLiteral("validation-operator"));
        for (const auto& o : ValidationEditorModel::operators()) op->addItem(qs(RuleDescriber::operatorTitle(o)), qs(o));
        op->setCurrentIndex(std::max(0, op->findData(qs(model_.op))));
        col->addWidget(fieldRow(T("Data"), labelWidth, op, inner));
        col->addWidget(fieldRow(T("Value"), labelWidth, boundTextField(model_.value1, "validation-value1", inner), inner));
        auto* second = boundTextField(model_.value2, "validation-value2", inner);
        second->setEnabled(model_.needsSecondValue());
        col->addWidget(fieldRow(T("and"), labelWidth, second, inner));
        connect(op, &QComboBox::currentIndexChanged, this, [this, op, second] {
            model_.op = op->currentData().toString().toStdString();
            second->setEnabled(model_.needsSecondValue());
        });
    } else if (model_.kind == Kind::list) {
        auto* source = new QComboBox(inner);
        source->setObjectName(QStringLiteral("validation-list-source"));
        source->addItem(qs(T("Items")));
        source->addItem(qs(T("Range")));
        source->setCurrentIndex(model_.listSource == ValidationEditorModel::ListSource::range ? 1 : 0);
        connect(source, &QComboBox::currentIndexChanged, this, [this, source] {
            model_.listSource = source->currentIndex() == 1 ? ValidationEditorModel::ListSource::range : ValidationEditorModel::ListSource::items;
            QTimer::singleShot(0, this, [this] {
                if (auto ss = session_.lock()) rebuild(*ss);
            });
        });
        col->addWidget(fieldRow(T("Source"), labelWidth, source, inner));
        if (model_.listSource == ValidationEditorModel::ListSource::range)
            col->addWidget(fieldRow(T("Range"), labelWidth, boundTextField(model_.listRange, "validation-list-range", inner), inner));
        else
            col->addWidget(fieldRow(T("Items"), labelWidth, boundTextField(model_.listItems, "validation-list-items", inner), inner));
        col->addWidget(boundFlag(T("Show a drop-down in the cell"), model_.showDropdown, "validation-dropdown", inner));
    } else if (model_.kind == Kind::custom) {
        col->addWidget(fieldRow(T("Formula"), labelWidth, boundTextField(model_.customFormula, "validation-formula", inner), inner));
    }
    if (model_.kind != Kind::any) col->addWidget(boundFlag(T("Ignore blank cells"), model_.allowBlank, "validation-allow-blank", inner));

    problem_ = new QLabel(inner);
    problem_->setObjectName(QStringLiteral("validation-problem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::danger()).name()));
    problem_->hide();
    col->addWidget(problem_);

    auto* buttons = new QHBoxLayout();
    auto* remove = new QPushButton(qs(T("Remove")), inner);
    remove->setObjectName(QStringLiteral("validation-remove"));
    connect(remove, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { removeFromSelection(); }); });
    auto* apply = new QPushButton(qs(T("Apply")), inner);
    apply->setObjectName(QStringLiteral("validation-apply"));
    connect(apply, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { applyToSelection(); }); });
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(apply);
    col->addLayout(buttons);

    const auto active = s.selection().active;
    if (auto items = ValidationActions::dropdownItems(s, active); items && !items->empty()) {
        col->addWidget(paneHeader(T("Choose a value"), inner));
        auto* pick = new QComboBox(inner);
        pick->setObjectName(QStringLiteral("validation-choices"));
        for (const auto& item : *items) pick->addItem(qs(item.text));
        auto* go = new QPushButton(qs(T("Choose")), inner);
        go->setObjectName(QStringLiteral("validation-choose"));
        connect(go, &QPushButton::clicked, this, [this, pick] {
            const int i = pick->currentIndex();
            QTimer::singleShot(0, this, [this, i] { choose(i); });
        });
        auto* row = new QHBoxLayout();
        row->addWidget(pick, 1);
        row->addWidget(go);
        col->addLayout(row);
    }
    col->addWidget(paneHeader(T("Invalid cells"), inner));
    if (const auto& found = violations(s); !found) {
        col->addWidget(new QLabel(qs(T("Calculating…")), inner));
    } else if (found->total == 0) {
        auto* none = new QLabel(qs(T("No cell breaks its rule.")), inner);
        none->setObjectName(QStringLiteral("validation-invalid-none"));
        col->addWidget(none);
    } else {
        auto* count = new QLabel(qs(T("%d cells break their rule", {static_cast<long long>(found->total)})), inner);
        count->setObjectName(QStringLiteral("validation-invalid-count"));
        col->addWidget(count);
        const std::int64_t sheet = s.diduzIndex();
        for (std::size_t i = 0; i < found->items.size() && i < 50; ++i) {
            const auto& v = found->items[i];
            auto* row = new QHBoxLayout();
            row->addWidget(refLink(shortAddress(s, sheet, DiduzCore::RangeRef(v.cell)), {}, [this, sheet, cell = v.cell] {
                if (auto ss = session_.lock()) Navigator::reveal(*ss, sheet, DiduzCore::RangeRef(cell));
            }, inner));
            auto* what = new QLabel(qs(v.value + " — " + v.reason), inner);
            what->setWordWrap(true);
            row->addWidget(what, 1);
            col->addLayout(row);
        }
    }
    col->addStretch(1);
    setWidget(inner);
}

const std::optional<ValidationActions::Violations>& ValidationPane::violations(DiduzUI::WorkbookSession& s) {
    const std::string key = std::to_string(s.diduz().id()) + "|" + std::to_string(s.contentRevision.get());
    if (key != violationsKey_ || !violations_) {
        violations_ = ValidationActions::violations(s, 500);
        // Without an answer (a pass is running) the next refresh asks again.
        violationsKey_ = violations_ ? key : std::string();
    }
    return violations_;
}

bool ValidationPane::applyToSelection() {
    auto s = session_.lock();
    if (!s) return false;
    auto built = model_.build(s->selection().ranges, s->workbook().date1904);
    if (const auto* p = std::get_if<ValidationEditorModel::Problem>(&built)) {
        if (problem_) {
            problem_->setText(qs(T(p->messageKey())));
            problem_->show();
        }
        return false;
    }
    ValidationActions::apply(std::get<DiduzCore::DataValidation>(built), *s);
    return true;
}

void ValidationPane::removeFromSelection() {
    if (auto s = session_.lock()) ValidationActions::remove(s->selection().ranges, *s);
}

bool ValidationPane::choose(int index) {
    auto s = session_.lock();
    if (!s) return false;
    const auto active = s->selection().active;
    const auto items = ValidationActions::dropdownItems(*s, active);
    if (!items || index < 0 || index >= static_cast<int>(items->size())) return false;
    ValidationActions::choose((*items)[static_cast<std::size_t>(index)].value, active, *s);
    return true;
}

}  // namespace FeatureAudit

#include "FeatureData/Views/StepFormView.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureData/Views/Texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzData/Engine/SQL.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"

namespace FeatureData {

namespace {

namespace Z = DiduzUI::ZELK::Tokens;
using Studio::color;
using Studio::q;
using K = FieldSpec::Kind;

QString identifier(const std::string& key) { return q("step-field-" + key); }

QLabel* fieldLabel(const FieldSpec& f, int depth, QWidget* parent) {
    auto* l = Studio::plainLabel(q(f.label), parent);
    l->setStyleSheet(QString("font-size: %1pt; font-weight: 500; color: %2;").arg(depth == 0 ? "11" : "10.5", color(Z::textSecondary)));
    return l;
}

// A pop-up over names, with the current value first when it is not among them.
QComboBox* namePopup(const std::string& value, const std::vector<std::string>& names, const char* choose, QWidget* parent) {
    auto* box = new QComboBox(parent);
    if (std::find(names.begin(), names.end(), value) == names.end())
        box->addItem(value.empty() ? QString(choose) : q(value + " (missing)"), q(value));
    for (const auto& n : names) box->addItem(q(n), q(n));
    box->setCurrentIndex(box->findData(q(value)));
    return box;
}

}  // namespace

StepFormView::StepFormView(QWidget* parent) : QWidget(parent) {
    setObjectName("step-form");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void StepFormView::setDraft(const StepDraft& draft, const StepFormContext& context) {
    draft_ = draft;
    context_ = context;
    const std::string s = shape();
    if (built_ && s == shape_) return;
    shape_ = s;
    rebuild();
}

std::string StepFormView::shape() const {
    // Everything a control shows but a text field: those update themselves as the user types.
    std::string out(StepKinds::rawValue(draft_.kind));
    for (const auto& f : StepKinds::fields(draft_.kind)) {
        if (!draft_.isVisible(f)) continue;
        out += "|" + f.key;
        const auto it = draft_.values.find(f.key);
        const FieldValue v = it == draft_.values.end() ? FieldValue::text("") : it->second;
        switch (f.kind) {
            case K::choice:
            case K::column:
            case K::dataset:
            case K::toggle: out += "=" + v.textValue() + (v.flagValue() ? "1" : "0"); break;
            case K::columns:
                for (const auto& n : v.listValue()) out += "," + n;
                break;
            case K::rows: {
                const auto rows = v.rowsValue();
                out += "#" + std::to_string(rows.size());
                for (const auto& row : rows)
                    for (const auto& sub : f.row)
                        if (sub.kind != K::text && sub.kind != K::integer && sub.kind != K::number && sub.kind != K::expression) {
                            const auto r = row.find(sub.key);
                            if (r != row.end()) out += ";" + r->second.textValue() + (r->second.flagValue() ? "1" : "0");
                        }
                break;
            }
            default: break;
        }
    }
    out += "|schema";
    for (const auto& c : context_.schema) out += "," + c.name;
    out += "|datasets";
    for (const auto& d : context_.datasets) out += "," + d;
    return out;
}

void StepFormView::emitChange() {
    if (onChange) onChange(draft_);
}

void StepFormView::rebuild() {
    built_ = true;
    if (body_) {
        // Out of the tree at once (so nothing finds the old controls), deleted once its signal has returned.
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(11);
    for (const auto& f : StepKinds::fields(draft_.kind)) {
        if (!draft_.isVisible(f)) continue;
        const std::string key = f.key;
        column->addWidget(editor(f, 0,
                                 [this, key] {
                                     const auto it = draft_.values.find(key);
                                     return it == draft_.values.end() ? FieldValue::text("") : it->second;
                                 },
                                 [this, key](FieldValue nv) {
                                     draft_.values[key] = std::move(nv);
                                     // A change of shape rebuilds after the signal that caused it has returned.
                                     if (shape() != shape_) QTimer::singleShot(0, this, [this] {
                                         if (shape() != shape_) {
                                             shape_ = shape();
                                             rebuild();
                                         }
                                     });
                                     emitChange();
                                 },
                                 body_));
    }
    column->addStretch(1);
    layout_->addWidget(body_);
}

QWidget* StepFormView::editor(const FieldSpec& f, int depth, Getter get, Setter set, QWidget* parent) {
    const FieldValue value = get();
    auto* box = new QWidget(parent);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    QLabel* caption = f.kind != K::toggle ? fieldLabel(f, depth, box) : nullptr;
    if (caption) stack->addWidget(caption);
    // A pop-up is named by its field's label, the choice being its value (Qt's own pop-up would take the
    // choice for its name on this desktop); every control is the buddy of the label above it.
    const auto labelled = [caption](QWidget* control) {
        if (caption) caption->setBuddy(control);
        if (auto* popup = qobject_cast<QComboBox*>(control)) DiduzUI::setAccessiblePickerName(*popup);
    };
    switch (f.kind) {
        case K::choice: {
            auto* popup = new QComboBox(box);
            for (const auto& o : f.options) popup->addItem(q(o.title), q(o.value));
            popup->setCurrentIndex(popup->findData(q(value.textValue())));
            popup->setObjectName(identifier(f.key));
            popup->setAccessibleName(q(f.label));
            labelled(popup);
            connect(popup, &QComboBox::activated, popup, [popup, set](int i) { set(FieldValue::text(popup->itemData(i).toString().toStdString())); });
            stack->addWidget(popup);
            break;
        }
        case K::column:
        case K::dataset: {
            std::vector<std::string> names;
            if (f.kind == K::column)
                for (const auto& c : context_.schema) names.push_back(c.name);
            else
                names = context_.datasets;
            auto* popup = namePopup(value.textValue(), names, f.kind == K::column ? "Choose a column" : "Choose a dataset", box);
            popup->setObjectName(identifier(f.key));
            popup->setAccessibleName(q(f.label));
            labelled(popup);
            connect(popup, &QComboBox::activated, popup, [popup, set](int i) { set(FieldValue::text(popup->itemData(i).toString().toStdString())); });
            stack->addWidget(popup);
            break;
        }
        case K::columns: stack->addWidget(columnsEditor(f, value.listValue(), set, box)); break;
        case K::text:
        case K::integer:
        case K::number: {
            auto* edit = new QLineEdit(q(value.textValue()), box);
            edit->setObjectName(identifier(f.key));
            edit->setAccessibleName(q(f.label));
            if (f.placeholder) edit->setPlaceholderText(q(*f.placeholder));
            if (f.kind != K::text) edit->setMaximumWidth(120);
            labelled(edit);
            connect(edit, &QLineEdit::textEdited, edit, [set](const QString& t) { set(FieldValue::text(t.toStdString())); });
            stack->addWidget(edit);
            break;
        }
        case K::expression: {
            auto* edit = new QPlainTextEdit(q(value.textValue()), box);
            edit->setObjectName(identifier(f.key));
            edit->setAccessibleName(q(f.label));
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSize(12);
            edit->setFont(mono);
            edit->setMaximumHeight(110);
            labelled(edit);
            if (f.placeholder) edit->setPlaceholderText(q(*f.placeholder));
            auto* help = Studio::plainLabel({}, box, "step-field-expression-help");
            help->setWordWrap(true);
            const auto check = [help](const std::string& text) {
                const auto problem = DiduzData::SQL::expressionProblem(text);
                help->setText(problem ? q(*problem)
                                      : QString("DuckDB SQL over the columns. Quote names that contain spaces: \"Unit Price\"."));
                help->setStyleSheet(QString("font-size: 10.5pt; color: %1;").arg(color(problem ? Z::danger : Z::textTertiary)));
            };
            check(value.textValue());
            connect(edit, &QPlainTextEdit::textChanged, edit, [edit, set, check] {
                const std::string t = edit->toPlainText().toStdString();
                check(t);
                set(FieldValue::text(t));
            });
            stack->addWidget(edit);
            stack->addWidget(help);
            break;
        }
        case K::toggle: {
            auto* check = new QCheckBox(q(f.label), box);
            check->setObjectName(identifier(f.key));
            check->setChecked(value.flagValue());
            connect(check, &QCheckBox::toggled, check, [set](bool on) { set(FieldValue::flag(on)); });
            stack->addWidget(check);
            break;
        }
        case K::rows: stack->addWidget(rowsEditor(f, depth, get, set, box)); break;
    }
    return box;
}

QWidget* StepFormView::rowsEditor(const FieldSpec& f, int depth, Getter get, Setter set, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    const auto rows = get().rowsValue();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* frame = new QFrame(box);
        frame->setObjectName("step-row");
        frame->setStyleSheet(QString("#step-row { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                 .arg(color(Z::canvas), color(Z::hairline)));
        auto* line = new QHBoxLayout(frame);
        line->setContentsMargins(7, 7, 7, 7);
        line->setSpacing(4);
        auto* fields = new QVBoxLayout;
        fields->setSpacing(5);
        for (const auto& sub : f.row) {
            fields->addWidget(editor(sub, depth + 1,
                                     [get, i, key = sub.key] {
                                         const auto now = get().rowsValue();
                                         if (i >= now.size()) return FieldValue::text("");
                                         const auto it = now[i].find(key);
                                         return it == now[i].end() ? FieldValue::text("") : it->second;
                                     },
                                     [get, i, key = sub.key, set](FieldValue nv) {
                                         auto now = get().rowsValue();
                                         if (i >= now.size()) return;
                                         now[i][key] = std::move(nv);
                                         set(FieldValue::rows(now));
                                     },
                                     frame));
        }
        line->addLayout(fields, 1);
        auto* remove = new QToolButton(frame);
        remove->setIcon(DiduzUI::symbolIcon("minus.circle"));
        remove->setText(tx("\u2212"));
        remove->setAutoRaise(true);
        remove->setAccessibleName("Remove this entry");
        remove->setObjectName(identifier(f.key + "-remove-" + std::to_string(i)));
        connect(remove, &QToolButton::clicked, remove, [get, i, set] {
            auto now = get().rowsValue();
            if (i >= now.size()) return;
            now.erase(now.begin() + static_cast<std::ptrdiff_t>(i));
            set(FieldValue::rows(now));
        });
        line->addWidget(remove, 0, Qt::AlignTop);
        stack->addWidget(frame);
    }
    auto* add = new QPushButton(DiduzUI::symbolIcon("plus"), "Add", box);
    add->setObjectName(identifier(f.key + "-add"));
    add->setAccessibleName(q("Add to " + f.label));
    const std::string first = context_.schema.empty() ? std::string() : context_.schema[0].name;
    connect(add, &QPushButton::clicked, add, [get, f, first, set] {
        auto now = get().rowsValue();
        now.push_back(StepDraft::blankRow(f.row, first));
        set(FieldValue::rows(now));
    });
    stack->addWidget(add, 0, Qt::AlignLeft);
    return box;
}

QWidget* StepFormView::columnsEditor(const FieldSpec& f, const std::vector<std::string>& selected, Setter set, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(identifier(f.key));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    std::vector<std::string> names;
    for (const auto& c : context_.schema) names.push_back(c.name);
    if (selected.empty()) {
        auto* none = Studio::plainLabel(q(f.placeholder.value_or("No column chosen")), box);
        none->setStyleSheet(QString("font-size: 11.5pt; color: %1;").arg(color(Z::textTertiary)));
        stack->addWidget(none);
    } else {
        auto* chips = new QWidget(box);
        auto* flow = new QHBoxLayout(chips);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setSpacing(4);
        for (const auto& n : selected) {
            const bool known = std::find(names.begin(), names.end(), n) != names.end();
            flow->addWidget(Studio::chip(q(n), known ? Z::accent : Z::danger, chips, {}, [selected, n, set] {
                auto rest = selected;
                std::erase(rest, n);
                set(FieldValue::list(rest));
            }));
        }
        flow->addStretch(1);
        stack->addWidget(chips);
    }
    std::vector<std::string> available;
    for (const auto& n : names)
        if (std::find(selected.begin(), selected.end(), n) == selected.end()) available.push_back(n);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* add = new QToolButton(box);
    add->setText(tx("Add Column"));
    add->setIcon(DiduzUI::symbolIcon("plus"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setPopupMode(QToolButton::InstantPopup);
    add->setObjectName(identifier(f.key + "-add"));
    add->setAccessibleName(q("Add a column to " + f.label));
    auto* menu = new QMenu(add);
    for (const auto& n : available)
        menu->addAction(q(n), add, [selected, n, set] {
            auto more = selected;
            more.push_back(n);
            set(FieldValue::list(more));
        });
    add->setMenu(menu);
    DiduzUI::setAccessibleMenuButton(*add);
    add->setEnabled(!available.empty());
    row->addWidget(add);
    if (!available.empty() && names.size() > 1) {
        auto* all = new QPushButton(tx("All"), box);
        all->setFlat(true);
        all->setObjectName(identifier(f.key + "-all"));
        connect(all, &QPushButton::clicked, all, [selected, available, set] {
            auto more = selected;
            more.insert(more.end(), available.begin(), available.end());
            set(FieldValue::list(more));
        });
        row->addWidget(all);
    }
    if (!selected.empty()) {
        auto* none = new QPushButton(tx("None"), box);
        none->setFlat(true);
        none->setObjectName(identifier(f.key + "-none"));
        connect(none, &QPushButton::clicked, none, [set] { set(FieldValue::list({})); });
        row->addWidget(none);
    }
    row->addStretch(1);
    stack->addLayout(row);
    return box;
}

}  // namespace FeatureData

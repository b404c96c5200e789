#include "AnalysisKit/Views/ToolStudioView.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "AnalysisKit/Views/ToolPanel.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AnalysisKit {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
QColor c(const DiduzUI::DynamicColor& d) { return DiduzUI::chromeColor(d); }
QWidget* emptyState(const std::string& title, const std::string& message, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->addStretch();
    for (auto [text, points] : {std::pair{title, 15.0}, std::pair{message, 12.0}}) {
        QFont f = w->font();
        f.setPointSizeF(points);
        l->addWidget(new DiduzUI::EmptyStateText(q(text), f, w->palette().color(QPalette::WindowText), 480, w));
    }
    l->addStretch();
    return w;
}
QScrollArea* scroller(QWidget* parent) {
    auto* s = new QScrollArea(parent);
    s->setWidgetResizable(true);
    s->setFrameShape(QFrame::NoFrame);
    return s;
}
}  // namespace

ToolStudioView::ToolStudioView(std::shared_ptr<ToolSessionModel> model, DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), session_(session) {
    setObjectName(q("studio-" + model_->studio()));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString("QWidget#%1{background:%2;}").arg(objectName(), c(DiduzUI::ZELK::Palette::canvas()).name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* list = scroller(this);
    list->setFixedWidth(listWidth);
    // The list is as wide as its column: titles and group names wrap, and it never scrolls sideways.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setAccessibleName(q(L("Tools")));
    auto* listBody = new QWidget(list);
    listBody->setMinimumWidth(1);
    listBody->setObjectName("toollist");
    listBody->setAttribute(Qt::WA_StyledBackground, true);
    listBody->setStyleSheet(QString("QWidget#toollist{background:%1;}").arg(c(DiduzUI::ZELK::Palette::surface()).name()));
    auto* ll = new QVBoxLayout(listBody);
    ll->setContentsMargins(6, 0, 6, 12);
    ll->setSpacing(2);
    for (const auto& g : model_->groups()) {
        // A heading on the accessibility bus, named as written rather than in capitals, so that heading
        // navigation moves from group to group.
        auto* heading = new DiduzUI::HeadingLabel(q(Platform::toUpper(g.name)), listBody);
        heading->setAccessibleName(q(g.name));
        QFont f = heading->font();
        f.setPointSizeF(10.5);
        f.setWeight(QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        heading->setFont(f);
        heading->setContentsMargins(10, 12, 10, 3);
        heading->setWordWrap(true);  // a long group name takes a second line within the list's width
        QPalette p = heading->palette();
        p.setColor(QPalette::WindowText, c(DiduzUI::ZELK::Palette::textTertiary()));
        heading->setPalette(p);
        ll->addWidget(heading);
        for (const auto* t : g.tools) {
            auto* b = new QPushButton(listBody);
            b->setObjectName(q("tool-" + t->id));
            b->setToolTip(q(t->summary));
            b->setAccessibleName(q(t->title));
            b->setCheckable(true);
            b->setFlat(true);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
            // The title is a label of its own so that a long one wraps onto a second line instead of being
            // cut at the list's edge; the button grows to its height.
            auto* face = new QHBoxLayout(b);
            face->setContentsMargins(8, 5, 8, 5);
            face->setSpacing(8);
            auto* symbol = new QLabel(b);
            symbol->setPixmap(DiduzUI::chromeIcon(t->systemImage, c(DiduzUI::ZELK::Palette::textSecondary()), 14).pixmap(14, 14));
            symbol->setFixedWidth(18);
            symbol->setAlignment(Qt::AlignCenter);
            symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
            face->addWidget(symbol, 0, Qt::AlignTop);
            auto* title = new QLabel(q(t->title), b);
            title->setObjectName("tool-title");
            title->setWordWrap(true);
            title->setAttribute(Qt::WA_TransparentForMouseEvents);
            face->addWidget(title, 1);
            const std::string id = t->id;
            // Toggled rather than clicked, so that a screen reader's toggle chooses the tool as a click does;
            // the shown tool stays checked.
            connect(b, &QPushButton::toggled, this, [this, id, b](bool on) {
                if (on && model_->selectedID() != id) {
                    model_->select(id);
                } else if (!on && model_->selectedID() == id) {
                    const QSignalBlocker quiet(b);
                    b->setChecked(true);
                }
            });
            ll->addWidget(b);
            rows_[t->id] = b;
        }
    }
    ll->addStretch();
    list->setWidget(listBody);
    row->addWidget(list);
    auto* rule = new QWidget(this);
    rule->setFixedWidth(1);
    rule->setAttribute(Qt::WA_StyledBackground, true);
    rule->setStyleSheet(QString("background:%1;").arg(c(DiduzUI::ZELK::Palette::hairline()).name()));
    row->addWidget(rule);
    detail_ = scroller(this);
    row->addWidget(detail_, 1);
    watch_ = model_->observe([this] { refresh(); });
    refresh();
}

QPushButton* ToolStudioView::row(const std::string& toolID) const {
    auto it = rows_.find(toolID);
    return it == rows_.end() ? nullptr : it->second;
}

void ToolStudioView::refresh() {
    const QColor accent = c(DiduzUI::ZELK::Palette::accent());
    for (auto& [id, b] : rows_) {
        const bool on = id == model_->selectedID();
        b->setChecked(on);
        if (auto* title = b->findChild<QLabel*>("tool-title")) {
            QFont f = title->font();
            f.setWeight(on ? QFont::DemiBold : QFont::Normal);
            title->setFont(f);
        }
        b->setMinimumHeight(b->layout()->minimumSize().height());
        b->setStyleSheet(on ? QString("QPushButton{text-align:left;padding:0;border:none;border-radius:6px;background:rgba(%1,%2,%3,36);}")
                                  .arg(accent.red()).arg(accent.green()).arg(accent.blue())
                            : QString("QPushButton{text-align:left;padding:0;border:none;border-radius:6px;}"
                                      "QPushButton:hover{background:%1;}").arg(c(DiduzUI::ZELK::Palette::surfaceRaised()).name()));
    }
    if (shown_ != model_->selectedID()) wideNeeds_ = 0;
    const bool narrow = narrowNow();
    if (shown_ == model_->selectedID() && narrow == narrow_ && detail_->widget()) return;
    shown_ = model_->selectedID();
    narrow_ = narrow;
    QWidget* body = nullptr;
    panel_ = nullptr;
    if (const ToolDescriptor* t = model_->selected()) {
        body = new QWidget;
        auto* l = new QHBoxLayout(body);
        const int m = narrow ? 12 : 24;
        l->setContentsMargins(m, m, m, m);
        // The panel's header and form keep a reading width of their own (ToolPanel); its results take the
        // whole width of the detail, so that a wide table shows every column the window has room for.
        panel_ = new ToolPanel(*t, model_, session_, narrow, body);
        l->addWidget(panel_, 1);
        if (narrow) l->setAlignment(panel_, Qt::AlignTop);
    } else {
        body = emptyState(L("No tool selected"), L("Choose a tool in the list."), nullptr);
    }
    detail_->setWidget(body);
    if (panel_ && !narrow) {
        wideNeeds_ = body->minimumSizeHint().width();
        if (narrowNow()) refresh();
    }
}

// The detail's width with its scroll bar, from the studio's own width, so that a scroll bar coming and
// going does not switch the layout back and forth; until it is sized and its side-by-side panel measured,
// the studio is taken as wide.
bool ToolStudioView::narrowNow() const {
    if (wideNeeds_ == 0 || (!testAttribute(Qt::WA_Resized) && !isVisible())) return false;
    return width() - listWidth - 1 - style()->pixelMetric(QStyle::PM_ScrollBarExtent) < wideNeeds_;
}

void ToolStudioView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (narrowNow() != narrow_) refresh();
}

ToolInspectorView::ToolInspectorView(std::shared_ptr<ToolSessionModel> model, DiduzUI::WorkbookSession& session,
                                     std::string title, std::optional<std::string> studioPane, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), session_(session) {
    setObjectName(q("inspector-" + model_->studio()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* hl = new QVBoxLayout(header);
    hl->setContentsMargins(12, 8, 12, 8);
    hl->setSpacing(6);
    auto* top = new QHBoxLayout;
    auto* heading = new QLabel(q(title), header);
    DiduzUI::setAccessibleHeading(*heading);
    QFont f = heading->font();
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    top->addWidget(heading);
    top->addStretch();
    if (studioPane) {
        auto* expand = new QToolButton(header);
        expand->setObjectName(q("inspector-" + model_->studio() + "-expand"));
        expand->setText(QString::fromUtf8("\xE2\xA4\xA2"));
        expand->setToolTip(q(L("Open in Studio (more room for charts and tables)")));
        expand->setAccessibleName(expand->toolTip());
        expand->setAutoRaise(true);
        const std::string pane = *studioPane;
        connect(expand, &QToolButton::clicked, this, [this, pane] { session_.studioPane.set(pane); });
        top->addWidget(expand);
    }
    hl->addLayout(top);
    picker_ = new QComboBox(header);
    picker_->setObjectName(q("inspector-" + model_->studio() + "-tool"));
    picker_->setAccessibleName(q(title));
    // One section per group, headed by the group's name: the heading is an item no one can choose (not
    // enabled, not selectable), so the keyboard and the mouse pass over it and a screen reader meets it as
    // a heading of the list.
    auto* items = qobject_cast<QStandardItemModel*>(picker_->model());
    for (const auto& g : model_->groups()) {
        auto* heading = new QStandardItem(q(g.name));
        heading->setFlags(Qt::NoItemFlags);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        heading->setData(q(g.name), Qt::AccessibleTextRole);
        items->appendRow(heading);
        for (const auto* t : g.tools)
            picker_->addItem(DiduzUI::chromeIcon(t->systemImage, c(DiduzUI::ZELK::Palette::textSecondary()), 14),
                             q(t->title), q(t->id));
    }
    // The closed picker takes the inspector's width and elides a long title; its list shows them whole.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(8);
    picker_->view()->setTextElideMode(Qt::ElideNone);
    picker_->view()->setMinimumWidth(picker_->view()->sizeHintForColumn(0) + 24);
    connect(picker_, &QComboBox::activated, this, [this](int i) { model_->select(picker_->itemData(i).toString().toStdString()); });
    hl->addWidget(picker_);
    column->addWidget(header);
    detail_ = scroller(this);
    // The panel is as wide as the inspector, never wider: its texts wrap and its tables scroll inside
    // themselves, so no line is cut at the inspector's edge and nothing scrolls the whole panel sideways.
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(detail_, 1);
    watch_ = model_->observe([this] { refresh(); });
    refresh();
}

void ToolInspectorView::refresh() {
    picker_->setCurrentIndex(picker_->findData(q(model_->selectedID())));
    if (shown_ == model_->selectedID() && detail_->widget()) return;
    shown_ = model_->selectedID();
    panel_ = nullptr;
    auto* body = new QWidget;
    body->setMinimumWidth(1);  // the scroll area then sizes it to its viewport, not to its widest child
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(12, 12, 12, 12);
    if (const ToolDescriptor* t = model_->selected()) {
        panel_ = new ToolPanel(*t, model_, session_, true, body);
        l->addWidget(panel_);
    }
    l->addStretch();
    detail_->setWidget(body);
}

}  // namespace AnalysisKit

/*
 * Edits a chart's kind, shared ranges and series list through widgets that hold no authority over
 * the chart. A user action goes out as a named change through target_.apply, and the resulting
 * spec comes back in through refresh, which copies it to spec_ and shows it in the widgets. Each
 * series has a card, and a structure string of the kind, the series ids and their open state
 * decides whether the cards are rebuilt or merely updated. Callbacks find a series by its id, so
 * they hold when positions change. Which cards are open and the last message belong to the tab and
 * not to the chart, so reset has to clear them when they should not carry over.
 */
#include "FeatureCharts/Views/InspectorDataTab.hpp"

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureCharts/Views/ChartKindIcon.hpp"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureCharts/Core/ChartBuilder.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartKind;
using DiduzCharts::ChartSpec;
using DiduzCharts::SeriesAxis;
using DiduzCharts::SeriesKind;
using DiduzCharts::SeriesSpec;

namespace {
// Passes the length along because a string_view need not end in a zero byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString tokenCss(const DiduzUI::ZELK::Token& t) { return QString("#%1").arg(DiduzUI::drawingHex(t), 6, 16, QChar('0')); }
// The order is shared with the names of the "Drawn as" picker in makeCard: the picker's index is
// used directly as an index here, so both lists have to change together.
constexpr std::array<SeriesKind, 4> marks{SeriesKind::line, SeriesKind::column, SeriesKind::area, SeriesKind::scatter};

// The help text doubles as the accessible name, because the button shows only a picture. If the
// symbol cannot be drawn, an arrow or, for other symbols, a cross stands in as text so that the
// button is not blank.
QToolButton* iconButton(std::string_view symbol, const QString& help, bool disabled, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFixedSize(20, 20);
    const QIcon icon = DiduzUI::symbolIcon(symbol);
    if (icon.isNull()) b->setText(symbol == "arrow.up" ? QStringLiteral("\u2191") : symbol == "arrow.down" ? QStringLiteral("\u2193") : QStringLiteral("\u2715"));
    else b->setIcon(icon);
    b->setToolTip(help);
    b->setAccessibleName(help);
    b->setEnabled(!disabled);
    return b;
}
// A click on a family's title in the open kind menu is the title's own: Qt's menu would close on the
// press that the title does not take, or choose on the release the kind highlighted before.
class HeadingClicks : public QObject {
  public:
    explicit HeadingClicks(QAbstractItemView& list) : QObject(&list), list_(list) {}

  protected:
    // Returning true swallows the event. The filter sits on the list's viewport, whose coordinates
    // are the ones indexAt expects.
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        const QModelIndex at = list_.indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Swallows a click only on an item that cannot be selected, which is how the family titles
        // are marked. A click on a kind, or on no item at all, goes on to the menu's own handling.
        return at.isValid() && !(at.flags() & Qt::ItemIsSelectable);
    }

  private:
    QAbstractItemView& list_;
};
}  // namespace

std::string_view InspectorDataTab::kindHint(ChartKind kind) {
    using K = ChartKind;
    // Has no default label, so a compiler can warn when a new kind is not listed. The combo kind
    // leaves the switch and takes the text after it.
    switch (kind) {
    case K::line: case K::bar: case K::column: case K::area: case K::radar:
        return "Each series is drawn against the shared categories.";
    case K::scatter: case K::timeSeries: return "Each series reads x values and y values.";
    case K::bubble: return "Each series reads x, y and size values.";
    case K::histogram: case K::boxPlot: case K::violin: case K::density: return "Each series is one sample of observations.";
    case K::heatmap: case K::surface3D: case K::contour: return "One series whose values are a two-dimensional block.";
    case K::waterfall: case K::pie: case K::donut: case K::treemap: return "The first series and the categories are drawn.";
    case K::candlestick: return "The first series reads open, high, low and close; further series are line overlays.";
    case K::combo: break;
    }
    return "Each series chooses its own mark and axis.";
}

// Builds the fixed parts once and leaves them without values; the series cards and all values
// appear with the first refresh.
InspectorDataTab::InspectorDataTab(const SpecTarget& target, QWidget* parent) : QWidget(parent), target_(target) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    auto* type = new ISection("Chart Type", this);
    kind_ = new QComboBox();
    kind_->setObjectName("chart-kind");
    kind_->setAccessibleName("Chart kind");
    kind_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    kind_->setMinimumContentsLength(6);
    auto* model = qobject_cast<QStandardItemModel*>(kind_->model());
    const QColor symbolColour =
        QColor::fromRgb(static_cast<QRgb>(DiduzUI::drawingHex(DiduzUI::ZELK::Tokens::textSecondary)));
    for (ChartFamily family : allFamilies) {
        // The title carries -1 as its data where a kind carries its own number, so findData in
        // refresh does not land on a title and the handler below can tell the two apart.
        kind_->addItem(q(title(family)), -1);
        // The titles are formatted only if the combo box has the standard item model. With another
        // model they would stay ordinary items, and the test for -1 in the handler would still
        // keep them from being applied.
        if (model) {
            // A family's title heads its kinds: it can be neither chosen nor selected.
            QStandardItem* header = model->item(kind_->count() - 1);
            header->setEnabled(false);
            header->setSelectable(false);
            QFont bold = header->font();
            bold.setBold(true);
            header->setFont(bold);
        }
        for (ChartKind k : kinds(family))
            kind_->addItem(kindIcon(k, symbolColour), q(ChartPayload::kindName(k)), static_cast<int>(k));
    }
    DiduzUI::setAccessibleListHeaders(*kind_->view());
    // Installed after the menu's own filter, so that it sees the clicks first.
    kind_->view()->viewport()->installEventFilter(new HeadingClicks(*kind_->view()));
    connect(kind_, &QComboBox::activated, this, [this](int i) {
        const int k = kind_->itemData(i).toInt();
        // Keeps a family title from being cast to a kind should it be activated after all.
        if (k < 0) return;
        target_.apply("Chart Kind", [k](ChartSpec& s) { s.kind = static_cast<ChartKind>(k); });
    });
    type->row("Kind", kind_);
    kindHint_ = new IHint("", false);
    kindHint_->setObjectName("chart-kind-hint");
    type->add(kindHint_);
    column->addWidget(type);

    shared_ = new ISection("Shared Ranges", this);
    categories_ = new RefField("Categories", "None", target_.session, [this](std::optional<DiduzCharts::DataRef> r) {
        // An absent reference is stored as it is and clears the range. The lambda may capture r by
        // reference provided that apply runs it before returning, as the other edits here also
        // rely on.
        target_.apply("Category Range", [&](ChartSpec& s) { s.categories = r; });
    });
    categories_->setObjectName("chart-categories");
    // The row is kept because refresh rewrites its caption for matrix kinds.
    categoriesRow_ = shared_->row("Categories", categories_);
    rowLabels_ = new RefField("Row labels", "None", target_.session, [this](std::optional<DiduzCharts::DataRef> r) {
        target_.apply("Row Label Range", [&](ChartSpec& s) { s.rowLabels = r; });
    });
    rowLabels_->setObjectName("chart-row-labels");
    rowLabelsRow_ = shared_->row("Row labels", rowLabels_);
    switch_ = new QPushButton("Switch Rows / Columns");
    switch_->setMinimumWidth(0);
    // The long text would otherwise set a least width for the whole tab; with its size hint
    // ignored the button takes the width the section has.
    switch_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    switch_->setObjectName("chart-switch-rows-columns");
    switch_->setIcon(DiduzUI::symbolIcon("arrow.triangle.swap"));
    connect(switch_, &QPushButton::clicked, this, [this] { switchRowsColumns(); });
    shared_->add(switch_);
    message_Hint = new IHint("", true);
    message_Hint->setObjectName("chart-data-message");
    shared_->add(message_Hint);
    column->addWidget(shared_);

    auto* series = new ISection("Series", this);
    emptyHint_ = new IHint("This chart has no series. Select cells and add them.", false);
    series->add(emptyHint_);
    // A host of its own lets buildCards replace the cards without disturbing their place between
    // the empty hint and the buttons.
    cardsHost_ = new QWidget();
    cardsColumn_ = new QVBoxLayout(cardsHost_);
    cardsColumn_->setContentsMargins(0, 0, 0, 0);
    cardsColumn_->setSpacing(6);
    series->add(cardsHost_);
    auto* buttons = new QWidget();
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 2, 0, 0);
    line->setSpacing(6);
    auto* fromSelection = new QPushButton("Add from Selection", buttons);
    fromSelection->setObjectName("chart-add-series");
    fromSelection->setIcon(DiduzUI::symbolIcon("plus"));
    connect(fromSelection, &QPushButton::clicked, this, [this] { addFromSelection(); });
    auto* empty = new QPushButton("Add Empty", buttons);
    empty->setObjectName("chart-add-empty-series");
    connect(empty, &QPushButton::clicked, this, [this] { addEmpty(); });
    line->addWidget(fromSelection);
    line->addWidget(empty);
    line->addStretch(1);
    series->add(buttons);
    column->addWidget(series);
    column->addStretch(1);
}

// A card is open if its id is recorded, or by default if it is the first of one or two series and
// nothing is recorded. With three series and an empty set, all cards start closed.
bool InspectorDataTab::isOpen(std::size_t index, const SeriesSpec& series) const {
    if (expanded_.contains(series.id)) return true;
    // One or two series: the first card opens by itself, until the user closes a card.
    return index == 0 && expanded_.empty() && spec_.series.size() < 3;
}

// Flips a card by what isOpen says and not by the set alone, since a card open by default has no
// entry in the set. An id that matches no series is taken as closed and recorded.
void InspectorDataTab::toggle(const Platform::Uuid& id) {
    std::size_t index = 0;
    for (; index < spec_.series.size() && spec_.series[index].id != id; ++index) {}
    if (index < spec_.series.size() && isOpen(index, spec_.series[index])) {
        // For a card open by default this erases nothing and leaves the set empty. With one
        // series, the random id added next makes the set non-empty, so isOpen then returns false
        // for the first card.
        expanded_.erase(id);
        // An id of no series keeps the first card from opening by itself again.
        if (expanded_.empty()) expanded_.insert(Platform::Uuid::random());
    } else {
        expanded_.insert(id);
    }
    // An empty string matches no real structure, because that starts with the kind's number, so
    // the refresh is certain to rebuild the cards.
    structure_.clear();
    refresh(spec_);
}

// Forgets what belongs to the chart shown so far. It draws nothing itself: the change shows at the
// next refresh, which rebuilds the cards because structure_ is empty.
void InspectorDataTab::reset() {
    expanded_.clear();
    message_.reset();
    structure_.clear();
}

// Gives null for an index past the last card. The pointer is good only until the next rebuild,
// which discards the widget.
QWidget* InspectorDataTab::card(std::size_t index) const { return index < cards_.size() ? cards_[index].widget : nullptr; }

// Picks labels by the rowCaption property that makeCard sets, so labels inside the row contents
// are left out. Visibility is asked relative to the card, which works even while the tab itself is
// not on screen.
std::vector<QString> InspectorDataTab::rowCaptions(std::size_t index) const {
    std::vector<QString> out;
    if (index >= cards_.size()) return out;
    for (auto* label : cards_[index].widget->findChildren<QLabel*>())
        if (label->property("rowCaption").toBool() && label->isVisibleTo(cards_[index].widget)) out.push_back(label->text());
    return out;
}

// Looks the series up again inside the edit, so a card's callback still reaches its own series
// after a reorder. If the id is gone, the spec passes through unchanged.
void InspectorDataTab::update(const Platform::Uuid& id, const std::string& label, const std::function<void(SeriesSpec&)>& change) {
    target_.apply(label, [&](ChartSpec& s) {
        for (auto& series : s.series)
            if (series.id == id) change(series);
    });
}

void InspectorDataTab::addFromSelection() {
    DiduzUI::WorkbookSession* session = target_.session;
    // Both the selection and the workbook come from the session, so without one the button does
    // nothing.
    if (!session) return;
    const auto selection = session->selection();
    DiduzCore::RangeRef range = selection.primary();
    // One cell stands for the block of filled cells around it.
    if (range.r0 == range.r1 && range.c0 == range.c1) range = session->currentRegion(selection.active);
    // The series are added to a copy first. If none can be made, the user gets a status message
    // and no edit is applied; otherwise the finished copy replaces the spec in one edit.
    ChartSpec next = spec_;
    if (ChartEdits::addSeries(next, DiduzCore::AreaRef(session->sheetIndex(), range), session->workbook()) < 1) {
        session->statusMessage.set(std::string("Select cells that contain numbers to add a series."));
        return;
    }
    target_.apply("Add Series", [&](ChartSpec& s) { s = next; });
}

void InspectorDataTab::addEmpty() {
    target_.apply("Add Series", [](ChartSpec& s) {
        // The fresh id is what the card's callbacks and the open state hang on; the name is only a
        // label. It counts from the current length, so a chart with two series gets "Series 3".
        SeriesSpec series;
        series.id = Platform::Uuid::random();
        series.name = "Series " + std::to_string(s.series.size() + 1);
        s.series.push_back(std::move(series));
    });
}

// Tries the switch on a copy and applies it only if it succeeds. A failure changes no chart data
// and instead leaves a message that stays until a later switch succeeds or reset is called.
void InspectorDataTab::switchRowsColumns() {
    ChartSpec next = spec_;
    if (!ChartEdits::switchRowsColumns(next)) {
        message_ = "Rows and columns can be switched when the series read one contiguous block of cells.";
        refresh(spec_);
        return;
    }
    message_.reset();
    target_.apply("Switch Rows and Columns", [&](ChartSpec& s) { s = next; });
    // The cleared message is not part of the spec, so the tab is refreshed here to hide the hint.
    // It reads the spec back from the target, and falls back on the last one shown if the target
    // has none.
    refresh(target_.spec().value_or(spec_));
}

// Builds the widgets of one card and collects in shows a function for each part that displays a
// value. The returned card bundles them, so refresh can update the card without rebuilding it.
InspectorDataTab::Card InspectorDataTab::makeCard(std::size_t index, const SeriesSpec& series) {
    Card card;
    // Copied because the series passed in lives in spec_, which the next refresh overwrites while
    // the callbacks below still need the id.
    const Platform::Uuid id = series.id;
    auto* w = new QWidget();
    w->setObjectName(QString("chart-series-card-%1").arg(index));
    w->setAttribute(Qt::WA_StyledBackground);
    const std::uint32_t raised = DiduzUI::drawingHex(DiduzUI::ZELK::Tokens::surfaceRaised);
    // The selector names this one widget, so the background does not spread to the controls inside
    // it. The colour is taken apart from its packed form: 0x20242C gives 32, 36 and 44. The last
    // value, 140 of 255, leaves it partly transparent.
    w->setStyleSheet(QString("#chart-series-card-%1 { background: rgba(%2, %3, %4, 140); border-radius: 8px; }")
                         .arg(index)
                         .arg(raised >> 16)
                         .arg((raised >> 8) & 0xFF)
                         .arg(raised & 0xFF));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(7, 7, 7, 7);
    column->setSpacing(6);
    // Fixed for the life of the card. That is enough because the open state is part of the
    // structure string, so opening or closing makes a new card.
    const bool open = isOpen(index, series);

    auto* header = new QHBoxLayout();
    header->setSpacing(4);
    auto* disclose = new QPushButton(w);
    disclose->setObjectName(QString("chart-series-disclose-%1").arg(index));
    disclose->setFlat(true);
    disclose->setIconSize(QSize(28, 12));
    disclose->setAccessibleDescription(open ? "Expanded" : "Collapsed");
    connect(disclose, &QPushButton::clicked, this, [this, id] { toggle(id); });
    header->addWidget(disclose, 1);
    // Made without help text, since the wording contains the series name; the first show function
    // fills in the tooltips and accessible names and follows later renames.
    auto* up = iconButton("arrow.up", "", false, w);
    auto* down = iconButton("arrow.down", "", false, w);
    auto* trash = iconButton("trash", "", false, w);
    up->setObjectName(QString("chart-series-up-%1").arg(index));
    down->setObjectName(QString("chart-series-down-%1").arg(index));
    trash->setObjectName(QString("chart-series-remove-%1").arg(index));
    // The offset is -1 towards the start of the list and 1 towards its end. The show function
    // disables a button when canMove says that its step is not possible.
    connect(up, &QToolButton::clicked, this, [this, id] { target_.apply("Reorder Series", [&](ChartSpec& s) { ChartEdits::moveSeries(s, id, -1); }); });
    connect(down, &QToolButton::clicked, this, [this, id] { target_.apply("Reorder Series", [&](ChartSpec& s) { ChartEdits::moveSeries(s, id, 1); }); });
    connect(trash, &QToolButton::clicked, this, [this, id] {
        target_.apply("Remove Series", [&](ChartSpec& s) { std::erase_if(s.series, [&](const SeriesSpec& x) { return x.id == id; }); });
    });
    header->addWidget(up);
    header->addWidget(down);
    header->addWidget(trash);
    column->addLayout(header);

    // The functions run long after makeCard has returned, so they capture the widgets as pointers
    // and other values by copy, never locals by reference.
    std::vector<std::function<void(const SeriesSpec&, std::size_t)>> shows;
    shows.push_back([this, disclose, up, down, trash, open](const SeriesSpec& s, std::size_t at) {
        const std::string name = ChartEdits::displayName(s, at, workbook());
        // A series without a colour of its own takes the theme's colour for its position, so its
        // dot can change when the series moves.
        const DiduzCore::RGBA colour = s.style.color.value_or(spec_.theme.color(static_cast<std::int64_t>(at)));
        disclose->setIcon(InspectorIcons::disclosure(open, QColor(int(colour.r()), int(colour.g()), int(colour.b()))));
        disclose->setText(QString::fromStdString(name));
        disclose->setStyleSheet(QString("QPushButton { color: %1; font-weight: 500; text-align: left; border: none; padding: 2px; }")
                                    .arg(tokenCss(DiduzUI::ZELK::Tokens::textPrimary)));
        disclose->setAccessibleName(QString("Series %1").arg(QString::fromStdString(name)));
        // The packed colour has its alpha in the lowest byte, and the shift drops it: 0x3366CCFF
        // leaves 0x3366CC, written as "#3366cc".
        disclose->setProperty("dotColour", QString("#%1").arg(colour.rgba >> 8, 6, 16, QChar('0')));
        const QString n = QString::fromStdString(name);
        up->setToolTip(QString("Move %1 up").arg(n));
        up->setAccessibleName(up->toolTip());
        down->setToolTip(QString("Move %1 down").arg(n));
        down->setAccessibleName(down->toolTip());
        trash->setToolTip(QString("Remove %1").arg(n));
        trash->setAccessibleName(trash->toolTip());
        // Reads spec_ and not only the series, since whether a move is possible depends on the
        // neighbours. refresh stores the new spec before it calls the show functions.
        up->setEnabled(ChartEdits::canMove(spec_, s.id, -1));
        down->setEnabled(ChartEdits::canMove(spec_, s.id, 1));
    });

    if (open) {
        auto* detail = new ISection("", w);
        detail->title().hide();
        detail->layout()->setContentsMargins(0, 0, 0, 0);
        // Marks the row's first label, the caption that ISection::row creates before it takes in
        // the content, for rowCaptions to find.
        auto caption = [](QWidget* row) {
            if (auto* label = row->findChild<QLabel*>()) label->setProperty("rowCaption", true);
        };
        // Accepts every text, an empty one included, so this field is never outlined as invalid.
        // The placeholder counts from 1: the card at index 0 shows "Series 1".
        auto* name = new CommitField("Series name", QString("Series %1").arg(index + 1), false, [this, id](const std::string& t) {
            update(id, "Rename Series", [&](SeriesSpec& s) { s.name = t; });
            return true;
        });
        name->setObjectName(QString("chart-series-name-%1").arg(index));
        caption(detail->row("Name", name));
        // Adds one reference row and its show function together, so that each range field made
        // here is also kept up to date. The same field value drives both reading and writing.
        auto refRow = [&](ChartEdits::Field field) {
            const QString title = q(ChartEdits::title(field));
            auto* ref = new RefField(title, "None", target_.session, [this, id, field](std::optional<DiduzCharts::DataRef> r) {
                update(id, "Series Range", [&](SeriesSpec& s) { ChartEdits::setRef(s, field, r); });
            });
            ref->setObjectName(QString("chart-series-%1-%2").arg(index).arg(static_cast<int>(field)));
            caption(detail->row(title, ref));
            shows.push_back([ref, field](const SeriesSpec& s, std::size_t) { ref->setRef(ChartEdits::ref(s, field)); });
        };
        refRow(ChartEdits::Field::name);
        // The set of fields depends on the kind and the position, and both are covered by the
        // structure string: a new kind or a new order of ids rebuilds the card with the right
        // rows.
        for (ChartEdits::Field field : ChartEdits::fields(spec_.kind, index)) refRow(field);
        if (ChartEdits::hasSecondaryAxis(spec_.kind)) {
            // Index 0 stands for the primary axis and 1 for the secondary one, both here and in
            // the show function below.
            auto* axis = new EnumPicker("Axis", {"Primary", "Secondary"}, [this, id](int i) {
                update(id, "Series Axis", [&](SeriesSpec& s) { s.axis = i == 0 ? SeriesAxis::primary : SeriesAxis::secondary; });
            });
            axis->setObjectName(QString("chart-series-axis-%1").arg(index));
            caption(detail->row("Axis", axis));
            shows.push_back([axis](const SeriesSpec& s, std::size_t) { axis->setIndex(s.axis == SeriesAxis::primary ? 0 : 1); });
        }
        if (spec_.kind == ChartKind::combo) {
            auto* mark = new EnumPicker("Drawn as", {"Line", "Column", "Area", "Scatter"}, [this, id](int i) {
                update(id, "Series Mark", [&](SeriesSpec& s) { s.kind = marks[static_cast<std::size_t>(i)]; });
            });
            mark->setObjectName(QString("chart-series-mark-%1").arg(index));
            caption(detail->row("Drawn as", mark));
            shows.push_back([mark](const SeriesSpec& s, std::size_t) {
                // Without a mark of its own a series is drawn as columns on the primary axis, as a line
                // on the secondary one.
                const SeriesKind k = s.kind.value_or(s.axis == SeriesAxis::primary ? SeriesKind::column : SeriesKind::line);
                // The position found in marks is the picker's index: a series with no mark on the
                // primary axis counts as a column and shows index 1.
                mark->setIndex(static_cast<int>(std::find(marks.begin(), marks.end(), k) - marks.begin()));
            });
        }
        shows.push_back([name](const SeriesSpec& s, std::size_t) { name->setValue(s.name); });
        column->addWidget(detail);
    }
    card.widget = w;
    // Holds a copy of the list, whose functions point to widgets inside card.widget. The two have
    // to be dropped together, as buildCards does.
    card.show = [shows](const SeriesSpec& s, std::size_t at) {
        for (const auto& f : shows) f(s, at);
    };
    return card;
}

// Replaces all cards with new ones for spec_ in series order. It fills in no values, so the show
// functions have to run afterwards, as refresh does.
void InspectorDataTab::buildCards() {
    for (auto& c : cards_) {
        // A card may be the sender of the edit that rebuilds the cards: it leaves the tab now and is
        // deleted once its signal has returned.
        c.widget->hide();
        // Without a parent the old card leaves the host and its layout at once, so the new cards
        // do not share the space with it until the deferred deletion.
        c.widget->setParent(nullptr);
        c.widget->deleteLater();
    }
    cards_.clear();
    for (std::size_t i = 0; i < spec_.series.size(); ++i) {
        Card c = makeCard(i, spec_.series[i]);
        cardsColumn_->addWidget(c.widget);
        cards_.push_back(std::move(c));
    }
}

// The one way values reach the widgets, and it can be called at any time, even with spec_ itself.
// The order counts: the spec is stored first because isOpen, makeCard and the show functions read
// spec_, and the cards are matched to it before they are shown.
void InspectorDataTab::refresh(const ChartSpec& spec) {
    spec_ = spec;
    {
        // Showing the kind is not a choice by the user, so the combo box sends no signals while
        // its index is set.
        const QSignalBlocker quiet(kind_);
        kind_->setCurrentIndex(kind_->findData(static_cast<int>(spec.kind)));
    }
    kindHint_->setText(q(kindHint(spec.kind)));
    const bool matrix = DiduzCharts::isMatrix(spec.kind);
    // A matrix kind uses the same categories range as labels for its columns, so only the caption
    // changes. The row labels are shown just for such kinds, and the switch button just for the
    // others.
    if (auto* caption = categoriesRow_->findChild<QLabel*>()) caption->setText(matrix ? "Column labels" : "Categories");
    categories_->setRef(spec.categories);
    rowLabelsRow_->setVisible(matrix);
    rowLabels_->setRef(spec.rowLabels);
    switch_->setVisible(!matrix);
    message_Hint->setVisible(message_.has_value());
    message_Hint->setText(message_ ? QString::fromStdString(*message_) : QString());
    emptyHint_->setVisible(spec.series.empty());

    // The cards are made again when what they hold changes shape; otherwise their fields follow the spec
    // in place, so a field keeps its focus across the edits it commits.
    std::string structure = std::to_string(static_cast<int>(spec.kind));
    // Adds each id with "+" for an open card or "-" for a closed one, for example "2|A+|B-" for
    // ids A and B. Adding, removing, reordering or toggling changes the string; a new name, colour
    // or range does not.
    for (std::size_t i = 0; i < spec.series.size(); ++i)
        structure += "|" + spec.series[i].id.string() + (isOpen(i, spec.series[i]) ? "+" : "-");
    if (structure != structure_) {
        structure_ = structure;
        buildCards();
    }
    // The index is valid in both lists: the structure string has one entry per series, so any
    // change in their number has just rebuilt cards_ to match.
    for (std::size_t i = 0; i < cards_.size(); ++i) cards_[i].show(spec.series[i], i);
}

}  // namespace FeatureCharts

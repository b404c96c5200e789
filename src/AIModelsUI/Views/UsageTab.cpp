/*
 * Shows the recorded AI requests of a chosen period as figures, a chart by day and three tables. A
 * change of period or a press of Refresh asks the model for its usage again, and rebuild()
 * replaces everything below the header from the report the model holds. For the chart, the report
 * is turned into bars placed by series and day slot, and from these into a chart description.
 * Painting draws that description and keeps the resulting layout, from which the accessible
 * elements take the bars' places, so a bar has no rectangle until the chart has been painted.
 */
#include "AIModelsUI/Views/UsageTab.hpp"

#include "DiduzUI/Views/FlowLayout.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cairo.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/Kit.hpp"
#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/DrawnAccessible.hpp"

namespace AIModelsUI {

namespace P = DiduzUI::ZELK::Palette;
using namespace DiduzCharts;

namespace UsageChart {

std::optional<Day> parseDay(const std::string& key) {
    // The length is checked first because the fixed positions below, up to index 9, rely on ten
    // characters being there.
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
    Day d;
    const auto part = [&](std::size_t at, std::size_t n, int& out) {
        const char* b = key.data() + at;
        const auto [p, ec] = std::from_chars(b, b + n, out);
        // Each part must be a number to its last character, so a month written as 1x is refused
        // instead of being read as 1.
        return ec == std::errc() && p == b + n;
    };
    if (!part(0, 4, d.year) || !part(5, 2, d.month) || !part(8, 2, d.day)) return std::nullopt;
    // Well-formed digits may still name no day: 2025-02-30 gets this far and is refused here.
    if (!QDate::isValid(d.year, d.month, d.day)) return std::nullopt;
    return d;
}

// One known cost anywhere in the period switches the whole chart from requests to dollars, and
// days without a cost then show as zero.
bool costMode(const UsageReport& report) { return report.total.reportedUSD + report.total.estimatedUSD > 0; }

// A single day without any cost would give a chart of one column that repeats the figure in the
// tiles, so it gets none.
bool applies(const UsageReport& report) { return report.byDay.size() > 1 || costMode(report); }

namespace {
RGBA rgba(const DiduzUI::DynamicColor& token) {
    const QColor c = color(token);
    // The alpha is fixed at 255, so a translucent token is drawn opaque in the chart.
    return RGBA(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()), static_cast<std::uint8_t>(c.blue()), 255);
}
SeriesSpec series(const std::string& name, std::vector<double> values, const DiduzUI::DynamicColor& token) {
    SeriesSpec s;
    s.name = name;
    s.values = DataRef::literal(std::move(values));
    s.style.color = rgba(token);
    return s;
}
}  // namespace

namespace {
QDate dateOf(const Day& d) {
    return QDate(d.year, d.month, d.day);
}
}  // namespace

std::vector<Bar> bars(const UsageReport& report) {
    const bool cost = costMode(report);
    // Oldest first; lines whose key is not a date give no bar.
    std::vector<std::pair<Day, const UsageRow*>> days;
    // The pairs point into report.byDay rather than copying its lines; they are used only inside
    // this function, while the report is alive.
    for (const auto& row : report.byDay)
        if (auto d = parseDay(row.id)) days.emplace_back(*d, &row);
    std::stable_sort(days.begin(), days.end(),
                     [](const auto& a, const auto& b) { return dateOf(a.first) < dateOf(b.first); });
    if (days.empty()) return {};
    // Julian day numbers turn dates into plain integers, so differences across months and years
    // are simple subtractions.
    const qint64 last = dateOf(days.back().first).toJulianDay();
    // Keeps at most maxDays calendar days, counted back from the latest one and including it. Were
    // maxDays 30 and the last day number 130, the first would be no earlier than 101, since 130 -
    // 30 + 1 = 101.
    const qint64 first =
        std::max(dateOf(days.front().first).toJulianDay(), last - static_cast<qint64>(maxDays) + 1);
    std::vector<Bar> out;
    for (const auto& [d, row] : days) {
        const qint64 day = dateOf(d).toJulianDay();
        if (day < first) continue;
        // The slot is the distance in days from the start, not the place in the list: bars on the
        // 1st and the 3rd get slots 0 and 2, and slot 1 stays empty.
        const auto slot = static_cast<std::size_t>(day - first);
        if (cost) {
            // A day gives two bars in cost mode, even where one is zero. The letters keep their
            // ids apart, and the numbers 0 and 1 must match the order in which spec() adds the two
            // series.
            out.push_back({row->id + "r", d, T("Reported"), row->reportedUSD, 0, slot});
            out.push_back({row->id + "e", d, T("Estimate"), row->estimatedUSD, 1, slot});
        } else {
            out.push_back({row->id, d, T("Requests"), static_cast<double>(row->requests), 0, slot});
        }
    }
    return out;
}

std::string accessibleLabel(const Bar& bar) {
    // The day as a date of the Gregorian calendar at noon in UTC, written in UTC: no zone moves it.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
    // A new calendar holds the current moment; clearing it keeps leftover fields such as the
    // milliseconds out of the date.
    calendar.clear();
    // ICU counts months from 0, so January is passed as 0, while Day counts them from 1.
    calendar.set(bar.day.year, bar.day.month - 1, bar.day.day, 12, 0, 0);
    const UDate when = calendar.getTime(status);
    // The C and root locales write dates for machines ("2025 Jan 2"): the English texts read the dates
    // as in US English there, as AIFormat reads figures.
    icu::Locale locale = icu::Locale::getDefault();
    if (const std::string base = locale.getBaseName();
        base.empty() || base == "root" || base.find("POSIX") != std::string::npos)
        locale = icu::Locale("en_US");
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    std::string day;
    if (U_SUCCESS(status) && format) {
        format->setTimeZone(*icu::TimeZone::getGMT());
        icu::UnicodeString text;
        format->format(when, text);
        text.toUTF8String(day);
    }
    // If ICU gave no calendar, no format or no text, the ISO date is read instead, so the label
    // still names its day.
    if (day.empty()) day = dateOf(bar.day).toString(Qt::ISODate).toStdString();
    return bar.kind + ", " + day;
}

std::string accessibleValue(const Bar& bar, bool cost) {
    if (cost) return AIFormat::usd(bar.value);
    // Rounding a double beyond the range of a 64-bit integer has no defined result, so the value
    // is first held to 9.2e18, just below the limit of about 9.22e18.
    return AIFormat::integer(static_cast<std::int64_t>(std::llround(std::clamp(bar.value, -9.2e18, 9.2e18))));
}

ChartSpec spec(const UsageReport& report) {
    ChartSpec s;
    s.kind = ChartKind::column;
    s.theme = ChartTheme::light();
    s.theme.background = rgba(P::surface());
    s.theme.fonts = s.theme.fonts.scaled(10);
    const bool cost = costMode(report);
    const std::vector<Bar> all = bars(report);
    // One slot per calendar day from the first bar's day to the last one's: days without requests keep
    // their place, empty.
    const std::size_t slots = all.empty() ? 0 : all.back().slot + 1;
    // The step between labelled days grows with the number of lines: up to 15 lines label every
    // slot, 30 lines every third. Raising the count to at least 8 keeps the step at 1 or more;
    // with a step of 0 the loop below would not end.
    const std::size_t every = std::max<std::size_t>(report.byDay.size(), 8) / 8;
    std::vector<std::string> labels(slots);
    if (!all.empty()) {
        const QDate first = dateOf(all.front().day);
        for (std::size_t i = 0; i < slots; i += every)
            labels[i] = QLocale()
                            .toString(first.addDays(static_cast<qint64>(i)), QStringLiteral("MMM d"))
                            .toStdString();
    }
    // Both series start as zeros for every slot, so days without a bar keep an empty place.
    // Without costs only the first is filled and used.
    std::vector<double> values[2] = {std::vector<double>(slots, 0), std::vector<double>(slots, 0)};
    for (const Bar& bar : all) values[bar.series][bar.slot] = bar.value;
    s.categories = DataRef::labels(std::move(labels));
    s.xAxis.gridlines = true;
    s.xAxis.title = T("Day");
    if (cost) {
        s.series.push_back(series(T("Reported"), std::move(values[0]), P::accentSecondary()));
        s.series.push_back(series(T("Estimate"), std::move(values[1]), P::accent()));
        // Reported and estimated dollars of a day stand on each other, so the column's full height
        // is their sum. The legend is needed only here, where two colours must be told apart.
        s.options.stacking = StackMode::stacked;
        s.legend.position = LegendPosition::top;
        s.yAxis.title = T("US dollars");
    } else {
        s.series.push_back(series(T("Requests"), std::move(values[0]), P::accent()));
        s.legend.position = LegendPosition::none;
        s.yAxis.title = T("Requests");
    }
    s.options.barGap = 0.4;  // the column is 0.6 of its day
    s.options.barCornerRadius = 2;
    return s;
}

}  // namespace UsageChart

namespace {

// One bar as assistive technologies see it, found by its place in the chart's bars; valid while the
// chart has that many.
class BarAccessible : public DiduzUI::DrawnAccessible {
  public:
    BarAccessible(UsageChartView* chart, std::size_t index) : chart_(chart), index_(index) {}
    QWidget* owner() const override { return chart_; }
    // Looks the bar up again on each call instead of keeping a pointer to it. The result is null
    // once the chart is gone or the index is past its bars, and the methods below take that as an
    // invalid element.
    const UsageChart::Bar* bar() const {
        return chart_ && index_ < chart_->bars().size() ? &chart_->bars()[index_] : nullptr;
    }
    bool isValid() const override { return bar() != nullptr; }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QString text(QAccessible::Text t) const override {
        const auto* b = bar();
        if (!b) return {};
        switch (t) {
            case QAccessible::Name:
                return qs(UsageChart::accessibleLabel(*b));
            case QAccessible::Value:
            case QAccessible::Description:
                return qs(UsageChart::accessibleValue(*b, chart_->costMode()));
            default:
                return {};
        }
    }
    QRect rect() const override {
        if (!bar()) return {};
        const QRect r = chart_->barRect(index_);
        // barRect() is in the chart's own coordinates, while assistive technologies expect screen
        // ones. An empty rectangle, as before the first painting, is passed on as empty rather
        // than as a point on the screen.
        return r.isEmpty() ? QRect() : QRect(chart_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State st;
        st.invalid = !bar();
        st.readOnly = true;
        return st;
    }
    std::size_t index() const { return index_; }

  private:
    QPointer<UsageChartView> chart_;
    std::size_t index_;
};

// The chart: named by its card's title, its children the bars in the order they are drawn.
class ChartAccessible : public QAccessibleWidget {
  public:
    explicit ChartAccessible(UsageChartView* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}
    // Registering put the elements into Qt's accessibility cache, which owns them, so they are
    // removed by id instead of being deleted directly. An id of 0 marks a child that was not asked
    // for.
    ~ChartAccessible() override {
        for (const auto id : made_)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }
    UsageChartView* chart() const { return static_cast<UsageChartView*>(widget()); }
    int childCount() const override { return static_cast<int>(chart()->bars().size()); }
    // Makes an element the first time it is asked for and returns the same one afterwards. If Qt
    // no longer knows the stored id, a new element takes its place.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        const auto i = static_cast<std::size_t>(index);
        if (i < made_.size() && made_[i])
            if (auto* made = QAccessible::accessibleInterface(made_[i])) return made;
        auto* element = new BarAccessible(chart(), i);
        // Children may be asked for in any order: asking for index 5 first makes six entries, of
        // which the first five stay 0 until needed.
        if (made_.size() <= i) made_.resize(i + 1, 0);
        made_[i] = QAccessible::registerAccessibleInterface(element);
        return element;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        const auto* b = dynamic_cast<const BarAccessible*>(c);
        // An element of another chart, or one whose index is past the present bars, is answered
        // with -1.
        return b && b->owner() == chart() && b->index() < chart()->bars().size()
                   ? static_cast<int>(b->index())
                   : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint p = chart()->mapFromGlobal(QPoint(x, y));
        // Bars not yet painted have an empty rectangle, which contains no point, so they cannot be
        // hit.
        for (int i = 0; i < childCount(); ++i)
            if (chart()->barRect(static_cast<std::size_t>(i)).contains(p)) return child(i);
        return nullptr;
    }

  private:
    mutable std::vector<QAccessible::Id> made_;
};

void installChartAccessible() {
    // Every chart's constructor calls this, but the static local runs its initialiser once, so the
    // factory is installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("AIModelsUI::UsageChartView"))
                if (auto* chart = qobject_cast<UsageChartView*>(object)) return new ChartAccessible(chart);
            // Qt asks the factory about other classes too; null lets it go on looking for their
            // interfaces elsewhere.
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

UsageChartView::UsageChartView(const UsageReport& report, QWidget* parent)
    : QWidget(parent),
      spec_(UsageChart::spec(report)),
      bars_(UsageChart::bars(report)),
      cost_(UsageChart::costMode(report)) {
    installChartAccessible();
    setObjectName("models-usage-chart");
    setFixedHeight(200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRect UsageChartView::barRect(std::size_t index) const {
    // layout_ is filled by paintEvent(), so the rectangle is empty before the first painting, as
    // it is for an index past the bars.
    if (!layout_ || index >= bars_.size()) return {};
    const auto& bar = bars_[index];
    const auto* hit =
        layout_->item(static_cast<std::int64_t>(bar.series), static_cast<std::int64_t>(bar.slot));
    if (!hit) return {};
    const Rect r = hit->bounds();
    // Rounds outwards to whole pixels, so a thin bar keeps some area, then cuts off what lies
    // outside the widget.
    return QRectF(r.x, r.y, r.width, r.height).toAlignedRect().intersected(rect());
}

void UsageChartView::paintEvent(QPaintEvent*) {
    if (width() <= 20 || height() <= 20) return;
    const qreal ratio = devicePixelRatioF();
    // The image has real pixels: a chart 400 wide on a screen with ratio 1.5 gets 600. Both
    // formats hold premultiplied 32-bit ARGB, so Cairo can draw straight into the image's memory
    // without a conversion.
    QImage image(QSize(int(width() * ratio), int(height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(),
                                                                   static_cast<int>(image.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    // After scaling, the chart is drawn in the widget's logical units, and the layout it returns
    // can be compared with widget coordinates directly.
    cairo_scale(cr, ratio, ratio);
    {
        // The inner block ends the canvas's life before the Cairo context it draws with is
        // destroyed.
        CairoChartCanvas canvas(cr);
        LiteralDataSource source(false);
        layout_ = ChartRenderer::draw(spec_, source, canvas, Size{double(width()), double(height())});
    }
    // Cairo must be finished with the image's memory before Qt reads it, so the context and
    // surface go before the drawing below.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Tells Qt that the pixels are already scaled; without it the image would be drawn larger than
    // the widget on a screen with a ratio above 1.
    image.setDevicePixelRatio(ratio);
    QPainter p(this);
    p.drawImage(QPointF(0, 0), image);
}

// ---- UsageTab ----

std::string UsageTab::periodTitle(UsagePeriod period) { return T(titleKey(period)); }

UsageTab::UsageTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent) : TabPage(std::move(model), parent) {
    setObjectName("models-usage");
    // The period buttons, then Refresh at the end of the line, or under them in a narrow pane.
    auto* header = new QWidget(this);
    auto* periods = new QWidget(header);
    auto* h = new DiduzUI::FlowLayout(0, 4, periods);
    // The order here must follow the numeric values of UsagePeriod, because rebuild() checks the
    // button whose place in periods_ equals the period's number.
    for (const auto period : {UsagePeriod::today, UsagePeriod::week, UsagePeriod::month, UsagePeriod::all}) {
        auto* b = new QPushButton(qs(periodTitle(period)), periods);
        b->setObjectName(QStringLiteral("models-period-") + qs(rawValue(period)));
        b->setCheckable(true);
        b->setFont(systemFont(11.5));
        b->setAccessibleName(qs(periodTitle(period)));
        // The callbacks hold their own shared pointer, which keeps the model alive as long as they
        // exist.
        auto m = model_;
        onChosen(*b, [m, period] { return m->period.get() == period; }, [m, period] {
            // A new period reads the ledger again; the old report stays until the new one arrives.
            if (m->period.set(period)) m->refreshUsage();
        });
        periods_.push_back(b);
        h->addWidget(b);
    }
    auto* refresh = smallButton(T("Refresh"), header, false, "arrow.clockwise");
    refresh->setObjectName("models-usage-refresh");
    connect(refresh, &QPushButton::clicked, this, [this] { model_->refreshUsage(); });
    new BesideOrBelowLayout(periods, refresh, 8, 6, BesideOrBelowLayout::Beside::spread, header);
    header->setAccessibleName(qs(T("Period")));
    page_->column()->insertWidget(0, header);
    follow();
}

int UsageTab::tileColumns(int width) {
    // Columns at least 170 wide, in rows of equal length: six, three, two or one a row.
    const int fit = (width - 48 + 12) / (170 + 12);
    return fit >= 6 ? 6 : fit >= 3 ? 3 : fit >= 2 ? 2 : 1;
}

void UsageTab::resizeEvent(QResizeEvent* event) {
    TabPage::resizeEvent(event);
    // The tiles are laid out again when the page's width gives them another number of columns.
    if (tileColumns_ && tileColumns(width()) != tileColumns_) rebuild();
}

void UsageTab::rebuild() {
    for (std::size_t i = 0; i < periods_.size(); ++i) periods_[i]->setChecked(static_cast<int>(model_->period.get()) == static_cast<int>(i));
    // The old content has to go first, since everything below is added anew on each call; the
    // header with the period buttons is made once in the constructor and only has its checks
    // updated.
    clearDynamic();
    const UsageReport& report = model_->usage.get();
    const UsageRow& total = report.total;
    tileColumns_ = 0;
    if (total.requests == 0) {
        dynamic()->addWidget(emptyState({"chart.bar", T("No request in this period"),
                                         T("Every request Zelk AI makes is recorded here on this computer: its model, its tokens, its "
                                           "duration and its cost when one is known. Prompts and answers are never recorded."),
                                         std::nullopt, {}},
                                        280, this));
    } else {
        auto* tiles = new QWidget(this);
        tiles->setObjectName("models-usage-tiles");
        auto* grid = new QGridLayout(tiles);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(12);
        const auto count = [](std::int64_t n) { return AIFormat::integer(n); };
        // The tile gets a second line only when something failed, so a period without failures
        // does not say 0 failed.
        const std::optional<std::string> failed = total.failed > 0 ? std::optional(T("%d failed", {static_cast<long long>(total.failed)}))
                                                                    : std::nullopt;
        QWidget* cells[] = {
            statTile(T("Requests"), count(total.requests), failed, tiles),
            statTile(T("Tokens in / out"),
                     AIFormat::compact(total.inputTokens) + " / " + AIFormat::compact(total.outputTokens),
                     std::nullopt, tiles),
            statTile(T("Reported cost"), AIFormat::usd(total.reportedUSD), T("billed by providers"), tiles),
            statTile(T("Estimated cost"), AIFormat::usd(total.estimatedUSD), T("estimate, not a bill"),
                     tiles),
            statTile(T("On device"), count(total.onDeviceRequests), T("requests, no cost"), tiles),
            statTile(T("Cost unknown"), count(total.unknownCostRequests), T("requests, in neither sum"),
                     tiles),
        };
        const int columns = tileColumns(width());
        tileColumns_ = columns;
        // Fills the grid line by line: with three columns the fifth tile, index 4, goes to row 1,
        // column 1.
        for (int i = 0; i < 6; ++i) grid->addWidget(cells[i], i / columns, i % columns);
        dynamic()->addWidget(tiles);
        if (UsageChart::applies(report)) {
            auto* card = new WideCard(this, 8);
            card->setObjectName("models-usage-chart-card");
            const std::string title =
                T(UsageChart::costMode(report) ? "Cost per day (US dollars)" : "Requests per day");
            card->body()->addWidget(textLabel(title, 13, QFont::DemiBold, P::textPrimary(), true, card));
            auto* chart = new UsageChartView(report, card);
            // The drawn chart has no text that a screen reader could find, so it is named with the
            // same title that is shown above it.
            chart->setAccessibleName(qs(title));
            card->body()->addWidget(chart);
            dynamic()->addWidget(card);
        }
        dynamic()->addWidget(table(T("By provider"), T("Provider"), report.byProvider));
        dynamic()->addWidget(table(T("By model"), T("Model"), report.byModel));
        dynamic()->addWidget(table(T("By day"), T("Day"), report.byDay));
    }
    // Added in both cases, so the explanation of the cost terms stands under the empty page as
    // well.
    dynamic()->addWidget(textLabel(T("“Reported” is what the provider itself billed for a request. “Estimate” is the request’s token counts "
                                     "multiplied by the provider’s published price: it is not a bill. On-device requests cost nothing. "
                                     "Requests whose cost is unknown are counted apart and are in neither sum."),
                                   11, QFont::Normal, P::textSecondary(), true, this));
}

QWidget* UsageTab::table(const std::string& title, const std::string& firstColumn, const std::vector<UsageRow>& rows) {
    auto* box = new QWidget(this);
    box->setObjectName("models-usage-table");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* heading = textLabel(title, 13, QFont::DemiBold, P::textPrimary(), false, box);
    DiduzUI::setAccessibleHeading(*heading);
    v->addWidget(heading);
    // The scroll area keeps a wide grid from forcing the whole page to its width. Its bars are
    // off, and the minimum height set further down makes room for all the lines.
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(6);
    const std::string headers[] = {firstColumn, T("Requests"), T("Tokens in"), T("Tokens out"), T("Reported"), T("Estimate"), T("On device"),
                                   T("Cost unknown")};
    for (int c = 0; c < 8; ++c)
        grid->addWidget(textLabel(headers[c], 10.5, QFont::DemiBold, P::textTertiary(), false, inner), 0, c,
                        c == 0 ? Qt::AlignLeft : Qt::AlignRight);
    // The rule takes row 1 across all eight columns, which is why the data starts at row 2.
    grid->addWidget(hairline(inner), 1, 0, 1, 8);
    const std::string dash(AIFormat::dash);
    // Zero is written as a dash in the last two columns, so the lines that do have such requests
    // stand out.
    const auto count = [&](std::int64_t n) { return n >= 1 ? AIFormat::integer(n) : dash; };
    int r = 2;
    // Stops after tableLines lines; rows further down the list are not shown.
    for (std::size_t i = 0; i < rows.size() && i < tableLines; ++i, ++r) {
        const UsageRow& row = rows[i];
        auto* first = new QWidget(inner);
        auto* fh = new QHBoxLayout(first);
        fh->setContentsMargins(0, 0, 0, 0);
        fh->setSpacing(6);
        if (row.provider) fh->addWidget(new ProviderMark(*row.provider, 16, std::nullopt, first));
        auto* label = plainLabel(row.label, systemFont(12), color(P::textPrimary()), false, first);
        label->setMaximumWidth(280);
        // Shortened in the middle, so that long names which differ only at their end can still be
        // told apart.
        label->setText(label->fontMetrics().elidedText(label->text(), Qt::ElideMiddle, 280));
        fh->addWidget(label);
        grid->addWidget(first, r, 0, Qt::AlignLeft);
        // These must stay in the order of headers without its first entry: cells[c] stands under
        // headers[c + 1], on the screen as well as in the spoken text.
        const std::string cells[] = {
            row.failed == 0 ? AIFormat::integer(row.requests)
                            : T("%d (%d failed)", {static_cast<long long>(row.requests), static_cast<long long>(row.failed)}),
            AIFormat::integer(row.inputTokens),
            AIFormat::integer(row.outputTokens),
            row.reportedUSD > 0 ? AIFormat::usd(row.reportedUSD) : dash,
            row.estimatedUSD > 0 ? T("≈ %@", {AIFormat::usd(row.estimatedUSD)}) : dash,
            count(row.onDeviceRequests),
            count(row.unknownCostRequests)};
        // Gathers the whole line into one sentence for the first cell, such as a name followed by
        // “, Requests 12, Tokens in 300”, so a screen reader hears each figure with its column.
        QString spoken = label->text();
        for (int c = 0; c < 7; ++c) {
            grid->addWidget(plainLabel(cells[c], systemFont(12, QFont::Normal), color(P::textPrimary()), false, inner), r, c + 1, Qt::AlignRight);
            spoken += QStringLiteral(", ") + qs(headers[c + 1]) + QStringLiteral(" ") + qs(cells[c]);
        }
        first->setAccessibleName(spoken);
    }
    grid->setColumnStretch(0, 1);
    scroll->setWidget(inner);
    // Measured after the rows are in the grid; taken earlier, the hint would miss them and the
    // table would be cut off.
    scroll->setMinimumHeight(inner->sizeHint().height());
    v->addWidget(scroll);
    return box;
}

}  // namespace AIModelsUI

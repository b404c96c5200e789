// The dashboard: a Data sheet with one row per month and a Dashboard that follows one selected month
// through XLOOKUP, INDEX and MATCH: key figures with their change, the year to date, the last six months
// and two charts.

#include <cmath>
#include <cstdio>
#include <numbers>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::Dashboard {

// Builds the 24 sample months once, on the first call, and returns the same table afterwards. The
// generator has a fixed seed, so the figures are reproducible; adding, removing or reordering a
// draw changes those that follow.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        LCG rng(8675309);
        double active = 1180;
        std::vector<Row> out;
        for (int i = 0; i < 24; ++i) {
            // One sine cycle every 12 rows, moving revenue by up to 12 % either way. The shift of
            // 1.2 puts the peak near i = 5.3, so June gets the strongest factor and December the
            // weakest.
            const double season = 1 + 0.12 * std::sin(i * std::numbers::pi / 6 - 1.2);
            const double trend = 182000 + 4300.0 * i;
            const double noise = 0.96 + 0.08 * rng.next();
            const double costRatio = 0.61 + 0.05 * rng.next();
            const double averageOrder = 148 + 10 * rng.next();
            const auto fresh = static_cast<double>(rng.integer(60, 105));
            const auto churn = static_cast<double>(rng.integer(28, 52));
            const auto score = static_cast<double>(rng.integer(38, 61));
            char key[16];
            // i = 20 gives 2026-09: the year changes after twelve rows, and 20 % 12 + 1 is 9. The
            // zero padding matters because the dashboard matches these keys as text.
            std::snprintf(key, sizeof key, "%04d-%02d", i < 12 ? 2025 : 2026, i % 12 + 1);
            const double revenue = std::round(trend * season * noise / 100) * 100;
            const double cost = std::round(costRatio * revenue / 100) * 100;
            const double orders = std::round(revenue / averageOrder);
            // Running customer count, starting from 1180 and carried from row to row. The row
            // stores the count after the month's arrivals and departures.
            active = active + fresh - churn;
            out.push_back({key, revenue, cost, orders, fresh, active, score});
        }
        return out;
    }();
    return table;
}

}  // namespace Sample::Dashboard

namespace {

namespace S = Sample::Dashboard;

// What the sheet builders share. last is the sheet row of the final month: 29 for 24 months under
// a header in row 5. rng("B") gives $B$6:$B$29 behind the Data sheet's prefix. The Months name
// covers the same rows, so a position found in Months is valid in these ranges.
struct Build {
    Book& b;
    Pad &dash, &data;
    std::string P;
    std::int64_t last;
    std::string rng(const std::string& x) const { return P + "$" + x + "$6:$" + x + "$" + std::to_string(last); }
};

// Writes inputs to columns A to G and margin formulas to H and I. The other builders refer to
// these columns by letter, so moving one here means changing keyFigures(), yearAndMonths() and
// charts() as well.
void dataSheet(Build& d) {
    Book& b = d.b;
    Pad& p = d.data;
    p.widths({100, 110, 110, 104, 130, 130, 110, 116, 96}, 0);
    p.titleBlock(b.tr("Data", "Données"),
                 b.tr("One row per month — the source of the dashboard", "Une ligne par mois — la source du tableau de bord"),
                 std::string(b.tr("the figures are simulated examples to replace. ", "les chiffres sont des exemples simulés à remplacer. ")) +
                     std::string(b.tr("Type one row per month in the blue cells, with the month written yyyy-mm. Gross margin "
                                      "columns are formulas.",
                                      "Saisissez une ligne par mois dans les cellules bleues, le mois étant écrit aaaa-mm. Les "
                                      "colonnes de marge brute sont des formules.")),
                 9);
    std::vector<std::string> head;
    for (auto [en, fr] : {std::pair{"Month", "Mois"}, {"Revenue", "Ventes"}, {"Cost", "Coûts"}, {"Orders", "Commandes"},
                          {"New customers", "Nouveaux clients"}, {"Active customers", "Clients actifs"},
                          {"Satisfaction", "Satisfaction"}, {"Gross margin", "Marge brute"}, {"Margin %", "Marge %"}})
        head.emplace_back(b.tr(en, fr));
    p.header(5, 0, head, false, 24);
    for (std::size_t i = 0; i < S::rows().size(); ++i) {
        const auto& row = S::rows()[i];
        const auto r = static_cast<std::int64_t>(6 + i);
        const std::string R = std::to_string(r);
        p.text(r, 0, row.key, Sty::input());
        p.nums(r, 1, {row.revenue, row.cost, row.orders, row.fresh, row.active, row.score}, Sty::input().format("#,##0"));
        p.fx(r, 7, "B" + R + "-C" + R, Sty::integer());
        // A month with no revenue yields a margin of 0 and not a division error.
        p.fx(r, 8, "IF(B" + R + "=0,0,H" + R + "/B" + R + ")", Sty::pct());
    }
    p.rules("A6:I" + std::to_string(d.last + 1));
    // Serves both as the list behind the month picker and as the lookup range for Period. Keys
    // should be unique, since an exact MATCH stops at the first.
    b.name("Months", p, "$A$6:$A$" + std::to_string(d.last));
    p.validate("B6:G" + std::to_string(d.last),
               DiduzCore::DataValidation({}, DiduzCore::DataValidation::Kind::decimal, "greaterThanOrEqual", "0"),
               b.tr("Enter a positive number.", "Saisissez un nombre positif."));
    p.note(5, 6, b.tr("Customer satisfaction score of the month (for example a net promoter score).",
                      "Score de satisfaction de la clientèle du mois (par exemple un taux de recommandation net)."));
    p.freeze(5, 1);
    p.printSetup(false, std::pair<std::int64_t, std::int64_t>{5, 5});
}

void keyFigures(Build& d) {
    Book& b = d.b;
    Pad& p = d.dash;
    struct Figure {
        const char *en, *fr, *column, *format;
    };
    const Figure figures[] = {{"Revenue", "Ventes", "B", "#,##0"},
                              {"Gross margin %", "Marge brute %", "I", "0.0%"},
                              {"Orders", "Commandes", "D", "#,##0"},
                              {"Active customers", "Clients actifs", "F", "#,##0"}};
    const RGBA faint = tint(b.theme.accent, 0.93);
    for (int k = 1; k <= 4; ++k) {
        const auto& f = figures[k - 1];
        // Each figure takes two columns, so k = 1 to 4 gives 1, 3, 5 and 7, which are B, D, F and
        // H. The KPI names below point to these cells by fixed address and must move with them.
        const auto c = 2 * k - 1;
        const std::string range = d.rng(f.column), value = DiduzCore::A1::columnName(c) + "8";
        p.kpi(7, c, b.tr(f.en, f.fr), "XLOOKUP(Period,Months," + range + ")", f.format, 2, false);
        // Margin is already a ratio, so its change is a difference: 36 % after 34 % shows +2.0%.
        // The others show growth: 110 after 100 shows +10.0%. The first month has no predecessor,
        // and INDEX with position 0 would return the whole column, hence the empty text.
        const std::string change = std::string(f.column) == "I"
                                       ? "IF(Period_Row=1,\"\"," + value + "-INDEX(" + range + ",Period_Row-1))"
                                       : "IF(Period_Row=1,\"\"," + value + "/INDEX(" + range + ",Period_Row-1)-1)";
        p.fx(9, c, change, Sty::plain().bold().filled(faint).left().format("+0.0%;-0.0%;0.0%"));
        p.text(9, c + 1, b.tr("vs previous month", "c. mois précédent"), Sty::muted().size(10).filled(faint).left());
    }
    p.text(8, 0, b.tr("Selected month", "Mois choisi"), Sty::label().bold());
    p.text(9, 0, b.tr("Change", "Variation"), Sty::muted());
    // Written for B9, the formula shifts with each cell of the range. ISNUMBER keeps out the
    // captions and the empty first-month result: spreadsheets rank text above numbers, so the rule
    // for gains would otherwise match them.
    p.when("B9:I9", "AND(ISNUMBER(B9),B9<0)", std::nullopt, RGBA(0xC62B39FFu), std::nullopt);
    p.when("B9:I9", "AND(ISNUMBER(B9),B9>0)", std::nullopt, RGBA(0x12925AFFu), std::nullopt);
    for (auto [name, ref] : {std::pair{"KPI_Revenue", "$B$8"}, {"KPI_Margin", "$D$8"}, {"KPI_Orders", "$F$8"},
                             {"KPI_Active", "$H$8"}, {"KPI_Revenue_Change", "$B$9"}})
        b.name(name, p, ref);
}

void yearAndMonths(Build& d) {
    Book& b = d.b;
    Pad& p = d.dash;
    p.section(11, 0, b.tr("Year to date", "Cumul de l’année"), 9);
    // Sums a column from January of the selected year to the selected month. For 2026-09, the text
    // 2026-01 is found at position 13 and Period_Row is 21, so nine rows are added. The two INDEX
    // calls return references that the colon joins into a range. It works by position, so the
    // months must be in order and that January present.
    auto sum = [&](const char* x) {
        const std::string r = d.rng(x);
        return "SUM(INDEX(" + r + ",MATCH(LEFT(Period,4)&\"-01\",Months,0)):INDEX(" + r + ",Period_Row))";
    };
    p.kpi(12, 1, b.tr("Revenue", "Ventes"), sum("B"), "#,##0", 2, false);
    p.kpi(12, 3, b.tr("Gross margin", "Marge brute"), sum("H"), "#,##0", 2, false);
    // Recomputed from the two totals, since monthly percentages cannot be added up.
    p.kpi(12, 5, b.tr("Margin %", "Marge %"), "IF(B13=0,0,D13/B13)", "0.0%", 2, false);
    p.kpi(12, 7, b.tr("New customers", "Nouveaux clients"), sum("E"), "#,##0", 2, false);
    p.text(13, 0, b.tr("January to month", "Janvier au mois"), Sty::label().bold());
    b.name("YTD_Revenue", p, "$B$13");
    b.name("YTD_Margin", p, "$D$13");
    p.section(15, 0, b.tr("Last six months", "Six derniers mois"), 9);
    std::vector<std::string> head;
    for (auto [en, fr] : {std::pair{"Month", "Mois"}, {"Revenue", "Ventes"}, {"Cost", "Coûts"}, {"Gross margin", "Marge brute"},
                          {"Margin %", "Marge %"}, {"Orders", "Commandes"}, {"Average order", "Panier moyen"},
                          {"New customers", "Nouveaux clients"}, {"Satisfaction", "Satisfaction"}})
        head.emplace_back(b.tr(en, fr));
    p.header(16, 0, head, true, 24);
    // Target column here, then source column on the Data sheet and number format. Columns 0 and 6
    // are absent because the month comes from Months and the average order is computed within the
    // row.
    const std::pair<int, std::pair<const char*, const char*>> columns[] = {
        {1, {"B", "#,##0"}}, {2, {"C", "#,##0"}}, {3, {"H", "#,##0"}}, {4, {"I", "0.0%"}},
        {5, {"D", "#,##0"}}, {7, {"E", "#,##0"}}, {8, {"G", "0"}}};
    // k = 5 puts the selected month in row 22 and k = 0 the month five earlier in row 17. With
    // Period_Row 21 that is positions 16 to 21, or 2026-04 to 2026-09. Near the start of the data
    // some positions fall below 1, and those cells stay empty.
    for (int k = 0; k <= 5; ++k) {
        const auto r = 17 + k;
        const std::string R = std::to_string(r), Q = "Period_Row-" + std::to_string(5 - k);
        p.fx(r, 0, "IF(" + Q + "<1,\"\",INDEX(Months," + Q + "))", Sty::label().bold());
        for (const auto& [c, spec] : columns)
            p.fx(r, c, "IF(" + Q + "<1,\"\",INDEX(" + d.rng(spec.first) + "," + Q + "))", Sty::plain().format(spec.second));
        // The position is tested as well as the orders, because an empty text in column F does not
        // equal 0 and would reach the division.
        p.fx(r, 6, "IF(OR(" + Q + "<1,F" + R + "=0),\"\",B" + R + "/F" + R + ")", Sty::money());
    }
    p.rules("A17:I23");
    const RGBA light = tint(b.theme.accent, 0.88);
    p.style("A22:I22", [light](CellStyle& s) {
        s.bold = true;
        s.textColor = RGBA(0x0E1222FFu);
        s.fill = light;
    });
}

void charts(Build& d) {
    Book& b = d.b;
    Pad& p = d.dash;
    auto recent = chartSpec(DiduzCharts::ChartKind::combo,
                            std::string(b.tr("Revenue, cost and margin — last six months", "Ventes, coûts et marge — six derniers mois")),
                            palette(b.theme.accent));
    // Reads the six-month table and not the Data sheet, so the chart moves with the selected
    // month.
    recent.categories = p.ref("A17:A22");
    auto addSeries = [](DiduzCharts::ChartSpec& spec, std::string name, DiduzCharts::DataRef values,
                        std::optional<DiduzCharts::SeriesKind> kind, DiduzCharts::SeriesAxis axis) {
        auto s = series(std::move(name), std::move(values));
        s.kind = kind;
        s.axis = axis;
        spec.series.push_back(std::move(s));
    };
    using K = DiduzCharts::SeriesKind;
    using A = DiduzCharts::SeriesAxis;
    addSeries(recent, std::string(b.tr("Revenue", "Ventes")), p.ref("B17:B22"), K::column, A::primary);
    addSeries(recent, std::string(b.tr("Cost", "Coûts")), p.ref("C17:C22"), K::column, A::primary);
    // Margin is a fraction beside amounts in the hundreds of thousands; on the primary axis it
    // would lie flat along zero.
    addSeries(recent, std::string(b.tr("Margin %", "Marge %")), p.ref("E17:E22"), K::line, A::secondary);
    recent.yAxis.numberFormat = "#,##0";
    DiduzCharts::AxisSpec second;
    second.numberFormat = "0%";
    second.gridlines = false;
    recent.y2Axis = second;
    p.chartAt(recent, 24, 0, 500, 270);

    // Plots the Data rows directly, so its content does not depend on Period.
    auto all = chartSpec(DiduzCharts::ChartKind::line,
                         std::string(b.tr("Revenue and gross margin — all months", "Ventes et marge brute — tous les mois")),
                         palette(b.theme.accent));
    all.categories = d.data.ref("A6:A" + std::to_string(d.last));
    addSeries(all, std::string(b.tr("Revenue", "Ventes")), d.data.ref("B6:B" + std::to_string(d.last)), std::nullopt, A::primary);
    addSeries(all, std::string(b.tr("Gross margin", "Marge brute")), d.data.ref("H6:H" + std::to_string(d.last)), std::nullopt,
              A::primary);
    all.xAxis.labelRotation = -90;
    all.yAxis.numberFormat = "#,##0";
    p.chartAt(all, 24, 5, 520, 270);
}

}  // namespace

// Creates both sheets, then fills them. dataSheet() runs first and defines Months; Period and
// Period_Row follow, ahead of the three builders whose formulas use them.
void Templates::dashboard(Book& b) {
    Pad& dash = b.sheet("Dashboard", "Tableau de bord");
    Pad& data = b.sheet("Data", "Données", RGBA(0x475569FFu));
    Build d{b, dash, data, data.quotedPrefix(), 5 + static_cast<std::int64_t>(S::rows().size())};
    dataSheet(d);
    Pad& p = dash;
    p.widths({150, 118, 118, 118, 118, 118, 126, 126, 118}, 0);
    p.titleBlock(b.tr("Dashboard", "Tableau de bord"),
                 b.tr("Key indicators of the selected month, against the previous month and the year to date",
                      "Indicateurs clés du mois choisi, par rapport au mois précédent et au cumul de l’année"),
                 std::string(b.tr("the figures are simulated examples to replace. ", "les chiffres sont des exemples simulés à remplacer. ")) +
                     std::string(b.tr("Choose a month in the blue cell: the indicators, the six-month table and the charts follow. "
                                      "Maintain the figures on the Data sheet.",
                                      "Choisissez un mois dans la cellule bleue : les indicateurs, le tableau des six mois et les "
                                      "graphiques suivent. Tenez les chiffres à jour sur la feuille Données.")),
                 9);
    p.text(5, 0, b.tr("Period", "Période"), Sty::label().bold());
    // Text in the same yyyy-mm form as the keys, so that the exact match finds it. The starting
    // value has to be one of the sample months, or the page would open on lookup errors.
    p.text(5, 1, "2026-09", Sty::input().bold().centred());
    p.listRef("B5", "Months");
    b.name("Period", p, "$B$5");
    p.text(5, 3, b.tr("Row of the period in the data", "Rang de la période dans les données"), Sty::muted().right());
    p.merge("D5:F5");
    // A 1-based position inside Months, not a sheet row: 2026-09 gives 21, whose data is in sheet
    // row 26. The change, year-to-date and six-month formulas step from this number.
    p.fx(5, 6, "MATCH(Period,Months,0)", Sty::muted().centred().format("0"));
    b.name("Period_Row", p, "$G$5");
    p.note(5, 1, b.tr("Drop-down list of the months of the Data sheet. Everything on this page reads this cell.",
                      "Liste déroulante des mois de la feuille Données. Toute la page lit cette cellule."));
    keyFigures(d);
    yearAndMonths(d);
    charts(d);
    p.freeze(3, 0);
    p.printSetup(true);
}

}  // namespace DiduzTemplates

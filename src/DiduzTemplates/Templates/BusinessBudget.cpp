// The business budget: six departments by month on Budget, Actual and Variance grids of one layout, and
// a Summary of year-to-date figures up to the last closed month, quarter ratios and a chart.

#include <cmath>
#include <functional>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::BusinessBudget {

const std::vector<Department>& departments() {
    static const std::vector<Department> rows = {
        {"Sales", "Ventes", 84000},
        {"Marketing", "Marketing", 46000},
        {"Research & development", "Recherche et développement", 112000},
        {"Operations", "Exploitation", 68000},
        {"Customer support", "Service à la clientèle", 39000},
        {"General & administration", "Administration générale", 52000},
    };
    return rows;
}

const std::vector<std::vector<double>>& budget() {
    static const std::vector<std::vector<double>> table = [] {
        std::vector<std::vector<double>> rows;
        for (const auto& d : departments()) {
            std::vector<double> row;
            for (int m = 0; m < 12; ++m) {
                double x = m * 0.006;
                x = x + 1;
                x = x * d.base;
                x = x / 100;
                row.push_back(std::round(x) * 100);
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }();
    return table;
}

const std::vector<std::vector<double>>& actual() {
    static const std::vector<std::vector<double>> table = [] {
        LCG rng(7300417);
        std::vector<std::vector<double>> rows;
        for (const auto& planned : budget()) {
            std::vector<double> row;
            for (double b : planned) row.push_back(std::round((rng.next() * 0.16 + 0.93) * b));
            rows.push_back(std::move(row));
        }
        return rows;
    }();
    return table;
}

}  // namespace Sample::BusinessBudget

namespace {

namespace S = Sample::BusinessBudget;
using Fill = std::function<std::pair<std::optional<double>, std::optional<std::string>>(int, int)>;

std::string col(std::int64_t c) { return DiduzCore::A1::columnName(c); }

struct Build {
    Book& b;
    Pad &summary, &budget, &actual, &variance;
    std::vector<std::string> quarters;
};

// One monthly grid: departments down, months across with a subtotal after each quarter, the year, totals.
void grid(Build& d, Pad& p, std::string_view title, std::string_view subtitle, std::string_view howTo, const Fill& fill) {
    Book& b = d.b;
    std::vector<double> widths(1, 200);
    widths.insert(widths.end(), 16, 66);
    widths.push_back(90);
    p.widths(widths, 0);
    p.titleBlock(title, subtitle, howTo, 18);
    p.text(5, 0, b.tr("Month no.", "Mois no"), Sty::muted().size(10));
    p.text(6, 0, b.tr("Department", "Service"), b.theme.headerLeft());
    for (int m = 1; m <= 12; ++m) {
        const auto c = m + (m - 1) / 3;
        p.num(5, c, m, Sty::muted().size(10).centred());
        p.text(6, c, b.months()[m - 1], b.theme.header());
    }
    const Sty shaded = b.theme.header().filled(shade(b.theme.accent, 0.25));
    for (int q = 1; q <= 4; ++q) p.text(6, 4 * q, d.quarters[q - 1], shaded);
    p.text(6, 17, b.tr("Year", "Année"), shaded);
    p.height(6, 24);
    const std::string summary = d.summary.quotedPrefix();
    for (int i = 0; i < 6; ++i) {
        const auto r = 7 + i;
        p.fx(r, 0, summary + "A" + std::to_string(r + 4), Sty::label());
        for (int m = 0; m < 12; ++m) {
            const auto c = m + 1 + m / 3;
            const auto [value, formula] = fill(i, m);
            if (value) p.num(r, c, *value, Sty::input().format("#,##0"));
            else if (formula) p.fx(r, c, *formula, Sty::integer());
        }
    }
    p.text(13, 0, "Total", Sty::total().left());
    for (int r = 7; r <= 13; ++r) {
        const Sty s = r == 13 ? Sty::total().format("#,##0") : Sty::integer().bold().filled(RGBA(0xF4F5FAFFu));
        const std::string R = std::to_string(r);
        for (int q = 0; q < 4; ++q)
            p.fx(r, 4 + 4 * q, "SUM(" + col(1 + 4 * q) + R + ":" + col(3 + 4 * q) + R + ")", s);
        p.fx(r, 17, "E" + R + "+I" + R + "+M" + R + "+Q" + R, s);
    }
    for (int m = 0; m < 12; ++m) {
        const std::string c = col(m + 1 + m / 3);
        p.fx(13, m + 1 + m / 3, "SUM(" + c + "7:" + c + "12)", Sty::total().format("#,##0"));
    }
    p.rules("A7:R12");
    p.freeze(6, 1);
    p.printSetup(true, std::pair<std::int64_t, std::int64_t>{6, 6});
}

void grids(Build& d) {
    Book& b = d.b;
    const char* h1en = "the amounts are examples to replace. Type one figure per department and month in the blue cells; "
                       "quarter and year columns are formulas.";
    const char* h1fr = "les montants sont des exemples à remplacer. Saisissez un montant par service et par mois dans les "
                       "cellules bleues ; les colonnes de trimestre et d’année sont des formules.";
    grid(d, d.budget, b.tr("Budget by department", "Budget par service"), b.tr("Approved monthly budget", "Budget mensuel approuvé"),
         b.tr(h1en, h1fr), [](int i, int m) { return std::pair{std::optional<double>(S::budget()[i][m]), std::optional<std::string>()}; });
    grid(d, d.actual, b.tr("Actual by department", "Réel par service"),
         b.tr("Actual spending booked each month", "Dépenses réelles comptabilisées chaque mois"), b.tr(h1en, h1fr),
         [](int i, int m) { return std::pair{std::optional<double>(S::actual()[i][m]), std::optional<std::string>()}; });
    const std::string act = d.actual.quotedPrefix(), bud = d.budget.quotedPrefix();
    grid(d, d.variance, b.tr("Variance by department", "Écarts par service"),
         b.tr("Actual minus budget — positive means over budget", "Réel moins budget — un écart positif est un dépassement"),
         b.tr("nothing to type here: every cell is a formula. Months after the closing month entered on the Summary sheet show 0.",
              "rien à saisir ici : chaque cellule est une formule. Les mois postérieurs au mois de clôture indiqué sur la feuille "
              "Sommaire affichent 0."),
         [&](int i, int m) {
             const std::string c = col(m + 1 + m / 3), r = std::to_string(7 + i);
             return std::pair{std::optional<double>(),
                              std::optional<std::string>("IF(" + c + "$5<=Months_Closed," + act + c + r + "-" + bud + c + r + ",0)")};
         });
    d.variance.style("B7:R13", [](CellStyle& s) { s.numberFormat = "+#,##0;-#,##0;0"; });
    d.variance.when("B7:R13", "B7>0", std::nullopt, RGBA(0xC62B39FFu), std::nullopt);
    d.variance.when("B7:R13", "B7<0", std::nullopt, RGBA(0x12925AFFu), std::nullopt);
}

void summaryTop(Build& d) {
    Book& b = d.b;
    Pad& p = d.summary;
    p.widths({210, 110, 110, 110, 96, 116, 116, 20, 80}, 0);
    p.titleBlock(b.tr("Business budget", "Budget d’entreprise"),
                 b.tr("Budget, actual and variance by department", "Budget, réel et écart par service"),
                 b.tr("the figures are examples. Rename the departments below, enter amounts on the Budget and Actual sheets, "
                      "then set the last closed month in the blue cell.",
                      "les chiffres sont des exemples. Renommez les services ci-dessous, saisissez les montants sur les feuilles "
                      "Budget et Réel, puis indiquez le dernier mois clôturé dans la cellule bleue."),
                 7);
    p.text(5, 0, b.tr("Last closed month (1–12)", "Dernier mois clôturé (1–12)"), Sty::label().bold());
    p.num(5, 1, 9, Sty::input().bold().centred().format("0"));
    std::vector<std::string> choices;
    for (int m = 1; m <= 12; ++m) choices.push_back(std::to_string(m));
    p.list("B5", choices);
    p.note(5, 1, b.tr("Year-to-date figures add the months 1 to this number.", "Les cumuls additionnent les mois 1 à ce numéro."));
    b.name("Months_Closed", p, "$B$5", std::string("Last closed month"));
    p.kpi(7, 0, b.tr("Budget, year to date", "Budget cumulatif"), "B17", "#,##0", 1, false);
    p.kpi(7, 1, b.tr("Actual, year to date", "Réel cumulatif"), "C17", "#,##0", 2, false);
    p.kpi(7, 3, b.tr("Variance", "Écart"), "D17", "+#,##0;-#,##0;0", 2, false);
    p.kpi(7, 5, b.tr("Variance %", "Écart %"), "E17", "+0.0%;-0.0%;0.0%", 2, false);
}

void summaryTables(Build& d) {
    Book& b = d.b;
    Pad& p = d.summary;
    std::vector<std::string> head;
    for (auto [en, fr] : {std::pair{"Department", "Service"}, {"Budget YTD", "Budget cumul."}, {"Actual YTD", "Réel cumul."},
                          {"Variance", "Écart"}, {"Variance %", "Écart %"}, {"Budget, full year", "Budget annuel"},
                          {"Remaining", "Solde"}})
        head.emplace_back(b.tr(en, fr));
    p.header(10, 0, head, true, 24);
    const std::string bud = d.budget.quotedPrefix(), act = d.actual.quotedPrefix();
    for (int i = 0; i < 6; ++i) {
        const std::string r = std::to_string(11 + i), g = std::to_string(7 + i);
        const auto& dep = S::departments()[i];
        p.text(11 + i, 0, b.french ? dep.fr : dep.en, Sty::input().left());
        p.fx(11 + i, 1, "SUMIFS(" + bud + "$B" + g + ":$Q" + g + "," + bud + "$B$5:$Q$5,\"<=\"&Months_Closed)", Sty::integer());
        p.fx(11 + i, 2, "SUMIFS(" + act + "$B" + g + ":$Q" + g + "," + act + "$B$5:$Q$5,\"<=\"&Months_Closed)", Sty::integer());
        p.fx(11 + i, 5, bud + "R" + g, Sty::integer());
    }
    p.text(17, 0, "Total", Sty::total().left());
    for (auto [c, L] : {std::pair{1, "B"}, {2, "C"}, {5, "F"}})
        p.fx(17, c, std::string("SUM(") + L + "11:" + L + "16)", Sty::total().format("#,##0"));
    for (int r = 11; r <= 17; ++r) {
        const std::string R = std::to_string(r);
        const Sty base = r == 17 ? Sty::total() : Sty::plain();
        p.fx(r, 3, "C" + R + "-B" + R, base.format("+#,##0;-#,##0;0"));
        p.fx(r, 4, "IF(B" + R + "=0,0,D" + R + "/B" + R + ")", base.format("+0.0%;-0.0%;0.0%"));
        p.fx(r, 6, "F" + R + "-C" + R, base.format("#,##0"));
    }
    p.rules("A11:G16");
    p.when("D11:E17", "D11>0", std::nullopt, RGBA(0xC62B39FFu), true);
    p.when("D11:E17", "D11<0", std::nullopt, RGBA(0x12925AFFu), std::nullopt);
    b.name("YTD_Budget", p, "$B$17");
    b.name("YTD_Actual", p, "$C$17");
    b.name("YTD_Variance", p, "$D$17");

    p.section(19, 0, b.tr("Quarter subtotals — actual versus budget", "Sous-totaux trimestriels — réel contre budget"), 7);
    std::vector<std::string> qhead = {std::string(b.tr("Department", "Service"))};
    qhead.insert(qhead.end(), d.quarters.begin(), d.quarters.end());
    qhead.emplace_back(b.tr("Year", "Année"));
    qhead.emplace_back(b.tr("Largest overrun", "Plus fort dépassement"));
    p.header(20, 0, qhead, true, 24);
    for (int k = 0; k <= 6; ++k) {
        const auto R = 21 + k;
        const std::string Rs = std::to_string(R), g = std::to_string(7 + k);
        const Sty base = k == 6 ? Sty::total() : Sty::plain();
        if (k < 6) p.fx(R, 0, "A" + std::to_string(11 + k), Sty::label());
        else p.text(R, 0, "Total", Sty::total().left());
        int c = 1;
        for (const char* qc : {"E", "I", "M", "Q", "R"})
            p.fx(R, c++, fill("IF({B}{q}{g}=0,0,{A}{q}{g}/{B}{q}{g}-1)", {{"{B}", bud}, {"{A}", act}, {"{q}", qc}, {"{g}", g}}),
                 base.format("+0.0%;-0.0%;0.0%"));
        p.fx(R, 6, "INDEX($B$20:$E$20,MATCH(MAX(B" + Rs + ":E" + Rs + "),B" + Rs + ":E" + Rs + ",0))", base.centred());
    }
    p.rules("A21:G26");
    p.when("B21:F27", "B21>0.02", RGBA(0xFCE4E6FFu), RGBA(0xC62B39FFu), std::nullopt);
    p.when("B21:F27", "B21<-0.02", RGBA(0xE1F5EAFFu), RGBA(0x12925AFFu), std::nullopt);
    p.note(20, 1, b.tr("Actual ÷ budget − 1 for the whole quarter (all three months, closed or not).",
                       "Réel ÷ budget − 1 pour tout le trimestre (les trois mois, clôturés ou non)."));

    auto spec = chartSpec(DiduzCharts::ChartKind::bar, std::string(b.tr("Year to date by department", "Cumul annuel par service")),
                          palette(b.theme.accent));
    spec.yAxis.numberFormat = "#,##0";
    spec.categories = p.ref("A11:A16");
    spec.series.push_back(series("Budget", p.ref("B11:B16")));
    spec.series.push_back(series(std::string(b.tr("Actual", "Réel")), p.ref("C11:C16")));
    p.chartAt(spec, 5, 8, 380, 360);
    p.freeze(3, 0);
    p.printSetup(true);
}

}  // namespace

void Templates::businessBudget(Book& b) {
    Build d{b, b.sheet("Summary", "Sommaire"), b.sheet("Budget", "Budget", RGBA(0x2563EBFFu)),
            b.sheet("Actual", "Réel", RGBA(0x1F7A5AFFu)), b.sheet("Variance", "Écarts", RGBA(0xB45309FFu)), {}};
    for (int q = 1; q <= 4; ++q) d.quarters.push_back(std::string(b.tr("Q", "T")) + std::to_string(q));
    grids(d);
    summaryTop(d);
    summaryTables(d);
}

}  // namespace DiduzTemplates

// The personal budget: income and expense categories by month against a monthly plan, yearly totals,
// net savings and savings rate, and a Summary of key figures, spending by category and two charts.

#include <cmath>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::PersonalBudget {

// Supplies sample figures and turns them into two linked sheets, where typed amounts sit on one
// and the other is built from formulas pointing at it. The sample functions fill static tables
// once and return references; expenses() derives its table from expensePlan(), so both share one
// category order. personalBudget creates both sheets, computes a Rows layout from the number of
// income lines and hands it to monthly() and summary(), which build their cell addresses from it.
// Rows are 1-based and columns 0-based, so (6, 0) is A6.
const std::vector<Line>& income() {
    static const std::vector<Line> rows = {
        {"Salary (net)", "Salaire (net)", std::vector<double>(12, 5200)},
        {"Side income", "Revenus d’appoint", {320, 0, 450, 280, 0, 610, 240, 0, 380, 520, 300, 700}},
        {"Other income", "Autres revenus", {0, 0, 0, 1180, 0, 0, 0, 0, 0, 0, 0, 250}},
    };
    return rows;
}

// Ten categories, and the count matters: Rows reserves ten expense rows and summary() loops over
// ten. An eleventh entry here would be written over the expense total row unless both are changed
// too.
const std::vector<Plan>& expensePlan() {
    static const std::vector<Plan> rows = {
        {"Housing", "Logement", 1650},      {"Groceries", "Épicerie", 720},      {"Transport", "Transport", 310},
        {"Utilities", "Services publics", 240}, {"Insurance", "Assurances", 185}, {"Health", "Santé", 120},
        {"Leisure", "Loisirs", 260},        {"Subscriptions", "Abonnements", 75}, {"Clothing", "Vêtements", 110},
        {"Miscellaneous", "Divers", 150},
    };
    return rows;
}

const std::vector<std::vector<double>>& expenses() {
    // The lambda runs once, on the first call, so later calls return the same table. The fixed
    // seed keeps the sample figures identical from one run to the next.
    static const std::vector<std::vector<double>> table = [] {
        LCG rng(20261121);
        std::vector<std::vector<double>> rows;
        for (std::size_t k = 0; k < expensePlan().size(); ++k) {
            const double plan = expensePlan()[k].plan;
            std::vector<double> row;
            // Housing (k = 0) is a constant rent and takes no draw, so the random sequence starts
            // with Groceries. For the others the plan is scaled by 0.78 plus half the draw: a draw
            // of 0.5 gives 1.03, and 720 becomes round(741.6) = 742.
            for (int m = 0; m < 12; ++m) row.push_back(k == 0 ? plan : std::round((rng.next() * 0.5 + 0.78) * plan));
            rows.push_back(std::move(row));
        }
        return rows;
    }();
    return table;
}

}  // namespace Sample::PersonalBudget

namespace {

namespace S = Sample::PersonalBudget;

// Takes a 0-based column index, like the Pad calls: 1 gives B, 14 gives O.
std::string col(std::int64_t c) { return DiduzCore::A1::columnName(c); }

// Row numbers of the Monthly sheet, kept in one place because both sheets write them into
// formulas. With three income lines the total is row 10, the expense band 11, expenses 12 to 21,
// their total 22, savings 24 and the rate 25. Rows 7 and up shift with n, but the ten expense rows
// are fixed by the gap between 9 + n and 18 + n.
struct Rows {
    std::int64_t firstIncome = 7, incomeTotal, expenseBand, firstExpense, lastExpense, expenseTotal, savings, rate;
    explicit Rows(std::int64_t n)
        : incomeTotal(7 + n), expenseBand(8 + n), firstExpense(9 + n), lastExpense(18 + n), expenseTotal(19 + n),
          savings(21 + n), rate(22 + n) {}
};

// Writes the input sheet in columns A to Q: label, monthly plan, twelve months in C to N, then
// year, yearly plan and variance in O, P and Q. Category rows receive typed values plus three
// formulas; total, savings and rate rows are formulas throughout.
void monthly(Book& b, Pad& p, const Rows& R) {
    // Two leading columns, twelve months and three yearly columns make 17 widths, the same 17
    // columns that the title block and header span.
    std::vector<double> widths = {180, 96};
    widths.insert(widths.end(), 12, 72);
    widths.insert(widths.end(), 3, 100);
    p.widths(widths, 0);
    p.titleBlock(b.tr("Monthly budget", "Budget mensuel"),
                 b.tr("Income and expenses by category — enter your own figures in the blue cells",
                      "Revenus et dépenses par catégorie — saisissez vos chiffres dans les cellules bleues"),
                 b.tr("the amounts shown are examples to replace. Set a monthly plan in column B, then type what you really "
                      "received or spent each month. Cells turn red when a month exceeds its plan.",
                      "les montants affichés sont des exemples à remplacer. Fixez un montant prévu par mois en colonne B, puis "
                      "saisissez ce que vous avez réellement reçu ou dépensé chaque mois. Une cellule devient rouge lorsqu’un mois "
                      "dépasse le montant prévu."),
                 17);
    std::vector<std::string> head = {std::string(b.tr("Category", "Catégorie")), std::string(b.tr("Plan / month", "Prévu / mois"))};
    head.insert(head.end(), b.months().begin(), b.months().end());
    // The first entry names std::pair and so fixes the element type; the braced entries after it
    // convert to that type.
    for (auto [en, fr] : {std::pair{"Year", "Année"}, {"Plan (year)", "Prévu (année)"}, {"Variance", "Écart"}}) head.emplace_back(b.tr(en, fr));
    p.header(5, 0, head, true, 24);
    const Sty band = Sty::plain().bold().color(shade(b.theme.accent, 0.35)).filled(tint(b.theme.accent, 0.86));
    const Sty amount = Sty::input().format("#,##0");
    p.text(6, 0, b.tr("Income", "Revenus"), band);
    p.paint("B6:Q6", band);
    for (std::size_t i = 0; i < S::income().size(); ++i) {
        const auto& line = S::income()[i];
        const auto r = R.firstIncome + static_cast<std::int64_t>(i);
        double sum = 0;
        for (double v : line.monthly) sum += v;
        p.text(r, 0, b.tr(line.en, line.fr), Sty::label());
        // The salary is the same in all months, so its first month serves as the plan. Irregular
        // income uses the rounded monthly average: side income adds up to 3,800, and 3,800 / 12
        // gives a plan of 317.
        p.num(r, 1, i == 0 ? line.monthly[0] : std::round(sum / 12), amount);
        p.nums(r, 2, line.monthly, amount);
    }
    p.text(R.incomeTotal, 0, b.tr("Total income", "Total des revenus"), Sty::total().left());
    p.text(R.expenseBand, 0, b.tr("Expenses", "Dépenses"), band);
    p.paint("B" + std::to_string(R.expenseBand) + ":Q" + std::to_string(R.expenseBand), band);
    for (std::size_t k = 0; k < S::expensePlan().size(); ++k) {
        const auto r = R.firstExpense + static_cast<std::int64_t>(k);
        p.text(r, 0, b.tr(S::expensePlan()[k].en, S::expensePlan()[k].fr), Sty::label());
        p.num(r, 1, S::expensePlan()[k].plan, amount);
        p.nums(r, 2, S::expenses()[k], amount);
    }
    p.text(R.expenseTotal, 0, b.tr("Total expenses", "Total des dépenses"), Sty::total().left());
    // Adds the yearly columns to one category row. For row 12 this gives O12 = SUM(C12:N12), P12 =
    // B12*12 and Q12 = O12-P12, so a positive variance means more than planned, which is good for
    // income and bad for expenses.
    auto lineFormulas = [&](std::int64_t r) {
        const std::string s = std::to_string(r);
        p.fx(r, 14, "SUM(C" + s + ":N" + s + ")", Sty::integer().bold());
        p.fx(r, 15, "B" + s + "*12", Sty::integer());
        p.fx(r, 16, "O" + s + "-P" + s, Sty::plain().format("+#,##0;-#,##0;0"));
    };
    // The bounds differ on purpose: incomeTotal is the row after the last income line, while
    // lastExpense is itself a category row. The total rows get their O to Q formulas from the
    // column loop below.
    for (auto r = R.firstIncome; r < R.incomeTotal; ++r) lineFormulas(r);
    for (auto r = R.firstExpense; r <= R.lastExpense; ++r) lineFormulas(r);
    const std::string it = std::to_string(R.incomeTotal), et = std::to_string(R.expenseTotal), sv = std::to_string(R.savings);
    // Runs from B to Q, so the totals also cover the plan, the year and the variance. In column C
    // the formulas are SUM(C7:C9) in row 10 and SUM(C12:C21) in row 22.
    for (std::int64_t c = 1; c <= 16; ++c) {
        const std::string C = col(c);
        p.fx(R.incomeTotal, c, "SUM(" + C + "7:" + C + std::to_string(R.incomeTotal - 1) + ")", Sty::total().format("#,##0"));
        p.fx(R.expenseTotal, c, "SUM(" + C + std::to_string(R.firstExpense) + ":" + C + std::to_string(R.lastExpense) + ")",
             Sty::total().format("#,##0"));
        // Savings and rate stop at P, because a savings rate computed from the variance column Q
        // would have no meaning. The rate shows 0 instead of a division error in a month without
        // income.
        if (c <= 15) {
            p.fx(R.savings, c, C + it + "-" + C + et, Sty::integer().bold());
            p.fx(R.rate, c, "IF(" + C + it + "=0,0," + C + sv + "/" + C + it + ")", Sty::pct());
        }
    }
    p.text(R.savings, 0, b.tr("Net savings", "Épargne nette"), Sty::label().bold());
    p.text(R.rate, 0, b.tr("Savings rate", "Taux d’épargne"), Sty::label());
    p.rules("A7:Q" + std::to_string(R.incomeTotal - 1));
    p.rules("A" + std::to_string(R.firstExpense) + ":Q" + std::to_string(R.lastExpense));
    p.freeze(5, 1);
    const std::string fe = std::to_string(R.firstExpense), le = std::to_string(R.lastExpense);
    // The formula is written for the top-left cell and shifts across the range. The $ keeps column
    // B fixed, so F14 is compared with B14, the plan of its own row.
    p.when("C" + fe + ":N" + le, "C" + fe + ">$B" + fe, RGBA(0xFCE4E6FFu), RGBA(0xC62B39FFu), std::nullopt);
    // Limited to the expense rows, since a positive variance on an income row is good news.
    p.when("Q" + fe + ":Q" + le, "Q" + fe + ">0", std::nullopt, RGBA(0xC62B39FFu), true);
    p.when("C" + sv + ":O" + sv, "C" + sv + "<0", std::nullopt, RGBA(0xC62B39FFu), true);
    // One range spans both input blocks along with the total and band rows between them. That does
    // no harm, because validation tests typed entries and not formula results. Zero is accepted,
    // so a month without side income can be entered as 0.
    p.validate("B7:N" + le, DiduzCore::DataValidation({}, DiduzCore::DataValidation::Kind::decimal, "greaterThanOrEqual", "0"),
               b.tr("Enter a positive amount.", "Saisissez un montant positif."));
    p.note(5, 1, b.tr("Planned amount for a typical month. The yearly plan is twelve times this figure.",
                      "Montant prévu pour un mois type. Le plan annuel vaut douze fois ce montant."));
    p.note(R.rate, 0, b.tr("Net savings divided by total income.", "Épargne nette divisée par le total des revenus."));
    p.printSetup(true, std::pair<std::int64_t, std::int64_t>{5, 5});
}

// Builds the report sheet from formulas that read Monthly, so it holds no amounts of its own. mon
// is used for its sheet prefix and chart ranges and is not written to.
void summary(Book& b, Pad& p, Pad& mon, const Rows& R) {
    p.widths({190, 104, 104, 104, 96, 110, 20, 80}, 0);
    p.titleBlock(b.tr("Personal budget", "Budget personnel"),
                 b.tr("Where the money comes from, where it goes and how much is saved",
                      "D’où vient l’argent, où il va et combien est épargné"),
                 b.tr("the figures are examples. Replace them on the “Monthly” sheet (blue cells); this page recalculates by itself.",
                      "les chiffres sont des exemples. Remplacez-les sur la feuille « Mensuel » (cellules bleues) ; cette page se "
                      "recalcule toute seule."),
                 6);
    // The sheet name depends on the language, so cross-sheet formulas take their prefix from the
    // Pad instead of spelling out the name.
    const std::string M = mon.quotedPrefix();
    // A figure placed at row 5 has its value in row 6. The next two figures rely on this with A6,
    // B6 and D6, and so do the defined names further down.
    p.kpi(5, 0, b.tr("Total income", "Total des revenus"), M + "O" + std::to_string(R.incomeTotal), "#,##0", 1, false);
    p.kpi(5, 1, b.tr("Total expenses", "Total des dépenses"), M + "O" + std::to_string(R.expenseTotal), "#,##0", 2, false);
    p.kpi(5, 3, b.tr("Net savings", "Épargne nette"), "A6-B6", "#,##0", 2, false);
    p.kpi(5, 5, b.tr("Savings rate", "Taux d’épargne"), "IF(A6=0,0,D6/A6)", "0.0%", 1, false);
    p.section(8, 0, b.tr("Spending by category", "Dépenses par catégorie"), 6);
    std::vector<std::string> head;
    for (auto [en, fr] : {std::pair{"Category", "Catégorie"}, {"Plan (year)", "Prévu (année)"}, {"Actual", "Réel"},
                          {"Variance", "Écart"}, {"% of plan", "% du prévu"}, {"Share", "Part"}})
        head.emplace_back(b.tr(en, fr));
    p.header(9, 0, head, true, 24);
    // Summary rows 10 to 19 map one to one onto the ten expense rows: with three income lines, row
    // 10 reads row 12 and row 19 reads row 21.
    for (std::int64_t s = 10; s <= 19; ++s) {
        // Inside the loop, S is the row number as text and hides the namespace alias S.
        const std::string S = std::to_string(s), m = std::to_string(R.firstExpense + s - 10);
        // The label is a formula as well, so a category renamed on the Monthly sheet changes here
        // and in the chart.
        p.fx(s, 0, M + "A" + m, Sty::label());
        p.fx(s, 1, M + "P" + m, Sty::integer());
        p.fx(s, 2, M + "O" + m, Sty::integer());
        p.fx(s, 3, "C" + S + "-B" + S, Sty::plain().format("+#,##0;-#,##0;0"));
        p.fx(s, 4, "IF(B" + S + "=0,0,C" + S + "/B" + S + ")", Sty::pct());
        // $C$20 is locked to the total row, which is written after the loop; the test for 0 covers
        // a budget with no spending yet.
        p.fx(s, 5, "IF($C$20=0,0,C" + S + "/$C$20)", Sty::pct());
    }
    p.rules("A10:F19");
    p.text(20, 0, "Total", Sty::total().left());
    p.fx(20, 1, "SUM(B10:B19)", Sty::total().format("#,##0"));
    p.fx(20, 2, "SUM(C10:C19)", Sty::total().format("#,##0"));
    p.fx(20, 3, "C20-B20", Sty::total().format("+#,##0;-#,##0;0"));
    // The total percentage is a ratio of totals. Adding up the ten percentages above would give a
    // wrong figure.
    p.fx(20, 4, "IF(B20=0,0,C20/B20)", Sty::total().format("0.0%"));
    p.fx(20, 5, "SUM(F10:F19)", Sty::total().format("0.0%"));
    // D10 is relative, so the rule follows each row down to the total in row 20. A variance of
    // exactly zero matches neither colour rule.
    p.when("D10:D20", "D10>0", RGBA(0xFCE4E6FFu), RGBA(0xC62B39FFu), std::nullopt);
    p.when("D10:D20", "D10<0", std::nullopt, RGBA(0x12925AFFu), std::nullopt);
    p.when("E10:E20", "E10>1", std::nullopt, RGBA(0xC62B39FFu), true);
    p.note(9, 3, b.tr("Actual minus plan. A positive variance (red) is an overspend.",
                      "Réel moins prévu. Un écart positif (rouge) est un dépassement."));
    p.freeze(3, 0);
    b.name("Total_Income", p, "$A$6");
    b.name("Total_Expenses", p, "$B$6");
    b.name("Net_Savings", p, "$D$6");
    b.name("Savings_Rate", p, "$F$6");

    auto byCategory = chartSpec(DiduzCharts::ChartKind::bar, std::string(b.tr("Actual versus plan by category", "Réel et prévu par catégorie")),
                                palette(b.theme.accent));
    byCategory.yAxis.numberFormat = "#,##0";
    // The ranges end at row 19, because the total in row 20 would dwarf the category bars.
    byCategory.categories = p.ref("A10:A19");
    byCategory.series.push_back(series(std::string(b.tr("Actual", "Réel")), p.ref("C10:C19")));
    byCategory.series.push_back(series(std::string(b.tr("Plan", "Prévu")), p.ref("B10:B19")));
    p.chartAt(byCategory, 5, 7, 470, 372);
    auto byMonth = chartSpec(DiduzCharts::ChartKind::column, std::string(b.tr("Income and expenses by month", "Revenus et dépenses par mois")),
                             palette(b.theme.accent));
    byMonth.yAxis.numberFormat = "#,##0";
    // Categories are the month headings in row 5 of Monthly, and the two series are its total
    // rows, with the same columns C to N so that points and months line up.
    byMonth.categories = mon.ref("C5:N5");
    byMonth.series.push_back(series(std::string(b.tr("Income", "Revenus")), mon.ref("C" + std::to_string(R.incomeTotal) + ":N" + std::to_string(R.incomeTotal))));
    byMonth.series.push_back(series(std::string(b.tr("Expenses", "Dépenses")), mon.ref("C" + std::to_string(R.expenseTotal) + ":N" + std::to_string(R.expenseTotal))));
    p.chartAt(byMonth, 22, 0, 700, 250);
    p.printSetup(false);
}

}  // namespace

// Both sheets must exist before filling starts, since summary() refers to Monthly by prefix and
// range. The first Pad reference is still used after the second b.sheet call, so Book has to keep
// its Pads at stable addresses.
void Templates::personalBudget(Book& b) {
    Pad& sum = b.sheet("Summary", "Sommaire");
    Pad& mon = b.sheet("Monthly", "Mensuel", RGBA(0x475569FFu));
    const Rows R(static_cast<std::int64_t>(S::income().size()));
    monthly(b, mon, R);
    summary(b, sum, mon, R);
}

}  // namespace DiduzTemplates

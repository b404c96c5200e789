// Sales tracking: a structured table of sales with the amount and a year-month key as formulas, and a
// Summary of key figures, three dynamic lists (by month, representative and product), a top-N list of
// products whose length the user picks, and two charts.

#include <algorithm>

#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::Sales {

// Sales refer to a representative by position, and rows() draws positions 0 to 4, so the bound
// there must follow the length of this list. The name is the same in both languages; the region
// has an English and a French form.
const std::vector<Rep>& reps() {
    static const std::vector<Rep> rows = {{"Camille Roy", "East", "Est"},
                                          {"Daniel Okafor", "West", "Ouest"},
                                          {"Mei Tanaka", "Central", "Centre"},
                                          {"Lucas Tremblay", "East", "Est"},
                                          {"Sofia Alvarez", "West", "Ouest"}};
    return rows;
}

// Also referred to by position: rows() draws 0 to 5 and gives position 2, the Enterprise plan, its
// own range of units. Reordering the list would move that special case to another product.
const std::vector<Product>& products() {
    static const std::vector<Product> rows = {{"Starter plan", "Forfait Départ", 240},
                                              {"Team plan", "Forfait Équipe", 780},
                                              {"Enterprise plan", "Forfait Entreprise", 2400},
                                              {"Onboarding", "Mise en route", 950},
                                              {"Training day", "Journée de formation", 1300},
                                              {"Support pack", "Forfait Soutien", 420}};
    return rows;
}

// Generates the sample sales once and keeps them for later calls. Five to seven sales a month make
// between 60 and 84 rows. The seed and the order of the draws together fix the result.
const std::vector<Sale>& rows() {
    static const std::vector<Sale> sales = [] {
        LCG rng(31337);
        std::vector<Sale> out;
        for (int m = 1; m <= 12; ++m) {
            const auto count = rng.integer(5, 7);
            for (std::int64_t k = 0; k < count; ++k) {
                Sale s{m, 0, 0, 0, 0};
                // The product is drawn first because the range of units depends on it. Assigning
                // the fields one by one keeps the draw order plain to see.
                s.product = static_cast<int>(rng.integer(0, 5));
                // Stopping at 28 keeps the day valid in February as well.
                s.day = static_cast<int>(rng.integer(1, 28));
                s.rep = static_cast<int>(rng.integer(0, 4));
                // The product at position 2 costs 2400 a unit, so it sells 1 or 2 at a time where
                // the others reach 9.
                s.units = static_cast<double>(s.product == 2 ? rng.integer(1, 2) : rng.integer(1, 9));
                out.push_back(s);
            }
        }
        // Puts the days in order within each month. The stable sort keeps sales of the same day in
        // the order they were drawn, so the table is identical whichever standard library is used.
        std::ranges::stable_sort(out, [](const Sale& a, const Sale& b) { return std::pair(a.month, a.day) < std::pair(b.month, b.day); });
        return out;
    }();
    return sales;
}

}  // namespace Sample::Sales

namespace {

namespace S = Sample::Sales;

// Translated column titles of the table. The same strings become the header cells and the names
// inside structured references, such as Sales[Amount] in English and Sales[Montant] in French, so
// both must come from one object. all() returns them in sheet order, A to H.
struct Columns {
    std::string date, rep, region, product, units, price, amount, month;
    std::vector<std::string> all() const { return {date, rep, region, product, units, price, amount, month}; }
};

Columns columns(const Book& b) {
    return {std::string(b.tr("Date", "Date")),       std::string(b.tr("Rep", "Représentant")),
            std::string(b.tr("Region", "Région")),   std::string(b.tr("Product", "Produit")),
            std::string(b.tr("Units", "Unités")),    std::string(b.tr("Unit price", "Prix unitaire")),
            std::string(b.tr("Amount", "Montant")), std::string(b.tr("Month", "Mois"))};
}

// Writes one row per sale from row 6 under the header on row 5, then turns the block into the
// table named Sales. The Summary formulas refer to that table name and its column titles, not to
// cell addresses on this sheet.
void transactions(Book& b, Pad& p, const Columns& names) {
    p.widths({104, 160, 100, 190, 80, 104, 116, 96}, 0);
    p.titleBlock("Transactions",
                 b.tr("One row per sale — structured table “Sales”", "Une ligne par vente — tableau structuré « Sales »"),
                 b.tr("the sales shown are examples to replace. Type the date, representative, region, product, units and "
                      "unit price in the blue cells; the amount and the month are formulas. Add rows at the bottom of the "
                      "table.",
                      "les ventes affichées sont des exemples à remplacer. Saisissez la date, le représentant, la région, le "
                      "produit, les unités et le prix unitaire dans les cellules bleues ; le montant et le mois sont des "
                      "formules. Ajoutez des lignes au bas du tableau."),
                 8);
    p.header(5, 0, names.all(), false, 24);
    const auto& sales = S::rows();
    const Sty date = Sty::input().centred().format("yyyy-mm-dd");
    for (std::size_t i = 0; i < sales.size(); ++i) {
        const auto& s = sales[i];
        const std::int64_t r = 6 + static_cast<std::int64_t>(i);
        const std::string R = std::to_string(r);
        const auto& rep = S::reps()[static_cast<std::size_t>(s.rep)];
        const auto& product = S::products()[static_cast<std::size_t>(s.product)];
        p.num(r, 0, DiduzCore::DateSerial::serial(2026, s.month, s.day, false), date);
        p.text(r, 1, rep.name, Sty::input().left());
        // The region is copied from the sample representative as a typed value; no formula ties it
        // to the name in column B.
        p.text(r, 2, b.french ? rep.fr : rep.en, Sty::input().left());
        p.text(r, 3, b.french ? product.fr : product.en, Sty::input().left());
        p.num(r, 4, s.units, Sty::input().format("#,##0"));
        p.num(r, 5, product.price, Sty::input().format("#,##0.00"));
        // Uses the price stored on the same row: 3 units of the Team plan at 780 give 2,340.
        p.fx(r, 6, "E" + R + "*F" + R, Sty::money().bold());
        // The month is padded to two digits so that sorting the text also sorts by time. Unpadded,
        // 2026-10 would come before 2026-2; here February is 2026-02.
        p.fx(r, 7, "YEAR(A" + R + ")&\"-\"&TEXT(MONTH(A" + R + "),\"00\")", Sty::muted().centred());
    }
    // The first sale is on row 6, so the last one is on row size + 5: 70 sales would end on row
    // 75.
    const std::string last = std::to_string(sales.size() + 5);
    p.table("Sales", "A5:H" + last, names.all());
    p.rules("A6:H" + std::to_string(sales.size() + 6));
    // The drop-downs repeat the spellings used in the rows. The Summary groups by exact text, so a
    // name spelled differently would appear there as a separate entry.
    std::vector<std::string> reps, products;
    for (const auto& r : S::reps()) reps.push_back(r.name);
    for (const auto& x : S::products()) products.push_back(b.french ? x.fr : x.en);
    p.list("B6:B" + last, reps);
    p.list("D6:D" + last, products);
    using V = DiduzCore::DataValidation;
    p.validate("A6:A" + last, V({}, V::Kind::date, "greaterThan", "1"),
               b.tr("Enter the date of the sale.", "Saisissez la date de la vente."));
    // One rule covers both units and unit price. Decimals are accepted; zero is refused.
    p.validate("E6:F" + last, V({}, V::Kind::decimal, "greaterThan", "0"), b.tr("Enter a positive number.", "Saisissez un nombre positif."));
    p.note(5, 7, b.tr("Year and month of the sale as text (yyyy-mm), the key of the monthly summary. Built with YEAR and "
                      "MONTH because the date codes of TEXT change with the language of other spreadsheet applications.",
                      "Année et mois de la vente en texte (aaaa-mm), la clé du sommaire mensuel. Construite avec YEAR et "
                      "MONTH, car les codes de date de TEXT changent selon la langue des autres tableurs."));
    p.freeze(5, 0);
    p.printSetup(false, std::pair<std::int64_t, std::int64_t>{5, 5});
}

// Writes the title, the key figures and their names. The figures read the Sales table by column,
// so they take in rows added to it, except for the best month, which reads the list that
// summaryLists writes in A10:B21.
void summaryTop(Book& b, Pad& p, const Columns& names) {
    // The two narrow columns, D and H, separate the three lists that start in columns A, E and I.
    p.widths({110, 116, 80, 20, 170, 116, 80, 20, 190, 80, 116}, 0);
    p.titleBlock(b.tr("Sales tracking", "Suivi des ventes"),
                 b.tr("Revenue by month, representative and product", "Ventes par mois, par représentant et par produit"),
                 b.tr("the figures are examples. Record sales on the Transactions sheet; the lists below are dynamic arrays "
                      "(UNIQUE, SORT, FILTER) and follow new months, representatives and products by themselves.",
                      "les chiffres sont des exemples. Inscrivez les ventes sur la feuille Transactions ; les listes "
                      "ci-dessous sont des tableaux dynamiques (UNIQUE, SORT, FILTER) et suivent d’elles-mêmes les nouveaux "
                      "mois, représentants et produits."),
                 11);
    const std::string amount = "Sales[" + names.amount + "]";
    p.kpi(5, 0, b.tr("Revenue", "Ventes"), "SUM(" + amount + ")", "#,##0", 2, false);
    p.kpi(5, 2, b.tr("Sales", "Transactions"), "ROWS(" + amount + ")", "0", 3, false);
    p.kpi(5, 5, b.tr("Average sale", "Vente moyenne"), "AVERAGE(" + amount + ")", "#,##0", 2, false);
    p.kpi(5, 8, b.tr("Units", "Unités"), "SUM(Sales[" + names.units + "])", "#,##0", 1, false);
    // Finds the highest revenue in the monthly list and returns the month beside it. MAX skips the
    // empty texts of unused rows, and on a tie MATCH takes the first, which is the earliest month
    // because the list is sorted.
    p.kpi(5, 9, b.tr("Best month", "Meilleur mois"), "INDEX(A10:A21,MATCH(MAX(B10:B21),B10:B21,0))", "General", 2, false);
    // Named cells sit on row 6, below the row given to kpi. Total_Revenue is the divisor of the
    // shares in summaryLists, so it must keep pointing at the revenue figure.
    b.name("Total_Revenue", p, "$A$6");
    b.name("Sales_Count", p, "$C$6");
    b.name("Average_Sale", p, "$F$6");
}

// Fills three lists the same way: one formula on row 10 spills the sorted distinct keys downward,
// and ordinary formulas beside it compute the figures row by row. Nothing else may be written in
// the key column under row 10, or the spill is blocked.
void summaryLists(Book& b, Pad& p, const Columns& names) {
    const auto col = [](const std::string& name) { return "Sales[" + name + "]"; };
    struct List {
        std::int64_t column;
        std::pair<const char*, const char*> title;
        std::vector<std::pair<const char*, const char*>> head;
        std::string key;  // the table column listed
        std::int64_t lastRow;
    };
    // The first number is the start column and also selects the formulas in the loop below. The
    // last number sets the room for figures: rows 10 to 21 for twelve months, 10 to 17 for eight
    // representatives or products. The charts, the best month and the top list repeat these rows
    // as literals.
    const std::vector<List> lists = {
        {0, {"By month", "Par mois"}, {{"Month", "Mois"}, {"Revenue", "Ventes"}, {"Sales", "Nombre"}}, names.month, 21},
        {4, {"By representative", "Par représentant"}, {{"Representative", "Représentant"}, {"Revenue", "Ventes"}, {"Share", "Part"}},
         names.rep, 17},
        {8, {"By product", "Par produit"}, {{"Product", "Produit"}, {"Units", "Unités"}, {"Revenue", "Ventes"}}, names.product, 17}};
    for (const auto& list : lists) {
        p.section(8, list.column, b.tr(list.title.first, list.title.second), 3);
        std::vector<std::string> head;
        for (const auto& [en, fr] : list.head) head.emplace_back(b.tr(en, fr));
        p.header(9, list.column, head, true, 24);
        p.fx(10, list.column, "SORT(UNIQUE(" + col(list.key) + "))", Sty::label());
        for (std::int64_t r = 10; r <= list.lastRow; ++r) {
            // The shared start of each figure, left open so that the last parenthesis of the
            // formulas below closes it. It shows nothing beside an unused key: with five sample
            // representatives, rows 10 to 14 show figures and rows 15 to 17 stay empty.
            const std::string key = Pad::a1(r, list.column), blank = "IF(" + key + "=\"\",\"\",";
            if (list.column == 0) {
                p.fx(r, 1, blank + "SUMIFS(" + col(names.amount) + "," + col(names.month) + "," + key + "))", Sty::integer());
                p.fx(r, 2, blank + "COUNTIFS(" + col(names.month) + "," + key + "))", Sty::plain().format("0"));
            } else if (list.column == 4) {
                p.fx(r, 5, blank + "SUMIFS(" + col(names.amount) + "," + col(names.rep) + "," + key + "))", Sty::integer());
                // The share divides the revenue just written in column F by the named total, so
                // the shares add up to 100 % while the listed names cover the whole table.
                p.fx(r, 6, blank + "F" + std::to_string(r) + "/Total_Revenue)", Sty::pct());
            } else {
                p.fx(r, 9, blank + "SUMIFS(" + col(names.units) + "," + col(names.product) + "," + key + "))", Sty::integer());
                p.fx(r, 10, blank + "SUMIFS(" + col(names.amount) + "," + col(names.product) + "," + key + "))", Sty::integer());
            }
        }
        p.rules(Pad::a1(10, list.column, list.lastRow + 1, list.column + 2));
        if (list.column == 0) p.dataBar("B10:B21", tint(b.theme.accent, 0.55));
    }
}

// Builds the ranking from the product list in I10:K17, not from the Sales table, so it depends on
// that list's position and column order.
void summaryTopProducts(Book& b, Pad& p) {
    p.section(23, 4, b.tr("Top products by revenue", "Palmarès des produits selon les ventes"), 7);
    p.text(24, 4, b.tr("Number of products to show", "Nombre de produits à afficher"), Sty::label());
    p.merge("E24:F24");
    // Starts at 3, which makes the ranking spill over E26:F28.
    p.num(24, 6, 3, Sty::input().centred().format("0"));
    // The largest choice is tied to the six rows formatted below, F26 to F31; raise both together.
    p.list("G24", {"1", "2", "3", "4", "5", "6"});
    b.name("Top_N", p, "$G$24");
    p.header(25, 4, {std::string(b.tr("Product", "Produit")), std::string(b.tr("Revenue", "Ventes"))}, true, 24);
    // Read from the inside out: columns 1 and 3 keep the product and its revenue and drop the
    // units, FILTER removes the unused rows, SORT uses column 2 in descending order, and TAKE cuts
    // at Top_N. If fewer products exist than requested, the ones available are shown.
    p.fx(26, 4, "TAKE(SORT(FILTER(CHOOSECOLS(I10:K17,1,3),I10:I17<>\"\"),2,-1),Top_N)", Sty::label());
    // A spilled formula passes on values but not formats, so the revenue cells need their own
    // number format in advance.
    p.style("F26:F31", [](CellStyle& s) { s.numberFormat = "#,##0"; });
    p.note(25, 4, b.tr("FILTER keeps the products listed above, SORT orders them by revenue and TAKE keeps the first rows.",
                       "FILTER conserve les produits énumérés ci-dessus, SORT les classe selon les ventes et TAKE garde les "
                       "premières lignes."));
}

// Draws the monthly and representative charts from the lists on the same sheet and places them
// below the ranking, which can reach row 31.
void summaryCharts(Book& b, Pad& p) {
    const std::string revenue(b.tr("Revenue", "Ventes"));
    auto months = chartSpec(DiduzCharts::ChartKind::column, std::string(b.tr("Revenue by month", "Ventes par mois")),
                            palette(b.theme.accent));
    months.categories = p.ref("A10:A21");
    months.series.push_back(series(revenue, p.ref("B10:B21")));
    months.yAxis.numberFormat = "#,##0";
    p.chartAt(months, 33, 0, 560, 260);
    auto reps = chartSpec(DiduzCharts::ChartKind::donut, std::string(b.tr("Revenue by representative", "Ventes par représentant")),
                          palette(b.theme.accent));
    // Covers the eight rows of the list and not just the five in use, so a new representative
    // enters the chart without a change of range.
    reps.categories = p.ref("E10:E17");
    reps.series.push_back(series(revenue, p.ref("F10:F17")));
    p.chartAt(reps, 33, 7, 400, 260);
    p.freeze(3, 0);
    p.printSetup(true);
}

}  // namespace

// One Columns object serves both sheets, which keeps the table headers and the structured
// references in the same language. The Summary is created first but filled after the transactions,
// and its parts lean on each other through fixed cells: the key figures and the ranking read what
// summaryLists writes.
void Templates::salesTracking(Book& b) {
    Pad& summary = b.sheet("Summary", "Sommaire");
    Pad& sales = b.sheet("Transactions", "Transactions", RGBA(0x475569FFu));
    const Columns names = columns(b);
    transactions(b, sales, names);
    summaryTop(b, summary, names);
    summaryLists(b, summary, names);
    summaryTopProducts(b, summary);
    summaryCharts(b, summary);
}

}  // namespace DiduzTemplates

// The financial statements: a linked five-year, three-statement model in thousands. The Inputs sheet holds
// the drivers, the opening balance sheet and four checks; the Income Statement, Balance Sheet and Cash Flow
// sheets are formulas only, each ending in a check row, and a chart of revenue, net income and closing cash
// sits on the Inputs sheet.

#include <functional>
#include <span>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace {

constexpr RGBA alertFill{0xFCE4E6FFu}, alertInk{0xC62B39FFu};
// Columns count from 0, so the one before firstYear is B, which is how year 1 picks up the opening
// balances. Several formulas and ranges spell the first year as a literal C, so firstYear cannot
// change alone.
constexpr std::int64_t firstYear = 2, lastYear = 6;  // columns C to G

std::string col(std::int64_t c) { return DiduzCore::A1::columnName(c); }

// The formula of one year column from its letters and those of the column before it.
using Maker = std::function<std::string(const std::string& c, const std::string& p)>;

// The four sheets and the links between them. Within a year, income comes first, then working
// capital, fixed assets and debt on the balance sheet, then the cash flow, whose dividends and
// closing cash go back to the balance sheet. Depreciation and interest read the previous column,
// and the cash flow reads the balance sheet's cash row only in its check, so the links form no
// circular reference. Costs and outflows are stored as negatives throughout.
struct Build {
    Book& b;
    Pad &inputs, &income, &balance, &cash;
    std::string howTo;
    std::string IS() const { return income.quotedPrefix(); }
    std::string BS() const { return balance.quotedPrefix(); }
    std::string CF() const { return cash.quotedPrefix(); }
};

// One statement row: the label, an optional opening in column B, one formula per year column; the kind
// (0 detail, 1 subtotal, 2 total) sets the styles.
void line(Build& d, Pad& p, std::int64_t row, std::string_view en, std::string_view fr, int kind,
          std::optional<std::string> opening, const Maker& make) {
    // Both start as detail styles and are adjusted or replaced by kind; a value other than 0 or 1
    // is treated as a total.
    Sty label = Sty::label(), figure = Sty::acct();
    if (kind == 0) {
        label.s.indent = 1;
        label = label.left();
    } else if (kind == 1) {
        label = label.bold();
        figure = figure.bold();
        figure.s.borders.top = DiduzCore::BorderEdge{DiduzCore::BorderStyle::thin, RGBA(0xD3D7E3FFu)};
    } else {
        label = Sty::total().left();
        figure = Sty::total().format("#,##0_);(#,##0)");
    }
    p.text(row, 0, d.b.tr(en, fr), label);
    // Formulas arrive with a leading "=", which substr(1) drops; an empty string would throw. A
    // total without an opening still gets column B painted, so its band has no gap.
    if (opening) p.fx(row, 1, opening->substr(1), figure);
    else if (kind == 2) p.paint("B" + std::to_string(row), Sty::total());
    // The maker receives C and B for n = 2, up to G and F for n = 6.
    for (std::int64_t n = firstYear; n <= lastYear; ++n) p.fx(row, n, make(col(n), col(n - 1)).substr(1), figure);
}

// The shared frame of a statement sheet: widths, title block, the header of years and frozen panes.
void statement(Build& d, Pad& p, std::string_view title, std::string_view subtitle, std::optional<std::string> opening) {
    Book& b = d.b;
    p.widths({290, 100, 104, 104, 104, 104, 104}, 0);
    p.titleBlock(title, subtitle, d.howTo, 7);
    p.text(5, 0, b.tr("Thousands", "En milliers"), b.theme.headerLeft());
    p.text(5, 1, opening.value_or(""), b.theme.header());
    for (std::int64_t n = firstYear; n <= lastYear; ++n)
        p.text(5, n, std::string(b.tr("Year ", "Année ")) + std::to_string(n - firstYear + 1), b.theme.header());
    p.height(5, 24);
    p.freeze(5, 1);
}

void band(Build& d, Pad& p, std::int64_t row, std::string_view en, std::string_view fr) {
    Sty s;
    s.s.bold = true;
    s.s.textColor = shade(d.b.theme.accent, 0.35);
    s.s.fill = tint(d.b.theme.accent, 0.86);
    p.text(row, 0, d.b.tr(en, fr), s);
    p.paint("B" + std::to_string(row) + ":" + col(lastYear) + std::to_string(row), s);
}

// For a formula that is the same in each year: both column arguments are ignored. The returned
// function owns its text.
Maker fixed(std::string text) {
    return [text = std::move(text)](const std::string&, const std::string&) { return text; };
}
// A pattern with {c} and {p} for the column's letters and those of the one before.
Maker pattern(std::string text) {
    // For column D, "={p}11+Capex" becomes "=C11+Capex". The text is kept in the closure, so
    // callers may pass temporaries.
    return [text = std::move(text)](const std::string& c, const std::string& p) { return fill(text, {{"{c}", c}, {"{p}", p}}); };
}

// Puts drivers in columns A and B, opening balances in D and E, and the checks below those. The
// inputs are published as workbook names, so the statements refer to Tax_Rate or Open_Cash and not
// to cell addresses.
void inputs(Build& d) {
    Book& b = d.b;
    Pad& p = d.inputs;
    p.widths({250, 110, 30, 250, 110, 110}, 0);
    p.titleBlock(b.tr("Financial statements — inputs", "États financiers — hypothèses"),
                 b.tr("Drivers of the model and opening balance sheet (thousands)",
                      "Inducteurs du modèle et bilan d’ouverture (en milliers)"),
                 b.tr("the figures are examples to replace with your own. Blue cells are inputs; everything else is "
                      "calculated. The checks on the right must all read OK.",
                      "les chiffres sont des exemples à remplacer par les vôtres. Les cellules bleues sont des saisies ; "
                      "tout le reste est calculé. Les contrôles à droite doivent tous afficher OK."),
                 6);
    p.section(5, 0, b.tr("Operating assumptions", "Hypothèses d’exploitation"), 2);
    struct Input {
        const char *name, *en, *fr;
        double value;
        const char* format;
    };
    // The order fixes the rows, from 6 for Revenue_Y1 to 18 for AP_Days. The validations and notes
    // below use those rows by number: B7:B13 holds the rates, B14:B18 the amounts and days.
    // Inserting a driver means shifting them, and renaming one means changing the formulas that
    // use it.
    static constexpr Input drivers[] = {
        {"Revenue_Y1", "Revenue, year 1", "Produits, année 1", 4800, "#,##0"},
        {"Revenue_Growth", "Revenue growth", "Croissance des produits", 0.08, "0.0%"},
        {"COGS_Pct", "Cost of sales, % of revenue", "Coût des ventes, % des produits", 0.56, "0.0%"},
        {"Opex_Pct", "Operating expenses, % of revenue", "Charges d’exploitation, % des produits", 0.24, "0.0%"},
        {"Dep_Rate", "Depreciation, % of opening fixed assets", "Amortissement, % des immobilisations d’ouverture", 0.12, "0.0%"},
        {"Interest_Rate", "Interest rate on opening debt", "Taux d’intérêt sur la dette d’ouverture", 0.065, "0.00%"},
        {"Tax_Rate", "Income tax rate", "Taux d’imposition", 0.265, "0.0%"},
        {"Payout_Ratio", "Dividends, % of net income", "Dividendes, % du résultat net", 0.3, "0.0%"},
        {"Capex", "Capital expenditures per year", "Investissements par année", 260, "#,##0"},
        {"Debt_Repayment", "Debt repayment per year", "Remboursement de dette par année", 120, "#,##0"},
        {"AR_Days", "Receivables, days of revenue", "Créances, jours de produits", 45, "0"},
        {"Inventory_Days", "Inventory, days of cost of sales", "Stocks, jours de coût des ventes", 60, "0"},
        {"AP_Days", "Payables, days of cost of sales", "Fournisseurs, jours de coût des ventes", 38, "0"}};
    // Each input from row 6 down, its label in column `at` and its value beside it, named by that cell.
    const auto write = [&](std::span<const Input> list, std::int64_t at) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::int64_t r = 6 + static_cast<std::int64_t>(i);
            p.input(r, at, b.tr(list[i].en, list[i].fr), list[i].value, list[i].format);
            // The first name points to $B$6 when at is 0 and to $E$6 when it is 3.
            b.name(list[i].name, p, "$" + col(at + 1) + "$" + std::to_string(r));
        }
    };
    write(drivers, 0);
    using V = DiduzCore::DataValidation;
    p.validate("B7:B13", V({}, V::Kind::decimal, "between", "0", "1"),
               b.tr("Enter a rate between 0 % and 100 %.", "Saisissez un taux entre 0 % et 100 %."));
    p.validate("B14:B18", V({}, V::Kind::decimal, "greaterThanOrEqual", "0"), b.tr("Enter a positive number.", "Saisissez un nombre positif."));
    p.note(10, 1, b.tr("Applied to the net fixed assets at the start of each year.",
                       "Appliqué aux immobilisations nettes au début de chaque année."));
    p.note(16, 1, b.tr("Receivables = revenue × days ÷ 365.", "Créances = produits × jours ÷ 365."));

    p.section(5, 3, b.tr("Opening balance sheet", "Bilan d’ouverture"), 2);
    // Rows 6 to 13, and the formula in E14 relies on this order: the first four are added, the
    // last four subtracted. The examples balance: 420 + 560 + 430 + 1900 = 3310, and 270 + 1400 +
    // 1000 + 640 = 3310.
    static constexpr Input openings[] = {{"Open_Cash", "Cash", "Encaisse", 420, "#,##0"},
                                         {"Open_AR", "Accounts receivable", "Créances clients", 560, "#,##0"},
                                         {"Open_Inventory", "Inventory", "Stocks", 430, "#,##0"},
                                         {"Open_PPE", "Fixed assets, net", "Immobilisations nettes", 1900, "#,##0"},
                                         {"Open_AP", "Accounts payable", "Fournisseurs", 270, "#,##0"},
                                         {"Open_Debt", "Long-term debt", "Dette à long terme", 1400, "#,##0"},
                                         {"Open_Capital", "Share capital", "Capital-actions", 1000, "#,##0"},
                                         {"Open_Retained", "Retained earnings", "Bénéfices non répartis", 640, "#,##0"}};
    write(openings, 3);
    p.text(14, 3, b.tr("Opening assets − liabilities − equity", "Actif − passif − capitaux propres d’ouverture"), Sty::label().bold());
    p.fx(14, 4, "E6+E7+E8+E9-E10-E11-E12-E13", Sty().bold().format("#,##0_);(#,##0)"));

    p.section(17, 3, b.tr("Model checks", "Contrôles du modèle"), 3);
    p.text(18, 4, b.tr("Difference", "Écart"), Sty::muted().right());
    p.text(18, 5, b.tr("Status", "État"), Sty::muted().centred());
    const std::string g = col(lastYear);
    // Differences that must be zero. Yearly rows are summed as absolute values, so +5 and -5 give
    // 10 and not 0; SUMPRODUCT lets ABS run over a range without array entry. An opening imbalance
    // of 10 persists through the years, so Check_Balance then shows 60 over columns B to G.
    // Check_Equity rebuilds the final retained earnings from the opening figure, net incomes and
    // dividends, which are added because the cash flow holds them as negatives.
    const struct {
        const char *name, *en, *fr;
        std::string formula;
    } checks[] = {
        {"Check_Opening", "Opening balance sheet balances", "Le bilan d’ouverture est équilibré", "ABS(E14)"},
        {"Check_Balance", "Assets = liabilities + equity, every year", "Actif = passif + capitaux propres, chaque année",
         "SUMPRODUCT(ABS(" + d.BS() + "B24:" + g + "24))"},
        {"Check_Cash", "Cash-flow statement ties to balance-sheet cash", "Les flux de trésorerie concordent avec l’encaisse du bilan",
         "SUMPRODUCT(ABS(" + d.CF() + "C22:" + g + "22))"},
        {"Check_Equity", "Retained earnings roll forward", "Continuité des bénéfices non répartis",
         "ABS(" + d.BS() + g + "20-(Open_Retained+SUM(" + d.IS() + "C17:" + g + "17)+SUM(" + d.CF() + "C15:" + g + "15)))"}};
    for (std::size_t i = 0; i < std::size(checks); ++i) {
        const std::int64_t r = 19 + static_cast<std::int64_t>(i);
        const std::string R = std::to_string(r);
        p.text(r, 3, b.tr(checks[i].en, checks[i].fr), Sty::label());
        p.fx(r, 4, checks[i].formula, Sty().format("0.000000"));
        // Rounding to six decimals keeps floating-point residue from reading as an error. OK is
        // the same in both languages, and the colour rule below depends on that.
        p.fx(r, 5, "IF(ROUND(E" + R + ",6)=0,\"OK\",\"" + std::string(b.tr("ERROR", "ERREUR")) + "\")", Sty::good());
        b.name(checks[i].name, p, "$E$" + R);
    }
    p.when("F19:F22", "F19<>\"OK\"", alertFill, alertInk, true);
    p.rules("D19:F23");
    p.freeze(3, 0);
}

// Builds the rows from revenue to net income. Costs are negative, so subtotals are plain
// additions. With the sample inputs, year 1 runs 4800 - 2688 = 2112 gross profit, - 1152 = 960
// EBITDA, - 228 = 732 EBIT, - 91 = 641 before tax and about 471.1 after it.
void incomeStatement(Build& d) {
    Pad& p = d.income;
    const std::string BS = d.BS();
    statement(d, p, d.b.tr("Income statement", "État des résultats"), d.b.tr("Revenue to net income", "Des produits au résultat net"),
              std::nullopt);
    // Column B has no revenue to grow from, so year 1 takes the input. Year 2 is
    // =C6*(1+Revenue_Growth), or 4800 × 1.08 = 5184.
    const Maker revenue = [](const std::string& c, const std::string& prev) {
        return c == "C" ? std::string("=Revenue_Y1") : "=" + prev + "6*(1+Revenue_Growth)";
    };
    line(d, p, 6, "Revenue", "Produits", 1, std::nullopt, revenue);
    line(d, p, 7, "Cost of sales", "Coût des ventes", 0, std::nullopt, pattern("=-{c}6*COGS_Pct"));
    line(d, p, 8, "Gross profit", "Marge brute", 1, std::nullopt, pattern("={c}6+{c}7"));
    line(d, p, 9, "Operating expenses", "Charges d’exploitation", 0, std::nullopt, pattern("=-{c}6*Opex_Pct"));
    line(d, p, 10, "EBITDA", "BAIIA", 1, std::nullopt, pattern("={c}8+{c}9"));
    // Charged on the previous column's net fixed assets: 1900 × 0.12 = 228 in year 1. Using
    // opening balances, here and for interest, keeps a year's income independent of its own
    // closing balance sheet.
    line(d, p, 11, "Depreciation", "Amortissement", 0, std::nullopt, pattern("=-" + BS + "{p}11*Dep_Rate"));
    line(d, p, 12, "Operating income (EBIT)", "Résultat d’exploitation (BAII)", 1, std::nullopt, pattern("={c}10+{c}11"));
    line(d, p, 13, "Interest expense", "Charge d’intérêts", 0, std::nullopt, pattern("=-" + BS + "{p}16*Interest_Rate"));
    line(d, p, 14, "Income before tax", "Résultat avant impôt", 1, std::nullopt, pattern("={c}12+{c}13"));
    // MAX gives zero tax in a loss year; the loss is neither credited nor carried forward.
    line(d, p, 15, "Income tax", "Impôt sur le résultat", 0, std::nullopt, pattern("=-MAX(0,{c}14)*Tax_Rate"));
    p.height(16, 8);
    line(d, p, 17, "Net income", "Résultat net", 2, std::nullopt, pattern("={c}14+{c}15"));
    line(d, p, 19, "Gross margin", "Marge brute %", 0, std::nullopt, pattern("=IF({c}6=0,0,{c}8/{c}6)"));
    line(d, p, 20, "Net margin", "Marge nette %", 0, std::nullopt, pattern("=IF({c}6=0,0,{c}17/{c}6)"));
    const std::string g = col(lastYear);
    // line() gave these rows the amount format of a detail line, so the percent format has to be
    // set after it: a gross margin of 0.44 then reads 44.0%.
    p.style("C19:" + g + "20", [](CellStyle& s) { s.numberFormat = "0.0%"; });
    p.style("A19:" + g + "20", [](CellStyle& s) {
        s.textColor = RGBA(0x7A8098FFu);
        s.italic = true;
    });
}

// Opening balances go in column B and each year's position in C to G. Cash comes from the
// cash-flow statement and not from a balancing figure, so the check in row 24 really compares two
// sides built up separately.
void balanceSheet(Build& d) {
    Pad& p = d.balance;
    const std::string IS = d.IS(), CF = d.CF();
    statement(d, p, d.b.tr("Balance sheet", "Bilan"), d.b.tr("Position at the end of each year", "Situation à la fin de chaque année"),
              std::string(d.b.tr("Opening", "Ouverture")));
    band(d, p, 6, "Assets", "Actif");
    line(d, p, 7, "Cash", "Encaisse", 0, "=Open_Cash", pattern("=" + CF + "{c}20"));
    line(d, p, 8, "Accounts receivable", "Créances clients", 0, "=Open_AR", pattern("=" + IS + "{c}6*AR_Days/365"));
    // The minus turns the negative cost of sales into a positive stock: 2688 × 60 / 365 is about
    // 441.9. Payables in row 15 do the same.
    line(d, p, 9, "Inventory", "Stocks", 0, "=Open_Inventory", pattern("=-" + IS + "{c}7*Inventory_Days/365"));
    line(d, p, 10, "Current assets", "Actif à court terme", 1, "=SUM(B7:B9)", pattern("=SUM({c}7:{c}9)"));
    // Depreciation is negative on the income statement, so adding it lowers the asset: 1900 + 260
    // - 228 = 1932.
    line(d, p, 11, "Fixed assets, net", "Immobilisations nettes", 0, "=Open_PPE", pattern("={p}11+Capex+" + IS + "{c}11"));
    line(d, p, 12, "Total assets", "Total de l’actif", 2, "=B10+B11", pattern("={c}10+{c}11"));
    band(d, p, 14, "Liabilities and equity", "Passif et capitaux propres");
    line(d, p, 15, "Accounts payable", "Fournisseurs", 0, "=Open_AP", pattern("=-" + IS + "{c}7*AP_Days/365"));
    // Debt stops at zero, so the last payment can be smaller: with a repayment of 300, 1400 falls
    // to 1100, 800, 500, 200 and 0.
    line(d, p, 16, "Long-term debt", "Dette à long terme", 0, "=Open_Debt", pattern("=MAX(0,{p}16-Debt_Repayment)"));
    line(d, p, 17, "Total liabilities", "Total du passif", 1, "=B15+B16", pattern("={c}15+{c}16"));
    line(d, p, 19, "Share capital", "Capital-actions", 0, "=Open_Capital", pattern("={p}19"));
    // Dividends are negative in the cash flow, hence the plus: 640 + 471.1 - 141.3 is about 969.8.
    line(d, p, 20, "Retained earnings", "Bénéfices non répartis", 0, "=Open_Retained",
         pattern("={p}20+" + IS + "{c}17+" + CF + "{c}15"));
    line(d, p, 21, "Total equity", "Total des capitaux propres", 1, "=B19+B20", pattern("={c}19+{c}20"));
    line(d, p, 22, "Total liabilities and equity", "Total du passif et des capitaux propres", 2, "=B17+B21", pattern("={c}17+{c}21"));
    p.text(24, 0, d.b.tr("Check: assets − liabilities − equity (must be 0)", "Contrôle : actif − passif − capitaux propres (doit être 0)"),
           Sty::label().italic());
    // Starts at column B, so the opening balance sheet is tested too.
    for (std::int64_t n = 1; n <= lastYear; ++n)
        p.fx(24, n, fill("ROUND({c}12-{c}22,6)", {{"{c}", col(n)}}), Sty::good().format("0.00"));
    p.when("B24:" + col(lastYear) + "24", "B24<>0", alertFill, alertInk, true);
}

// Works from net income to closing cash, which feeds row 7 of the balance sheet. The movements are
// differences between two balance sheet columns, and for year 1 the earlier one is the opening
// column.
void cashFlow(Build& d) {
    Pad& p = d.cash;
    const std::string IS = d.IS(), BS = d.BS();
    statement(d, p, d.b.tr("Cash-flow statement", "État des flux de trésorerie"), d.b.tr("Indirect method", "Méthode indirecte"),
              std::nullopt);
    band(d, p, 6, "Operating activities", "Activités d’exploitation");
    line(d, p, 7, "Net income", "Résultat net", 0, std::nullopt, pattern("=" + IS + "{c}17"));
    line(d, p, 8, "Depreciation", "Amortissement", 0, std::nullopt, pattern("=-" + IS + "{c}11"));
    // Previous minus current, for assets: receivables rising from 560 to about 591.8 use up 31.8
    // of cash. increase() is the mirror for liabilities, where a rise brings cash in.
    const auto decrease = [&](int r) { return pattern("=" + BS + "{p}" + std::to_string(r) + "-" + BS + "{c}" + std::to_string(r)); };
    const auto increase = [&](int r) { return pattern("=" + BS + "{c}" + std::to_string(r) + "-" + BS + "{p}" + std::to_string(r)); };
    line(d, p, 9, "Change in receivables", "Variation des créances", 0, std::nullopt, decrease(8));
    line(d, p, 10, "Change in inventory", "Variation des stocks", 0, std::nullopt, decrease(9));
    line(d, p, 11, "Change in payables", "Variation des fournisseurs", 0, std::nullopt, increase(15));
    line(d, p, 12, "Cash from operations", "Flux d’exploitation", 1, std::nullopt, pattern("=SUM({c}7:{c}11)"));
    line(d, p, 13, "Capital expenditures", "Investissements", 0, std::nullopt, fixed("=-Capex"));
    // Taken from the debt balance and not from Debt_Repayment, so it agrees with the balance sheet
    // when the floor of zero applies: a fall from 200 to 0 shows -200 even with a repayment of
    // 300.
    line(d, p, 14, "Debt repayment", "Remboursement de dette", 0, std::nullopt, increase(16));
    // A loss year pays nothing. Retained earnings read this row, so the payout is worked out in
    // one place.
    line(d, p, 15, "Dividends paid", "Dividendes versés", 0, std::nullopt, pattern("=-MAX(0," + IS + "{c}17)*Payout_Ratio"));
    line(d, p, 16, "Cash from investing and financing", "Flux d’investissement et de financement", 1, std::nullopt,
         pattern("=SUM({c}13:{c}15)"));
    line(d, p, 18, "Net change in cash", "Variation nette de l’encaisse", 1, std::nullopt, pattern("={c}12+{c}16"));
    // Column B holds no cash on this sheet, so year 1 opens with the input and later years with
    // the previous closing cash.
    line(d, p, 19, "Opening cash", "Encaisse d’ouverture", 0, std::nullopt, [](const std::string& c, const std::string& prev) {
        return c == "C" ? std::string("=Open_Cash") : "=" + prev + "20";
    });
    line(d, p, 20, "Closing cash", "Encaisse de clôture", 2, std::nullopt, pattern("={c}18+{c}19"));
    p.text(22, 0,
           d.b.tr("Check: change in balance-sheet cash − net change (must be 0)",
                  "Contrôle : variation de l’encaisse au bilan − variation nette (doit être 0)"),
           Sty::label().italic());
    // Compares the movement of balance sheet cash between two columns with row 18. It starts at
    // the first year because it needs an earlier column.
    for (std::int64_t n = firstYear; n <= lastYear; ++n)
        p.fx(22, n, fill("ROUND(({BS}{c}7-{BS}{p}7)-{c}18,6)", {{"{BS}", BS}, {"{c}", col(n)}, {"{p}", col(n - 1)}}),
             Sty::good().format("0.00"));
    p.when("C22:" + col(lastYear) + "22", "C22<>0", alertFill, alertInk, true);
}

// Names the headline results, adds the chart and sets up printing. Cells are addressed by the row
// numbers set in the statement builders, so renumbering a row there must be repeated here.
void closing(Build& d) {
    Book& b = d.b;
    const std::string g = col(lastYear);
    b.name("Net_Income_Y1", d.income, "$C$17");
    b.name("Total_Assets_Final", d.balance, "$" + g + "$12");
    b.name("Closing_Cash_Final", d.cash, "$" + g + "$20");
    auto spec = chartSpec(DiduzCharts::ChartKind::combo,
                          std::string(b.tr("Revenue, net income and closing cash", "Produits, résultat net et encaisse de clôture")),
                          palette(b.theme.accent));
    spec.categories = d.income.ref("C5:" + g + "5");
    spec.series.push_back(series(std::string(b.tr("Revenue", "Produits")), d.income.ref("C6:" + g + "6")));
    spec.series.push_back(series(std::string(b.tr("Net income", "Résultat net")), d.income.ref("C17:" + g + "17")));
    spec.series.push_back(series(std::string(b.tr("Closing cash", "Encaisse de clôture")), d.cash.ref("C20:" + g + "20")));
    // Kinds are set by position and depend on the order of the three pushes above: columns for the
    // yearly amounts, a line for the cash balance.
    spec.series[0].kind = DiduzCharts::SeriesKind::column;
    spec.series[1].kind = DiduzCharts::SeriesKind::column;
    spec.series[2].kind = DiduzCharts::SeriesKind::line;
    spec.yAxis.numberFormat = "#,##0";
    d.inputs.chartAt(spec, 24, 3, 470, 250);
    d.income.printSetup(false);
    d.balance.printSetup(false);
    d.cash.printSetup(false);
    d.inputs.printSetup(true);
}

}  // namespace

// The braces evaluate from left to right, so the sheets are created in the order of the Build
// members. All four exist before inputs() runs, because its check formulas already refer to the
// three statements.
void Templates::financialStatements(Book& b) {
    Build d{b,
            b.sheet("Inputs", "Hypothèses"),
            b.sheet("Income Statement", "État des résultats", RGBA(0x2563EBFFu)),
            b.sheet("Balance Sheet", "Bilan", RGBA(0x4F46E5FFu)),
            b.sheet("Cash Flow", "Flux de trésorerie", RGBA(0xB45309FFu)),
            std::string(b.tr("amounts are in thousands and are examples. Change the blue cells of the Inputs sheet only; the "
                             "three statements are formulas.",
                             "les montants sont en milliers et sont des exemples. Modifiez seulement les cellules bleues de la "
                             "feuille Hypothèses ; les trois états sont des formules."))};
    inputs(d);
    incomeStatement(d);
    balanceSheet(d);
    cashFlow(d);
    closing(d);
}

}  // namespace DiduzTemplates

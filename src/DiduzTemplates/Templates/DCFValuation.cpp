// The DCF valuation: every input as a named cell, five years projected to free cash flow, WACC from
// CAPM, Gordon and exit-multiple terminal values side by side, the bridge to value per share and a
// two-way sensitivity grid.

#include <functional>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace {

using DiduzCore::DataValidation;

const std::vector<double> growth = {0.12, 0.10, 0.08, 0.06, 0.05};
const std::vector<double> margin = {0.22, 0.23, 0.24, 0.245, 0.25};
const std::vector<std::pair<double, const char*>> steps = {{-0.01, "-0.01"}, {-0.005, "-0.005"}, {0, "0.0"},
                                                           {0.005, "0.005"}, {0.01, "0.01"}};
const char* const acct1 = "#,##0.0_);(#,##0.0)";
const char* const multiple = "0.0\"x\"";

struct Build {
    Book& b;
    Pad& assumptions;
    Pad& projections;
    Pad& valuation;
    std::vector<std::string> years;
    std::string colours;
};

void assumptionsSheet(Build& d) {
    Book& b = d.b;
    Pad& p = d.assumptions;
    p.widths({290, 96, 96, 96, 96, 96, 20, 330}, 0);
    p.titleBlock(b.tr("DCF valuation — assumptions", "Évaluation par flux actualisés — hypothèses"),
                 b.tr("Every input of the model, as named ranges (millions)",
                      "Toutes les saisies du modèle, en plages nommées (en millions)"),
                 std::string(b.tr("the company shown is an example. Replace the blue cells; the Projections and Valuation sheets "
                                  "use them through their names (Formulas › Names). ",
                                  "l’entreprise affichée est un exemple. Remplacez les cellules bleues ; les feuilles Projections "
                                  "et Évaluation les utilisent par leur nom. ")) +
                     d.colours,
                 8);
    p.section(5, 0, b.tr("Operations", "Exploitation"), 6);
    p.text(6, 0, b.tr("Revenue, last fiscal year", "Produits, dernier exercice"), Sty::label());
    p.num(6, 1, 820, Sty::input().format("#,##0.0"));
    std::vector<std::string> header = {std::string(b.tr("By year", "Par année"))};
    header.insert(header.end(), d.years.begin(), d.years.end());
    p.header(8, 0, header, true, 24);
    p.text(9, 0, b.tr("Revenue growth", "Croissance des produits"), Sty::label());
    p.nums(9, 1, growth, Sty::input().format("0.0%"));
    p.text(10, 0, b.tr("EBITDA margin", "Marge du BAIIA"), Sty::label());
    p.nums(10, 1, margin, Sty::input().format("0.0%"));
    struct Input {
        int row;
        const char *en, *fr;
        double value;
        const char *format, *name, *noteEn, *noteFr;
    };
    const Input inputs[] = {
        {12, "Depreciation and amortization, % of revenue", "Amortissement, % des produits", 0.04, "0.0%", "DA_Pct",
         "Non-cash charge added back to cash flow.", "Charge hors trésorerie réintégrée au flux."},
        {13, "Capital expenditures, % of revenue", "Investissements, % des produits", 0.05, "0.0%", "Capex_Pct",
         "Spending needed to sustain growth.", "Dépenses nécessaires pour soutenir la croissance."},
        {14, "Net working capital, % of revenue increase", "Fonds de roulement, % de la hausse des produits", 0.10, "0.0%",
         "NWC_Pct", "Cash tied up by each extra dollar of revenue.", "Trésorerie immobilisée par dollar de produits additionnel."},
        {15, "Tax rate", "Taux d’imposition", 0.265, "0.0%", "Tax_Rate", "Statutory rate applied to EBIT.",
         "Taux prévu par la loi, appliqué au BAII."},
        {18, "Risk-free rate", "Taux sans risque", 0.035, "0.00%", "Risk_Free", "Long government bond yield.",
         "Rendement des obligations d’État à long terme."},
        {19, "Equity beta", "Bêta des actions", 1.15, "0.00", "Beta", "Sensitivity of the share to the market.",
         "Sensibilité de l’action au marché."},
        {20, "Equity risk premium", "Prime de risque des actions", 0.055, "0.00%", "Equity_Premium",
         "Expected market return minus the risk-free rate.", "Rendement attendu du marché moins le taux sans risque."},
        {21, "Pre-tax cost of debt", "Coût de la dette avant impôt", 0.06, "0.00%", "Cost_of_Debt",
         "Yield on the company’s borrowings.", "Rendement des emprunts de l’entreprise."},
        {22, "Debt ÷ (debt + equity), target", "Dette ÷ (dette + capitaux propres), cible", 0.25, "0.0%", "Debt_Weight",
         "Target capital structure at market values.", "Structure du capital cible à la valeur marchande."},
        {25, "Terminal growth rate", "Taux de croissance terminal", 0.025, "0.00%", "Terminal_Growth", "Must stay below the WACC.",
         "Doit rester inférieur au CMPC."},
        {26, "Exit multiple (EV ÷ EBITDA)", "Multiple de sortie (VE ÷ BAIIA)", 9.5, multiple, "Exit_Multiple",
         "Multiple applied to year-5 EBITDA.", "Multiple appliqué au BAIIA de l’année 5."},
        {27, "Debt", "Dette", 310, "#,##0.0", "Debt", "Interest-bearing debt today.", "Dette portant intérêt aujourd’hui."},
        {28, "Cash and equivalents", "Trésorerie et équivalents", 95, "#,##0.0", "Cash", "Deducted from debt to obtain net debt.",
         "Déduite de la dette pour obtenir la dette nette."},
        {29, "Shares outstanding (millions)", "Actions en circulation (millions)", 48, "#,##0.0", "Shares_Out",
         "Diluted share count.", "Nombre d’actions dilué."},
    };
    for (const auto& in : inputs) {
        if (in.row == 18) p.section(17, 0, b.tr("Cost of capital (CAPM)", "Coût du capital (MEDAF)"), 6);
        if (in.row == 25)
            p.section(24, 0, b.tr("Terminal value and bridge", "Valeur terminale et passage aux capitaux propres"), 6);
        const std::string label(b.tr(in.en, in.fr));
        p.input(in.row, 0, label, in.value, in.format);
        p.text(in.row, 7, b.tr(in.noteEn, in.noteFr), Sty::muted().size(11).italic());
        b.name(in.name, p, "$B$" + std::to_string(in.row), label);
    }
    b.name("Base_Revenue", p, "$B$6");
    b.name("Growth", p, "$B$9:$F$9");
    b.name("EBITDA_Margin", p, "$B$10:$F$10");
    p.validate("B9:F10", DataValidation({}, DataValidation::Kind::decimal, "between", "-0.5", "1"),
               b.tr("Enter a rate, for example 8 %.", "Saisissez un taux, par exemple 8 %."));
    p.validate("B12:B15", DataValidation({}, DataValidation::Kind::decimal, "between", "0", "1"),
               b.tr("Enter a rate between 0 % and 100 %.", "Saisissez un taux entre 0 % et 100 %."));
    p.note(6, 1, b.tr("Starting point of the projections.", "Point de départ des projections."));
    p.freeze(3, 0);
}

// One projection row: the label, an optional base-year formula in B and the formula the maker gives
// for each year column C to G (from the letters of that column and of the one before it).
void line(Build& d, std::int64_t row, const char* en, const char* fr, bool bold, const std::string& fmt,
          std::optional<std::string> base, const std::function<std::string(const std::string&, const std::string&)>& maker) {
    Pad& p = d.projections;
    Sty label = Sty::label();
    if (bold) label.s.bold = true;
    else label.s.indent = 1;
    p.text(row, 0, d.b.tr(en, fr), label);
    Sty cell = Sty::plain().format(fmt);
    if (bold) {
        cell.s.bold = true;
        cell.s.borders.top = DiduzCore::BorderEdge{DiduzCore::BorderStyle::thin, RGBA(0xD3D7E3FFu)};
    }
    if (base) p.fx(row, 1, *base, cell);
    for (std::int64_t c = 2; c <= 6; ++c) p.fx(row, c, maker(DiduzCore::A1::columnName(c), DiduzCore::A1::columnName(c - 1)), cell);
}

void projectionsSheet(Build& d) {
    Book& b = d.b;
    Pad& p = d.projections;
    p.widths({280, 104, 104, 104, 104, 104, 104}, 0);
    p.titleBlock("Projections", b.tr("From revenue to free cash flow (millions)", "Des produits au flux de trésorerie disponible (en millions)"),
                 std::string(b.tr("no input here: every cell is a formula fed by the Assumptions sheet. ",
                                  "aucune saisie ici : chaque cellule est une formule alimentée par la feuille Hypothèses. ")) +
                     d.colours,
                 7);
    std::vector<std::string> header = {std::string(b.tr("Millions", "En millions")), std::string(b.tr("Base year", "Année de base"))};
    header.insert(header.end(), d.years.begin(), d.years.end());
    p.header(5, 0, header, true, 24);
    p.text(6, 0, b.tr("Period (t)", "Période (t)"), Sty::muted());
    for (std::int64_t c = 1; c <= 6; ++c) p.num(6, c, static_cast<double>(c - 1), Sty::muted().format("0"));
    using M = std::function<std::string(const std::string&, const std::string&)>;
    auto pattern = [](std::string text) -> M {
        return [text](const std::string& c, const std::string& prev) { return fill(text, {{"{c}", c}, {"{p}", prev}}); };
    };
    line(d, 7, "Revenue", "Produits", true, acct1, "Base_Revenue", pattern("{p}7*(1+INDEX(Growth,1,{c}$6))"));
    line(d, 8, "Growth", "Croissance", false, "0.0%", std::nullopt, pattern("INDEX(Growth,1,{c}$6)"));
    line(d, 9, "EBITDA", "BAIIA", true, acct1, std::nullopt, pattern("{c}7*INDEX(EBITDA_Margin,1,{c}$6)"));
    line(d, 10, "Depreciation and amortization", "Amortissement", false, acct1, std::nullopt, pattern("-{c}7*DA_Pct"));
    line(d, 11, "EBIT", "BAII", true, acct1, std::nullopt, pattern("{c}9+{c}10"));
    line(d, 12, "Taxes on EBIT", "Impôt sur le BAII", false, acct1, std::nullopt, pattern("-MAX(0,{c}11)*Tax_Rate"));
    line(d, 13, "NOPAT", "Résultat d’exploitation après impôt", true, acct1, std::nullopt, pattern("{c}11+{c}12"));
    line(d, 14, "Add back depreciation and amortization", "Réintégration de l’amortissement", false, acct1, std::nullopt,
         pattern("-{c}10"));
    line(d, 15, "Capital expenditures", "Investissements", false, acct1, std::nullopt, pattern("-{c}7*Capex_Pct"));
    line(d, 16, "Increase in net working capital", "Hausse du fonds de roulement", false, acct1, std::nullopt,
         pattern("-({c}7-{p}7)*NWC_Pct"));
    line(d, 17, "Free cash flow", "Flux de trésorerie disponible", true, acct1, std::nullopt, pattern("SUM({c}13:{c}16)"));
    line(d, 18, "Discount factor", "Facteur d’actualisation", false, "0.0000", std::nullopt, pattern("1/(1+WACC)^{c}$6"));
    line(d, 19, "Present value of free cash flow", "Valeur actualisée du flux", true, acct1, std::nullopt, pattern("{c}17*{c}18"));
    p.paint("A17", Sty::total().left());
    p.style("B17:G17", [](CellStyle& s) {
        s.fill = RGBA(0xF4F5FAFFu);
        s.textColor = RGBA(0x0E1222FFu);
    });
    p.freeze(6, 1);
}

void valuationSheet(Build& d) {
    Book& b = d.b;
    Pad& p = d.valuation;
    p.widths({380, 130, 130, 100, 100, 100, 100}, 0);
    p.titleBlock(b.tr("Valuation", "Évaluation"),
                 b.tr("WACC, terminal value, equity bridge and value per share",
                      "CMPC, valeur terminale, passage aux capitaux propres et valeur par action"),
                 std::string(b.tr("results only: change the inputs on the Assumptions sheet. Compare the two terminal-value methods "
                                  "and read the sensitivity grid before quoting a value. ",
                                  "résultats seulement : modifiez les saisies sur la feuille Hypothèses. Comparez les deux méthodes "
                                  "de valeur terminale et lisez la grille de sensibilité avant de citer une valeur. ")) +
                     d.colours,
                 7);
    p.section(5, 0, b.tr("Weighted average cost of capital", "Coût moyen pondéré du capital"), 2);
    p.calc(6, 0, b.tr("Cost of equity = risk-free + beta × premium", "Coût des capitaux propres = sans risque + bêta × prime"),
           "Risk_Free+Beta*Equity_Premium", "0.00%", false);
    p.calc(7, 0, b.tr("After-tax cost of debt", "Coût de la dette après impôt"), "Cost_of_Debt*(1-Tax_Rate)", "0.00%", false);
    p.calc(8, 0, b.tr("Equity weight", "Poids des capitaux propres"), "1-Debt_Weight", "0.0%", false);
    p.text(9, 0, b.french ? "WACC (CMPC)" : "WACC", Sty::label().bold());
    p.fx(9, 1, "B8*B6+Debt_Weight*B7", b.theme.result().format("0.00%"));
    b.name("Cost_of_Equity", p, "$B$6");
    b.name("WACC", p, "$B$9");
    p.section(11, 0, b.tr("Enterprise value to value per share", "De la valeur d’entreprise à la valeur par action"), 3);
    p.header(12, 0,
             {std::string(b.tr("Millions", "En millions")), std::string(b.tr("Gordon growth", "Gordon")),
              std::string(b.tr("Exit multiple", "Multiple de sortie"))},
             true, 24);
    const std::string P = d.projections.quotedPrefix();
    struct Row {
        const char *en, *fr;
        bool bold;
        const char *format, *colB, *colC;
    };
    const Row rows[] = {
        {"Present value of free cash flows", "Valeur actualisée des flux", false, "#,##0.0", "SUM({P}C19:G19)", "SUM({P}C19:G19)"},
        {"Terminal value at year 5", "Valeur terminale à l’année 5", false, "#,##0.0",
         "{P}G17*(1+Terminal_Growth)/(WACC-Terminal_Growth)", "{P}G9*Exit_Multiple"},
        {"Present value of terminal value", "Valeur actualisée de la valeur terminale", false, "#,##0.0", "B14*{P}G18", "C14*{P}G18"},
        {"Enterprise value", "Valeur d’entreprise", true, "#,##0.0", "B13+B15", "C13+C15"},
        {"Less: debt", "Moins : dette", false, acct1, "-Debt", "-Debt"},
        {"Plus: cash", "Plus : trésorerie", false, "#,##0.0", "Cash", "Cash"},
        {"Equity value", "Valeur des capitaux propres", true, "#,##0.0", "SUM(B16:B18)", "SUM(C16:C18)"},
        {"Shares outstanding (millions)", "Actions en circulation (millions)", false, "#,##0.0", "Shares_Out", "Shares_Out"},
        {"Value per share", "Valeur par action", true, "#,##0.00", "B19/B20", "C19/C20"},
        {"Terminal value, % of enterprise value", "Valeur terminale, % de la valeur d’entreprise", false, "0.0%", "B15/B16", "C15/C16"},
        {"Implied exit multiple / implied growth", "Multiple implicite / croissance implicite", false, "#,##0.00", "B14/{P}G9",
         "(C14*WACC-{P}G17)/(C14+{P}G17)"},
    };
    for (std::int64_t i = 0; i < 11; ++i) {
        const auto r = 13 + i;
        const auto& row = rows[i];
        Sty label = Sty::label();
        if (row.bold) label.s.bold = true;
        else label.s.indent = 1;
        p.text(r, 0, b.tr(row.en, row.fr), label);
        Sty cell = Sty::plain().format(row.format);
        if (row.bold) {
            cell.s.bold = true;
            cell.s.borders.top = DiduzCore::BorderEdge{DiduzCore::BorderStyle::thin, RGBA(0xD3D7E3FFu)};
        }
        p.fx(r, 1, fill(row.colB, {{"{P}", P}}), cell);
        p.fx(r, 2, fill(row.colC, {{"{P}", P}}), cell);
    }
    p.paint("A21", Sty::total().left());
    p.paint("B21:C21", b.theme.result().format("#,##0.00"));
    p.style("B23", [](CellStyle& s) { s.numberFormat = multiple; });
    p.style("C23", [](CellStyle& s) { s.numberFormat = "0.00%"; });
    p.calc(25, 0, b.tr("Value per share, average of the two methods", "Valeur par action, moyenne des deux méthodes"),
           "AVERAGE(B21:C21)", "#,##0.00", true);
    p.note(23, 1, b.tr("Gordon terminal value ÷ year-5 EBITDA: compare with market multiples.",
                       "Valeur terminale de Gordon ÷ BAIIA de l’année 5 : à comparer aux multiples de marché."));
    p.note(23, 2, b.tr("Perpetual growth rate that would give the exit-multiple terminal value.",
                       "Taux de croissance perpétuel qui donnerait la valeur terminale au multiple de sortie."));
    b.name("Enterprise_Value", p, "$B$16");
    b.name("Equity_Value", p, "$B$19");
    b.name("Value_Per_Share", p, "$B$21");
    b.name("Value_Per_Share_Exit", p, "$C$21");
}

void sensitivityGrid(Build& d) {
    Book& b = d.b;
    Pad& p = d.valuation;
    p.section(27, 0, b.tr("Sensitivity — value per share (Gordon growth)", "Sensibilité — valeur par action (croissance de Gordon)"), 7);
    p.text(28, 0, b.tr("WACC (rows) × terminal growth (columns)", "CMPC (lignes) × croissance terminale (colonnes)"),
           Sty::muted().italic());
    p.text(29, 1, "WACC  \\  g", b.theme.header());
    const Sty axis = b.theme.header().format("0.00%");
    for (std::size_t i = 0; i < steps.size(); ++i)
        p.fx(29, 2 + static_cast<std::int64_t>(i), "Terminal_Growth+(" + std::string(steps[i].second) + ")", axis);
    const std::string P = d.projections.quotedPrefix();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto r = 30 + static_cast<std::int64_t>(i);
        p.fx(r, 1, "WACC+(" + std::string(steps[i].second) + ")", axis);
        for (std::int64_t c = 2; c <= 6; ++c) {
            const std::string f = fill("(SUMPRODUCT({P}$C$17:$G$17/(1+$B{r})^{P}$C$6:$G$6)+{P}$G$17*(1+{L}$29)/($B{r}-{L}$29)/"
                                       "(1+$B{r})^5-Debt+Cash)/Shares_Out",
                                       {{"{P}", P}, {"{r}", std::to_string(r)}, {"{L}", DiduzCore::A1::columnName(c)}});
            const bool centre = r == 32 && c == 4;
            p.fx(r, c, f, centre ? b.theme.result().format("#,##0.00") : Sty::plain().format("#,##0.00"));
        }
    }
    p.outline("B29:G34", RGBA(0xD3D7E3FFu));
    p.note(29, 1, b.tr("Each cell recomputes the whole valuation with the WACC of its row and the growth of its column. The centre "
                       "cell equals the value per share above.",
                       "Chaque cellule recalcule toute l’évaluation avec le CMPC de sa ligne et la croissance de sa colonne. La "
                       "cellule centrale égale la valeur par action ci-dessus."));
}

}  // namespace

void Templates::dcfValuation(Book& b) {
    Build d{b, b.sheet("Assumptions", "Hypothèses"), b.sheet("Projections", "Projections", RGBA(0x2563EBFFu)),
            b.sheet("Valuation", "Évaluation", RGBA(0x1F7A5AFFu)), {},
            std::string(b.tr("Colour convention: blue cells are inputs, black cells are formulas.",
                             "Convention de couleur : les cellules bleues sont des saisies, les cellules noires sont des formules."))};
    for (int n = 1; n <= 5; ++n) d.years.push_back(std::string(b.tr("Year ", "Année ")) + std::to_string(n));
    assumptionsSheet(d);
    projectionsSheet(d);
    valuationSheet(d);
    sensitivityGrid(d);
    d.valuation.freeze(3, 0);
    d.assumptions.printSetup(false);
    d.projections.printSetup(true);
    d.valuation.printSetup(false);
}

}  // namespace DiduzTemplates

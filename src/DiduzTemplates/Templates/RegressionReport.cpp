// The regression report: simple and multiple least squares entirely with LINEST, with standard errors, t
// and p values, confidence bounds, goodness of fit, cross-checks, the analysis of variance, Durbin–Watson,
// fitted values and residuals on the Data sheet, and two scatter charts.

#include <cmath>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::Regression {

// Simulates 36 observations from a known linear model, writes them to a data sheet and lets sheet
// formulas estimate the model again on a report sheet. regressionReport gathers the book, both
// sheets and the variable names in one Build object, which dataSheet, reportSheet and charts
// share. The two sheets depend on each other: the report reads the observations through names such
// as Reg_Y, while the data sheet takes its coefficients from report cells B21 to B24. No circular
// reference arises, because those coefficients use the observations and not the fitted values or
// residuals. Row positions are fixed, so moving a block means changing the addresses that point to
// it.
const std::vector<std::array<double, 3>>& x() {
    static const std::vector<std::array<double, 3>> rows = [] {
        LCG rng(5772156);
        std::vector<std::array<double, 3>> out;
        for (int i = 0; i < 36; ++i) {
            // The order of draws is part of the sample: u1, u2, then the integer. Reordering them
            // would change the whole data set.
            const double u1 = rng.next(), u2 = rng.next();
            // Values are rounded to the precision the Data sheet shows, one decimal for x1 and two
            // for x2. Draws of 0.5 give 27.0 and 22.5.
            const double x1 = std::round((u1 * 30 + 12) * 10) / 10, x2 = std::round((u2 * 9 + 18) * 100) / 100;
            const auto x3 = static_cast<double>(rng.integer(4, 18));
            out.push_back({x1, x2, x3});
        }
        return out;
    }();
    return rows;
}

// Calls x() while filling its own table, so the explanatory values exist first, and uses a
// separate seed for the noise.
const std::vector<double>& y() {
    static const std::vector<double> values = [] {
        LCG rng(6931471);
        std::vector<double> out;
        for (const auto& r : x()) {
            const double n = rng.normal();
            // The underlying model is 55 + 3.4 x1 - 2.2 x2 + 4.1 x3 plus 9 times a normal draw.
            // For x = (20, 20, 10) and no noise it gives 68 + 55 - 44 + 41 = 120. The multiple
            // regression should find coefficients near these, though not equal to them because of
            // the noise.
            const double v = (((r[0] * 3.4 + 55) + r[1] * (-2.2)) + r[2] * 4.1) + n * 9;
            out.push_back(std::round(10 * v) / 10);
        }
        return out;
    }();
    return values;
}

}  // namespace Sample::Regression

namespace {

namespace S = Sample::Regression;

// Shared context for the three builders. It holds references, so the book and sheets must outlive
// it. In names, index 0 is the dependent variable and 1 to 3 are the explanatory ones in the
// column order of the Data sheet; note is the opening text for both title blocks.
struct Build {
    Book& b;
    Pad &report, &data;
    std::vector<std::string> names;
    std::string note;
};

// Writes the observations as inputs in B to E, and the fitted values and residuals as formulas in
// F and G.
void dataSheet(Build& d) {
    Book& b = d.b;
    Pad& p = d.data;
    p.widths({56, 104, 110, 96, 96, 110, 110}, 0);
    p.titleBlock(b.tr("Data", "Données"),
                 b.tr("Dependent variable, three explanatory variables, fitted values and residuals",
                      "Variable dépendante, trois variables explicatives, valeurs ajustées et résidus"),
                 d.note + std::string(b.tr("Column B is the variable to explain, columns C to E the explanatory variables. Fitted "
                                           "values and residuals come from the multiple regression of the Report sheet.",
                                           "La colonne B est la variable à expliquer, les colonnes C à E les variables explicatives. "
                                           "Les valeurs ajustées et les résidus proviennent de la régression multiple de la feuille "
                                           "Rapport.")),
                 7);
    // The number sign, four variable names and two computed columns give seven headings for A to
    // G, so names must already hold its four entries.
    std::vector<std::string> head = {"#"};
    head.insert(head.end(), d.names.begin(), d.names.end());
    head.emplace_back(b.tr("Fitted", "Ajustée"));
    head.emplace_back(b.tr("Residual", "Résidu"));
    p.header(5, 0, head, false, 24);
    const std::string P = d.report.quotedPrefix();
    // Observation i goes to row i + 5, so the 36 rows run from 6 to 41, the bounds used in the
    // defined names and chart ranges.
    for (int i = 1; i <= 36; ++i) {
        const auto r = i + 5;
        const std::string R = std::to_string(r);
        const auto& x = S::x()[i - 1];
        p.num(r, 0, i, Sty::muted().centred().format("0"));
        p.num(r, 1, S::y()[i - 1], Sty::input().format("#,##0.0"));
        p.num(r, 2, x[0], Sty::input().format("#,##0.0"));
        p.num(r, 3, x[1], Sty::input().format("#,##0.00"));
        p.num(r, 4, x[2], Sty::input().format("0"));
        // Intercept plus three slopes, read from the fixed rows 21 to 24 of the report. The order
        // there must stay intercept, x1, x2, x3 to match columns C, D and E.
        p.fx(r, 5, fill("{P}$B$21+{P}$B$22*C{r}+{P}$B$23*D{r}+{P}$B$24*E{r}", {{"{P}", P}, {"{r}", R}}), Sty::plain().format("#,##0.00"));
        p.fx(r, 6, "B" + R + "-F" + R, Sty::plain().format("+0.00;-0.00;0.00"));
    }
    p.rules("A6:G42");
    // Reg_X1 is the first column of Reg_X, so the simple and the multiple regression read the same
    // cells. The report formulas use these names instead of addresses.
    for (auto [name, ref] : {std::pair{"Reg_Y", "$B$6:$B$41"}, {"Reg_X1", "$C$6:$C$41"}, {"Reg_X", "$C$6:$E$41"},
                             {"Reg_Fitted", "$F$6:$F$41"}, {"Reg_Residuals", "$G$6:$G$41"}})
        b.name(name, p, ref);
    p.validate("B6:E41", DiduzCore::DataValidation({}, DiduzCore::DataValidation::Kind::decimal, "between", "-1E+12", "1E+12"),
               b.tr("Enter a number.", "Saisissez un nombre."));
    // F29 on the report is the standard error of the multiple regression, in the fourth row of the
    // block that fitBlock places at row 26.
    p.when("G6:G41", "ABS(G6)>2*" + P + "$F$29", RGBA(0xFDF0D5FFu), RGBA(0x9A5B00FFu), true);
    p.note(5, 6, b.tr("Observed − fitted. Residuals larger than twice the standard error of the regression are highlighted.",
                      "Observée − ajustée. Les résidus supérieurs à deux fois l’erreur type de la régression sont mis en évidence."));
    p.freeze(5, 0);
    p.printSetup(false, std::pair<std::int64_t, std::int64_t>{5, 5});
}

// Writes one line of a coefficient table. L is the text of a LINEST call, j the column of its
// result and df the cell with the residual degrees of freedom. LINEST has coefficients in its
// first row and standard errors in its second; t, the p-value and the bounds follow from those two
// cells.
void coefficientRow(Pad& p, std::int64_t r, std::string_view label, const std::string& L, int j, const std::string& df) {
    const std::string R = std::to_string(r), J = std::to_string(j);
    p.text(r, 0, label, Sty::label());
    p.fx(r, 1, "INDEX(" + L + ",1," + J + ")", Sty::plain().bold().format("0.0000"));
    p.fx(r, 2, "INDEX(" + L + ",2," + J + ")", Sty::plain().format("0.0000"));
    p.fx(r, 3, "B" + R + "/C" + R, Sty::plain().format("0.000"));
    p.fx(r, 4, "T.DIST.2T(ABS(D" + R + ")," + df + ")", Sty::plain().format("0.0000"));
    // The bounds are the coefficient minus and plus a critical t times the standard error. At 95%
    // confidence T.INV.2T receives 0.05, which with 34 degrees of freedom gives about 2.03. They
    // follow the confidence cell without further changes.
    p.fx(r, 5, "B" + R + "-T.INV.2T(1-Confidence," + df + ")*C" + R, Sty::plain().format("0.0000"));
    p.fx(r, 6, "B" + R + "+T.INV.2T(1-Confidence," + df + ")*C" + R, Sty::plain().format("0.0000"));
}

// Writes seven goodness-of-fit lines from row r0, labels in D:E and values in F; k is the number
// of explanatory variables. The order is relied on elsewhere: R² is at r0 + 1, the standard error
// at r0 + 3, F at r0 + 4 and the degrees of freedom at r0 + 5.
void fitBlock(Book& b, Pad& p, std::int64_t r0, const std::string& L, int k) {
    const std::string K = std::to_string(k), F0 = "F" + std::to_string(r0), F1 = "F" + std::to_string(r0 + 1);
    const std::pair<const char*, const char*> labels[] = {
        {"Observations", "Observations"}, {"R²", "R²"}, {"Adjusted R²", "R² ajusté"},
        {"Std. error of the regression", "Erreur type de la régression"}, {"F statistic", "Statistique F"},
        {"Residual degrees of freedom", "Degrés de liberté résiduels"}, {"p-value of F", "Valeur p de F"}};
    // Must stay in step with the labels above, since the loop pairs them by index. Adjusted R² is
    // 1 - (1 - R²)(n - 1)/(n - k - 1): with n = 36, k = 3 and R² = 0.9 it is 1 - 0.1 * 35 / 32,
    // about 0.891. The p-value of F uses k and the residual degrees of freedom from two rows of
    // this same block.
    const std::pair<std::string, const char*> formulas[] = {
        {"COUNT(Reg_Y)", "0"},
        {"INDEX(" + L + ",3,1)", "0.0000"},
        {"1-(1-" + F1 + ")*(" + F0 + "-1)/(" + F0 + "-" + K + "-1)", "0.0000"},
        {"INDEX(" + L + ",3,2)", "0.0000"},
        {"INDEX(" + L + ",4,1)", "0.000"},
        {"INDEX(" + L + ",4,2)", "0"},
        {"F.DIST.RT(F" + std::to_string(r0 + 4) + "," + K + ",F" + std::to_string(r0 + 5) + ")", "0.00E+00"},
    };
    for (int i = 0; i < 7; ++i) {
        const auto r = r0 + i;
        p.text(r, 3, b.tr(labels[i].first, labels[i].second), Sty::label());
        p.merge(Pad::a1(r, 3, r, 4));
        p.fx(r, 5, formulas[i].first, Sty::plain().format(formulas[i].second));
    }
}

// Places the simple regression in rows 7 to 18 and the multiple one from row 19, using the same
// two helpers for both.
void reportSheet(Build& d) {
    Book& b = d.b;
    Pad& p = d.report;
    const auto& n = d.names;
    p.widths({290, 100, 100, 100, 104, 100, 100, 24, 110, 110}, 0);
    p.titleBlock(b.tr("Regression report", "Rapport de régression"),
                 b.tr("Ordinary least squares with LINEST", "Moindres carrés ordinaires avec LINEST"),
                 d.note + std::string(b.tr("Replace the observations on the Data sheet (same rows), and set the confidence level in "
                                           "the blue cell. Every figure is INDEX(LINEST(…)) or a formula built on it.",
                                           "Remplacez les observations sur la feuille Données (mêmes lignes) et fixez le niveau de "
                                           "confiance dans la cellule bleue. Chaque chiffre est un INDEX(LINEST(…)) ou une formule "
                                           "qui en découle.")),
                 7);
    p.text(5, 0, b.tr("Confidence level", "Niveau de confiance"), Sty::label().bold());
    p.num(5, 1, 0.95, Sty::input().centred().format("0%"));
    p.list("B5", {"0.9", "0.95", "0.99"});
    // The bounds and the green p-value rules refer to this name, so one cell controls them all.
    b.name("Confidence", p, "$B$5");
    std::vector<std::string> head;
    for (auto [en, fr] : {std::pair{"Term", "Terme"}, {"Coefficient", "Coefficient"}, {"Std. error", "Erreur type"}, {"t", "t"},
                          {"p-value", "Valeur p"}, {"Lower", "Borne inf."}, {"Upper", "Borne sup."}})
        head.emplace_back(b.tr(en, fr));
    // The whole sentence is chosen by language because the variable names are inserted in the
    // middle of it.
    p.section(7, 0, b.french ? "Régression simple — " + n[0] + " expliquées par " + n[1] : "Simple regression — " + n[0] + " explained by " + n[1], 7);
    p.header(8, 0, head, true, 24);
    // The first TRUE asks for an intercept and the second for the full statistics; without the
    // latter, the rows below the coefficients that the helpers index would not exist.
    const std::string simple = "LINEST(Reg_Y,Reg_X1,TRUE,TRUE)", multiple = "LINEST(Reg_Y,Reg_X,TRUE,TRUE)";
    const std::string intercept(b.tr("Intercept", "Constante"));
    // LINEST returns coefficients in reverse order with the intercept last, so here the intercept
    // is column 2 and the slope column 1. $F$17 is the degrees of freedom line of the block
    // starting at row 12.
    coefficientRow(p, 9, intercept, simple, 2, "$F$17");
    coefficientRow(p, 10, n[1], simple, 1, "$F$17");
    p.rules("A9:G11");
    fitBlock(b, p, 12, simple, 1);
    // These functions compute the same quantities by another route: SLOPE should equal B10,
    // INTERCEPT B9, RSQ F13 and STEYX F15. They share rows with the fit block but use columns A
    // and B.
    p.text(12, 0, b.tr("Cross-checks", "Recoupements"), Sty::label().bold());
    p.calc(13, 0, "SLOPE", "SLOPE(Reg_Y,Reg_X1)", "0.0000", false);
    p.calc(14, 0, "INTERCEPT", "INTERCEPT(Reg_Y,Reg_X1)", "0.0000", false);
    p.calc(15, 0, "RSQ", "RSQ(Reg_Y,Reg_X1)", "0.0000", false);
    p.calc(16, 0, "STEYX", "STEYX(Reg_Y,Reg_X1)", "0.0000", false);
    // A least-squares line with an intercept passes through the means, so this prediction should
    // equal the average of Reg_Y.
    p.calc(17, 0, b.tr("Prediction at the mean of x (FORECAST.LINEAR)", "Prévision à la moyenne de x (FORECAST.LINEAR)"),
           "FORECAST.LINEAR(AVERAGE(Reg_X1),Reg_Y,Reg_X1)", "0.000", false);
    p.section(19, 0,
              b.french ? "Régression multiple — " + n[0] + " expliquées par " + n[1] + ", " + n[2] + " et " + n[3]
                       : "Multiple regression — " + n[0] + " explained by " + n[1] + ", " + n[2] + " and " + n[3],
              7);
    p.header(20, 0, head, true, 24);
    // The reverse order again: the intercept is column 4 and the variables count down from 3 to 1,
    // which puts them in natural order on the sheet. $F$31 is the degrees of freedom line of the
    // block at row 26.
    coefficientRow(p, 21, intercept, multiple, 4, "$F$31");
    coefficientRow(p, 22, n[1], multiple, 3, "$F$31");
    coefficientRow(p, 23, n[2], multiple, 2, "$F$31");
    coefficientRow(p, 24, n[3], multiple, 1, "$F$31");
    p.rules("A21:G25");
    // A coefficient is marked when its p-value is below 1 minus the confidence level, thus below
    // 0.05 at 95%.
    p.when("E9:E10", "E9<1-Confidence", std::nullopt, RGBA(0x12925AFFu), true);
    p.when("E21:E24", "E21<1-Confidence", std::nullopt, RGBA(0x12925AFFu), true);
    fitBlock(b, p, 26, multiple, 3);
    p.text(26, 0, b.tr("Analysis of variance", "Analyse de la variance"), Sty::label().bold());
    p.text(27, 0, "Source", Sty::muted());
    p.text(27, 1, b.tr("Sum of squares", "S. des carrés"), Sty::muted().right());
    p.text(27, 2, b.tr("df", "dl"), Sty::muted().right());
    // The fifth row of LINEST holds the regression sum of squares followed by the residual one.
    p.calc(28, 0, b.tr("Regression", "Régression"), "INDEX(" + multiple + ",5,1)", "#,##0.00", false);
    // Three explanatory variables, the same count as passed to fitBlock below the table. With 32
    // residual degrees of freedom the total is 35, one less than the 36 observations.
    p.num(28, 2, 3, Sty::plain().format("0"));
    p.calc(29, 0, b.tr("Residual", "Résiduelle"), "INDEX(" + multiple + ",5,2)", "#,##0.00", false);
    p.fx(29, 2, "F31", Sty::plain().format("0"));
    p.calc(30, 0, b.tr("Total", "Totale"), "B28+B29", "#,##0.00", true);
    p.fx(30, 2, "C28+C29", Sty::plain().bold().format("0"));
    // Computed from the observations alone, it should agree with the total in B30. The next line
    // does the same for B29, using the residuals of the Data sheet.
    p.calc(31, 0, b.tr("Total sum of squares, from the data (DEVSQ)", "Somme totale des carrés, selon les données (DEVSQ)"),
           "DEVSQ(Reg_Y)", "#,##0.00", false);
    p.calc(32, 0, b.tr("Sum of squared residuals, from the Data sheet", "Somme des carrés des résidus, feuille Données"),
           "SUMSQ(Reg_Residuals)", "#,##0.00", false);
    const std::string D = d.data.quotedPrefix();
    // Two ranges shifted by one row pair each residual with the one before it, 35 pairs for 36
    // observations. The sum of squared differences is divided by the sum of squared residuals, so
    // the order of the data rows matters.
    p.calc(33, 0, b.tr("Durbin–Watson statistic", "Statistique de Durbin-Watson"),
           "SUMXMY2(" + D + "G7:G41," + D + "G6:G40)/SUMSQ(Reg_Residuals)", "0.000", false);
    p.note(33, 0, b.tr("Near 2: no first-order autocorrelation of the residuals.", "Près de 2 : pas d’autocorrélation d’ordre 1 des résidus."));
    p.note(8, 4, b.tr("Two-sided p-value of the t statistic; green when below 1 − confidence level.",
                      "Valeur p bilatérale de la statistique t ; en vert lorsqu’elle est inférieure à 1 − niveau de confiance."));
    // These addresses follow from the block positions: F13 is 12 + 1, F27 is 26 + 1, F29 is 26 + 3
    // and F30 is 26 + 4. Moving a block requires updating them.
    for (auto [name, ref] : {std::pair{"Simple_Slope", "$B$10"}, {"Simple_Intercept", "$B$9"}, {"Simple_R2", "$F$13"},
                             {"Multi_Intercept", "$B$21"}, {"Multi_Coefficients", "$B$22:$B$24"}, {"Multi_R2", "$F$27"},
                             {"Multi_F", "$F$30"}, {"Multi_SE", "$F$29"}})
        b.name(name, p, ref);
}

void charts(Build& d) {
    Book& b = d.b;
    Pad& p = d.report;
    const auto& n = d.names;
    auto scatter = chartSpec(DiduzCharts::ChartKind::scatter, n[0] + std::string(b.tr(" and ", " et ")) + n[1], palette(b.theme.accent));
    auto s = series(n[0], d.data.ref("B6:B41"));
    s.x = d.data.ref("C6:C41");
    // A linear trendline through the same points as the simple regression, so it shows the line
    // whose slope and intercept stand in B10 and B9.
    s.trendline = DiduzCharts::TrendlineSpec::make(DiduzCharts::TrendlineKind::linear, 2, 3, true, true);
    scatter.series.push_back(std::move(s));
    scatter.xAxis.title = n[1];
    scatter.yAxis.title = n[0];
    // Lets the axis start near the data instead of at zero, which would squeeze the points
    // together.
    scatter.yAxis.includeZero = false;
    p.chartAt(scatter, 5, 8, 400, 280);

    auto residuals = chartSpec(DiduzCharts::ChartKind::scatter,
                               std::string(b.tr("Residuals and fitted values (multiple regression)",
                                                "Résidus et valeurs ajustées (régression multiple)")),
                               palette(b.theme.accent));
    // Plotted against the fitted values, residuals should scatter around zero without a pattern if
    // a linear model suits the data.
    auto r = series(std::string(b.tr("Residual", "Résidu")), d.data.ref("G6:G41"));
    r.x = d.data.ref("F6:F41");
    residuals.series.push_back(std::move(r));
    residuals.xAxis.title = b.tr("Fitted", "Ajustée");
    residuals.yAxis.title = b.tr("Residual", "Résidu");
    residuals.xAxis.includeZero = false;
    // Draws a horizontal line at 0, the level at which observed and fitted values agree.
    residuals.annotations.push_back(DiduzCharts::Annotation::referenceLine(DiduzCharts::AnnotationOrientation::horizontal, 0, "",
                                                                           std::nullopt, DiduzCharts::SeriesAxis::primary));
    p.chartAt(residuals, 20, 8, 400, 280);
}

}  // namespace

// Both sheets are created before any filling, because the data sheet needs the report's prefix and
// the report needs that of the data sheet.
void Templates::regressionReport(Book& b) {
    Pad& report = b.sheet("Report", "Rapport");
    Pad& data = b.sheet("Data", "Données", RGBA(0x475569FFu));
    Build d{b, report, data, {}, std::string(b.tr("the data are simulated examples to replace with your own observations. ",
                                                  "les données sont des exemples simulés à remplacer par vos propres observations. "))};
    // The names must be in place before the builders run: the first is the dependent variable, and
    // the rest follow columns C to E.
    for (auto [en, fr] : {std::pair{"Sales", "Ventes"}, {"Advertising", "Publicité"}, {"Price", "Prix"}, {"Stores", "Magasins"}})
        d.names.emplace_back(b.tr(en, fr));
    dataSheet(d);
    reportSheet(d);
    charts(d);
    report.freeze(3, 0);
    report.printSetup(true);
}

}  // namespace DiduzTemplates

// The statistical analysis: two samples and a pair of variables on a Data sheet; descriptive statistics,
// confidence intervals, a two-sample t-test two ways, the correlation and FREQUENCY classes on Analysis,
// every result a worksheet formula over defined names, with two charts.

#include <cmath>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::Stats {

namespace {
// One decimal, halves away from zero as the sample tables were first computed: add just under one half
// with the number's sign, then drop the fraction.
double oneDecimal(double v) {
    const double x = v * 10;
    return std::trunc(x + std::copysign(0.49999999999999994, x)) / 10;
}
std::vector<double> normals(std::uint64_t seed, int count, double scale, double centre) {
    LCG rng(seed);
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(oneDecimal(rng.normal() * scale + centre));
    return out;
}
}  // namespace

const std::vector<double>& a() {
    static const std::vector<double> v = normals(1618033, 24, 8, 71);
    return v;
}
const std::vector<double>& b() {
    static const std::vector<double> v = normals(2718281, 24, 9, 76.5);
    return v;
}
const std::vector<double>& hours() {
    static const std::vector<double> v = [] {
        LCG rng(3141592);
        std::vector<double> out;
        for (int i = 0; i < 30; ++i) out.push_back(oneDecimal(rng.next() * 14 + 1));
        return out;
    }();
    return v;
}
const std::vector<double>& score() {
    static const std::vector<double> v = [] {
        LCG rng(1414213);
        std::vector<double> out;
        for (double h : hours()) out.push_back(oneDecimal((h * 2.7 + 47) + rng.normal() * 6));
        return out;
    }();
    return v;
}
const std::vector<double>& bins() {
    static const std::vector<double> v = {55, 60, 65, 70, 75, 80, 85, 90};
    return v;
}

}  // namespace Sample::Stats

namespace {

namespace S = Sample::Stats;
using DiduzCore::DataValidation;

struct Line {
    const char *en, *fr, *formula, *format;
};

const char* const opening[2] = {"the samples are simulated examples to replace with your own measurements. ",
                                "les échantillons sont des exemples simulés à remplacer par vos propres mesures. "};

DataValidation numbers() { return DataValidation({}, DataValidation::Kind::decimal, "between", "-1E+12", "1E+12"); }

void dataSheet(Book& b, Pad& p) {
    p.widths({60, 110, 110, 30, 60, 110, 110}, 0);
    p.titleBlock(b.tr("Data", "Données"), b.tr("Two independent samples, and a pair of variables", "Deux échantillons indépendants, et une paire de variables"),
                 std::string(b.tr(opening[0], opening[1])) +
                     std::string(b.tr("Columns B and C hold the two samples compared by the t-test; columns F and G hold the paired "
                                      "variables of the correlation. The named ranges cover rows 6 to 65: type inside them.",
                                      "Les colonnes B et C contiennent les deux échantillons comparés par le test t ; les colonnes F "
                                      "et G contiennent les variables appariées de la corrélation. Les plages nommées couvrent les "
                                      "lignes 6 à 65 : saisissez à l’intérieur.")),
                 7);
    p.header(5, 0, {"#", std::string(b.tr("Method A", "Méthode A")), std::string(b.tr("Method B", "Méthode B"))}, false, 24);
    p.header(5, 4, {"#", std::string(b.tr("Study hours", "Heures d’étude")), std::string(b.tr("Exam score", "Note d’examen"))}, false, 24);
    const Sty value = Sty::input().format("#,##0.0");
    for (std::size_t i = 0; i < 60; ++i) {
        const auto r = static_cast<std::int64_t>(i + 6);
        const std::string R = std::to_string(r);
        p.num(r, 0, static_cast<double>(i + 1), Sty::muted().centred().format("0"));
        p.num(r, 4, static_cast<double>(i + 1), Sty::muted().centred().format("0"));
        if (i < S::a().size()) {
            p.num(r, 1, S::a()[i], value);
            p.num(r, 2, S::b()[i], value);
        } else {
            p.paint("B" + R + ":C" + R, value);
        }
        if (i < S::hours().size()) {
            p.num(r, 5, S::hours()[i], value);
            p.num(r, 6, S::score()[i], value);
        } else {
            p.paint("F" + R + ":G" + R, value);
        }
    }
    b.name("Sample_A", p, "$B$6:$B$65");
    b.name("Sample_B", p, "$C$6:$C$65");
    b.name("X_Hours", p, "$F$6:$F$65");
    b.name("Y_Score", p, "$G$6:$G$65");
    const auto message = b.tr("Enter a number, or leave the cell empty.", "Saisissez un nombre, ou laissez la cellule vide.");
    p.validate("B6:C65", numbers(), message);
    p.validate("F6:G65", numbers(), message);
    p.freeze(5, 0);
    p.printSetup(false, std::pair<std::int64_t, std::int64_t>{5, 5});
}

void rows(Book& b, Pad& p, std::int64_t first, std::int64_t col, const std::vector<Line>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto r = first + static_cast<std::int64_t>(i);
        p.text(r, col, b.tr(lines[i].en, lines[i].fr), Sty::label());
        p.fx(r, col + 1, lines[i].formula, Sty::plain().format(lines[i].format));
    }
}

void descriptive(Book& b, Pad& p) {
    p.section(7, 0, b.tr("Descriptive statistics", "Statistiques descriptives"), 3);
    p.header(8, 0, {std::string(b.tr("Statistic", "Statistique")), std::string(b.tr("Method A", "Méthode A")),
                    std::string(b.tr("Method B", "Méthode B"))},
             true, 24);
    const Line table[] = {
        {"n", "n", "COUNT(#)", "0"},
        {"Mean", "Moyenne", "AVERAGE(#)", "0.000"},
        {"Median", "Médiane", "MEDIAN(#)", "0.000"},
        {"Standard deviation (sample)", "Écart-type (échantillon)", "STDEV.S(#)", "0.000"},
        {"Variance (sample)", "Variance (échantillon)", "VAR.S(#)", "0.000"},
        {"Minimum", "Minimum", "MIN(#)", "#,##0.0"},
        {"First quartile", "Premier quartile", "QUARTILE.INC(#,1)", "0.000"},
        {"Third quartile", "Troisième quartile", "QUARTILE.INC(#,3)", "0.000"},
        {"Maximum", "Maximum", "MAX(#)", "#,##0.0"},
        {"Skewness", "Asymétrie", "SKEW(#)", "0.000"},
        {"Excess kurtosis", "Aplatissement (excès)", "KURT(#)", "0.000"},
        {"Standard error of the mean", "Erreur type de la moyenne", "@12/SQRT(@9)", "0.000"},
        {"Critical t (two-sided)", "t critique (bilatéral)", "T.INV.2T(Alpha,@9-1)", "0.000"},
        {"Margin of error", "Marge d’erreur", "CONFIDENCE.T(Alpha,@12,@9)", "0.000"},
        {"Confidence interval, lower", "Intervalle de confiance, borne inf.", "@10-@22", "0.000"},
        {"Confidence interval, upper", "Intervalle de confiance, borne sup.", "@10+@22", "0.000"},
    };
    for (int k = 0; k < 16; ++k) {
        const auto r = 9 + k;
        p.text(r, 0, b.tr(table[k].en, table[k].fr), Sty::label());
        for (auto [c, sample] : {std::pair{1, "Sample_A"}, {2, "Sample_B"}})
            p.fx(r, c, fill(table[k].formula, {{"#", sample}, {"@", DiduzCore::A1::columnName(c)}}),
                 Sty::plain().format(table[k].format));
    }
    p.rules("A9:C25");
    p.style("A23:C24", [](CellStyle& s) { s.bold = true; });
    b.name("Mean_A", p, "$B$10");
    b.name("Mean_B", p, "$C$10");
    b.name("SD_A", p, "$B$12");
    b.name("CI_Lower_A", p, "$B$23");
    b.name("CI_Upper_A", p, "$B$24");
    p.note(22, 0, b.tr("CONFIDENCE.T(α, s, n) = critical t × standard error.", "CONFIDENCE.T(α; s; n) = t critique × erreur type."));
}

void tests(Book& b, Pad& p) {
    const std::vector<std::string> head = {std::string(b.tr("Quantity", "Grandeur")), std::string(b.tr("Value", "Valeur"))};
    p.section(7, 4, b.tr("Two-sample t-test (H0: equal means)", "Test t à deux échantillons (H0 : moyennes égales)"), 2);
    p.header(8, 4, head, true, 24);
    const std::string decision =
        b.french ? "IF(F17<Alpha,\"Rejeter H0\",\"Ne pas rejeter H0\")" : "IF(F17<Alpha,\"Reject H0\",\"Do not reject H0\")";
    rows(b, p, 9, 4,
         {{"Difference of means (A − B)", "Différence des moyennes (A − B)", "B10-C10", "0.000"},
          {"Pooled variance", "Variance commune", "((B9-1)*B13+(C9-1)*C13)/(B9+C9-2)", "0.000"},
          {"t, equal variances", "t, variances égales", "F9/SQRT(F10*(1/B9+1/C9))", "0.0000"},
          {"Degrees of freedom", "Degrés de liberté", "B9+C9-2", "0"},
          {"p-value from t (T.DIST.2T)", "Valeur p à partir de t (T.DIST.2T)", "T.DIST.2T(ABS(F11),F12)", "0.000000"},
          {"p-value, T.TEST equal variances", "Valeur p, T.TEST variances égales", "T.TEST(Sample_A,Sample_B,2,2)", "0.000000"},
          {"t, Welch (unequal variances)", "t de Welch (variances inégales)", "F9/SQRT(B13/B9+C13/C9)", "0.0000"},
          {"Degrees of freedom, Welch", "Degrés de liberté de Welch",
           "(B13/B9+C13/C9)^2/((B13/B9)^2/(B9-1)+(C13/C9)^2/(C9-1))", "0.000"},
          {"p-value, T.TEST Welch", "Valeur p, T.TEST de Welch", "T.TEST(Sample_A,Sample_B,2,3)", "0.000000"},
          {"Decision at α (Welch)", "Décision au seuil α (Welch)", decision.c_str(), "General"}});
    p.rules("E9:F19");
    p.paint("F18", b.theme.result().centred());
    p.style("E17:F17", [](CellStyle& s) { s.bold = true; });
    for (auto [name, ref] : {std::pair{"T_Pooled", "$F$11"}, {"P_Pooled", "$F$14"}, {"T_Welch", "$F$15"},
                             {"DF_Welch", "$F$16"}, {"P_Welch", "$F$17"}})
        b.name(name, p, ref);
    p.note(13, 5, b.tr("Must equal the next line: the same test computed two ways.",
                       "Doit égaler la ligne suivante : le même test calculé de deux façons."));

    p.section(26, 4, b.tr("Correlation (study hours and exam score)", "Corrélation (heures d’étude et note d’examen)"), 2);
    p.header(27, 4, head, true, 24);
    rows(b, p, 28, 4,
         {{"Pairs (n)", "Paires (n)", "COUNT(X_Hours)", "0"},
          {"Pearson correlation r (CORREL)", "Corrélation de Pearson r (CORREL)", "CORREL(X_Hours,Y_Score)", "0.0000"},
          {"R² (RSQ)", "R² (RSQ)", "RSQ(Y_Score,X_Hours)", "0.0000"},
          {"t statistic of r", "Statistique t de r", "F29*SQRT(F28-2)/SQRT(1-F29^2)", "0.0000"},
          {"p-value (two-sided)", "Valeur p (bilatérale)", "T.DIST.2T(ABS(F31),F28-2)", "0.00E+00"},
          {"Slope (SLOPE)", "Pente (SLOPE)", "SLOPE(Y_Score,X_Hours)", "0.0000"},
          {"Intercept (INTERCEPT)", "Ordonnée à l’origine (INTERCEPT)", "INTERCEPT(Y_Score,X_Hours)", "0.0000"}});
    p.rules("E28:F35");
    b.name("Corr_R", p, "$F$29");
    b.name("Corr_P", p, "$F$32");
    b.name("Corr_Slope", p, "$F$33");
}

void histogram(Book& b, Pad& p) {
    p.section(7, 7, b.tr("Histogram (FREQUENCY)", "Histogramme (FREQUENCY)"), 3);
    p.header(8, 7, {std::string(b.tr("Up to", "Jusqu’à")), std::string(b.tr("Method A", "Méthode A")),
                    std::string(b.tr("Method B", "Méthode B"))},
             false, 24);
    for (std::size_t i = 0; i < S::bins().size(); ++i)
        p.num(9 + static_cast<std::int64_t>(i), 7, S::bins()[i], Sty::input().centred().format("#,##0.0"));
    p.text(17, 7, b.tr("More", "Plus"), Sty::muted().centred());
    p.fx(9, 8, "FREQUENCY(Sample_A,H9:H16)", Sty::plain().centred().format("0"));
    p.fx(9, 9, "FREQUENCY(Sample_B,H9:H16)", Sty::plain().centred().format("0"));
    p.style("I9:J17", [](CellStyle& s) {
        s.numberFormat = "0";
        s.hAlign = DiduzCore::HAlign::center;
    });
    p.rules("H9:J18");
    p.text(18, 7, "Total", Sty::total().centred());
    p.fx(18, 8, "SUM(I9:I17)", Sty::total().centred().format("0"));
    p.fx(18, 9, "SUM(J9:J17)", Sty::total().centred().format("0"));
    p.note(8, 7, b.tr("Upper limit of each class. FREQUENCY returns one more row: the values above the last limit.",
                      "Borne supérieure de chaque classe. FREQUENCY renvoie une ligne de plus : les valeurs au-dessus de la "
                      "dernière borne."));
    p.validate("H9:H16", numbers(), b.tr("Class limits, in increasing order.", "Bornes de classe, en ordre croissant."));
}

void charts(Book& b, Pad& p, Pad& data) {
    auto classes = chartSpec(DiduzCharts::ChartKind::column,
                             std::string(b.tr("Distribution of the two samples", "Distribution des deux échantillons")),
                             palette(b.theme.accent));
    classes.categories = p.ref("H9:H17");
    classes.series.push_back(series(std::string(b.tr("Method A", "Méthode A")), p.ref("I9:I17")));
    classes.series.push_back(series(std::string(b.tr("Method B", "Méthode B")), p.ref("J9:J17")));
    classes.xAxis.title = b.tr("Class (upper limit)", "Classe (borne supérieure)");
    classes.options.barGap = 0.12;
    p.chartAt(classes, 20, 7, 430, 250);

    auto pairs = chartSpec(DiduzCharts::ChartKind::scatter,
                           std::string(b.tr("Exam score and study hours", "Note d’examen et heures d’étude")), palette(b.theme.accent));
    auto s = series(std::string(b.tr("Exam score", "Note d’examen")), data.ref("G6:G65"));
    s.x = data.ref("F6:F65");
    s.trendline = DiduzCharts::TrendlineSpec::make(DiduzCharts::TrendlineKind::linear, 2, 3, true, true);
    pairs.series.push_back(std::move(s));
    pairs.xAxis.title = b.tr("Study hours", "Heures d’étude");
    pairs.yAxis.title = b.tr("Exam score", "Note d’examen");
    pairs.yAxis.includeZero = false;
    // 454 points wide, so that it ends in column D and leaves the correlation labels of column E readable.
    p.chartAt(pairs, 27, 0, 454, 290);
}

}  // namespace

void Templates::statisticalAnalysis(Book& b) {
    Pad& analysis = b.sheet("Analysis", "Analyse");
    Pad& data = b.sheet("Data", "Données", RGBA(0x475569FFu));
    dataSheet(b, data);
    Pad& p = analysis;
    p.widths({230, 104, 104, 24, 300, 110, 24, 96, 96, 96}, 0);
    p.titleBlock(b.tr("Statistical analysis", "Analyse statistique"),
                 b.tr("Describe two samples, compare their means and measure an association",
                      "Décrire deux échantillons, comparer leurs moyennes et mesurer une association"),
                 std::string(b.tr(opening[0], opening[1])) +
                     std::string(b.tr("Paste your data on the Data sheet and set the significance level in the blue cell; every "
                                      "statistic below is a worksheet formula you can inspect.",
                                      "Collez vos données sur la feuille Données et fixez le seuil de signification dans la cellule "
                                      "bleue ; chaque statistique ci-dessous est une formule de feuille que vous pouvez examiner.")),
                 10);
    p.text(5, 0, b.tr("Significance level (α)", "Seuil de signification (α)"), Sty::label().bold());
    p.num(5, 1, 0.05, Sty::input().centred().format("0.00"));
    p.list("B5", {"0.01", "0.05", "0.10"});
    b.name("Alpha", p, "$B$5");
    p.note(5, 1, b.tr("Probability of rejecting a true null hypothesis. Confidence level = 1 − α.",
                      "Probabilité de rejeter une hypothèse nulle vraie. Niveau de confiance = 1 − α."));
    descriptive(b, p);
    tests(b, p);
    histogram(b, p);
    charts(b, p, data);
    p.freeze(3, 0);
    p.printSetup(true);
}

}  // namespace DiduzTemplates

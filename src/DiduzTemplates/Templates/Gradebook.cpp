// The gradebook: students by weighted assessments with late days and exemptions, the class statistics
// with two charts, and the settings with the grading scale, tied together by workbook-wide names.

#include <algorithm>
#include <cmath>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::Gradebook {

// Each row gives the English name, the French name, the maximum mark and the weight. The weights
// add up to 1 (0.05 + 0.05 + 0.15 + 0.15 + 0.25 + 0.35), which makes the check cell K7 on the
// grades sheet show OK. The builders and scores() loop over exactly six entries, and columns C to
// H are fixed for them, so a seventh needs changes in all those places.
const std::vector<Assessment>& assessments() {
    static const std::vector<Assessment> rows = {
        {"Quiz 1", "Quiz 1", 20, 0.05},          {"Quiz 2", "Quiz 2", 20, 0.05},
        {"Assignment 1", "Travail 1", 50, 0.15}, {"Assignment 2", "Travail 2", 50, 0.15},
        {"Midterm", "Intra", 100, 0.25},         {"Final exam", "Examen final", 100, 0.35},
    };
    return rows;
}

// The position in this list ties the data together: entry i here, in lateDays() and in scores()
// describes the same student and lands in row 9 + i of the grades sheet. All three must keep 20
// entries in the same order.
const std::vector<std::string>& students() {
    static const std::vector<std::string> names = {
        "Alvarez, Sofia", "Bouchard, Émile", "Chen, Wei",       "Diallo, Aïcha",  "Evans, Noah",
        "Fortin, Léa",    "Gagnon, Olivier", "Haddad, Yara",    "Ito, Kenji",     "Jean, Mélodie",
        "Kowalski, Adam", "Lavoie, Chloé",   "Martin, Hugo",    "Nguyen, Linh",   "O’Brien, Maeve",
        "Patel, Arjun",   "Roy, Camille",    "Singh, Amrit",    "Tremblay, Zoé",  "Williams, Jade",
    };
    return names;
}

// Days late by student index; a zero is later left as an empty cell instead of being typed in.
const std::vector<double>& lateDays() {
    static const std::vector<double> days = {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    return days;
}

// Minimum final mark and letter, in ascending order. The first step starts at 0 so that the lookup
// finds a letter for a mark that the penalty has brought down to zero. The twelve steps fill rows
// 7 to 18 of the settings sheet.
const std::vector<std::pair<double, std::string>>& scale() {
    static const std::vector<std::pair<double, std::string>> steps = {
        {0, "E"},     {0.50, "D"}, {0.55, "D+"}, {0.60, "C-"}, {0.63, "C"},  {0.67, "C+"},
        {0.70, "B-"}, {0.73, "B"}, {0.77, "B+"}, {0.80, "A-"}, {0.85, "A"}, {0.90, "A+"},
    };
    return steps;
}

// Marks by student, then by assessment, generated once on first use. The generator has a fixed
// seed, so each run yields the same table. A cell holds a number, Exempt or Missing.
const std::vector<std::vector<Entry>>& scores() {
    static const std::vector<std::vector<Entry>> table = [] {
        LCG rng(271828182);
        std::vector<std::vector<Entry>> rows;
        for (int j = 0; j < 20; ++j) {
            // One draw per student sets a personal level around 0.76, and the draws below scatter
            // each mark around it, so a strong student tends to be strong throughout. A draw of 1
            // gives a base of 0.86.
            const double base = rng.normal() * 0.1 + 0.76;
            std::vector<Entry> row;
            for (int k = 0; k < 6; ++k) {
                // The exempt and missing cells are chosen by position to show both cases:
                // exemptions land in D12 and F21, missing work in F16 and C25. They skip the draw
                // below, so moving or adding one shifts the random sequence and changes the marks
                // that follow.
                if ((j == 3 && k == 1) || (j == 12 && k == 3)) {
                    row.emplace_back(Exempt{});
                    continue;
                }
                if ((j == 7 && k == 3) || (j == 16 && k == 0)) {
                    row.emplace_back(Missing{});
                    continue;
                }
                double f = rng.normal() * 0.07 + base;
                // The fraction is held between 0.2 and 1, so a mark never exceeds its maximum. The
                // negated comparison also sends a NaN to 0.2, which a plain f < 0.2 would let
                // through.
                if (!(f >= 0.2)) f = 0.2;
                if (f > 1.0) f = 1.0;
                // Turns the fraction into whole points: 0.83 on a quiz out of 20 is 16.6, stored
                // as 17.
                row.emplace_back(std::round(f * assessments()[k].maximum));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }();
    return table;
}

}  // namespace Sample::Gradebook

namespace {

namespace G = Sample::Gradebook;
using DiduzCore::DataValidation;
using DiduzCore::HAlign;

// The index counts from zero, so col(2) is "C". Rows in the Pad calls count from one, which is why
// only columns need this conversion.
std::string col(std::int64_t c) { return DiduzCore::A1::columnName(c); }

// What the sheet builders share: references to the three pads, so that one sheet's formulas can
// point to another, and the opening sentence placed before each sheet's instructions.
struct Sheets {
    Pad& grades;
    Pad& klass;
    Pad& settings;
    std::string intro;
};

// Writes the two rules and the grading scale, and defines the names Late_Penalty, At_Risk,
// Scale_Min and Scale_Letter that the grades formulas rely on. Renaming one here means renaming it
// in those formulas.
void settingsSheet(Book& b, Sheets& s) {
    Pad& p = s.settings;
    p.widths({280, 110, 30, 110, 90, 100}, 0);
    p.titleBlock(b.tr("Settings", "Paramètres"), b.tr("Penalty, thresholds and grading scale", "Pénalité, seuils et barème"),
                 s.intro + std::string(b.tr("Adjust the late penalty, the at-risk threshold and the minimum percentage of "
                                            "each letter grade (in increasing order).",
                                            "Ajustez la pénalité de retard, le seuil de risque et le pourcentage minimal "
                                            "de chaque cote (en ordre croissant).")),
                 6);
    p.section(5, 0, b.tr("Rules", "Règles"), 2);
    p.input(6, 0, b.tr("Late penalty per day (points of the final mark)", "Pénalité par jour de retard (points de la note finale)"),
            0.01, "0.0%");
    p.input(7, 0, b.tr("At-risk threshold", "Seuil de risque"), 0.6, "0%");
    // An input puts its label in the given column and its value in the next one, so the names
    // point to column B although the calls above say column 0.
    b.name("Late_Penalty", p, "$B$6");
    b.name("At_Risk", p, "$B$7");
    // Percentages are stored as fractions, hence the limits 0 and 1: the penalty of 0.01 is
    // displayed as 1.0%.
    p.validate("B6:B7", DataValidation({}, DataValidation::Kind::decimal, "between", "0", "1"),
               b.tr("Enter a percentage between 0 % and 100 %.", "Saisissez un pourcentage entre 0 % et 100 %."));
    p.note(6, 1, b.tr("Subtracted from the weighted mark for each day entered in the “Late days” column.",
                      "Soustraite de la note pondérée pour chaque jour inscrit dans la colonne « Retard (j) »."));
    const Sty aside = Sty::muted().italic().top().wrapped();
    p.text(9, 0, b.tr("Exemption: type EX instead of a mark. The weight of the assessment is redistributed over the others.",
                      "Exemption : tapez EX au lieu d’une note. La pondération de l’évaluation est répartie sur les autres."),
           aside);
    p.merge("A9:B10");
    p.text(11, 0, b.tr("Missing work: an empty cell counts as zero and is highlighted.",
                       "Travail manquant : une cellule vide compte pour zéro et est mise en évidence."),
           aside);
    p.merge("A11:B12");
    p.section(5, 3, b.tr("Grading scale", "Barème"), 3);
    p.header(6, 3, {std::string(b.tr("From", "À partir de")), std::string(b.tr("Letter", "Cote")),
                    std::string(b.tr("Students", "Étudiants"))},
             false, 24);
    const std::string g = s.grades.quotedPrefix();
    // Step i goes to row 7 + i. The names, the rules range and the chart in classCharts() use
    // fixed addresses for twelve steps, so a longer scale means widening them all.
    for (std::size_t i = 0; i < G::scale().size(); ++i) {
        const auto r = static_cast<std::int64_t>(7 + i);
        p.num(r, 3, G::scale()[i].first, Sty::input().centred().format("0%"));
        p.text(r, 4, G::scale()[i].second, Sty::input().bold().centred());
        // Counts the students whose letter in column L of the grades sheet equals the letter of
        // this row. These counts are also the data of the distribution chart on the class sheet.
        p.fx(r, 5, "COUNTIF(" + g + "$L$9:$L$28,E" + std::to_string(r) + ")", Sty::plain().centred().format("0"));
    }
    p.rules("D7:F19");
    b.name("Scale_Min", p, "$D$7:$D$18");
    b.name("Scale_Letter", p, "$E$7:$E$18");
    p.freeze(3, 0);
}

// Row 5 holds the headers, rows 6 to 8 the maximum, weight and weight per point, and rows 9 to 28
// the students. Marks sit in C to H and late days in I. The formulas then chain from left to
// right: weighted mark J, final mark K, and from K the letter, the rank and the follow-up.
void gradesSheet(Book& b, Sheets& s) {
    Pad& p = s.grades;
    p.widths({36, 180, 104, 104, 104, 104, 104, 104, 84, 92, 92, 66, 60, 96}, 0);
    p.titleBlock(b.tr("Gradebook", "Carnet de notes"),
                 b.tr("Marks, weighted result, letter grade and rank", "Notes, résultat pondéré, cote et rang"),
                 s.intro + std::string(b.tr(
                               "Type marks in the blue cells (EX for an exemption, empty for missing work), the maximum and "
                               "weight of each assessment in rows 6 and 7, and late days if any. The last five columns are "
                               "formulas.",
                               "Saisissez les notes dans les cellules bleues (EX pour une exemption, vide pour un travail "
                               "manquant), le maximum et la pondération de chaque évaluation aux lignes 6 et 7, et les jours "
                               "de retard s’il y a lieu. Les cinq dernières colonnes sont des formules.")),
                 14);
    std::vector<std::string> headers = {"#", std::string(b.tr("Student", "Étudiant"))};
    for (const auto& a : G::assessments()) headers.push_back(b.french ? a.fr : a.en);
    // Only the first element spells out std::pair; the element type is deduced from it as a pair
    // of const char pointers, and the other braces convert to that type.
    for (auto [en, fr] : {std::pair{"Late days", "Retard (j)"}, {"Weighted", "Pondérée"}, {"Final", "Finale"},
                          {"Letter", "Cote"}, {"Rank", "Rang"}, {"Follow-up", "Suivi"}})
        headers.emplace_back(b.tr(en, fr));
    p.header(5, 0, headers, false, 24);
    p.style("B5", [](CellStyle& c) { c.hAlign = HAlign::left; });

    p.text(6, 1, "Maximum", Sty::label().bold());
    p.text(7, 1, b.tr("Weight", "Pondération"), Sty::label().bold());
    p.text(8, 1, b.tr("Weight per point", "Pondération par point"), Sty::muted().size(10));
    for (std::int64_t k = 0; k < 6; ++k) {
        const auto c = 2 + k;
        const std::string L = col(c);
        p.num(6, c, G::assessments()[k].maximum, Sty::input().centred().format("0"));
        p.num(7, c, G::assessments()[k].weight, Sty::input().centred().format("0%"));
        // Dividing the weight by the maximum once here lets the student rows multiply raw marks
        // directly: a midterm worth 0.25 out of 100 gives 0.0025 per point. A maximum of zero or
        // an empty one yields 0 instead of a division error.
        p.fx(8, c, "IF(" + L + "6=0,0," + L + "7/" + L + "6)", Sty::muted().size(10).centred().format("0.0000"));
    }
    p.fx(7, 9, "SUM(C7:H7)", Sty::plain().bold().centred().format("0%"));
    // The sum is rounded before the comparison because weights such as 0.05 and 0.15 have no exact
    // binary form, and their total can miss 1 by a tiny amount.
    p.fx(7, 10, "IF(ROUND(J7,6)=1,\"OK\",\"≠ 100 %\")", Sty::good());
    p.when("K7", "K7<>\"OK\"", RGBA(0xFCE4E6FFu), RGBA(0xC62B39FFu), true);
    p.note(7, 9, b.tr("The weights must add up to 100 %.", "Les pondérations doivent totaliser 100 %."));
    // Runs after the cells above are written and tints just those without a fill, so the colour of
    // the input cells survives.
    p.style("A6:N8", [](CellStyle& c) {
        if (!c.fill) c.fill = RGBA(0xF4F5FAFFu);
    });

    const Sty mark = Sty::input().centred().format("General");
    for (std::int64_t i = 0; i < 20; ++i) {
        const auto r = 9 + i;
        const std::string R = std::to_string(r);
        p.num(r, 0, static_cast<double>(i + 1), Sty::muted().centred().format("0"));
        p.text(r, 1, G::students()[i], Sty::input().left());
        for (std::int64_t k = 0; k < 6; ++k) {
            // The three states must stay distinct in the sheet: a number, the text EX, or a styled
            // cell with no value. Writing 0 or an empty string for missing work would defeat the
            // ISBLANK highlight below.
            const auto& e = G::scores()[i][k];
            if (const double* v = std::get_if<double>(&e)) p.num(r, 2 + k, *v, mark);
            else if (std::holds_alternative<G::Exempt>(e)) p.text(r, 2 + k, "EX", mark);
            else p.paint(Pad::a1(r, 2 + k), mark);
        }
        const Sty late = Sty::input().centred().format("0");
        // No late days means an empty cell, which the penalty formula in column K reads as zero.
        if (G::lateDays()[i] > 0) p.num(r, 8, G::lateDays()[i], late);
        else p.paint(Pad::a1(r, 8), late);
        // EX is text, so SUMPRODUCT counts it as zero while SUMIF takes its weight out of the
        // divisor. With Quiz 2 exempt and 80 % everywhere else, the sum is 0.76 and the divisor
        // 0.95, giving 80 %. An empty cell also adds nothing, but its weight stays in the divisor
        // and the result drops.
        p.fx(r, 9, "SUMPRODUCT(C" + R + ":H" + R + ",$C$8:$H$8)/(SUM($C$7:$H$7)-SUMIF(C" + R + ":H" + R + ",\"EX\",$C$7:$H$7))",
             Sty::plain().format("0.0%"));
        // With 80 % weighted and three days late at 0.01, the final mark is 0.77. The rounding
        // also keeps a mark that sits exactly on a step of the scale from slipping below it
        // through binary error.
        p.fx(r, 10, "ROUND(MAX(0,J" + R + "-I" + R + "*Late_Penalty),6)", Sty::plain().bold().format("0.0%"));
        // Match mode -1 takes the exact step or the next lower one: 0.77 gives B+, and 0.769 gives
        // B from the step at 0.73.
        p.fx(r, 11, "XLOOKUP(K" + R + ",Scale_Min,Scale_Letter,\"\",-1)", Sty::plain().bold().centred());
        // Equal marks share a rank and the next one is skipped: 1, 1, 3. The class sheet looks for
        // rank 1 to find the top student.
        p.fx(r, 12, "RANK.EQ(K" + R + ",$K$9:$K$28)", Sty::plain().centred().format("0"));
        // The comparison is strict, so a mark equal to the threshold is not at risk. The highlight
        // on column N tests for a non-empty cell, not for this wording, and so works in both
        // languages.
        p.fx(r, 13, "IF(K" + R + "<At_Risk,\"" + std::string(b.tr("At risk", "À risque")) + "\",\"\")", Sty::plain().centred());
    }
    p.rules("A9:N29");
    // The formula is written for the top left cell, C9, and shifts with each cell. In C$6 the
    // column moves but the row does not, so each mark is checked against the maximum of its own
    // assessment.
    p.validate("C9:H28", DataValidation({}, DataValidation::Kind::custom, "between", "OR(C9=\"EX\",AND(ISNUMBER(C9),C9>=0,C9<=C$6))"),
               b.tr("Enter a mark between 0 and the maximum of the assessment, or EX for an exemption.",
                    "Saisissez une note entre 0 et le maximum de l’évaluation, ou EX pour une exemption."));
    p.validate("I9:I28", DataValidation({}, DataValidation::Kind::whole, "between", "0", "30"),
               b.tr("Whole number of days.", "Nombre entier de jours."));
    // The fixed column in $K9 makes all the cells of a row test the same final mark, so the whole
    // row is tinted.
    p.when("A9:N28", "$K9<At_Risk", RGBA(0xFCE4E6FFu), std::nullopt, std::nullopt);
    p.when("C9:H28", "C9=\"EX\"", RGBA(0xEEF0F7FFu), RGBA(0x596078FFu), true);
    p.when("C9:H28", "ISBLANK(C9)", RGBA(0xFDF0D5FFu), std::nullopt, std::nullopt);
    p.when("N9:N28", "N9<>\"\"", std::nullopt, RGBA(0xC62B39FFu), true);
    p.note(5, 9, b.tr("Sum of mark × weight per point, divided by the weights of the assessments that are not exempt.",
                      "Somme des notes × pondération par point, divisée par les pondérations des évaluations non exemptées."));
    p.note(5, 10, b.tr("Weighted mark minus the late penalty, never below zero, rounded to six decimals so that equal marks "
                       "share a rank.",
                       "Note pondérée moins la pénalité de retard, jamais inférieure à zéro, arrondie à six décimales pour "
                       "que des notes égales partagent le même rang."));
    p.note(5, 11, b.tr("XLOOKUP in the grading scale of the Settings sheet (exact match or next smaller).",
                       "XLOOKUP dans le barème de la feuille Paramètres (correspondance exacte ou valeur inférieure)."));
    // The class statistics read the final marks through this name, so the range has to cover all
    // the student rows.
    b.name("Final_Marks", p, "$K$9:$K$28");
    b.name("Weights_Total", p, "$J$7");
    p.freeze(8, 2);
    p.printSetup(true, std::pair<std::int64_t, std::int64_t>{5, 8});
}

// Places both charts from row 17, below the two tables of the class sheet. The first four columns
// there are 510 wide in total, so the chart of 490 in column A ends before the second one starts
// in column E.
void classCharts(Book& b, Sheets& s) {
    Pad& p = s.klass;
    const auto colours = palette(b.theme.accent);
    auto letters = chartSpec(DiduzCharts::ChartKind::column, std::string(b.tr("Letter-grade distribution", "Distribution des cotes")), colours);
    // Uses the scale and the counts on the settings sheet, so the columns run from the lowest
    // letter to the highest. The axis step of 1 suits a count of students.
    letters.categories = s.settings.ref("E7:E18");
    letters.series.push_back(series(std::string(b.tr("Students", "Étudiants")), s.settings.ref("F7:F18")));
    letters.yAxis.majorStep = 1;
    p.chartAt(letters, 17, 0, 490, 260);

    auto marks = chartSpec(DiduzCharts::ChartKind::histogram, std::string(b.tr("Final marks", "Notes finales")), colours);
    // The histogram takes the raw final marks and does its own grouping, in bins of 0.05, or five
    // percentage points.
    marks.series.push_back(series(std::string(b.tr("Final", "Finale")), s.grades.ref("K9:K28")));
    marks.xAxis.numberFormat = "0%";
    marks.options.binRule = DiduzCharts::BinRule::fixedWidth;
    marks.options.binWidth = 0.05;
    p.chartAt(marks, 17, 4, 500, 260);
}

// Builds two tables from live formulas: figures on the final marks in columns A and B, and figures
// per assessment in D to J. The charts go underneath.
void classSheet(Book& b, Sheets& s) {
    Pad& p = s.klass;
    p.widths({230, 130, 20, 130, 104, 104, 104, 104, 104, 104}, 0);
    p.titleBlock(b.tr("Class statistics", "Statistiques de la classe"),
                 b.tr("Results of the group and of each assessment", "Résultats du groupe et de chaque évaluation"),
                 s.intro + std::string(b.tr("Nothing to type: this page summarises the Grades sheet.",
                                            "Rien à saisir : cette page résume la feuille Notes.")),
                 10);
    p.section(5, 0, b.tr("Final mark", "Note finale"), 2);
    const std::string g = s.grades.quotedPrefix();
    struct Line {
        const char *name, *en, *fr;
        std::string formula;
        const char* format;
    };
    // The order matters: entry i lands in row 6 + i, and the pass rate reads B12 and B6, the
    // at-risk count and the student count, by address. With 3 of 20 at risk it gives 1 - 3/20, or
    // 85 %. The top student is found by rank 1; on a tie, MATCH returns the first one in list
    // order.
    const std::vector<Line> lines = {
        {"Class_Count", "Students", "Étudiants", "COUNT(Final_Marks)", "0"},
        {"Class_Mean", "Mean", "Moyenne", "AVERAGE(Final_Marks)", "0.0%"},
        {"Class_Median", "Median", "Médiane", "MEDIAN(Final_Marks)", "0.0%"},
        {"Class_SD", "Standard deviation", "Écart-type", "STDEV.S(Final_Marks)", "0.0%"},
        {"Class_Max", "Highest", "Plus haute", "MAX(Final_Marks)", "0.0%"},
        {"Class_Min", "Lowest", "Plus basse", "MIN(Final_Marks)", "0.0%"},
        {"Class_At_Risk", "Students at risk", "Étudiants à risque", "COUNTIF(Final_Marks,\"<\"&At_Risk)", "0"},
        {"Class_Pass_Rate", "Share at or above the threshold", "Part au seuil ou au-dessus", "1-B12/B6", "0.0%"},
        {"Class_Top", "Top student", "Meilleur résultat", "INDEX(" + g + "B9:B28,MATCH(1," + g + "M9:M28,0))", "General"},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto r = static_cast<std::int64_t>(6 + i);
        p.text(r, 0, b.tr(lines[i].en, lines[i].fr), Sty::label());
        p.fx(r, 1, lines[i].formula, Sty::plain().format(lines[i].format));
        b.name(lines[i].name, p, "$B$" + std::to_string(r));
    }
    p.style("B14", [](CellStyle& c) { c.hAlign = HAlign::right; });
    p.rules("A6:B15");
    p.section(5, 3, b.tr("By assessment (marks as % of the maximum)", "Par évaluation (notes en % du maximum)"), 7);
    std::vector<std::string> headers = {std::string(b.tr("Statistic", "Statistique"))};
    for (const auto& a : G::assessments()) headers.push_back(b.french ? a.fr : a.en);
    p.header(6, 3, headers, true, 24);
    struct Stat {
        const char *en, *fr, *pattern, *format;
    };
    // {r} stands for the marks of one assessment and {m} for its maximum. The COUNT test leaves a
    // cell blank when no mark has been typed, where AVERAGE would fail. AVERAGE, MEDIAN and MIN
    // skip empty cells, so missing work does not count as zero here, unlike in the weighted mark.
    // In the sample, Assignment 2 shows 18 submitted, 1 exempt and 1 missing.
    const std::vector<Stat> stats = {
        {"Mean", "Moyenne", "IF(COUNT({r})=0,\"\",AVERAGE({r})/{m})", "0.0%"},
        {"Median", "Médiane", "IF(COUNT({r})=0,\"\",MEDIAN({r})/{m})", "0.0%"},
        {"Highest", "Plus haute", "IF(COUNT({r})=0,\"\",MAX({r})/{m})", "0.0%"},
        {"Lowest", "Plus basse", "IF(COUNT({r})=0,\"\",MIN({r})/{m})", "0.0%"},
        {"Submitted", "Remis", "COUNT({r})", "0"},
        {"Exempt", "Exemptés", "COUNTIF({r},\"EX\")", "0"},
        {"Missing", "Manquants", "COUNTBLANK({r})", "0"},
    };
    for (std::size_t i = 0; i < stats.size(); ++i) {
        const auto r = static_cast<std::int64_t>(7 + i);
        p.text(r, 3, b.tr(stats[i].en, stats[i].fr), Sty::label());
        for (std::int64_t k = 0; k < 6; ++k) {
            // Assessment k is read from column 2 + k of the grades sheet but written to column 4 +
            // k here, so Quiz 1 goes from C to E.
            const std::string c = col(2 + k);
            const std::string f = fill(stats[i].pattern, {{"{r}", g + c + "$9:" + c + "$28"}, {"{m}", g + c + "$6"}});
            p.fx(r, 4 + k, f, Sty::plain().centred().format(stats[i].format));
        }
    }
    p.rules("D7:J14");
    // Row 13 is the row of missing work, the last of the seven statistics; inserting one before it
    // moves that row.
    p.when("E13:J13", "E13>0", std::nullopt, RGBA(0x9A5B00FFu), true);
    classCharts(b, s);
    p.freeze(3, 0);
    p.printSetup(true);
}

}  // namespace

// All three pads are created before anything is written, because the settings formulas refer to
// the grades sheet and the grades formulas to the names of the settings sheet. The braces evaluate
// from left to right, so the sheets are created in the order written.
void Templates::gradebook(Book& b) {
    Sheets s{b.sheet("Grades", "Notes"), b.sheet("Class", "Classe", RGBA(0x2563EBFFu)),
             b.sheet("Settings", "Paramètres", RGBA(0x475569FFu)),
             std::string(b.tr("students and marks are fictitious examples to replace. ",
                              "les étudiants et les notes sont des exemples fictifs à remplacer. "))};
    settingsSheet(b, s);
    gradesSheet(b, s);
    classSheet(b, s);
}

}  // namespace DiduzTemplates

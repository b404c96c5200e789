// The research dataset: a tidy observation table with validation and empty cells for missing values, a
// codebook that measures each variable's completeness, and a summary by group and site with a chart.

#include <cmath>
#include <cstdio>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::Research {

// A row stores its sex as a position in this vector. dataSheet looks the label up by that position
// and offers the same strings in the drop-down, so inserting an entry in the middle relabels
// existing sample rows.
const std::vector<std::string>& sexes() {
    static const std::vector<std::string> v = {"F", "M", "X"};
    return v;
}
// Positions 0 to 2 are what rows() draws, and summarySheet counts them with a loop fixed at three
// columns. A fourth site needs both of those bounds raised, and the formulas and ranges to the
// right of the loop shifted.
const std::vector<std::string>& sites() {
    static const std::vector<std::string> v = {"A", "B", "C"};
    return v;
}

// Builds the 48 sample rows once, on the first call, and returns the same static table afterwards.
// The fixed seed makes the data repeatable, provided the draws stay in the same order: adding,
// removing or moving one changes the values that follow it.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        LCG rng(4815162342ull);
        std::vector<Row> out;
        for (int i = 0; i < 48; ++i) {
            Row row;
            // Both draws are taken before anything else in the row, b first. They feed the two
            // scores further down.
            const double b = rng.normal(), c = rng.normal();
            char id[8];
            std::snprintf(id, sizeof id, "P%03d", i + 1);
            row.id = id;
            row.group = i % 2;
            // The second draw happens only when the first is 0.5 or more, so rows consume
            // differing numbers of draws. With uniform draws the shares are 50 % F, 46.5 % M and
            // 3.5 % X.
            row.sex = rng.next() < 0.5 ? 0 : (rng.next() < 0.93 ? 1 : 2);
            row.age = static_cast<double>(rng.integer(19, 64));
            row.site = static_cast<int>(rng.integer(0, 2));
            const double pre = std::round(9 * b + 52);
            row.pre = pre;
            // The second score starts from the rounded first one, which ties the pair together,
            // and adds 2.0 for group 0 or 7.5 for group 1 plus noise. With pre = 52, c = 1 and
            // group 1 it is 5 + 7.5 + 52 = 64.5, rounded to 65.
            row.post = std::round((5 * c + (row.group == 0 ? 2.0 : 7.5)) + pre);
            // Values are blanked after the draws, so choosing other rows to blank leaves the
            // random sequence untouched. The six indexes differ, which gives six incomplete rows
            // and 42 complete ones; i = 6 is P007, on sheet row 12.
            if (i == 6 || i == 19 || i == 33) row.post.reset();
            if (i == 27) row.pre.reset();
            if (i == 11 || i == 40) row.age.reset();
            out.push_back(std::move(row));
        }
        return out;
    }();
    return table;
}

}  // namespace Sample::Research

namespace {

namespace S = Sample::Research;

// State shared by the three sheet builders. It is filled by position in researchDataset, so the
// member order must match that list. The pads are references owned elsewhere, and last is the
// sheet row of the final observation, 53 for the 48 samples.
struct Build {
    Book& b;
    Pad &summary, &data, &codebook;
    std::string D, C, yes, no, opening;
    std::vector<std::string> groups;
    std::int64_t last;
    // Absolute range of one Data column over the observation rows, with the sheet prefix: for "H"
    // and 48 rows it ends in $H$6:$H$53. The other two sheets build their formulas on it, so they
    // follow the number of rows by themselves.
    std::string rng(const std::string& c) const { return D + "$" + c + "$6:$" + c + "$" + std::to_string(last); }
};

// Writes the header on row 5 and the observations from row 6, in columns A to I. The codebook and
// the summary address these columns by letter or position, so moving a variable here means
// changing them too.
void dataSheet(Build& d) {
    Book& b = d.b;
    Pad& p = d.data;
    p.widths({84, 110, 70, 70, 70, 96, 96, 90, 90}, 0);
    p.titleBlock("Observations",
                 b.tr("Tidy table: one row per participant, one column per variable",
                      "Table rangée : une ligne par participant, une colonne par variable"),
                 d.opening + std::string(b.tr("Type in the blue cells and leave a cell empty when a value is missing (never 0 or a "
                                              "code). The last two columns are formulas.",
                                              "Saisissez dans les cellules bleues et laissez une cellule vide lorsqu’une valeur est "
                                              "manquante (jamais 0 ni un code). Les deux dernières colonnes sont des formules.")),
                 9);
    // These names serve as both the header cells and the table's column names, so the two agree.
    // They stay in English in both languages, and codebookSheet lists its variables in the same
    // order.
    const std::vector<std::string> names = {"id", "group", "sex", "age", "site", "pre_score", "post_score", "change", "complete"};
    p.header(5, 0, names, false, 24);
    for (std::size_t i = 0; i < S::rows().size(); ++i) {
        const auto& row = S::rows()[i];
        const auto r = static_cast<std::int64_t>(i + 6);
        const std::string R = std::to_string(r);
        // A missing value gets the input style but no number. The cell stays blank, which
        // COUNTBLANK counts and the averages skip; a 0 would be averaged as a real score.
        auto optional = [&](std::int64_t c, const std::optional<double>& v, const Sty& s) {
            if (v) p.num(r, c, *v, s);
            else p.paint(Pad::a1(r, c), s);
        };
        p.text(r, 0, row.id, Sty::input().centred());
        // The group is written as its translated label, and the Summary formulas match on that
        // text, so both must come from d.groups.
        p.text(r, 1, d.groups[row.group], Sty::input().left());
        p.text(r, 2, S::sexes()[row.sex], Sty::input().centred());
        optional(3, row.age, Sty::input().centred().format("0"));
        p.text(r, 4, S::sites()[row.site], Sty::input().centred());
        optional(5, row.pre, Sty::input().format("0"));
        optional(6, row.post, Sty::input().format("0"));
        // Without both scores the result is an empty text, which AVERAGE and AVERAGEIFS ignore. A
        // plain subtraction would treat the blank as 0: a pre_score of 52 with no post_score would
        // show −52.
        p.fx(r, 7, fill("IF(AND(ISNUMBER(F{r}),ISNUMBER(G{r})),G{r}-F{r},\"\")", {{"{r}", R}}), Sty::plain().format("+0;-0;0"));
        // Tests the six variables from group to post_score. The change column is left out because
        // it only repeats a gap in the scores. The words written here are compared again by the
        // row highlight below and by the Summary's count of complete rows.
        p.fx(r, 8, "IF(COUNTBLANK(B" + R + ":G" + R + ")=0,\"" + d.yes + "\",\"" + d.no + "\")", Sty::plain().centred());
    }
    const std::string L = std::to_string(d.last);
    p.table("Observations", "A5:I" + L, names);
    p.rules("A6:I" + std::to_string(d.last + 1));
    // The drop-downs offer the same strings that fill the sample cells, so typed entries still
    // match the criteria of the COUNTIFS and AVERAGEIFS formulas on the Summary.
    p.list("B6:B" + L, d.groups);
    p.list("C6:C" + L, S::sexes());
    p.list("E6:E" + L, S::sites());
    using K = DiduzCore::DataValidation::Kind;
    // The limits here and for the scores are repeated as text in the codebook's allowed values;
    // change them together.
    p.validate("D6:D" + L, DiduzCore::DataValidation({}, K::whole, "between", "18", "99"),
               b.tr("Age in whole years, 18 to 99.", "Âge en années entières, de 18 à 99."));
    p.validate("F6:G" + L, DiduzCore::DataValidation({}, K::decimal, "between", "0", "100"),
               b.tr("Score between 0 and 100.", "Score entre 0 et 100."));
    p.when("A6:I" + L, "$I6=\"" + d.no + "\"", RGBA(0xFDF0D5FFu), std::nullopt, std::nullopt);
    p.note(5, 7, b.tr("post_score − pre_score; empty when either score is missing.",
                      "post_score − pre_score ; vide lorsqu’un des scores est manquant."));
    p.note(5, 8, b.french ? "« " + d.yes + " » lorsqu’aucune variable de la ligne n’est manquante."
                          : "“" + d.yes + "” when no variable of the row is missing.");
    p.freeze(5, 1);
    p.printSetup(false, std::pair<std::int64_t, std::int64_t>{5, 5});
}

// Gives variable k the row 6 + k and measures it on column k of the Data sheet. The Summary then
// reads the first seven of these rows from columns A, E, F and G, so neither the row order nor
// those columns can move alone.
void codebookSheet(Build& d) {
    Book& b = d.b;
    Pad& p = d.codebook;
    p.widths({110, 250, 96, 230, 80, 80, 90}, 0);
    p.titleBlock(b.tr("Codebook", "Dictionnaire des variables"),
                 b.tr("Definition, type and allowed values of every variable", "Définition, type et valeurs permises de chaque variable"),
                 d.opening + std::string(b.tr("Describe each variable of the Data sheet here. The counts on the right are formulas "
                                              "and show how complete each variable is.",
                                              "Décrivez ici chaque variable de la feuille Données. Les décomptes à droite sont des "
                                              "formules et montrent à quel point chaque variable est complète.")),
                 7);
    std::vector<std::string> head;
    // The first entry is spelled as a std::pair to fix the element type of the list; the bare
    // braces after it could not be deduced by themselves.
    for (auto [en, fr] : {std::pair{"Variable", "Variable"}, {"Label", "Libellé"}, {"Type", "Type"}, {"Allowed values", "Valeurs permises"},
                          {"Valid", "Valides"}, {"Missing", "Manquantes"}, {"% missing", "% manquantes"}})
        head.emplace_back(b.tr(en, fr));
    p.header(5, 0, head, true, 24);
    struct Variable {
        const char *name, *en, *fr, *typeEn, *typeFr;
        std::string allowed;
    };
    // The order must follow the Data columns, since the formulas below find a variable by its
    // position here. The −100 to 100 range of change follows from two scores that lie between 0
    // and 100.
    const Variable vars[] = {
        {"id", "Participant identifier", "Identifiant du participant", "text", "texte", "P001 … P999, unique"},
        {"group", "Study arm", "Groupe de l’étude", "category", "catégorie", d.groups[0] + " / " + d.groups[1]},
        {"sex", "Sex reported by the participant", "Sexe déclaré par le participant", "category", "catégorie", "F / M / X"},
        {"age", "Age at enrolment, years", "Âge au recrutement, en années", "integer", "entier", "18 – 99"},
        {"site", "Data-collection site", "Site de collecte", "category", "catégorie", "A / B / C"},
        {"pre_score", "Score before the intervention", "Score avant l’intervention", "number", "nombre", "0 – 100"},
        {"post_score", "Score after the intervention", "Score après l’intervention", "number", "nombre", "0 – 100"},
        {"change", "post_score − pre_score (formula)", "post_score − pre_score (formule)", "number", "nombre", "−100 – 100"},
        {"complete", "No missing variable (formula)", "Aucune variable manquante (formule)", "category", "catégorie",
         d.yes + " / " + d.no},
    };
    for (int k = 0; k < 9; ++k) {
        const auto r = 6 + k;
        // For k = 3 this gives row 9 and column D, the ages.
        const std::string R = std::to_string(r), range = d.rng(DiduzCore::A1::columnName(k));
        p.text(r, 0, vars[k].name, Sty::plain().bold().left());
        p.text(r, 1, b.tr(vars[k].en, vars[k].fr), Sty::input().left());
        p.text(r, 2, b.tr(vars[k].typeEn, vars[k].typeFr), Sty::input().left());
        p.text(r, 3, vars[k].allowed, Sty::input().left());
        // Counts by text length because change holds a formula on every row: COUNTA would count
        // its empty text as a value. The double minus turns true and false into 1 and 0. For the
        // sample change column, four rows lack a score, so this shows 44 valid, then 4 missing and
        // 8.3 %.
        p.fx(r, 4, "SUMPRODUCT(--(LEN(" + range + ")>0))", Sty::plain().format("0"));
        p.fx(r, 5, "ROWS(" + range + ")-E" + R, Sty::plain().format("0"));
        p.fx(r, 6, "F" + R + "/ROWS(" + range + ")", Sty::pct());
    }
    p.rules("A6:G15");
    // Pinning F makes the count and the percentage change colour together, on the count alone.
    p.when("F6:G14", "$F6>0", std::nullopt, RGBA(0x9A5B00FFu), true);
    p.text(16, 0, b.tr("Missing values are empty cells. Never type 0, “NA” or −99: they would enter the statistics.",
                       "Les valeurs manquantes sont des cellules vides. Ne tapez jamais 0, « NA » ou −99 : ils entreraient dans les "
                       "statistiques."),
           Sty::muted().italic());
    p.merge("A16:G16");
    p.freeze(5, 0);
}

// Builds the results from formulas on the Data ranges and, for completeness by variable, from
// links to the codebook. The blocks sit at fixed rows and columns that the names, rules and chart
// repeat as literal addresses.
void summarySheet(Build& d) {
    Book& b = d.b;
    Pad& p = d.summary;
    p.widths({170, 96, 104, 104, 104, 104, 24, 120, 80, 80, 80, 80}, 0);
    p.titleBlock(b.tr("Research dataset", "Jeu de données de recherche"),
                 b.tr("Sample size, group means and data completeness", "Taille d’échantillon, moyennes par groupe et complétude des données"),
                 d.opening + std::string(b.tr("Enter observations on the Data sheet and document them in the Codebook; this page "
                                              "counts and averages by group, ignoring missing values.",
                                              "Saisissez les observations sur la feuille Données et documentez-les dans le "
                                              "Dictionnaire ; cette page compte et fait les moyennes par groupe en ignorant les "
                                              "valeurs manquantes.")),
                 12);
    const std::string L = std::to_string(d.last);
    p.kpi(5, 0, "Participants", "COUNTA(" + d.rng("A") + ")", "0", 1, false);
    p.kpi(5, 1, b.tr("Complete rows", "Lignes complètes"), "COUNTIF(" + d.rng("I") + ",\"" + d.yes + "\")", "0", 2, false);
    // Covers B to G, the typed variables. Column H is excluded because COUNTBLANK also counts
    // empty texts, so a missing score would be counted twice. The samples give 3 + 1 + 2 = 6.
    p.kpi(5, 3, b.tr("Missing values", "Valeurs manquantes"), "COUNTBLANK(" + d.D + "$B$6:$G$" + L + ")", "0", 2, false);
    p.kpi(5, 5, b.tr("Mean change", "Variation moyenne"), "AVERAGE(" + d.rng("H") + ")", "+0.00;-0.00;0.00", 1, false);
    // The names point at the value cells on row 6, one below the row passed to kpi. If a key
    // figure moves, its name must move with it.
    b.name("N_Participants", p, "$A$6");
    b.name("N_Complete", p, "$B$6");
    b.name("N_Missing", p, "$D$6");
    b.name("Mean_Change", p, "$F$6");

    p.section(8, 0, b.tr("By group", "Par groupe"), 6);
    std::vector<std::string> head;
    for (auto [en, fr] : {std::pair{"Group", "Groupe"}, {"n", "n"}, {"Mean age", "Âge moyen"}, {"Mean pre", "Moy. avant"},
                          {"Mean post", "Moy. après"}, {"Mean change", "Var. moyenne"}})
        head.emplace_back(b.tr(en, fr));
    p.header(9, 0, head, true, 24);
    // Age, pre_score, post_score and change, in the order of the headings from Mean age onward.
    // Site, in column E, is text and is skipped.
    const char* averaged[] = {"D", "F", "G", "H"};
    for (int g = 0; g < 2; ++g) {
        const auto r = 10 + g;
        const std::string R = std::to_string(r);
        p.text(r, 0, d.groups[g], Sty::label());
        p.fx(r, 1, "COUNTIFS(" + d.rng("B") + ",A" + R + ")", Sty::plain().format("0"));
        // Each mean uses the rows that have that value, while n counts all participants of the
        // group. In the samples both groups have n = 24, but the mean change rests on 23 control
        // and 21 treatment rows, so it need not equal mean post minus mean pre.
        for (int k = 0; k < 4; ++k)
            p.fx(r, 2 + k, "AVERAGEIFS(" + d.rng(averaged[k]) + "," + d.rng("B") + ",$A" + R + ")",
                 Sty::plain().format(k == 3 ? "+0.00;-0.00;0.00" : "#,##0.00"));
    }
    p.text(12, 0, b.tr("All", "Tous"), Sty::total().left());
    p.fx(12, 1, "SUM(B10:B11)", Sty::total().format("0"));
    // Averages the observations again instead of the two group means, so a group with more valid
    // values weighs more.
    for (int k = 0; k < 4; ++k)
        p.fx(12, 2 + k, "AVERAGE(" + d.rng(averaged[k]) + ")", Sty::total().format(k == 3 ? "+0.00;-0.00;0.00" : "#,##0.00"));
    p.rules("A10:F12");
    p.text(13, 0, b.tr("Difference in mean change (treatment − control)", "Différence de variation moyenne (traitement − témoin)"),
           Sty::label().italic());
    p.merge("A13:E13");
    // Relies on d.groups holding control first, on row 10, and treatment second, on row 11.
    p.fx(13, 5, "F11-F10", Sty::plain().bold().format("+0.00;-0.00;0.00"));
    b.name("Mean_Change_Control", p, "$F$10");
    b.name("Mean_Change_Treatment", p, "$F$11");

    p.section(15, 0, b.tr("Missing values by variable", "Valeurs manquantes par variable"), 6);
    p.header(16, 0, {"Variable", std::string(b.tr("Valid", "Valides")), std::string(b.tr("Missing", "Manquantes")),
                     std::string(b.tr("% missing", "% manquantes"))},
             true, 24);
    // Row r links to codebook row r − 11: 17 reads row 6 (id) and 23 reads row 12 (post_score).
    // The two formula columns, change and complete, are left out.
    for (std::int64_t r = 17; r <= 23; ++r) {
        const std::string k = std::to_string(r - 11);
        p.fx(r, 0, d.C + "A" + k, Sty::label());
        p.fx(r, 1, d.C + "E" + k, Sty::plain().format("0"));
        p.fx(r, 2, d.C + "F" + k, Sty::plain().format("0"));
        p.fx(r, 3, d.C + "G" + k, Sty::pct());
    }
    p.rules("A17:D24");
    p.when("C17:D23", "$C17>0", RGBA(0xFDF0D5FFu), RGBA(0x9A5B00FFu), true);

    p.section(8, 7, b.tr("Participants by group and site", "Participants par groupe et par site"), 5);
    std::vector<std::string> siteHead = {std::string(b.tr("Group", "Groupe"))};
    for (const auto& s : S::sites()) siteHead.push_back("Site " + s);
    siteHead.emplace_back("Total");
    p.header(9, 7, siteHead, true, 24);
    for (int g = 0; g < 2; ++g) {
        const auto r = 10 + g;
        const std::string R = std::to_string(r);
        p.text(r, 7, d.groups[g], Sty::label());
        // The group comes from the label in column H and the site is written into the formula as
        // text, so the headings above must keep the order of sites().
        for (int s = 0; s < 3; ++s)
            p.fx(r, 8 + s, "COUNTIFS(" + d.rng("B") + ",$H" + R + "," + d.rng("E") + ",\"" + S::sites()[s] + "\")",
                 Sty::plain().format("0"));
        p.fx(r, 11, "SUM(I" + R + ":K" + R + ")", Sty::plain().bold().format("0"));
    }
    p.text(12, 7, "Total", Sty::total().left());
    for (int c = 8; c <= 11; ++c) {
        const std::string C = DiduzCore::A1::columnName(c);
        p.fx(12, c, "SUM(" + C + "10:" + C + "11)", Sty::total().format("0"));
    }
    p.rules("H10:L12");

    auto spec = chartSpec(DiduzCharts::ChartKind::column,
                          std::string(b.tr("Mean score before and after, by group", "Score moyen avant et après, par groupe")),
                          palette(b.theme.accent));
    // Stops at row 11 to leave the All row out of the chart. Columns D and E hold the mean scores
    // before and after.
    spec.categories = p.ref("A10:A11");
    spec.series.push_back(series(std::string(b.tr("Before", "Avant")), p.ref("D10:D11")));
    spec.series.push_back(series(std::string(b.tr("After", "Après")), p.ref("E10:E11")));
    // Columns are compared by their length, which misleads when the axis starts above zero.
    spec.yAxis.includeZero = true;
    p.chartAt(spec, 14, 7, 440, 250);
    p.freeze(3, 0);
    p.printSetup(true);
}

}  // namespace

// Creates the sheets first, since Build needs their prefixes and keeps references to them while
// the sheets are filled. Summary is created first but filled last.
void Templates::researchDataset(Book& b) {
    Pad& summary = b.sheet("Summary", "Sommaire");
    Pad& data = b.sheet("Data", "Données", RGBA(0x475569FFu));
    Pad& codebook = b.sheet("Codebook", "Dictionnaire", RGBA(0xB45309FFu));
    // Positional: the values follow the member order of Build. Group 0 is control and group 1
    // treatment, as in the sample rows, and the last value adds the five rows down to the header
    // to the row count, 5 + 48 = 53.
    Build d{b,
            summary,
            data,
            codebook,
            data.quotedPrefix(),
            codebook.quotedPrefix(),
            std::string(b.tr("yes", "oui")),
            std::string(b.tr("no", "non")),
            std::string(b.tr("the observations are simulated examples to replace with your own data. ",
                             "les observations sont des exemples simulés à remplacer par vos propres données. ")),
            {std::string(b.tr("Control", "Témoin")), std::string(b.tr("Treatment", "Traitement"))},
            5 + static_cast<std::int64_t>(S::rows().size())};
    dataSheet(d);
    codebookSheet(d);
    summarySheet(d);
}

}  // namespace DiduzTemplates

// The investment analysis: an outlay and eight dated inflows, discounted and accumulated, with NPV, IRR,
// MIRR, payback, profitability index, XNPV and XIRR, a decision, and the NPV at eleven discount rates.

#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace Sample::Investment {
// Element i belongs to year i and is paired by index with the same element of dates(); flowTable
// reads indexes 0 to 8 from both lists, so they must keep nine entries each. The outlay comes
// first and is negative, which the NPV, payback and profitability formulas rely on. The static
// vector lets callers hold the reference for the life of the program.
const std::vector<double>& flows() {
    static const std::vector<double> v = {-250000, 38000, 52000, 61000, 66000, 70000, 72000, 68000, 95000};
    return v;
}
// Each entry is year, month, day, in that order. The first gap is shorter than a year, 275 days
// from 31 March to 31 December 2027, so XNPV discounts the first inflow by 275/365 of a year while
// NPV counts a full period.
const std::vector<std::array<int, 3>>& dates() {
    static const std::vector<std::array<int, 3>> v = {{2027, 3, 31},  {2027, 12, 31}, {2028, 12, 31},
                                                      {2029, 12, 31}, {2030, 12, 31}, {2031, 12, 31},
                                                      {2032, 12, 31}, {2033, 12, 31}, {2034, 12, 31}};
    return v;
}
// The list needs eleven entries because the sensitivity table indexes it from 0 to 10, filling
// rows 35 to 45.
const std::vector<double>& sensitivity() {
    static const std::vector<double> v = {0, 0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.14, 0.16, 0.18, 0.20};
    return v;
}
}  // namespace Sample::Investment

namespace {

namespace S = Sample::Investment;
using DiduzCore::DataValidation;

// Writes the three rates in B6:B8 and gives them workbook names. The formulas of flowTable and
// measures use those names as text, so a renamed rate must be changed there too.
void rates(Book& b, Pad& p) {
    p.section(5, 0, b.tr("Rates", "Taux"), 2);
    p.input(6, 0, b.tr("Discount rate", "Taux d’actualisation"), 0.09, "0.00%");
    p.input(7, 0, b.tr("Finance rate (MIRR)", "Taux de financement (TRIM)"), 0.07, "0.00%");
    p.input(8, 0, b.tr("Reinvestment rate (MIRR)", "Taux de réinvestissement (TRIM)"), 0.05, "0.00%");
    b.name("Discount_Rate", p, "$B$6");
    b.name("Finance_Rate", p, "$B$7");
    b.name("Reinvest_Rate", p, "$B$8");
    // Rates are stored as fractions, so 9 % is 0.09 and the upper bound 1 means 100 %. The lower
    // bound also keeps 1+Discount_Rate above zero in the discount factors.
    p.validate("B6:B8", DataValidation({}, DataValidation::Kind::decimal, "between", "0", "1"),
               b.tr("Enter a rate between 0 % and 100 %.", "Saisissez un taux entre 0 % et 100 %."));
    p.note(6, 1, b.tr("Required return of the project, per year.", "Rendement exigé du projet, par année."));
    p.note(7, 1, b.tr("Rate paid on the money invested (negative flows).", "Taux payé sur les sommes investies (flux négatifs)."));
    p.note(8, 1, b.tr("Rate earned on the cash received (positive flows).", "Taux obtenu sur les sommes reçues (flux positifs)."));
}

// Builds rows 11 to 19, one per year, and the total in row 20. Years, dates and flows are written
// as values; the five other columns are formulas. The results and the sensitivity table read
// C11:C19 by address, so moving this block means changing their formulas as well.
void flowTable(Book& b, Pad& p) {
    std::vector<std::string> headers;
    // The first entry spells out std::pair so that the element type can be deduced from it; the
    // bare braces after it then convert to that type.
    for (auto [en, fr] : {std::pair{"Year", "Année"}, {"Date", "Date"}, {"Cash flow", "Flux"}, {"Discount factor", "Facteur d’act."},
                          {"Present value", "Valeur actualisée"}, {"Cumulative flow", "Flux cumulé"},
                          {"Cumulative PV", "VA cumulée"}, {"Payback point", "Récupération"}})
        headers.emplace_back(b.tr(en, fr));
    p.header(10, 0, headers, false, 24);
    for (int i = 0; i <= 8; ++i) {
        const auto r = 11 + i;
        const std::string R = std::to_string(r), Q = std::to_string(r - 1);
        const auto& d = S::dates()[i];
        p.num(r, 0, i, Sty::plain().centred().format("0"));
        p.num(r, 1, DiduzCore::DateSerial::serial(d[0], d[1], d[2], false), Sty::input().centred().format("yyyy-mm-dd"));
        p.num(r, 2, S::flows()[i], Sty::input().format("#,##0_);(#,##0)"));
        // Year 0 gets factor 1, so the outlay counts in full. At 9 %, year 1 gets 1/1.09 = 0.9174,
        // and its flow of 38,000 has a present value of about 34,862.
        p.fx(r, 3, "1/(1+Discount_Rate)^A" + R, Sty::plain().format("0.0000"));
        p.fx(r, 4, "C" + R + "*D" + R, Sty::acct());
        // The start of the range is fixed at row 11 and the end follows the row, which gives a
        // running total. The sample flows go from -250,000 to -33,000 in year 4 and 37,000 in year
        // 5.
        p.fx(r, 5, "SUM(C$11:C" + R + ")", Sty::acct());
        p.fx(r, 6, "SUM(E$11:E" + R + ")", Sty::acct());
        // Fills the one row where the cumulative flow passes from negative to zero or more,
        // interpolating within that year: in row 16, 4 + 33,000/70,000 = 4.47 years. A crossing
        // needs a positive flow, so the division never meets zero. Row 11 has the header above it
        // and no earlier total to compare, hence its own formula. Other rows get empty text, which
        // COUNT and MIN skip.
        const std::string payback =
            r == 11 ? "IF(F11>=0,0,\"\")" : fill("IF(AND(F{r}>=0,F{q}<0),A{q}+(-F{q})/C{r},\"\")", {{"{r}", R}, {"{q}", Q}});
        p.fx(r, 7, payback, Sty::plain().color(RGBA(0x7A8098FFu)).format("#,##0.00"));
    }
    p.rules("A11:H20");
    p.text(20, 0, "Total", Sty::total().left());
    p.paint("B20:H20", Sty::total());
    p.fx(20, 2, "SUM(C11:C19)", Sty::total().format("#,##0_);(#,##0)"));
    // This total equals the NPV in C23, about 95,791 with the sample, because both discount the
    // same flows by whole years.
    p.fx(20, 4, "SUM(E11:E19)", Sty::total().format("#,##0_);(#,##0)"));
    p.note(10, 7, b.tr("Year, with a fraction, in which the cumulative flow turns positive.",
                       "Année, avec fraction, où le flux cumulé devient positif."));
}

// Writes seven results in rows 23 to 29 and the decision in row 31. A table entry's position sets
// its row, and the decision reads C23 by address, so NPV must stay first.
void measures(Book& b, Pad& p) {
    p.section(22, 0, b.tr("Results", "Résultats"), 5);
    // The key becomes the suffix of a workbook name such as Result_NPV. The formula is a
    // std::string, unlike the other members, because the payback entry is assembled at run time
    // with a translated word.
    struct Measure {
        const char *key, *en, *fr;
        std::string formula;
        const char *format, *noteEn, *noteFr;
    };
    // NPV discounts its first argument by one full period, so the year 0 outlay in C11 is added
    // outside the call. The profitability index divides by -C11 to turn the negative outlay into a
    // positive amount: about 345,791/250,000 = 1.383. Payback takes the smallest value in column
    // H, so the earliest crossing wins if the total changes sign more than once, and shows a word
    // when no crossing exists.
    const Measure table[] = {
        {"NPV", "Net present value (NPV)", "Valeur actuelle nette (VAN)", "C11+NPV(Discount_Rate,C12:C19)",
         "#,##0.00_);(#,##0.00)", "Positive: the project earns more than the discount rate.",
         "Positive : le projet rapporte plus que le taux d’actualisation."},
        {"IRR", "Internal rate of return (IRR)", "Taux de rendement interne (TRI)", "IRR(C11:C19)", "0.00%",
         "Discount rate at which the NPV is zero.", "Taux d’actualisation pour lequel la VAN est nulle."},
        {"MIRR", "Modified IRR (MIRR)", "TRI modifié (TRIM)", "MIRR(C11:C19,Finance_Rate,Reinvest_Rate)", "0.00%",
         "IRR with explicit finance and reinvestment rates.", "TRI avec taux de financement et de réinvestissement explicites."},
        {"Payback", "Payback period (years)", "Délai de récupération (années)",
         "IF(COUNT(H11:H19)=0,\"" + std::string(b.tr("never", "jamais")) + "\",MIN(H11:H19))", "#,##0.00",
         "Time needed to recover the outlay, undiscounted.", "Temps nécessaire pour récupérer la mise, sans actualisation."},
        {"PI", "Profitability index", "Indice de rentabilité", "NPV(Discount_Rate,C12:C19)/-C11", "0.000",
         "Present value of the future flows per dollar invested.", "Valeur actualisée des flux futurs par dollar investi."},
        {"XNPV", "NPV with dates (XNPV)", "VAN datée (XNPV)", "XNPV(Discount_Rate,C11:C19,B11:B19)", "#,##0.00_);(#,##0.00)",
         "Uses the actual dates: days ÷ 365.", "Utilise les dates réelles : jours ÷ 365."},
        {"XIRR", "IRR with dates (XIRR)", "TRI daté (XIRR)", "XIRR(C11:C19,B11:B19)", "0.00%",
         "Annualised return with the actual dates.", "Rendement annualisé avec les dates réelles."},
    };
    for (int k = 0; k < 7; ++k) {
        const auto r = 23 + k;
        const auto& m = table[k];
        p.text(r, 0, b.tr(m.en, m.fr), Sty::label().bold());
        p.merge(Pad::a1(r, 0, r, 1));
        p.fx(r, 2, m.formula, b.theme.result().right().format(m.format));
        p.text(r, 3, b.tr(m.noteEn, m.noteFr), Sty::muted().size(11).italic());
        b.name(std::string("Result_") + m.key, p, "$C$" + std::to_string(r));
    }
    p.text(31, 0, b.tr("Decision at the discount rate", "Décision au taux d’actualisation"), Sty::label().bold());
    p.merge("A31:B31");
    // An NPV of exactly zero counts as a rejection. The conditional format below tests C23<=0, the
    // exact complement, so wording and colour change together; keep the two conditions aligned.
    p.fx(31, 2, b.french ? "IF(C23>0,\"Accepter\",\"Rejeter\")" : "IF(C23>0,\"Accept\",\"Reject\")", Sty::good());
    p.when("C31", "C23<=0", RGBA(0xFCE4E6FFu), RGBA(0xC62B39FFu), true);
}

// Recomputes the NPV for each rate in column A and charts the result beside the table. These rates
// are separate from Discount_Rate, so changing that cell leaves this table as it is.
void sensitivity(Book& b, Pad& p) {
    p.section(33, 0, b.tr("Sensitivity to the discount rate", "Sensibilité au taux d’actualisation"), 8);
    p.header(34, 0, {std::string(b.tr("Discount rate", "Taux d’actualisation")), std::string(b.tr("NPV", "VAN"))}, false, 24);
    for (int k = 0; k <= 10; ++k) {
        const auto r = 35 + k;
        p.num(r, 0, S::sensitivity()[k], Sty::input().centred().format("0.0%"));
        // The flow addresses are absolute and the rate address follows the row. At 0 % nothing is
        // discounted, so B35 shows 272,000, the plain sum of the sample flows.
        p.fx(r, 1, "$C$11+NPV(A" + std::to_string(r) + ",$C$12:$C$19)", Sty::acct());
    }
    p.rules("A35:B46");
    p.when("B35:B45", "B35<0", std::nullopt, RGBA(0xC62B39FFu), std::nullopt);
    p.note(34, 0, b.tr("Rates tested. Each NPV is recomputed from the cash flows with the rate of its row.",
                       "Taux testés. Chaque VAN est recalculée à partir des flux avec le taux de sa ligne."));
    // Negative rates are accepted down to -0.99, which keeps 1+rate above zero; at -1 the NPV
    // would divide by zero.
    p.validate("A35:A45", DataValidation({}, DataValidation::Kind::decimal, "between", "-0.99", "10"),
               b.tr("Enter a rate, for example 8 %.", "Saisissez un taux, par exemple 8 %."));
    p.freeze(3, 0);
    auto spec = chartSpec(DiduzCharts::ChartKind::line,
                          std::string(b.tr("NPV as a function of the discount rate", "VAN selon le taux d’actualisation")));
    // The series points to cells instead of copying numbers, so edited rates or flows also move
    // the curve.
    auto s = series(std::string(b.tr("NPV", "VAN")), p.ref("B35:B45"));
    s.x = p.ref("A35:A45");
    s.style.lineWidth = 2;
    s.style.marker = DiduzCharts::MarkerShape::circle;
    spec.series.push_back(std::move(s));
    spec.xAxis.numberFormat = "0%";
    spec.xAxis.title = b.tr("Discount rate", "Taux d’actualisation");
    spec.yAxis.numberFormat = "#,##0";
    // The line at zero makes the IRR readable where the curve crosses it. With the sample flows
    // the NPV is still positive at 16 % and already negative at 18 %.
    spec.annotations.push_back(DiduzCharts::Annotation::referenceLine(DiduzCharts::AnnotationOrientation::horizontal, 0, "",
                                                                      std::nullopt, DiduzCharts::SeriesAxis::primary));
    spec.theme.palette = palette(b.theme.accent);
    p.chartAt(spec, 34, 3, 600, 262);
    p.printSetup(true);
}

}  // namespace

// Fills one sheet from top to bottom; the four helpers share it through fixed row numbers, so a
// row added in one shifts the addresses written in the others.
void Templates::investmentAnalysis(Book& b) {
    Pad& p = b.sheet("Analysis", "Analyse");
    p.widths({230, 112, 122, 124, 122, 130, 130, 120}, 0);
    p.titleBlock(b.tr("Investment analysis", "Analyse d’investissement"),
                 b.tr("Is the project worth more than it costs?", "Le projet vaut-il plus qu’il ne coûte ?"),
                 b.tr("the project shown is an example. Replace the rates and the cash flows in the blue cells (outflows "
                      "negative, inflows positive); add rows inside the table if you need more periods.",
                      "le projet affiché est un exemple. Remplacez les taux et les flux dans les cellules bleues (sorties "
                      "négatives, entrées positives) ; ajoutez des lignes dans le tableau pour plus de périodes."),
                 8);
    rates(b, p);
    flowTable(b, p);
    measures(b, p);
    sensitivity(b, p);
}

}  // namespace DiduzTemplates

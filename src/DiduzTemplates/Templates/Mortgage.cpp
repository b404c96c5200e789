// The mortgage calculator: loan inputs, the payment by PMT with the Canadian semi-annual convention,
// the summary of a 780-row schedule made only of formulas, an IPMT/PPMT cross-check and a chart.

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Charts.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace {

using DiduzCore::DataValidation;

// One result row: a label in two languages, a formula that may contain the placeholders {Yes} and
// {S}, and a number format. results() replaces the placeholders before writing the cell.
struct Line {
    const char *en, *fr, *formula, *format;
};

// Writes the loan cells B6:B14, with labels in column A, and names seven of them. The loan amount
// in B8 is calculated: 525,000 × (1 - 0.2) = 420,000.
void loanInputs(Book& b, Pad& p) {
    p.section(5, 0, b.tr("Loan", "Prêt"), 2);
    p.input(6, 0, b.tr("Purchase price", "Prix d’achat"), 525000, "#,##0");
    p.input(7, 0, b.tr("Down payment (% of price)", "Mise de fonds (% du prix)"), 0.2, "0.0%");
    p.calc(8, 0, b.tr("Loan amount", "Montant du prêt"), "B6*(1-B7)", "#,##0", true);
    p.input(9, 0, b.tr("Annual interest rate (nominal)", "Taux d’intérêt annuel (nominal)"), 0.0549, "0.00%");
    p.input(10, 0, b.tr("Amortization (years)", "Amortissement (années)"), 25, "0");
    p.input(11, 0, b.tr("Payments per year", "Versements par année"), 12, "0");
    p.text(12, 0, b.tr("Canadian convention (semi-annual compounding)", "Convention canadienne (capitalisation semestrielle)"),
           Sty::label());
    p.text(12, 1, b.tr("Yes", "Oui"), Sty::input().right());
    p.input(13, 0, b.tr("Extra payment each period", "Versement supplémentaire par période"), 0, "#,##0.00");
    p.text(14, 0, b.tr("First payment date", "Date du premier versement"), Sty::label());
    p.num(14, 1, 46419, Sty::input().right().format("yyyy-mm-dd"));  // 2027-02-01
    // The highest frequency, 26, times the 30 years allowed in B10 gives 780 payments, exactly the
    // rows 6 to 785 of the schedule. Raising either limit requires more rows there and longer
    // ranges in results() and balanceChart().
    p.list("B11", {"12", "24", "26"});
    // The choices are translated words, and the rate formula in results() compares the cell with
    // the same translation of Yes. Any other content selects the simple division of the annual
    // rate.
    p.list("B12", {std::string(b.tr("Yes", "Oui")), std::string(b.tr("No", "Non"))});
    using K = DataValidation::Kind;
    p.validate("B7", DataValidation({}, K::decimal, "between", "0", "0.95"),
               b.tr("Enter a share between 0 % and 95 %.", "Saisissez une part entre 0 % et 95 %."));
    // Zero is a permitted rate, which is why the payment and cross-check formulas have a separate
    // branch for it.
    p.validate("B9", DataValidation({}, K::decimal, "between", "0", "0.25"),
               b.tr("Enter the annual rate, for example 5.49 %.", "Saisissez le taux annuel, par exemple 5,49 %."));
    p.validate("B10", DataValidation({}, K::whole, "between", "1", "30"),
               b.tr("Whole years between 1 and 30 (the schedule holds 780 payments).",
                    "Années entières entre 1 et 30 (le tableau contient 780 versements)."));
    p.validate("B13", DataValidation({}, K::decimal, "greaterThanOrEqual", "0"),
               b.tr("Enter a positive amount.", "Saisissez un montant positif."));
    p.note(11, 1, b.tr("12 = monthly, 24 = semi-monthly, 26 = bi-weekly.", "12 = mensuel, 24 = bimensuel, 26 = aux deux semaines."));
    p.note(12, 1, b.tr("Canadian fixed-rate mortgages quote a nominal rate compounded twice a year. Choose No for monthly "
                       "compounding (United States).",
                       "Les hypothèques canadiennes à taux fixe affichent un taux nominal capitalisé deux fois l’an. "
                       "Choisissez Non pour une capitalisation mensuelle (États-Unis)."));
    p.note(13, 1, b.tr("Added to every regular payment and applied entirely to principal.",
                       "Ajouté à chaque versement régulier et appliqué entièrement au capital."));
    // The schedule and the results use these names instead of addresses. Each one is tied to a row
    // written above, so moving an input means changing its reference here.
    for (auto [name, ref] : {std::pair{"Loan_Amount", "$B$8"}, {"Annual_Rate", "$B$9"}, {"Amort_Years", "$B$10"},
                             {"Pay_Per_Year", "$B$11"}, {"Canadian_Mode", "$B$12"}, {"Extra_Payment", "$B$13"},
                             {"First_Payment", "$B$14"}})
        b.name(name, p, ref);
}

// Writes ten results in E6:E15. The parameter s is the schedule's sheet name, ready for use in a
// formula, which keeps the references right in both languages.
void results(Book& b, Pad& p, const std::string& s) {
    p.section(5, 3, b.tr("Results", "Résultats"), 2);
    const std::string yes(b.tr("Yes", "Oui"));
    // The formulas refer to each other by cell, E6 for the periodic rate, E8 for the count, E9 for
    // the payment and E12 for the interest, so the order of the entries is part of the
    // calculation. For the sample, (1+0.0549/2)^(2/12)-1 is about 0.4524 % a month, against 0.4575
    // % by simple division, and the payment over 300 months is about 2,561.20. At a zero rate the
    // payment is the loan divided by the count. Interest saved is the interest due without extras
    // minus the schedule's total; rounding and MAX remove tiny or negative remainders.
    const Line lines[] = {
        {"Periodic interest rate", "Taux d’intérêt périodique",
         "IF(Canadian_Mode=\"{Yes}\",(1+Annual_Rate/2)^(2/Pay_Per_Year)-1,Annual_Rate/Pay_Per_Year)", "0.000000%"},
        {"Effective annual rate", "Taux annuel effectif", "(1+E6)^Pay_Per_Year-1", "0.000%"},
        {"Number of payments", "Nombre de versements", "Amort_Years*Pay_Per_Year", "0"},
        {"Regular payment", "Versement régulier", "IF(E6=0,Loan_Amount/E8,-PMT(E6,E8,Loan_Amount))", "#,##0.00"},
        {"Payments actually made", "Versements réellement effectués", "COUNT({S}!A6:A785)", "0"},
        {"Payoff date", "Date du dernier versement", "MAX({S}!B6:B785)", "yyyy-mm-dd"},
        {"Total interest", "Total des intérêts", "SUM({S}!E6:E785)", "#,##0.00"},
        {"Total paid", "Total versé", "SUM({S}!D6:D785)+SUM({S}!G6:G785)", "#,##0.00"},
        {"Interest saved by extra payments", "Intérêts économisés par les versements supplémentaires",
         "MAX(0,ROUND(E9*E8-Loan_Amount-E12,2))", "#,##0.00"},
        {"Balance after the last payment", "Solde après le dernier versement", "MIN({S}!H6:H785)", "#,##0.00"},
    };
    for (std::int64_t i = 0; i < 10; ++i) {
        const auto r = 6 + i;
        const std::string f = fill(lines[i].formula, {{"{Yes}", yes}, {"{S}", s}});
        // Row 9 is the regular payment, which gets the larger result style; it is the same cell
        // that is named Payment below.
        if (r == 9) {
            p.text(r, 3, b.tr(lines[i].en, lines[i].fr), Sty::label().bold());
            p.fx(r, 4, f, b.theme.result().size(14).format(lines[i].format));
            p.height(9, 26);
        } else {
            p.calc(r, 3, b.tr(lines[i].en, lines[i].fr), f, lines[i].format, false);
        }
    }
    for (auto [name, ref] : {std::pair{"Periodic_Rate", "$E$6"}, {"Payment_Count", "$E$8"}, {"Payment", "$E$9"},
                             {"Total_Interest", "$E$12"}, {"Total_Paid", "$E$13"}, {"Final_Balance", "$E$15"}})
        b.name(name, p, ref);
}

// Computes the first payment's split with the spreadsheet's own functions and compares the
// interest with the schedule. Extra payments cannot disturb the check, because the first interest
// is charged on the full loan before anything is repaid.
void crossCheck(Book& b, Pad& p, const std::string& s) {
    p.section(17, 0, b.tr("Cross-check with IPMT and PPMT (first payment, no extra)",
                          "Recoupement avec IPMT et PPMT (premier versement, sans supplément)"),
              5);
    // IPMT and PPMT return negative amounts for a positive loan, so the sign is reversed. At a
    // zero rate the interest is 0 and the whole payment is principal.
    p.calc(18, 0, b.tr("Interest, payment 1 — IPMT", "Intérêts, versement 1 — IPMT"), "IF(E6=0,0,-IPMT(E6,1,E8,Loan_Amount))",
           "#,##0.00", false);
    p.calc(19, 0, b.tr("Principal, payment 1 — PPMT", "Capital, versement 1 — PPMT"), "IF(E6=0,E9,-PPMT(E6,1,E8,Loan_Amount))",
           "#,##0.00", false);
    p.calc(18, 3, b.tr("Interest, payment 1 — schedule", "Intérêts, versement 1 — tableau"), s + "!E6", "#,##0.00", false);
    // Rounding to six decimals keeps floating-point noise from turning the cell red, since the
    // format below reacts to any value other than 0.
    p.calc(19, 3, b.tr("Difference (must be 0)", "Écart (doit être 0)"), "ROUND(B18-E18,6)", "#,##0.00", false);
    p.paint("E19", Sty::good().format("#,##0.00"));
    p.when("E19", "E19<>0", RGBA(0xFCE4E6FFu), RGBA(0xC62B39FFu), std::nullopt);
    p.section(21, 0, b.tr("Compounding convention", "Convention de capitalisation"), 5);
    const std::pair<const char*, const char*> lines[] = {
        {"Canada: a fixed mortgage rate is nominal and compounded semi-annually (Interest Act). The rate applied to each "
         "payment is",
         "Canada : le taux d’une hypothèque fixe est nominal et capitalisé semestriellement (Loi sur l’intérêt). Le taux "
         "appliqué à chaque versement est"},
        {"    periodic rate = (1 + annual rate ÷ 2) ^ (2 ÷ payments per year) − 1",
         "    taux périodique = (1 + taux annuel ÷ 2) ^ (2 ÷ versements par année) − 1"},
        {"Monthly compounding (United States): periodic rate = annual rate ÷ payments per year.",
         "Capitalisation mensuelle (États-Unis) : taux périodique = taux annuel ÷ versements par année."},
        {"Payment = −PMT(periodic rate, number of payments, loan amount). The schedule recomputes interest on the balance "
         "each period.",
         "Versement = −PMT(taux périodique, nombre de versements, montant du prêt). Le tableau recalcule les intérêts sur le "
         "solde à chaque période."},
    };
    for (std::int64_t i = 0; i < 4; ++i) {
        const auto r = 22 + i;
        p.text(r, 0, b.tr(lines[i].first, lines[i].second), r == 23 ? Sty::plain().bold() : Sty::plain());
        p.merge(Pad::a1(r, 0, r, 4));
    }
    p.freeze(3, 0);
}

// Writes 780 rows of formulas, each starting from the closing balance of the row above. The rows
// exist whatever the term; those beyond the last payment show empty text, which the COUNT, SUM,
// MAX and MIN of the results skip.
void schedule(Book& b, Pad& p) {
    p.widths({56, 104, 120, 110, 110, 110, 110, 120, 130}, 0);
    p.titleBlock(b.tr("Amortization schedule", "Tableau d’amortissement"),
                 b.tr("One row per payment until the balance reaches zero",
                      "Une ligne par versement jusqu’à ce que le solde atteigne zéro"),
                 b.tr("every cell is a formula driven by the Mortgage sheet; rows after the last payment stay empty.",
                      "chaque cellule est une formule alimentée par la feuille Hypothèque ; les lignes après le dernier "
                      "versement restent vides."),
                 9);
    std::vector<std::string> headers;
    for (auto [en, fr] : {std::pair{"#", "#"}, {"Date", "Date"}, {"Opening balance", "Solde d’ouverture"}, {"Payment", "Versement"},
                          {"Interest", "Intérêts"}, {"Principal", "Capital"}, {"Extra", "Supplément"},
                          {"Closing balance", "Solde de clôture"}, {"Cumulative interest", "Intérêts cumulés"}})
        headers.emplace_back(b.tr(en, fr));
    p.header(5, 0, headers, false, 24);
    const Sty number = Sty::plain().centred().format("0"), money = Sty::plain().format("#,##0.00");
    const Sty closing = money.bold(), cumulative = money.color(RGBA(0x7A8098FFu));
    for (std::int64_t r = 6; r <= 785; ++r) {
        const std::string R = std::to_string(r), P = std::to_string(r - 1), I = std::to_string(r - 5);
        // The first row opens with the loan itself, since the row above it is the header.
        const std::string prev = r == 6 ? "Loan_Amount" : "H" + P;
        // A row is active when the previous balance is a number above half a cent and its own
        // number is within Payment_Count. An inactive row leaves its closing balance as text, so
        // ISNUMBER fails in the next row and all later rows stay empty too. The half-cent
        // threshold stops a rounding residue from creating another payment.
        if (r == 6) p.fx(r, 0, "IF(Loan_Amount>0,1,\"\")", number);
        else
            p.fx(r, 0, "IF(AND(ISNUMBER(H" + P + ")," + I + "<=Payment_Count),IF(H" + P + ">0.005," + I + ",\"\"),\"\")", number);
        // This prefix opens an IF that is closed by the last parenthesis of each formula below; a
        // new column built on it needs that extra parenthesis.
        const std::string blank = "IF(A" + R + "=\"\",\"\",";
        // Dates are counted from the first payment and not from the previous row, so shifts do not
        // add up: monthly payments from 31 January fall on 28 February and then 31 March. Other
        // frequencies spread 365 days evenly, so with 26 payments a year the second comes 14 days
        // after the first and the 27th after 365.
        p.fx(r, 1, blank + "IF(Pay_Per_Year=12,EDATE(First_Payment,A" + R + "-1),First_Payment+ROUND((A" + R +
                           "-1)*365/Pay_Per_Year,0)))",
             Sty::date());
        p.fx(r, 2, blank + prev + ")", money);
        p.fx(r, 4, blank + "C" + R + "*Periodic_Rate)", money);
        // The payment is capped at the balance plus its interest, so the final one is smaller and
        // closes the loan at zero. In the sample's first row, about 1,900 of the 2,561 is interest
        // and 661 is principal, leaving a balance near 419,339.
        p.fx(r, 3, blank + "MIN(Payment,C" + R + "+E" + R + "))", money);
        p.fx(r, 5, blank + "D" + R + "-E" + R + ")", money);
        // The extra amount is limited to what remains after the regular principal, which keeps the
        // closing balance from going below zero.
        p.fx(r, 6, blank + "MIN(Extra_Payment,C" + R + "-F" + R + "))", money);
        p.fx(r, 7, blank + "C" + R + "-F" + R + "-G" + R + ")", closing);
        p.fx(r, 8, blank + "SUM(E$6:E" + R + "))", cumulative);
    }
    p.freeze(5, 0);
    p.printSetup(false, std::pair<std::int64_t, std::int64_t>{5, 5});
}

// Draws on the mortgage sheet from ranges of the schedule sheet. The ranges cover all 780 rows, so
// the chart needs no change when the term or the frequency does.
void balanceChart(Book& b, Pad& mortgage, Pad& sched) {
    auto spec = chartSpec(DiduzCharts::ChartKind::line, std::string(b.tr("Balance and cumulative interest", "Solde et intérêts cumulés")),
                          palette(b.theme.accent));
    for (auto [en, fr, range] : {std::tuple{"Balance", "Solde", "H6:H785"}, {"Cumulative interest", "Intérêts cumulés", "I6:I785"}}) {
        auto s = series(std::string(b.tr(en, fr)), sched.ref(range));
        s.x = sched.ref("A6:A785");
        s.style.marker = DiduzCharts::MarkerShape::none;
        spec.series.push_back(std::move(s));
    }
    spec.xAxis.title = b.tr("Payment number", "Numéro du versement");
    spec.yAxis.numberFormat = "#,##0";
    mortgage.chartAt(spec, 27, 0, 820, 280);
}

}  // namespace

// Both sheets are created before anything is written, because results() and crossCheck() need the
// schedule's name for their formulas while the schedule itself is filled later. The schedule in
// turn reads names defined by loanInputs() and results(), so the two sheets depend on each other
// and their cell positions must change together.
void Templates::mortgage(Book& b) {
    Pad& p = b.sheet("Mortgage", "Hypothèque");
    Pad& s = b.sheet("Schedule", "Amortissement", RGBA(0x475569FFu));
    p.widths({330, 130, 24, 330, 130}, 0);
    p.titleBlock(b.tr("Mortgage calculator", "Calculateur hypothécaire"),
                 b.tr("Payment, interest cost and payoff date", "Versement, coût des intérêts et date de fin"),
                 b.tr("the loan shown is an example. Replace the blue cells with your own figures; the payment, the totals "
                      "and the Schedule sheet recalculate.",
                      "le prêt affiché est un exemple. Remplacez les cellules bleues par vos chiffres ; le versement, les "
                      "totaux et la feuille Amortissement se recalculent."),
                 5);
    loanInputs(b, p);
    results(b, p, s.quotedName());
    crossCheck(b, p, s.quotedName());
    schedule(b, s);
    balanceChart(b, p, s);
    p.printSetup(false);
}

}  // namespace DiduzTemplates

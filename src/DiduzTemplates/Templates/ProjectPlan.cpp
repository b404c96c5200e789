// The project plan: tasks scheduled in working days with WORKDAY around a holiday list, progress and
// status formulas, key figures, a weekly Gantt grid drawn by conditional formats and the late tasks.

#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/DSL/Patterns.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace {

using DiduzCore::DataValidation;

// Lays out a task list whose dates, status and Gantt bars are recalculated by the sheet itself
// from typed durations and predecessors. projectPlan creates the two sheets and one set of status
// words, then fills the holiday list, the top of the plan, the task table and finally the bars and
// late list. The parts meet through fixed addresses, with tasks in rows 12 to 23 and weeks in K to
// AF, and through defined names such as Project_Start, Status_Date and Holidays. The status words
// are shared text: formulas write them, and counts, colours and filters compare against them.
struct Task {
    const char *en, *fr, *owner;
    int pred, days;
    double done;
};

// A task's number is its position counted from 1, and pred holds such a number, with 0 for no
// predecessor. Solution design has pred 2, the requirements workshops. A predecessor must stand
// earlier in the list, because the start formula searches the rows above. The row ranges in the
// formulas assume exactly twelve tasks.
const Task tasks[] = {
    {"Project charter", "Charte de projet", "Amélie", 0, 5, 1.0},
    {"Requirements workshops", "Ateliers de besoins", "Marc", 1, 8, 1.0},
    {"Solution design", "Conception de la solution", "Priya", 2, 10, 1.0},
    {"Vendor selection", "Sélection du fournisseur", "Amélie", 2, 12, 0.8},
    {"Data migration plan", "Plan de migration des données", "Chen", 3, 6, 1.0},
    {"Build — core modules", "Réalisation — modules de base", "Priya", 3, 20, 0.35},
    {"Build — integrations", "Réalisation — intégrations", "Chen", 5, 15, 0.1},
    {"Test scripts", "Scénarios d’essai", "Marc", 5, 7, 0.0},
    {"User acceptance testing", "Essais d’acceptation", "Marc", 6, 10, 0.0},
    {"Training", "Formation", "Amélie", 9, 5, 0.0},
    {"Go-live", "Mise en service", "Priya", 10, 2, 0.0},
    {"Post-launch review", "Bilan après lancement", "Amélie", 11, 3, 0.0},
};

struct Holiday {
    int y, m, d;
    const char *en, *fr;
};
// Four entries, matching the fixed loop bound in holidaySheet.
const Holiday holidays[] = {{2027, 2, 15, "Family Day", "Jour de la famille"},
                            {2027, 3, 26, "Good Friday", "Vendredi saint"},
                            {2027, 3, 29, "Easter Monday", "Lundi de Pâques"},
                            {2027, 5, 24, "Victoria Day", "Journée nationale des patriotes"}};

// Gives the day number that a sheet stores for a date, so that dates are written as numbers with a
// date format and can be used in calculations.
double serial(int y, int m, int d) { return DiduzCore::DateSerial::serial(y, m, d, false); }

// Status texts in the chosen language. They are pasted between quotes into formulas without
// escaping, so a word must not contain a double quote.
struct Words {
    std::string done, late, progress, waiting;
};

// Lists the non-working days and publishes them under the name Holidays, which the WORKDAY
// formulas of the plan use.
void holidaySheet(Book& b, Pad& p) {
    p.widths({150, 260}, 0);
    p.titleBlock(b.tr("Holidays", "Jours fériés"), b.tr("Non-working days skipped by the schedule", "Jours non ouvrables ignorés par l’échéancier"),
                 b.tr("these dates are examples. List your own holidays and closures; weekends are skipped automatically.",
                      "ces dates sont des exemples. Inscrivez vos propres jours fériés et fermetures ; les fins de semaine sont "
                      "ignorées automatiquement."),
                 2);
    p.header(5, 0, {"Date", "Description"}, true, 24);
    for (int i = 0; i < 4; ++i) {
        const auto& h = holidays[i];
        p.num(6 + i, 0, serial(h.y, h.m, h.d), Sty::input().centred().format("yyyy-mm-dd"));
        p.text(6 + i, 1, b.tr(h.en, h.fr), Sty::input().left());
    }
    // Rows 10 to 17 are empty input rows. The defined name already reaches row 17, so a date typed
    // there affects the schedule without touching a formula. The date format goes on column A
    // alone, after the paint that covers both columns.
    p.paint("A10:B17", Sty::input());
    p.style("A10:A17", [](CellStyle& s) { s.numberFormat = "yyyy-mm-dd"; });
    p.validate("A6:A17", DataValidation({}, DataValidation::Kind::date, "greaterThan", "1"), b.tr("Enter a date.", "Saisissez une date."));
    p.freeze(5, 0);
    b.name("Holidays", p, "$A$6:$A$17", std::string("Non-working days"));
}

// Writes the two dates that drive the plan and the key figures. The figures refer to rows 12 to
// 23, which taskTable fills afterwards.
void planTop(Book& b, Pad& p, const Words& w) {
    std::vector<double> widths = {36, 230, 90, 62, 96, 60, 96, 74, 100, 14};
    // Ten columns A to J, the last a narrow gap, are followed by 22 week columns K to AF. That
    // count must agree with the week loop in taskTable and the K to AF ranges.
    widths.insert(widths.end(), 22, 27);
    p.widths(widths, 0);
    p.titleBlock(b.tr("Project plan", "Plan de projet"),
                 b.tr("Schedule in working days, progress and Gantt view", "Échéancier en jours ouvrables, avancement et vue de Gantt"),
                 b.tr("the project shown is an example. Edit the blue cells: task, owner, predecessor (number of an earlier task, or "
                      "empty to start with the project), working days and % complete. Dates, status and the Gantt grid are "
                      "formulas. Set the status date to =TODAY() to follow the plan day by day.",
                      "le projet affiché est un exemple. Modifiez les cellules bleues : tâche, responsable, prédécesseur (numéro "
                      "d’une tâche antérieure, ou vide pour débuter avec le projet), jours ouvrables et % d’avancement. Les dates, "
                      "l’état et la grille de Gantt sont des formules. Inscrivez =TODAY() comme date d’état pour suivre le plan au "
                      "jour le jour."),
                 18);
    const Sty date = Sty::input().centred().format("yyyy-mm-dd");
    p.text(5, 0, b.tr("Project start", "Début du projet"), Sty::label().bold());
    p.merge("A5:B5");
    p.num(5, 2, serial(2027, 1, 11), date);
    p.merge("C5:D5");
    p.text(6, 0, b.tr("Status date", "Date d’état"), Sty::label().bold());
    p.merge("A6:B6");
    p.num(6, 2, serial(2027, 3, 2), date);
    p.merge("C6:D6");
    b.name("Project_Start", p, "$C$5");
    b.name("Status_Date", p, "$C$6");
    p.note(6, 2, b.tr("Date used to decide what is late. Type =TODAY() for a live plan.",
                      "Date servant à déterminer les retards. Tapez =TODAY() pour un plan à jour."));
    p.kpi(7, 0, b.tr("Tasks", "Tâches"), "COUNTA(B12:B23)", "0", 2, false);
    p.kpi(7, 2, w.done, "COUNTIF(I12:I23,\"" + w.done + "\")", "0", 2, false);
    p.kpi(7, 4, w.late, "COUNTIF(I12:I23,\"" + w.late + "\")", "0", 2, false);
    p.text(7, 6, b.tr("Progress", "Avancement"), b.theme.kpiLabel());
    // Progress is weighted by working days, so a long task counts for more than a short one. The
    // sample has 47.1 finished days out of 103, shown as 46%. It is written by hand as a label in
    // row 7 and a value in row 8.
    p.fx(8, 6, "SUMPRODUCT(F12:F23,H12:H23)/SUM(F12:F23)", b.theme.kpiValue().format("0%"));
    p.height(7, 20);
    p.height(8, 34);
    p.kpi(7, 7, b.tr("Planned finish", "Fin prévue"), "MAX(G12:G23)", "yyyy-mm-dd", 2, false);
    b.name("Tasks_Late", p, "$E$8");
    b.name("Project_Progress", p, "$G$8");
    b.name("Project_Finish", p, "$H$8");
}

// Fills the week headings and one row per task, mixing typed inputs with the formulas for start,
// end and status.
void taskTable(Book& b, Pad& p, const Words& w) {
    std::vector<std::string> head;
    for (auto [en, fr] : {std::pair{"#", "#"}, {"Task", "Tâche"}, {"Owner", "Responsable"}, {"Pred.", "Préd."}, {"Start", "Début"},
                          {"Days", "Jours"}, {"End", "Fin"}, {"% done", "% fait"}, {"Status", "État"}})
        head.emplace_back(b.tr(en, fr));
    p.header(11, 0, head, false, 24);
    p.style("B11", [](CellStyle& s) { s.hAlign = DiduzCore::HAlign::left; });
    for (int k = 0; k < 22; ++k) {
        const auto c = 10 + k;
        const std::string C = DiduzCore::A1::columnName(c), P = DiduzCore::A1::columnName(c - 1);
        // The first week starts on the Monday on or before the project start: WEEKDAY with type 2
        // counts Monday as 1, so a Wednesday the 13th gives 13 - 3 + 1 = 11. Later columns add 7
        // days. The cells hold full dates and show just the day, which lets the Gantt rules
        // compare them with start and end dates.
        p.fx(11, c, k == 0 ? "Project_Start-WEEKDAY(Project_Start,2)+1" : P + "11+7", b.theme.header().size(10).format("d"));
        // The month appears above the first week and wherever the month differs from the previous
        // column. With a start on 11 January 2027, the next label stands above 1 February, in
        // column N.
        p.fx(10, c, k == 0 ? C + "11" : "IF(MONTH(" + C + "11)<>MONTH(" + P + "11)," + C + "11,\"\")",
             Sty::plain().size(10).bold().color(RGBA(0x7A8098FFu)).left().format("mmm"));
    }
    for (int i = 1; i <= 12; ++i) {
        const auto& t = tasks[i - 1];
        const auto r = 11 + i;
        const std::string R = std::to_string(r), Q = std::to_string(r - 1);
        p.num(r, 0, i, Sty::plain().color(RGBA(0x7A8098FFu)).centred().format("0"));
        p.text(r, 1, b.tr(t.en, t.fr), Sty::input().left());
        p.text(r, 2, t.owner, Sty::input().left());
        const Sty whole = Sty::input().centred().format("0");
        // A missing predecessor must stay an empty cell. A 0 would fail the empty test in the
        // start formula and then match no task number.
        if (t.pred > 0) p.num(r, 3, t.pred, whole);
        else p.paint("D" + R, whole);
        // Without a predecessor, stepping one working day from the day before the project start
        // gives that start, or the next working day if it falls on a weekend or holiday. Otherwise
        // the task begins one working day after its predecessor's end. The lookup stops at row r -
        // 1, so a task cannot find itself or a later one and create a circular reference. The
        // first task has no rows above it and gets the simple form.
        p.fx(r, 4,
             i == 1 ? "WORKDAY(Project_Start-1,1,Holidays)"
                    : fill("IF(D{r}=\"\",WORKDAY(Project_Start-1,1,Holidays),WORKDAY(INDEX($G$12:$G{q},MATCH(D{r},$A$12:$A{q},0)),1,"
                           "Holidays))",
                           {{"{r}", R}, {"{q}", Q}}),
             Sty::date());
        p.num(r, 5, t.days, whole);
        // The start day counts as day one, hence the - 1: five days from Monday 11 January end on
        // Friday 15 January, and a one-day task ends on the day it starts.
        p.fx(r, 6, "WORKDAY(E" + R + ",F" + R + "-1,Holidays)", Sty::date());
        p.num(r, 7, t.done, Sty::input().centred().format("0%"));
        // The tests run in order, so a finished task is not reported late. Late requires the
        // status date to be past the end: Test scripts ends on 2 March, the sample status date,
        // and is still in progress, while Vendor selection ended on 12 February at 80% and is
        // late.
        p.fx(r, 8,
             fill("IF(H{r}>=1,\"{done}\",IF(Status_Date>G{r},\"{late}\",IF(Status_Date>=E{r},\"{progress}\",\"{waiting}\")))",
                  {{"{r}", R}, {"{done}", w.done}, {"{late}", w.late}, {"{progress}", w.progress}, {"{waiting}", w.waiting}}),
             Sty::plain().centred());
    }
    p.rules("A12:I24");
    p.style("K12:AF23", [](CellStyle& s) { s.borders.left = DiduzCore::BorderEdge{DiduzCore::BorderStyle::hair, RGBA(0xD3D7E3FFu)}; });
    p.validate("D12:D23", DataValidation({}, DataValidation::Kind::whole, "between", "1", "12"),
               b.tr("Number of an earlier task (leave empty to start with the project).",
                    "Numéro d’une tâche antérieure (laissez vide pour débuter avec le projet)."));
    p.validate("F12:F23", DataValidation({}, DataValidation::Kind::whole, "greaterThanOrEqual", "1"),
               b.tr("Working days, at least 1.", "Jours ouvrables, au moins 1."));
    p.validate("H12:H23", DataValidation({}, DataValidation::Kind::decimal, "between", "0", "1"),
               b.tr("Between 0 % and 100 %.", "Entre 0 % et 100 %."));
    p.note(11, 3, b.tr("Number of the task that must finish first. The task starts on the next working day.",
                       "Numéro de la tâche qui doit se terminer d’abord. La tâche débute le jour ouvrable suivant."));
    p.note(11, 6, b.tr("WORKDAY(start, days − 1, holidays): weekends and the Holidays sheet are skipped.",
                       "WORKDAY(début; jours − 1; fériés) : les fins de semaine et la feuille Jours fériés sont ignorées."));
}

// Draws the bars purely with conditional formats, leaving the grid cells empty, then adds a list
// that updates itself with the late tasks.
void ganttAndLate(Book& b, Pad& p, const Words& w) {
    const RGBA accent = b.theme.accent;
    p.when("I12:I23", "I12=\"" + w.late + "\"", RGBA(0xFCE4E6FFu), RGBA(0xC62B39FFu), true);
    p.when("I12:I23", "I12=\"" + w.done + "\"", RGBA(0xE1F5EAFFu), RGBA(0x12925AFFu), std::nullopt);
    p.when("I12:I23", "I12=\"" + w.progress + "\"", RGBA(0xFDF0D5FFu), RGBA(0x9A5B00FFu), std::nullopt);
    // True when the week starting at K11 overlaps the task: it begins no later than the end, and
    // its Sunday is not before the start. Row 11 and columns E and G are locked, so one formula
    // serves the whole grid.
    const std::string bar = "AND(K$11<=$G12,K$11+6>=$E12)";
    // Marks weeks whose Sunday falls before the completed share of the bar, measured in calendar
    // days. The core modules task runs 29 days from 11 February, and 35% reaches 21.15 February,
    // so the weeks ending on the 14th and the 21st are dark. The plain bar rule is also true for
    // these weeks and for late ones, so it has to come after both.
    p.when("K12:AF23", "AND(" + bar + ",K$11+6<$E12+($G12-$E12+1)*$H12)", shade(accent, 0.15), std::nullopt, std::nullopt);
    p.when("K12:AF23", "AND(" + bar + ",$I12=\"" + w.late + "\")", tint(RGBA(0xC62B39FFu), 0.35), std::nullopt, std::nullopt);
    p.when("K12:AF23", bar, tint(accent, 0.55), std::nullopt, std::nullopt);
    // Highlights the heading of the week that contains the status date.
    p.when("K11:AF11", "AND(Status_Date>=K11,Status_Date<K11+7)", RGBA(0xFACC15FFu), RGBA(0x0E1222FFu), true);

    p.section(25, 0, b.tr("Late tasks", "Tâches en retard"), 9);
    p.header(26, 1, {std::string(b.tr("Task", "Tâche")), std::string(b.tr("Owner", "Responsable"))}, true, 24);
    p.text(26, 6, b.tr("End", "Fin"), b.theme.header());
    p.text(26, 7, b.tr("% done", "% fait"), b.theme.header());
    p.paint("D26:F26", b.theme.header());
    p.paint("A26", b.theme.header());
    // Two FILTER formulas use the same condition, so names in B:C and dates in G:H stay on
    // matching rows. They spill downwards, at most to row 38 for twelve tasks, and those cells
    // must stay empty. With no match FILTER returns an error, which becomes a message here and a
    // blank in the second formula.
    p.fx(27, 1, "IFERROR(FILTER(B12:C23,I12:I23=\"" + w.late + "\"),\"" + std::string(b.tr("No late task", "Aucune tâche en retard")) + "\")",
         Sty::label());
    p.fx(27, 6, "IFERROR(FILTER(G12:H23,I12:I23=\"" + w.late + "\"),\"\")", Sty::plain());
    p.style("G27:G38", [](CellStyle& s) { s.numberFormat = "yyyy-mm-dd"; });
    p.style("H27:H38", [](CellStyle& s) { s.numberFormat = "0%"; });
    p.note(26, 1, b.tr("Dynamic array: FILTER lists every task whose status is late.",
                       "Tableau dynamique : FILTER énumère chaque tâche dont l’état est en retard."));
    p.freeze(11, 2);
    p.printSetup(true, std::pair<std::int64_t, std::int64_t>{11, 11});
}

}  // namespace

// The Words object is built once and passed on, so the status formulas and the rules that test
// them cannot drift apart. The plan reference is used after the second b.sheet call, so Book must
// keep its Pads in place.
void Templates::projectPlan(Book& b) {
    Pad& plan = b.sheet("Plan", "Plan");
    Pad& days = b.sheet("Holidays", "Jours fériés", RGBA(0x475569FFu));
    const Words w{std::string(b.tr("Done", "Terminée")), std::string(b.tr("Late", "En retard")),
                  std::string(b.tr("In progress", "En cours")), std::string(b.tr("Not started", "À venir"))};
    holidaySheet(b, days);
    planTop(b, plan, w);
    taskTable(b, plan, w);
    ganttAndLate(b, plan, w);
}

}  // namespace DiduzTemplates

/*
 * Holds the catalogue of templates, turns a chosen one into a workbook and keeps finished
 * workbooks for reuse. The gallery is created on first use and then stays unchanged, so lookups
 * can hand out pointers into it. A build opens a Book with the locale, accent and title, lets the
 * template's content function fill it, and then finishes it. Kept builds are filed by template and
 * locale under a budget counted in cells, and a mutex guards that store. Callers of the store
 * receive clones, so their edits never reach the kept copy.
 */
#include "DiduzTemplates/TemplateLibrary.hpp"

#include <algorithm>
#include <array>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/Templates/Builders.hpp"

namespace DiduzTemplates {

namespace {

// Ties a category to its raw text, which does not depend on language, and to its two titles. The
// views refer to string literals, so they stay valid for the whole run.
struct CategoryRow {
    TemplateCategory category;
    std::string_view raw, en, fr;
};

// Row n must describe the category whose numeric value is n, because row() indexes by that value.
// Swapping two rows would give both categories the wrong names.
constexpr std::array<CategoryRow, 6> categories{{
    {TemplateCategory::personal, "personal", "Personal", "Personnel"},
    {TemplateCategory::business, "business", "Business", "Entreprise"},
    {TemplateCategory::finance, "finance", "Finance", "Finance"},
    {TemplateCategory::planning, "planning", "Planning", "Planification"},
    {TemplateCategory::research, "research", "Research", "Recherche"},
    {TemplateCategory::education, "education", "Education", "Éducation"},
}};

// The order that allCases() presents. It is separate from the table above, so it can be rearranged
// without disturbing the lookup by value.
constexpr std::array<TemplateCategory, 6> categoryOrder{TemplateCategory::personal, TemplateCategory::business,
                                                        TemplateCategory::finance,  TemplateCategory::planning,
                                                        TemplateCategory::research, TemplateCategory::education};

// Indexes directly without a bounds check, so c has to be one of the six categories in the table.
const CategoryRow& row(TemplateCategory c) { return categories[static_cast<std::size_t>(c)]; }

using C = TemplateCategory;

// The gallery, in order. A row without a content builder is a template still to be written: the
// catalogue leaves it out, so no user is offered an empty workbook under its name.
std::vector<WorkbookTemplate> makeGallery() {
    // Entries are filled by position: the English title and summary come before the icon name and
    // accent, the French ones after. Each id must be unique, since find() stops at the first match
    // and the store of kept builds uses the id in its key.
    std::vector<WorkbookTemplate> rows = {
        {"personal-budget", C::personal, "Personal Budget",
         "Monthly income and expenses by category, plan versus actual, savings rate and overspend alerts.",
         "wallet.pass", DiduzCore::RGBA(0x0D8A7BFFu), "Budget personnel",
         "Revenus et dépenses mensuels par catégorie, prévu contre réel, taux d’épargne et alertes de dépassement.",
         Templates::personalBudget},
        {"business-budget", C::business, "Business Budget",
         "Departments by month: budget, actual and variance, year-to-date position and quarter subtotals.",
         "building.2", DiduzCore::RGBA(0x475569FFu), "Budget d’entreprise",
         "Services par mois : budget, réel et écart, position cumulative et sous-totaux trimestriels.",
         Templates::businessBudget},
        {"financial-statements", C::finance, "Financial Statements",
         "Linked income statement, balance sheet and cash-flow statement with check cells proving that they balance.",
         "doc.text.magnifyingglass", DiduzCore::RGBA(0x1F7A5AFFu), "États financiers",
         "État des résultats, bilan et flux de trésorerie liés, avec des cellules de contrôle qui prouvent "
         "l’équilibre.",
         Templates::financialStatements},
        {"cash-flow-forecast", C::finance, "Cash Flow Forecast",
         "Thirteen-week cash forecast: receipts, disbursements, rolling balance and a minimum-cash alert.",
         "chart.line.uptrend.xyaxis", DiduzCore::RGBA(0x2563EBFFu), "Prévision de trésorerie",
         "Prévision de trésorerie sur treize semaines : encaissements, décaissements, solde reporté et alerte de "
         "trésorerie minimale.",
         Templates::cashFlowForecast},
        {"mortgage", C::personal, "Mortgage Calculator",
         "Payment by PMT, a full amortization schedule, extra payments and the Canadian semi-annual compounding "
         "convention.",
         "house", DiduzCore::RGBA(0x4F46E5FFu), "Calculateur hypothécaire",
         "Versement par PMT, tableau d’amortissement complet, versements supplémentaires et convention canadienne de "
         "capitalisation semestrielle.",
         Templates::mortgage},
        {"investment-analysis", C::finance, "Investment Analysis",
         "Cash-flow table with NPV, IRR, MIRR, payback, profitability index, dated XNPV and XIRR, and rate "
         "sensitivity.",
         "chart.bar.doc.horizontal", DiduzCore::RGBA(0xB45309FFu), "Analyse d’investissement",
         "Tableau de flux avec VAN, TRI, TRIM, délai de récupération, indice de rentabilité, VAN et TRI datés, et "
         "sensibilité au taux.",
         Templates::investmentAnalysis},
        {"dcf-valuation", C::finance, "DCF Valuation",
         "Assumptions with named ranges, five-year projections, WACC from CAPM, two terminal values, equity bridge "
         "and a two-way sensitivity grid.",
         "function", DiduzCore::RGBA(0x1E3A5FFFu), "Évaluation par flux actualisés",
         "Hypothèses en plages nommées, projections sur cinq ans, CMPC par le MEDAF, deux valeurs terminales, "
         "passage aux capitaux propres et grille de sensibilité à deux entrées.",
         Templates::dcfValuation},
        {"project-plan", C::planning, "Project Plan",
         "Tasks scheduled in working days with WORKDAY, progress and status formulas, a Gantt grid and the list of "
         "late tasks.",
         "calendar.day.timeline.left", DiduzCore::RGBA(0xC2410CFFu), "Plan de projet",
         "Tâches planifiées en jours ouvrables avec WORKDAY, avancement et état calculés, grille de Gantt et liste "
         "des tâches en retard.",
         Templates::projectPlan},
        {"inventory", C::business, "Inventory",
         "Item table with stock on hand, reorder flags and value, a movements log, lookups and low-stock "
         "highlighting.",
         "shippingbox", DiduzCore::RGBA(0x4D7C0FFFu), "Inventaire",
         "Table d’articles avec stock en main, signal de réapprovisionnement et valeur, journal des mouvements, "
         "recherches et mise en évidence des stocks bas.",
         Templates::inventory},
        {"sales-tracking", C::business, "Sales Tracking",
         "A structured table of transactions summarised by month, representative and product with SUMIFS and "
         "dynamic arrays, plus a top-N list.",
         "cart", DiduzCore::RGBA(0xBE185DFFu), "Suivi des ventes",
         "Un tableau structuré de transactions résumé par mois, représentant et produit avec SUMIFS et des tableaux "
         "dynamiques, plus un palmarès.",
         Templates::salesTracking},
        {"research-dataset", C::research, "Research Dataset",
         "A tidy observation table with validation, a codebook, group summaries with COUNTIFS and AVERAGEIFS, and "
         "missing-value counts.",
         "tablecells.badge.ellipsis", DiduzCore::RGBA(0x0369A1FFu), "Jeu de données de recherche",
         "Une table d’observations rangée avec validation, un dictionnaire des variables, des sommaires par groupe "
         "avec COUNTIFS et AVERAGEIFS, et le décompte des valeurs manquantes.",
         Templates::researchDataset},
        {"statistical-analysis", C::research, "Statistical Analysis",
         "Descriptive statistics, confidence intervals, two-sample t-tests, correlation and a FREQUENCY histogram, "
         "all with worksheet functions.",
         "chart.bar.xaxis", DiduzCore::RGBA(0x0E7490FFu), "Analyse statistique",
         "Statistiques descriptives, intervalles de confiance, tests t à deux échantillons, corrélation et "
         "histogramme par FREQUENCY, entièrement en fonctions de feuille.",
         Templates::statisticalAnalysis},
        {"regression-report", C::research, "Regression Report",
         "Simple and multiple regression with LINEST: coefficients, standard errors, t and p values, R², F, fitted "
         "values and residuals.",
         "chart.dots.scatter", DiduzCore::RGBA(0x7E22CEFFu), "Rapport de régression",
         "Régressions simple et multiple avec LINEST : coefficients, erreurs types, valeurs t et p, R², F, valeurs "
         "ajustées et résidus.",
         Templates::regressionReport},
        {"dashboard", C::business, "Dashboard",
         "A data sheet and a dashboard of KPI cells and charts driven by a period selector through XLOOKUP and INDEX.",
         "gauge.with.dots.needle.50percent", DiduzCore::RGBA(0x0891B2FFu), "Tableau de bord",
         "Une feuille de données et un tableau de bord d’indicateurs et de graphiques pilotés par un sélecteur de "
         "période, avec XLOOKUP et INDEX.",
         Templates::dashboard},
        {"gradebook", C::education, "Academic Gradebook",
         "Students by assessment with weights, weighted score, letter grade by lookup, rank, class statistics and "
         "late or exempt handling.",
         "graduationcap", DiduzCore::RGBA(0x9F1239FFu), "Carnet de notes",
         "Étudiants par évaluation avec pondérations, note pondérée, cote par table de recherche, rang, statistiques "
         "de classe et gestion des retards et des exemptions.",
         Templates::gradebook},
    };
    // The rows that remain keep their relative order, so the gallery still follows the list above.
    std::erase_if(rows, [](const WorkbookTemplate& t) { return !t.content; });
    return rows;
}

}  // namespace

// The span views a constant array with static lifetime, so callers may hold on to it.
std::span<const TemplateCategory> Category::allCases() { return categoryOrder; }
std::string_view Category::rawValue(TemplateCategory c) { return row(c).raw; }
// Compares exactly, including case: "finance" is found, while "Finance" gives nullopt, as does a
// translated title.
std::optional<TemplateCategory> Category::fromRawValue(std::string_view text) {
    for (const auto& r : categories)
        if (r.raw == text) return r.category;
    return std::nullopt;
}
std::string_view Category::title(TemplateCategory c) { return row(c).en; }
// English serves as the fallback for every locale that isFrench() does not accept.
std::string_view Category::title(TemplateCategory c, const icu::Locale& locale) {
    return isFrench(locale) ? row(c).fr : row(c).en;
}

// Returns a reference into the template itself, valid only as long as that template exists.
const std::string& WorkbookTemplate::titleFor(const icu::Locale& locale) const {
    return isFrench(locale) ? titleFR : title;
}
const std::string& WorkbookTemplate::summaryFor(const icu::Locale& locale) const {
    return isFrench(locale) ? summaryFR : summary;
}

// Replaces the contents of problems rather than adding to them. The list is copied after finish(),
// so anything recorded while finishing is included.
DiduzCore::WorkbookPtr WorkbookTemplate::build(const icu::Locale& locale, std::vector<std::string>& problems) const {
    Book book(locale, accent, titleFor(locale));
    // The gallery holds only templates with content, but a WorkbookTemplate made elsewhere may
    // lack it, and calling an empty function would fail.
    if (content) content(book);
    auto workbook = book.finish();
    problems = book.problems();
    return workbook;
}

// Fills the book exactly as build() does, but finishes it with its calculation engine and moves
// both into the result. Recorded problems are not passed on here; use build() to read them.
CalculatedBuild WorkbookTemplate::buildCalculated(const icu::Locale& locale) const {
    Book book(locale, accent, titleFor(locale));
    if (content) content(book);
    auto [workbook, engine] = book.finishCalculated();
    return {std::move(workbook), std::move(engine)};
}

// For callers with no use for the problems: the list is collected and then discarded.
DiduzCore::WorkbookPtr WorkbookTemplate::build(const icu::Locale& locale) const {
    std::vector<std::string> dropped;
    return build(locale, dropped);
}

const std::vector<WorkbookTemplate>& TemplateLibrary::all() {
    // Initialised once, even when several threads ask at the same time. Nothing changes the vector
    // afterwards, which keeps the pointers from find() and templates() valid for the rest of the
    // run.
    static const std::vector<WorkbookTemplate> gallery = makeGallery();
    return gallery;
}

// The result points into the gallery and is not owned by the caller; an unknown id gives null.
const WorkbookTemplate* TemplateLibrary::find(std::string_view id) {
    for (const auto& t : all())
        if (t.id == id) return &t;
    return nullptr;
}

// Keeps the gallery's order and returns pointers to its entries instead of copies. A category
// without templates gives an empty vector.
std::vector<const WorkbookTemplate*> TemplateLibrary::templates(TemplateCategory category) {
    std::vector<const WorkbookTemplate*> out;
    for (const auto& t : all())
        if (t.category == category) out.push_back(&t);
    return out;
}

DiduzCore::WorkbookPtr TemplateLibrary::blank(const icu::Locale& locale) {
    auto workbook = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{isFrench(locale) ? "Feuille1" : "Sheet1"});
    // Makes sure a new workbook starts without an author name, whatever its properties held at
    // construction.
    workbook->properties.author.clear();
    return workbook;
}

// The line break keeps the two parts apart; without it, different pairs of id and locale could
// join into the same text. The full locale name is used, so fr_CA and fr_FR have separate entries.
std::string TemplateBuilds::key(const WorkbookTemplate& t, const icu::Locale& locale) {
    return t.id + '\n' + locale.getName();
}

// Stores a finished build and makes room by dropping the earliest ones. A null workbook is
// ignored, and a build already kept under the same key is replaced.
void TemplateBuilds::keep(const WorkbookTemplate& t, const icu::Locale& locale, DiduzCore::WorkbookPtr built) {
    if (!built) return;
    std::int64_t cells = 0;
    // Counted before the lock is taken, so a large workbook does not hold up other threads. The
    // figure is stored with the entry and subtracted again on removal, which keeps the running
    // total exact.
    for (const auto& sheet : built->sheets) cells += sheet->cells().count();
    std::lock_guard lock(mutex_);
    const std::string k = key(t, locale);
    // The former build goes first, so its cells are not counted twice. This happens before the
    // size check, so it is gone even when its successor proves too large to keep.
    if (auto it = kept_.find(k); it != kept_.end()) {
        cells_ -= it->second.cells;
        kept_.erase(it);
    }
    // A build larger than the whole budget could never fit, so it is turned away before the loop
    // empties the store for nothing. One that matches the budget exactly is accepted.
    if (cells > budget_) return;
    // With a budget of 100, builds of 60 and 30 kept in that order and a new one of 40, the total
    // would be 130; dropping the 60 leaves 30 + 40 = 70, which fits. The test for an empty map
    // protects the dereference of the minimum below.
    while (cells_ + cells > budget_ && !kept_.empty()) {
        // The lowest order marks the build stored earliest. make() does not touch this number, so
        // frequent use does not protect an entry; storing it again does.
        auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                       [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
        cells_ -= oldest->second.cells;
        kept_.erase(oldest);
    }
    // The key was erased above, so emplace always inserts. The counter only grows, which keeps the
    // order numbers distinct and chronological.
    kept_.emplace(k, Kept{std::move(built), cells, next_++});
    cells_ += cells;
}

// Returns a workbook of the caller's own, cloned from the kept build or else built on the spot. A
// fresh build is not stored here; that takes a call to keep().
DiduzCore::WorkbookPtr TemplateBuilds::make(const WorkbookTemplate& t, const icu::Locale& locale) const {
    std::shared_ptr<const DiduzCore::Workbook> kept;
    {
        // The lock covers just the lookup and the copy of the shared pointer. That pointer keeps
        // the workbook alive while it is cloned, even if another thread evicts the entry or clears
        // the store meanwhile.
        std::lock_guard lock(mutex_);
        if (auto it = kept_.find(key(t, locale)); it != kept_.end()) kept = it->second.workbook;
    }
    return kept ? kept->clone() : t.build(locale);
}

// The answer describes the moment of the call, and another thread may change it right after. There
// is no need to ask before make(), which falls back to building by itself.
bool TemplateBuilds::holds(const WorkbookTemplate& t, const icu::Locale& locale) const {
    std::lock_guard lock(mutex_);
    return kept_.count(key(t, locale)) != 0;
}

void TemplateBuilds::clear() {
    std::lock_guard lock(mutex_);
    kept_.clear();
    // The total must return to zero together with the map, or later calls to keep() would evict
    // builds too early. The order counter runs on, which does no harm because only comparisons
    // matter.
    cells_ = 0;
}

std::int64_t TemplateBuilds::keptCells() const {
    std::lock_guard lock(mutex_);
    return cells_;
}

}  // namespace DiduzTemplates

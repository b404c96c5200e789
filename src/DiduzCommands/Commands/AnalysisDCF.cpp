// finance.dcf: a discounted cash-flow valuation whose amounts and per-year drivers are numbers or cells of
// the workbook, with an optional sensitivity grid, written as a result table or as a live model.

#include <cmath>

#include "DiduzCommands/Commands/AnalysisCommands.hpp"
#include "DiduzCommands/Commands/Detail/AnalysisSupport.hpp"
#include "DiduzCommands/Core/ChangeSetBuilder.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "FinanceModels/Valuation/DCF.hpp"
#include "FinanceModels/Valuation/DCFLayout.hpp"
#include "Statistics/Core/Report.hpp"

namespace DiduzCommands::AnalysisCommands {

namespace {

using namespace Detail::Analysis;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;
namespace FM = FinanceModels;

// The same limit of 100 stands in three other places: the error text in series(), the array bound
// in perYear() and the upper bound of "years" in the input schema. Change them together.
constexpr std::int64_t kMaxSeriesCells = 100;


// An explicit null counts as absent, so "wacc": null beside a "discountRate" still passes check().
bool present(const JSONValue& input, std::string_view key) { return input.contains(key) && !input[key].isNull(); }

// Builds the exception and leaves the throw to the caller; number() and series() end with that
// throw, so they need no return after it.
DiduzCommandError required(const std::string& key) {
    return DiduzCommandError(Code::invalidInput, "$." + key + ": is required", pathDetails("$." + key));
}

// The scalar of one cell, which must be a number.
double cellNumber(WorkbookScope& scope, std::int64_t sheet, DiduzCore::CellRef cell, const std::string& key) {
    // The sheet number is used directly as an index into workbook.sheets, so it has to come from
    // the scope's own resolve functions.
    const auto v = scope.workbook.sheets[static_cast<std::size_t>(sheet)]->value(cell.row, cell.col).scalar();
    // A blank cell is not a number either, so it raises this error and is not read as 0.
    if (!v.isNumber())
        throw DiduzCommandError(Code::analysisError,
                                scope.describe(sheet, DiduzCore::RangeRef(cell, cell)) + " (" + key + ") does not hold a number.",
                                pathDetails("$." + key));
    return v.asNumber();
}

// Tries a literal number, then a cell reference, then the fallback, and throws when none applies.
// Text is taken as a reference, so the string "5" is looked up as a cell and not parsed as five.
// The fallback stands in only for a value that is neither number nor text: a referenced cell
// without a number is an error even for amounts that have a default.
double number(const JSONValue& input, const std::string& key, WorkbookScope& scope, std::optional<double> fallback = {}) {
    const JSONValue& v = input[key];
    if (auto x = v.doubleValue()) return *x;
    if (const std::string* text = v.stringValue()) {
        const auto [sheet, cell] = scope.resolveCell(*text, input["diduz"], "$." + key);
        return cellNumber(scope, sheet, cell, key);
    }
    if (fallback) return *fallback;
    throw required(key);
}

// Reads one per-year driver in any of the three forms perYear() declares. An array or a range
// comes back at its own length whatever "years" says; only a single number uses "years", which
// sets how often it is repeated.
std::vector<double> series(const JSONValue& input, const std::string& key, std::optional<std::int64_t> years,
                           WorkbookScope& scope) {
    const JSONValue& v = input[key];
    if (const auto* items = v.arrayValue()) {
        std::vector<double> out;
        // perYear() declares the items as numbers, so this filter drops nothing from input that
        // follows the schema.
        for (const auto& item : *items)
            if (auto x = item.doubleValue()) out.push_back(*x);
        return out;
    }
    if (const std::string* text = v.stringValue()) {
        const auto [sheet, range] = scope.resolveRange(*text, input["diduz"], "$." + key);
        // The shape is tested before any cell is read. B2:F2 passes with one row and five cells,
        // B2:C3 is refused, and a single cell passes as a series of one year.
        if ((range.rows() > 1 && range.cols() > 1) || range.count() > kMaxSeriesCells)
            throw DiduzCommandError(Code::invalidInput, "$." + key + ": must be one row or one column of at most 100 cells",
                                    pathDetails("$." + key));
        std::vector<double> out;
        // With one dimension equal to 1, the two loops walk along the row or down the column, so
        // the first cell becomes the first projection year.
        for (std::int64_t r = range.r0; r <= range.r1; ++r)
            for (std::int64_t c = range.c0; c <= range.c1; ++c) out.push_back(cellNumber(scope, sheet, {r, c}, key));
        return out;
    }
    if (auto x = v.doubleValue()) {
        // Reached when "years" is missing and all four drivers are single numbers, since then
        // nothing in the input gives a count.
        if (!years)
            throw DiduzCommandError(Code::invalidInput, "$.years: is required when the per-year drivers are single values",
                                    pathDetails("$.years"));
        // A growth of 0.05 with 3 years becomes {0.05, 0.05, 0.05}. The cast relies on the schema
        // keeping "years" between 1 and 100; a negative count would turn into a huge size.
        return std::vector<double>(static_cast<std::size_t>(*years), *x);
    }
    throw required(key);
}

// Enforces a rule the input schema leaves open, because both members are optional there.
// assumptions() depends on it when it chooses between the two.
void check(const JSONValue& input) {
    const bool rate = input.isObject() && present(input, "discountRate"), wacc = input.isObject() && present(input, "wacc");
    // The flags are equal when both members are given and when neither is, so one comparison
    // covers both mistakes. Input that is not an object counts as having neither.
    if (rate == wacc)
        throw DiduzCommandError(Code::invalidInput, "$: give exactly one of \u201CdiscountRate\u201D and \u201Cwacc\u201D",
                                pathDetails("$"));
}

// The braces fill FM::WACCInputs by position and every value is a double, so a swapped pair would
// still compile. Members are read as literal numbers only, not as cell references. A missing one
// becomes 0, which for schema-conforming input concerns just "additionalPremium".
FM::WACCInputs waccOf(const JSONValue& w) {
    auto n = [&](std::string_view k) { return w[k].doubleValue().value_or(0); };
    return {n("riskFreeRate"), n("beta"),    n("equityRiskPremium"), n("additionalPremium"),
            n("preTaxCostOfDebt"), n("taxRate"), n("equityValue"),   n("debtValue")};
}

// Turns the JSON input into the model's assumptions. The number of years has to be settled first,
// because single-number drivers are expanded to that length. After that each amount is read in
// turn, and the first one that is missing or unreadable ends the command with an error naming its
// key.
FM::DCFAssumptions assumptions(const JSONValue& input, WorkbookScope& scope) {
    static const char* const drivers[] = {"revenueGrowth", "ebitMargin", "depreciationPercentOfRevenue",
                                          "capexPercentOfRevenue"};
    // An explicit "years" wins, and the drivers are then not searched for a count.
    std::optional<std::int64_t> years = input["years"].intValue();
    // Without "years" the first driver that is not a single number gives their count; it is read once.
    std::optional<std::pair<std::string, std::vector<double>>> counted;
    if (!years)
        for (const char* d : drivers)
            if (!input[d].isNumber()) {
                // With revenueGrowth 0.05 and ebitMargin "Inputs!C5:G5", the loop passes over the
                // growth, reads five margins and sets years to 5; the growth is later repeated
                // five times. A missing driver is not a number either, so it lands here and
                // series() reports it as required.
                counted.emplace(d, series(input, d, std::nullopt, scope));
                years = static_cast<std::int64_t>(counted->second.size());
                // The first match decides; later arrays or ranges do not change the count.
                break;
            }
    // Hands back the values already read for the driver that gave the count and reads the others
    // now. It captures years and counted by reference, so it must be called after the loop above
    // has set them.
    auto driver = [&](const std::string& name) {
        return counted && counted->first == name ? counted->second : series(input, name, years, scope);
    };
    FM::DCFAssumptions a;
    // check() demands exactly one of the two, so without a "wacc" object the rate must come from
    // "discountRate", which may be a number or a cell.
    if (input["wacc"].isObject()) a.discountRate = waccOf(input["wacc"]);
    else a.discountRate = FM::FixedRate{number(input, "discountRate", scope)};
    // Unlike the amounts, the terminal value is a literal number only; the schema admits no cell
    // reference for it.
    const double terminalValue = input["terminal"]["value"].doubleValue().value_or(0);
    a.baseRevenue = number(input, "baseRevenue", scope);
    a.revenueGrowth = driver("revenueGrowth");
    a.ebitMargin = driver("ebitMargin");
    a.depreciationPercentOfRevenue = driver("depreciationPercentOfRevenue");
    a.capexPercentOfRevenue = driver("capexPercentOfRevenue");
    a.nwcPercentOfRevenue = number(input, "nwcPercentOfRevenue", scope);
    a.taxRate = number(input, "taxRate", scope);
    const std::string* method = input["terminal"]["method"].stringValue();
    // The same number means different things by method: 8 would be a multiple of EBITDA under
    // exitMultiple, while 0.02 would be a yearly growth under gordonGrowth. Any method other than
    // exitMultiple is treated as Gordon growth.
    if (method && *method == "exitMultiple") a.terminal = FM::ExitMultiple{terminalValue};
    else a.terminal = FM::GordonGrowth{terminalValue};
    a.midYearConvention = input["midYearConvention"].boolValue().value_or(false);
    // The five items from here to nonOperatingAssets default to 0 when omitted, so leaving one out
    // has no effect on the bridge. The other amounts have no fallback and throw when absent.
    a.debt = number(input, "debt", scope, 0);
    a.cash = number(input, "cash", scope, 0);
    a.minorityInterest = number(input, "minorityInterest", scope, 0);
    a.preferredEquity = number(input, "preferredEquity", scope, 0);
    a.nonOperatingAssets = number(input, "nonOperatingAssets", scope, 0);
    a.dilutedShares = number(input, "dilutedShares", scope);
    return a;
}


// Builds the part of the answer that does not depend on layout or output; body() and
// addSensitivity() insert further keys into the same object. Key names have to stay in step with
// the output schema in dcfDescriptor().
JSONValue::Object answerOf(const FM::DCFResult& r) {
    JSONValue::Object projection{
        {"revenue", JSONArrays::numbers(r.revenue)},         {"ebit", JSONArrays::numbers(r.ebit)},
        {"taxes", JSONArrays::numbers(r.taxes)},             {"nopat", JSONArrays::numbers(r.nopat)},
        {"depreciation", JSONArrays::numbers(r.depreciation)}, {"capex", JSONArrays::numbers(r.capex)},
        {"changeInNWC", JSONArrays::numbers(r.changeInNWC)}, {"ebitda", JSONArrays::numbers(r.ebitda)},
        {"freeCashFlow", JSONArrays::numbers(r.freeCashFlow)},
        {"discountFactors", JSONArrays::numbers(r.discountFactors)},
        {"presentValues", JSONArrays::numbers(r.presentValues)}};
    // costOfEquity keeps its key with a null value when the result carries none, so readers find
    // the same keys in both cases.
    return {{"enterpriseValue", finiteNumber(r.enterpriseValue)},
            {"equityValue", finiteNumber(r.equityValue)},
            {"valuePerShare", finiteNumber(r.valuePerShare)},
            {"discountRate", finiteNumber(r.discountRate)},
            {"costOfEquity", r.costOfEquity ? finiteNumber(*r.costOfEquity) : JSONValue()},
            {"terminalValue", finiteNumber(r.terminalValue)},
            {"presentValueOfTerminal", finiteNumber(r.presentValueOfTerminal)},
            {"sumOfPresentValues", finiteNumber(r.sumOfPresentValues)},
            {"terminalShareOfValue", finiteNumber(r.terminalShareOfValue)},
            {"impliedExitMultiple", finiteNumber(r.impliedExitMultiple)},
            {"impliedPerpetualGrowth", finiteNumber(r.impliedPerpetualGrowth)},
            {"projection", JSONValue(std::move(projection))}};
}

// Looser than series(): it resolves no cell references, and a value that is not an array gives an
// empty vector where series() would throw.
std::vector<double> numbersOf(const JSONValue& v) {
    std::vector<double> out;
    if (const auto* items = v.arrayValue())
        for (const auto& item : *items)
            if (auto x = item.doubleValue()) out.push_back(*x);
    return out;
}

// The grid of value per share by discount rate (rows) and terminal parameter (columns), as JSON and as
// rows appended to the result table.
void addSensitivity(const FM::DCFAssumptions& a, const JSONValue& request, JSONValue::Object& answer,
                    Statistics::Table& table) {
    namespace R = Statistics::Report;
    const auto rates = numbersOf(request["discountRates"]), parameters = numbersOf(request["terminalParameters"]);
    // The result is indexed as grid[rate][parameter], one inner row per discount rate, in the
    // order of the request.
    const auto grid = FM::DCFModel::sensitivity(a, rates, parameters);
    JSONValue::Array values;
    // The empty row sets the grid apart from the valuation above it. With 3 rates and 2 parameters
    // the table grows by six rows: this one, the caption, a header of 3 cells and 3 rows of 3
    // cells.
    table.push_back({});
    table.push_back({R::text("Value per share: discount rate (rows) \u00D7 terminal parameter (columns)")});
    // A blank corner cell keeps each parameter above its own column, since the rows below start
    // with their rate.
    Statistics::Row header{DiduzCore::Value()};
    for (double p : parameters) header.push_back(R::num(p));
    table.push_back(std::move(header));
    for (std::size_t i = 0; i < rates.size(); ++i) {
        Statistics::Row row{R::num(rates[i])};
        for (double v : grid[i]) row.push_back(R::num(v));
        table.push_back(std::move(row));
        values.push_back(JSONArrays::numbers(grid[i]));
    }
    answer.insert_or_assign("sensitivity", JSONValue::object({{"discountRates", JSONArrays::numbers(rates)},
                                                              {"terminalParameters", JSONArrays::numbers(parameters)},
                                                              {"valuePerShare", JSONValue(std::move(values))}}));
}

// Runs the valuation, then takes one of two ways out: the live model, written here, or the plain
// result table, handed to finish(). The answer and the table are complete, sensitivity included,
// before the ways part.
JSONValue body(const JSONValue& input, WorkbookScope& scope) {
    // Comes before assumptions(), which reads cell values through the scope.
    scope.settle();
    const auto a = assumptions(input, scope);
    const auto result = FM::DCFModel::value(a);
    JSONValue::Object answer = answerOf(result);
    Statistics::Table table = result.table();
    if (input["sensitivity"].isObject()) addSensitivity(a, input["sensitivity"], answer, table);
    // The model layout takes effect only together with an output target. Without one, control
    // falls through to finish() and the caller gets the ordinary result.
    const std::string* layout = input["layout"].stringValue();
    if (layout && *layout == "model") {
        if (const auto target = scope.outputTarget(input["output"])) {
            const auto [sheet, origin] = *target;
            // Placing the model changes nothing yet; its range is needed first for the edit check.
            const auto model = FM::DCFModel::layout(a, origin);
            const auto range = model.range();
            // The range is dereferenced further down, so an empty layout has to stop here.
            if (!range) throw DiduzCommandError(Code::analysisError, "The model layout is empty.");
            // Stands before the capture and the write, so a refusal comes while the workbook is
            // still unchanged.
            scope.requireEditable(sheet, range, DiduzCore::EditKind::content);
            // Must precede model.write(), or the captured state would already contain the model.
            // The tracker may be null.
            if (scope.tracker) scope.tracker->captureAll(scope.engine);  // the change set reports recalculated cells too
            model.write(scope.engine, sheet);
            // The sheet name is quoted as in a formula, so the references in modelCells stay
            // readable when a name contains spaces.
            const std::string sheetName =
                DiduzCore::FormulaPrinter::quoteSheet(scope.workbook.sheets[static_cast<std::size_t>(sheet)]->data.name);
            JSONValue::Object cells;
            for (const auto& [name, cell] : model.names) cells.emplace(name, JSONValue(sheetName + "!" + cell.a1()));
            // addSensitivity() leaves rows of different widths (none, one, and one more than the
            // parameters), hence the rectangular form before the JSON grid is made.
            answer.insert_or_assign("table", JSONArrays::grid(Statistics::Report::rectangular(std::move(table))));
            answer.insert_or_assign("written", JSONValue(scope.describe(sheet, *range)));
            answer.insert_or_assign("modelCells", JSONValue(std::move(cells)));
            // Returns without finish(), which would put the result table at the same output. The
            // sensitivity grid therefore appears in the answer but not in the written model.
            return JSONValue(std::move(answer));
        }
    }
    return finish(std::move(answer), std::move(table), input, scope);
}

// Pairs with number(): a property declared with this schema is read there, and a form added here
// needs a branch there.
const CommandSchema& amount() {
    static const CommandSchema s = CommandSchema::oneOf(
        {CommandSchema::number("Value"), CommandSchema::string("Cell holding the value (B4, Inputs!C7).", 1)});
    return s;
}

// Pairs with series() in the same way, one alternative for each of its three branches.
const CommandSchema& perYear() {
    static const CommandSchema s = CommandSchema::oneOf(
        {CommandSchema::number("The same value every year"),
         CommandSchema::array(CommandSchema::number(), "One value per projection year", 1, 100),
         CommandSchema::string("Range holding one value per projection year (Inputs!C5:G5).", 1)});
    return s;
}

CommandDescriptor dcfDescriptor() {
    const auto plain = [](const char* name) { return P::required(name, CommandSchema::number()); };
    auto wacc = CommandSchema::object(
        {plain("riskFreeRate"), plain("beta"), plain("equityRiskPremium"),
         P::optional("additionalPremium", CommandSchema::number().withDefault(0)), plain("preTaxCostOfDebt"),
         plain("taxRate"), P::required("equityValue", CommandSchema::number(std::nullopt, 0)),
         P::required("debtValue", CommandSchema::number(std::nullopt, 0))},
        "Compute the discount rate from CAPM and the capital structure.");
    auto terminal = CommandSchema::object(
        {P::required("method", CommandSchema::enumeration({"gordonGrowth", "exitMultiple"})),
         P::required("value", CommandSchema::number("Perpetual growth rate (gordonGrowth) or EV/EBITDA multiple (exitMultiple)."))});
    // Shared by both axes, which caps the grid at 25 by 25, or 625 values per share.
    const auto parameters = CommandSchema::array(CommandSchema::number(), std::nullopt, 1, 25);
    auto sensitivity = CommandSchema::object(
        {P::required("discountRates", parameters), P::required("terminalParameters", parameters)},
        "Value per share on a grid of discount rates \u00D7 terminal growth rates (or exit multiples).");
    // "discountRate" and "wacc" are both optional here because the choice between them is made in
    // check(). "years" is optional because assumptions() can take the count from an array or a
    // range.
    auto input = Fields::input(
        {referenceSheet(),
         P::required("baseRevenue", amount().described("Revenue of the last historical year.")),
         P::optional("years", CommandSchema::integer("Projection years (needed when the per-year drivers are single values).", 1, 100)),
         P::required("revenueGrowth", perYear().described("Growth of revenue, as a fraction (0.05 = 5 %).")),
         P::required("ebitMargin", perYear().described("EBIT / revenue.")),
         P::required("depreciationPercentOfRevenue", perYear()), P::required("capexPercentOfRevenue", perYear()),
         P::required("nwcPercentOfRevenue", amount().described("Net working capital as a fraction of revenue.")),
         P::required("taxRate", amount()),
         P::optional("discountRate", amount().described("Discount rate (WACC) as a fraction. Give this or \u201Cwacc\u201D.")),
         P::optional("wacc", std::move(wacc)), P::required("terminal", std::move(terminal)),
         P::optional("midYearConvention", CommandSchema::boolean().withDefault(false)), P::optional("debt", amount()),
         P::optional("cash", amount()), P::optional("minorityInterest", amount()), P::optional("preferredEquity", amount()),
         P::optional("nonOperatingAssets", amount()), P::required("dilutedShares", amount()),
         P::optional("sensitivity", std::move(sensitivity)),
         P::optional("layout", CommandSchema::enumeration({"values", "model"},
                                                          "What \u201Coutput\u201D writes: the result table (values) or a "
                                                          "live model of formulas (model).")
                                   .withDefault("values")),
         Fields::outputTarget()});
    // Results that may have no usable number are declared nullable; discountRate alone among the
    // figures below must be a number.
    const auto value = CommandSchema::number().orNull();
    auto output = outputSchema(
        {P::required("enterpriseValue", value), P::required("equityValue", value), P::required("valuePerShare", value),
         P::required("discountRate", CommandSchema::number()), P::required("terminalValue", value),
         P::required("presentValueOfTerminal", value), P::required("sumOfPresentValues", value),
         P::required("terminalShareOfValue", value),
         P::required("projection", CommandSchema::openObject("Per-year arrays: revenue, ebit, taxes, nopat, depreciation, "
                                                             "capex, changeInNWC, ebitda, freeCashFlow, discountFactors, "
                                                             "presentValues.")),
         P::optional("sensitivity", CommandSchema::openObject().orNull())});
    return descriptor(
        "finance.dcf", "Discounted cash-flow valuation",
        "Projects revenue from its growth, then EBIT, taxes, depreciation, capital expenditure and the change in net "
        "working capital, discounts the unlevered free cash flows and a terminal value (Gordon growth or an exit "
        "multiple of EBITDA), and bridges the enterprise value to equity value and value per share. Every assumption "
        "is a number or a reference to cells. Optional: a sensitivity grid of value per share over discount rates and "
        "terminal parameters, and a live model of formulas (layout \u201Cmodel\u201D). With \u201Coutput\u201D, the "
        "result table (or the model) is also written into the workbook (workbook:write required).",
        std::move(input), std::move(output));
}

}  // namespace

// The command is built on the first call and the same shared object is returned afterwards.
// Initialisation of a function-local static is thread-safe in C++.
const DiduzCommandPtr& dcf() {
    static const DiduzCommandPtr c =
        std::make_shared<SyncCommand>(dcfDescriptor(), body, CommandFunctions{writesOutput, check});
    return c;
}

}  // namespace DiduzCommands::AnalysisCommands

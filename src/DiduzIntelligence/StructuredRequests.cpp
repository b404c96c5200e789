// The requests that make one call to the model and hand back a checked value: the error review, the data
// description, chart suggestions, the transformation plan and Python help.

#include <map>

#include "DiduzIntelligence/Detail/Text.hpp"
#include "DiduzIntelligence/Intelligence.hpp"
#include "DiduzIntelligence/NumberVerifier.hpp"
#include "DiduzIntelligence/PostChecks.hpp"
#include "DiduzIntelligence/PromptData.hpp"
#include "DiduzIntelligence/Prompts.hpp"
#include "DiduzIntelligence/PythonChecker.hpp"

namespace DiduzIntelligence {

namespace {

using Field = OutputSchema::Field;

constexpr const char* reviewTask =
    "The app's deterministic auditor found the problems listed below. Decide which ones the user should look at first "
    "and explain each in one or two plain sentences, with a concrete fix. You may only talk about findings from the "
    "list, identified by their exact id; never add a problem of your own. Most important first.";
// The limit of 4 is stated here and again in the schema of suggestCharts; a change has to be made
// in both.
constexpr const char* chartsTask =
    "Suggest up to 4 charts that would show this data well. Each chart uses a kind from the allowed list and columns "
    "that exist in the profile, spelled exactly. Category or time columns go on x; numeric columns go on y. Give a "
    "one-sentence reason for each.";
// The 8 steps here match the upper bound of the steps array in transformationPlan.
constexpr const char* planTask =
    "Write a step-by-step plan to transform this table towards the user's goal. Each step uses one operation from the "
    "allowed list and names the existing columns it reads exactly as in the profile; put the names of columns it "
    "creates in newColumns; describe the parameters (condition, order, type, aggregation…) in detail. At most 8 steps, "
    "in order. This is a plan for the user to review, nothing is executed.";
// parsePython depends on the form asked for here: one fenced block is taken as the code, and the
// sentences around it become the explanation.
constexpr const char* pythonTask =
    "Write Python for Zelk Vedur's Python Studio that does what the user asks, using the `zelk` module described below "
    "to read and write the workbook. Use only documented `zelk` calls. Prefer pandas for tables. Keep it short and "
    "commented. Answer with one fenced Python code block followed by two sentences saying what the code does. The code "
    "is shown to the user as text for review; it is not run by you.";

// Decodes a raw answer shape, reporting a shape the request cannot use as an invalid response.
template <class Raw>
Raw decodeRaw(const nlohmann::json& j) {
    // Both kinds of failure leave as invalidResponse, so callers handle one error for an unusable
    // answer. The model call is evaluated before this function is entered, so its own errors pass
    // through unchanged.
    try {
        return Raw::decode(j);
    } catch (const DecodeFailure& e) {
        throw IntelligenceError::invalidResponse(e.detail());
    } catch (const nlohmann::json::exception&) {
        throw IntelligenceError::invalidResponse("malformed JSON");
    }
}

// This cleaned form of an id is what the schema offers as a choice and what the answer is matched
// against; reviewForErrors keeps the way back to the caller's id.
std::string sanitisedID(std::string_view id) { return Detail::escapeBars(PromptData::neutralise(PromptData::flatten(id))); }

template <class E>
std::vector<std::string> rawNames(const std::vector<E>& all) {
    std::vector<std::string> out;
    for (E e : all) out.emplace_back(toString(e));
    return out;
}

}  // namespace

// Asks the model to rank and explain findings the auditor already made. The ids are replaced by
// cleaned ones for the call, the schema limits the answer to those, PostChecks::review checks the
// result, and the caller's own ids are put back at the end.
ErrorReview Intelligence::reviewForErrors(const std::vector<AuditFindingSummary>& findings, const SheetContext& context) const {
    if (findings.empty()) return {};
    const ReviewForErrors request{findings, context.sheetName, context.usedRange, context.limits.maxFindings};
    // At least one finding counts as sent, so neither the choice of ids nor the items array has an
    // upper bound of zero. With 30 findings and a limit of 20, ids are offered for the first 20,
    // and the answer may hold up to 8 items.
    const std::size_t sentCount = std::min<std::size_t>(findings.size(), static_cast<std::size_t>(std::max<std::int64_t>(1, context.limits.maxFindings)));
    std::vector<AuditFindingSummary> sanitised(findings.begin(), findings.begin() + static_cast<std::ptrdiff_t>(sentCount));
    std::map<std::string, std::string> original;
    std::vector<std::string> ids;
    for (auto& f : sanitised) {
        const std::string s = sanitisedID(f.id);
        // emplace keeps the first entry, so if two ids become the same after cleaning, that text
        // leads back to the earlier finding.
        original.emplace(s, f.id);
        ids.push_back(s);
        f.id = s;
    }
    const auto item = OutputSchema::object(
        "ReviewItem", {Field("findingId", OutputSchema::choice(ids), "The exact id of a finding from the list"),
                       Field("priority", OutputSchema::integer(), "1 = most important"),
                       Field("explanation", OutputSchema::string(), "Why it matters, in plain words"),
                       Field("suggestedFix", OutputSchema::string(), "What to change")});
    const auto schema = OutputSchema::object(
        "Review", {Field("overview", OutputSchema::string(), "One or two sentences on the overall state of the sheet"),
                   Field("items", OutputSchema::array(item, 1, std::min<std::int64_t>(static_cast<std::int64_t>(sentCount), 8)))});
    const auto raw = decodeRaw<PostChecks::RawReview>(structuredCall(request, reviewTask, {0.0, 800, schema}));
    // The check gets the cleaned findings because the answer uses their ids, and the size of the
    // full list because sanitised may hold just the first part of it.
    ErrorReview review = PostChecks::review(raw, sanitised, static_cast<std::int64_t>(findings.size()));
    // Callers know their findings by the original ids, so without this step an item whose id was
    // altered by cleaning could not be matched to its finding.
    for (auto& i : review.items)
        if (auto it = original.find(i.findingID); it != original.end()) i.findingID = it->second;
    return review;
}

// Compares the numbers in the description with those of the profile. The text is returned
// unchanged; numbers that could not be confirmed are listed beside it and do not cause an error.
DataDescription Intelligence::verify(const std::string& description, const TableProfile& profile) {
    const auto result = NumberVerifier::check(description, profile.numbers(), profile.literalTexts(), 0);
    return {description, result.unverified, result.verifiedCount};
}

DataDescription Intelligence::describeData(const TableProfile& profile) const {
    // Uses the streaming request and keeps just its last text, so both ways of asking share one
    // prompt and one call. A blank answer is an error, not an empty description.
    auto s = describeDataStream(profile);
    const std::string text = s->last();
    if (Detail::trimFully(text).empty()) throw IntelligenceError::invalidResponse("empty answer");
    return verify(text, profile);
}

std::vector<ChartSuggestion> Intelligence::suggestCharts(const TableProfile& profile) const {
    // Without columns the choices for x and y would have no options, so no call is made.
    if (profile.columns.empty()) return {};
    std::vector<std::string> columns;
    for (const auto& c : profile.columns) columns.push_back(c.name);
    const auto chart = OutputSchema::object(
        "Chart", {Field("kind", OutputSchema::choice(rawNames(allChartKinds()))), Field("title", OutputSchema::string()),
                  Field("x", OutputSchema::choice(columns), "Category or x-axis column", true),
                  Field("y", OutputSchema::array(OutputSchema::choice(columns), 1, 4), "Value columns"),
                  Field("rationale", OutputSchema::string(), "One sentence: why this chart suits the data")});
    const auto schema = OutputSchema::object("Charts", {Field("charts", OutputSchema::array(chart, 1, 4))});
    const auto raw = decodeRaw<PostChecks::RawCharts>(structuredCall(SuggestCharts{profile}, chartsTask, {0.0, 800, schema}));
    std::vector<PostChecks::ChartCandidate> candidates;
    for (const auto& r : raw.charts)
        candidates.push_back({r.kind, r.title.value_or(""), r.x, r.y.value_or(std::vector<std::string>{}), r.rationale.value_or("")});
    return PostChecks::charts(candidates, profile).accepted;
}

std::vector<PlanStep> Intelligence::transformationPlan(const std::string& goal, const TableProfile& profile) const {
    // Plain strings, unlike the choice of columns used for charts, so the schema does not hold the
    // names to the profile. That is why PostChecks::plan receives the profile together with the
    // steps.
    const auto names = OutputSchema::array(OutputSchema::string(), 0, 6);
    const auto step = OutputSchema::object(
        "Step", {Field("operation", OutputSchema::choice(rawNames(allPlanOperations()))),
                 Field("columns", names, "Existing columns the step reads, exact names"),
                 Field("newColumns", names, "Columns the step creates"), Field("detail", OutputSchema::string(), "Parameters of the step")});
    const auto schema = OutputSchema::object("Plan", {Field("steps", OutputSchema::array(step, 1, 8))});
    const auto raw = decodeRaw<PostChecks::RawPlan>(structuredCall(TransformationPlan{goal, profile}, planTask, {0.0, 800, schema}));
    std::vector<PostChecks::PlanCandidate> candidates;
    for (const auto& r : raw.steps)
        candidates.push_back({r.operation, r.columns.value_or(std::vector<std::string>{}), r.newColumns.value_or(std::vector<std::string>{}),
                              r.detail.value_or("")});
    return PostChecks::plan(candidates, profile).steps;
}

// Splits an answer into code and explanation. "Here:", a fenced block with x = 1 and then "Sets
// x." give the code "x = 1" and the explanation "Here: Sets x.".
std::pair<std::string, std::string> Intelligence::parsePython(const std::string& answer) {
    const std::size_t first = answer.find("```");
    // With no fence the whole answer is taken as code, and the explanation stays empty.
    if (first == std::string::npos) return {Detail::trimFully(answer), ""};
    const std::string after = answer.substr(first + 3);
    const std::size_t second = after.find("```");
    // When the closing fence is missing, second is npos and substr takes everything to the end, so
    // an answer cut off by its length limit still yields its code.
    const std::string fenced = after.substr(0, second);
    // The fences are put back so that stripFence applies its rule for the language tag. The text
    // between them holds no other fence, so the block ends at the one added here.
    const std::string code = PythonChecker::stripFence("```" + fenced + "```");
    const std::string source = answer.substr(0, first) + " " + (second == std::string::npos ? std::string() : after.substr(second + 3));
    std::string explanation;
    std::size_t start = 0;
    // Joins the non-empty lines with single spaces. The last piece sets start beyond the size,
    // which ends the loop; the <= lets a final empty piece through, and it adds nothing.
    while (start <= source.size()) {
        const std::size_t nl = source.find('\n', start);
        const std::string piece = Detail::trim(source.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        start = nl == std::string::npos ? source.size() + 1 : nl + 1;
        if (!piece.empty()) explanation += (explanation.empty() ? "" : " ") + piece;
    }
    return {code, explanation};
}

PythonSuggestion Intelligence::pythonHelp(const std::string& request, const SheetContext& context,
                                          const std::optional<std::string>& currentCode) const {
    // No schema is given for this call: the answer is free text, and parsePython finds the code in
    // it.
    const std::string answer = plainCall(PythonHelp{request, context, currentCode}, pythonTask, {0.0, 1200, std::nullopt});
    auto [code, explanation] = parsePython(answer);
    if (code.empty()) throw IntelligenceError::invalidResponse("no code in the answer");
    PythonSuggestion out;
    // A failed or skipped check does not stop the request. The verdict travels with the code, and
    // the caller decides what to show. This call can block for the 6 seconds plus the time to stop
    // the child.
    out.syntax = PythonChecker::check(code, PythonChecker::interpreter(pythonCandidates), 6.0);
    out.unknownAPICalls = ZelkAPI::unknownCalls(code);
    // Moved only now because the syntax check and the scan for unknown names above still read the
    // string.
    out.code = std::move(code);
    out.explanation = std::move(explanation);
    return out;
}

}  // namespace DiduzIntelligence

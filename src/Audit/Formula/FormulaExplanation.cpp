/*
 * Makes calculated values presentable and converts the explanation types to and from JSON. The
 * library finds the to_json and from_json overloads by argument type, so converting a
 * FormulaExplanation also converts its steps, their references and the values inside them. Keys
 * are written in the order listed, and readers use the same key strings, so a key must be changed
 * on both sides together.
 */
#include "Audit/Formula/FormulaExplanation.hpp"

#include "Audit/Formula/FormulaIntel.hpp"

namespace Audit {

using DiduzCore::Value;
using Json = nlohmann::ordered_json;

namespace {

// Leaves the key out when there is no value, so an absent optional is never written as null.
template <class T>
void putOptional(Json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
}

// Reads a missing key and an explicit null alike as no value. A value of the wrong type is not
// treated as absent: get throws.
template <class T>
std::optional<T> getOptional(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->template get<T>();
}

}  // namespace

// Fills in just the details that fit the kind: number for numbers, rows and cols for arrays. A two
// by three array gets type "array", rows 2 and cols 3, with number left empty. A kind added
// without a case would leave type empty, and isError depends on that text.
ExplainedValue::ExplainedValue(const Value& value) : display(FormulaIntel::preview(value, 60)) {
    switch (value.kind()) {
        case Value::Kind::number:
            type = "number";
            number = value.asNumber();
            break;
        case Value::Kind::text: type = "text"; break;
        case Value::Kind::boolean: type = "boolean"; break;
        case Value::Kind::error: type = "error"; break;
        case Value::Kind::array:
            type = "array";
            rows = value.asArray().rows();
            cols = value.asArray().cols();
            break;
        case Value::Kind::lambda: type = "lambda"; break;
        case Value::Kind::blank: type = "blank"; break;
    }
}

// These words are what the JSON holds, so changing one makes earlier output unreadable for
// evaluationStepKindFromString.
std::string_view toString(EvaluationStep::Kind kind) {
    switch (kind) {
        case EvaluationStep::Kind::reference: return "reference";
        case EvaluationStep::Kind::range: return "range";
        case EvaluationStep::Kind::name: return "name";
        case EvaluationStep::Kind::operator_: return "operator";
        case EvaluationStep::Kind::function: return "function";
        case EvaluationStep::Kind::other: return "other";
    }
    // Reached just for a value outside the enumeration; it gives the same word as other.
    return "other";
}

// Reverses toString by comparing against the word of each listed kind, so the two cannot disagree
// on spelling. A new kind must be added to this list or its own output will not read back. The
// match is exact, including case.
std::optional<EvaluationStep::Kind> evaluationStepKindFromString(std::string_view text) {
    for (auto k : {EvaluationStep::Kind::reference, EvaluationStep::Kind::range, EvaluationStep::Kind::name,
                   EvaluationStep::Kind::operator_, EvaluationStep::Kind::function, EvaluationStep::Kind::other})
        if (toString(k) == text) return k;
    return std::nullopt;
}

void to_json(Json& j, const ExplainedValue& v) {
    j = Json{{"display", v.display}, {"type", v.type}};
    putOptional(j, "number", v.number);
    putOptional(j, "rows", v.rows);
    putOptional(j, "cols", v.cols);
}

// Required keys are read with at, which throws when the key is missing, while the three optionals
// go through getOptional. The same split is used by the other readers here.
void from_json(const Json& j, ExplainedValue& v) {
    v.display = j.at("display").get<std::string>();
    v.type = j.at("type").get<std::string>();
    v.number = getOptional<double>(j, "number");
    v.rows = getOptional<std::int64_t>(j, "rows");
    v.cols = getOptional<std::int64_t>(j, "cols");
}

void to_json(Json& j, const ExplainedReference& r) {
    // The sheet name is stored under "diduz", and the reader below looks for that same key.
    j = Json{{"address", r.address}, {"diduz", r.sheet}, {"range", r.range}, {"value", r.value}};
    putOptional(j, "formula", r.formula);
}

void from_json(const Json& j, ExplainedReference& r) {
    r.address = j.at("address").get<std::string>();
    r.sheet = j.at("diduz").get<std::string>();
    r.range = j.at("range").get<DiduzCore::RangeRef>();
    r.value = j.at("value").get<ExplainedValue>();
    r.formula = getOptional<std::string>(j, "formula");
}

void to_json(Json& j, const EvaluationStep& s) {
    j = Json{{"index", s.index},  {"expression", s.expression}, {"kind", toString(s.kind)},
             {"value", s.value},  {"depth", s.depth},           {"references", s.references}};
    putOptional(j, "note", s.note);
}

// Fields are assigned one after another, so a failure part way leaves s partly filled: an unknown
// kind is found after index and expression were already set.
void from_json(const Json& j, EvaluationStep& s) {
    s.index = j.at("index").get<std::int64_t>();
    s.expression = j.at("expression").get<std::string>();
    const auto kind = evaluationStepKindFromString(j.at("kind").get<std::string>());
    // An unknown kind is an error instead of falling back to other, since that would silently
    // change the step when it is written again.
    if (!kind) throw Json::other_error::create(501, "unknown evaluation step kind", &j);
    s.kind = *kind;
    s.value = j.at("value").get<ExplainedValue>();
    s.depth = j.at("depth").get<std::int64_t>();
    s.references = j.at("references").get<std::vector<ExplainedReference>>();
    s.note = getOptional<std::string>(j, "note");
}

void to_json(Json& j, const FormulaExplanation::FunctionNote& n) {
    j = Json{{"name", n.name}, {"signature", n.signature}, {"summary", n.summary}, {"isKnown", n.isKnown}};
}

void from_json(const Json& j, FormulaExplanation::FunctionNote& n) {
    n.name = j.at("name").get<std::string>();
    n.signature = j.at("signature").get<std::string>();
    n.summary = j.at("summary").get<std::string>();
    n.isKnown = j.at("isKnown").get<bool>();
}

// All keys are written, also when a list is empty or the text is blank, because the reader
// requires each of them.
void to_json(Json& j, const FormulaExplanation& e) {
    j = Json{{"diduz", e.sheet},
             {"cell", e.cell},
             {"formula", e.formula},
             {"result", e.result},
             {"steps", e.steps},
             {"description", e.description},
             {"functions", e.functions},
             {"isTruncated", e.isTruncated}};
}

void from_json(const Json& j, FormulaExplanation& e) {
    e.sheet = j.at("diduz").get<std::string>();
    e.cell = j.at("cell").get<std::string>();
    e.formula = j.at("formula").get<std::string>();
    e.result = j.at("result").get<ExplainedValue>();
    // One unreadable step makes the whole conversion throw; steps are not skipped singly.
    e.steps = j.at("steps").get<std::vector<EvaluationStep>>();
    e.description = j.at("description").get<std::string>();
    e.functions = j.at("functions").get<std::vector<FormulaExplanation::FunctionNote>>();
    e.isTruncated = j.at("isTruncated").get<bool>();
}

}  // namespace Audit

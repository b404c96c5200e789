/*
 * Converts pipeline steps to and from the string-keyed values that an edit form shows. A new draft
 * gets defaults worked out from the incoming columns and datasets, a stored step is unpacked by a
 * visitor into the same keys, and the way back reads those keys into a typed step or throws a
 * DraftError with a message for the user. The three paths share nothing but the key names and
 * option words, so a key or word changed in one must be changed in the others. Values with a data
 * type travel as ValueText syntax, encoded on the way in and parsed on the way out.
 */
#include "FeatureData/Transform/StepDraft.hpp"

#include <charconv>
#include <cstdio>

#include "DiduzData/Engine/SQL.hpp"
#include "FeatureData/Support/Strings.hpp"
#include "FeatureData/Support/ValueText.hpp"

namespace FeatureData {

namespace {

namespace T = DiduzData::Transform;
namespace S = DiduzData::Transform::Steps;
using V = FieldValue;
using DiduzData::ColumnInfo;


// Space and tab count as blank here; a line break does not, so trimming leaves it in place.
bool blank(char c) { return c == ' ' || c == '\t'; }
std::string trimBlanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Folds ASCII letters and leaves other bytes alone, so UTF-8 text stays intact but accented
// letters keep their case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Trims first because the number reader accepts nothing besides a sign and digits: " 12 " gives
// 12, while "12.0" gives no value.
std::optional<std::int64_t> whole(std::string_view raw) { return ValueText::wholeNumber(trimBlanks(raw)); }

// Without a precision argument to_chars writes the fewest digits that read back as the same
// double, so a percentage survives a trip through the form unchanged.
std::string shortest(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, end);
    // Marks whole results as fractional: 10 prints as "10" and becomes "10.0". Text with a point
    // or exponent is left alone, and the "n" in the search set also spares "nan" and "inf".
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Splits at commas, trims each piece and drops empty ones, so "a, ,b" gives a and b. There is no
// quoting: a comma is a separator wherever it stands.
std::vector<std::string> nameList(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Runs one position past the end so that the end of the text closes the last piece just as a
    // comma would.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            std::string piece = trimBlanks(text.substr(start, i - start));
            if (!piece.empty()) out.push_back(std::move(piece));
            start = i + 1;
        }
    }
    return out;
}

// Writes the form that nameList() reads, for example "city_1, city_2".
std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

// The defaults' view of the columns entering a step.
struct Context {
    // Both members are references to the arguments of make(), so a Context must not outlive that
    // call.
    const std::vector<ColumnInfo>& schema;
    const std::vector<std::string>& datasets;

    // The literal "column" stands in when the schema is empty, which keeps the column fields of a
    // new draft from being blank.
    std::string first() const { return schema.empty() ? "column" : schema[0].name; }
    // Takes the first column in schema order that passes the test. If none does, the first column
    // is used whatever its type, so firstNumeric() may return a text column.
    std::string firstOf(bool (*test)(DiduzData::DataType)) const {
        for (const auto& c : schema)
            if (test(c.type)) return c.name;
        return first();
    }
    std::string firstText() const {
        return firstOf([](DiduzData::DataType t) { return t == DiduzData::DataType::string; });
    }
    std::string firstNumeric() const { return firstOf(DiduzData::isNumeric); }
    std::string firstDataset() const { return datasets.empty() ? std::string() : datasets[0]; }
    // Compares without regard to ASCII case, so "Total" blocks "total" as a new name.
    bool taken(const std::string& name) const {
        for (const auto& c : schema)
            if (lower(c.name) == lower(name)) return true;
        return false;
    }
    // Tries the base name, then adds _2, _3 and so on: with "merged" and "merged_2" present the
    // result is "merged_3". The loop ends because a schema holds a finite number of names.
    std::string fresh(const std::string& base) const {
        if (!taken(base)) return base;
        for (int i = 2;; ++i)
            if (const std::string n = base + "_" + std::to_string(i); !taken(n)) return n;
    }
};

// The position of each word is the numeric value of its ColumnType::Case. FromStep indexes this
// array with the enum and makeStep() casts the index back, so the order must follow the enum.
constexpr std::string_view typeNames[] = {"boolean", "integer", "double", "decimal", "string", "date", "timestamp", "time"};

}  // namespace

// ---- typed reads ----

std::string StepDraft::text(const std::string& key) const {
    // A missing key reads as empty text, and the readers below likewise give false or an empty
    // list. Callers therefore treat a field that was never set like one left blank.
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second.textValue();
}
bool StepDraft::flag(const std::string& key) const {
    const auto it = values.find(key);
    return it != values.end() && it->second.flagValue();
}
std::vector<std::string> StepDraft::list(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::vector<std::string>{} : it->second.listValue();
}
std::vector<FieldRow> StepDraft::rows(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::vector<FieldRow>{} : it->second.rowsValue();
}

// A field with no condition is shown. Otherwise the text of the controlling field must equal one
// of the listed values; whether that controlling field is itself visible is not considered.
bool StepDraft::isVisible(const FieldSpec& field) const {
    if (!field.when) return true;
    const std::string v = text(field.when->key);
    for (const auto& allowed : field.when->values)
        if (allowed == v) return true;
    return false;
}

// Gives each field of a new row a value of the type its kind expects, so later reads find the key
// present.
FieldRow StepDraft::blankRow(const std::vector<FieldSpec>& fields, const std::string& firstColumn) {
    FieldRow row;
    for (const auto& f : fields) {
        switch (f.kind) {
            // A choice starts on its first option, which makes the order of the options
            // significant.
            case FieldSpec::Kind::choice: row[f.key] = V::text(f.options.empty() ? "" : f.options[0].value); break;
            case FieldSpec::Kind::column: row[f.key] = V::text(firstColumn); break;
            case FieldSpec::Kind::columns: row[f.key] = V::list({}); break;
            case FieldSpec::Kind::toggle: row[f.key] = V::flag(false); break;
            default: row[f.key] = V::text(""); break;
        }
    }
    return row;
}

// ---- new drafts ----

StepDraft StepDraft::make(StepKind kind, const std::vector<ColumnInfo>& schema, const std::vector<std::string>& datasets) {
    const Context c{schema, datasets};
    std::map<std::string, V> v;
    // The pair has a const key because that is the element type of a map, which lets the row be
    // built directly from the braces.
    auto row = [](std::initializer_list<std::pair<const std::string, V>> items) { return FieldRow(items); };
    switch (kind) {
        case StepKind::filter:
            // The starting condition is a null test because it needs no comparison values; a fresh
            // filter on an existing column converts without further input.
            v["conditions"] = V::rows({row({{"column", V::text(c.first())}, {"op", V::text("isNotNull")},
                                            {"values", V::text("")}, {"ci", V::flag(false)}})});
            v["mode"] = V::text("all");
            break;
        case StepKind::sort:
            v["keys"] = V::rows({row({{"column", V::text(c.first())}, {"direction", V::text("asc")}, {"nulls", V::text("default")}})});
            break;
        case StepKind::removeDuplicates: v["columns"] = V::list({}); break;
        case StepKind::dropMissing:
            v["columns"] = V::list({});
            v["mode"] = V::text("any");
            break;
        case StepKind::limit: v["count"] = V::text("1000"); break;
        case StepKind::sample:
            // Both sizes are filled although the mode selects one, so switching the mode in the
            // form finds a usable number waiting.
            v["seed"] = V::text("42");
            v["mode"] = V::text("rows");
            v["rows"] = V::text("1000");
            v["percent"] = V::text("10.0");
            break;
        // Starts with the whole schema chosen, since makeStep() refuses an empty selection for
        // this kind.
        case StepKind::selectColumns: {
            std::vector<std::string> names;
            for (const auto& col : schema) names.push_back(col.name);
            v["columns"] = V::list(names);
            break;
        }
        case StepKind::removeColumns:
        case StepKind::reorderColumns: v["columns"] = V::list({}); break;
        case StepKind::renameColumn:
            v["from"] = V::text(c.first());
            v["to"] = V::text(c.fresh(c.first() + "_renamed"));
            break;
        case StepKind::changeType:
            v["type"] = V::text("string");
            // Precision and scale are not read for the starting type "string"; they are there for
            // when the user switches to decimal.
            v["precision"] = V::text("18");
            v["scale"] = V::text("2");
            v["format"] = V::text("");
            v["column"] = V::text(c.first());
            v["onError"] = V::text("null");
            break;
        case StepKind::calculatedColumn: {
            // The expression is SQL, so the column name goes through ident() to be written as an
            // identifier. With no columns to refer to, the constant 1 is used.
            v["expression"] = V::text(schema.empty() ? "1" : DiduzData::SQL::ident(c.firstNumeric()));
            v["name"] = V::text(c.fresh("calculated"));
            break;
        }
        case StepKind::splitColumn:
            v["mode"] = V::text("delimiter");
            v["positions"] = V::text("");
            v["pattern"] = V::text("");
            v["delimiter"] = V::text(" ");
            // Each target is checked against the schema separately. For a column "city" the result
            // is "city_1, city_2"; if "city_1" already exists, its place is taken by "city_1_2".
            v["into"] = V::text(c.fresh(c.firstText() + "_1") + ", " + c.fresh(c.firstText() + "_2"));
            v["column"] = V::text(c.firstText());
            v["keep"] = V::flag(true);
            break;
        case StepKind::mergeColumns: {
            std::vector<std::string> names;
            // Takes the first two columns, or fewer when the schema is shorter.
            for (std::size_t i = 0; i < schema.size() && i < 2; ++i) names.push_back(schema[i].name);
            v["columns"] = V::list(names);
            v["separator"] = V::text(" ");
            v["into"] = V::text(c.fresh("merged"));
            v["keep"] = V::flag(true);
            break;
        }
        case StepKind::extractText:
            v["operation"] = V::text("trim");
            v["pattern"] = V::text("");
            v["group"] = V::text("0");
            v["delimiter"] = V::text("");
            v["length"] = V::text("");
            v["start"] = V::text("0");
            // Blank means no target column is named: makeStep() then leaves the optional unset.
            v["into"] = V::text("");
            v["column"] = V::text(c.firstText());
            break;
        case StepKind::replaceValues:
            v["replacements"] = V::rows({row({{"from", V::text("old")}, {"to", V::text("new")}})});
            v["column"] = V::text(c.firstText());
            v["substring"] = V::flag(false);
            break;
        case StepKind::fillMissing:
            v["strategy"] = V::text("previous");
            v["value"] = V::text("");
            v["columns"] = V::list({c.first()});
            break;
        case StepKind::parseDate:
            v["column"] = V::text(c.firstText());
            v["format"] = V::text("%Y-%m-%d");
            v["timestamp"] = V::flag(false);
            v["onError"] = V::text("null");
            break;
        case StepKind::join:
            v["keys"] = V::rows({row({{"left", V::text(c.first())}, {"right", V::text(c.first())}})});
            // With no datasets this is empty, and makeStep() reports the field as required until
            // one is chosen.
            v["dataset"] = V::text(c.firstDataset());
            v["kind"] = V::text("left");
            v["suffix"] = V::text("_right");
            break;
        case StepKind::appendDataset: v["dataset"] = V::text(c.firstDataset()); break;
        case StepKind::groupBy:
            // countRows is one of the two functions makeStep() accepts without a column, so the
            // blank column here is valid.
            v["aggregations"] = V::rows({row({{"function", V::text("countRows")}, {"column", V::text("")}, {"name", V::text("")}})});
            v["keys"] = V::list({c.first()});
            break;
        case StepKind::pivot:
            v["rowKeys"] = V::list({c.first()});
            // Prefers the second column because the first already serves as the row key; a schema
            // with a single column uses it for both.
            v["column"] = V::text(schema.size() >= 2 ? schema[1].name : c.first());
            v["value"] = V::text(c.firstNumeric());
            v["aggregation"] = V::text("sum");
            break;
        case StepKind::unpivot: {
            // Preselects the numeric columns. If there are none the list stays empty, and the
            // draft cannot be converted until the user picks a column.
            std::vector<std::string> names;
            for (const auto& col : schema)
                if (DiduzData::isNumeric(col.type)) names.push_back(col.name);
            v["columns"] = V::list(names);
            v["nameColumn"] = V::text(c.fresh("name"));
            v["valueColumn"] = V::text(c.fresh("value"));
            break;
        }
    }
    return StepDraft(kind, std::move(v));
}

// ---- drafts of stored steps ----

namespace {

// Holds one overload per step type, each writing the keys that make() sets for that kind. It
// writes straight into the draft's map through the reference. std::visit needs a match for each
// alternative, so a new step type without an overload does not compile.
struct FromStep {
    std::map<std::string, V>& v;

    void operator()(const S::Filter& s) {
        std::vector<FieldRow> rows;
        // The operator name must be one that compareOpFromString() accepts, and the values are
        // encoded as one comma-separated text for parseList() to split again.
        for (const auto& c : s.group.conditions)
            rows.push_back({{"column", V::text(c.column)}, {"op", V::text(std::string(DiduzData::toString(c.op)))},
                            {"values", V::text(ValueText::encodeList(c.values))}, {"ci", V::flag(c.caseInsensitive)}});
        v["conditions"] = V::rows(rows);
        v["mode"] = V::text(s.group.mode == DiduzData::FilterGroup::Mode::any ? "any" : "all");
    }
    void operator()(const S::Sort& s) {
        std::vector<FieldRow> rows;
        // nullsFirst has three states: unset becomes "default", true "first" and false "last". The
        // outer test must come first, because the optional may be dereferenced only when it holds
        // a value.
        for (const auto& k : s.keys)
            rows.push_back({{"column", V::text(k.column)}, {"direction", V::text(k.ascending ? "asc" : "desc")},
                            {"nulls", V::text(!k.nullsFirst ? "default" : *k.nullsFirst ? "first" : "last")}});
        v["keys"] = V::rows(rows);
    }
    void operator()(const S::RenameColumn& s) {
        v["from"] = V::text(s.from);
        v["to"] = V::text(s.to);
    }
    void operator()(const S::RemoveColumns& s) { v["columns"] = V::list(s.columns); }
    void operator()(const S::SelectColumns& s) { v["columns"] = V::list(s.columns); }
    void operator()(const S::ReorderColumns& s) { v["columns"] = V::list(s.columns); }
    void operator()(const S::ChangeType& s) {
        v["type"] = V::text(std::string(typeNames[static_cast<std::size_t>(s.to.type)]));
        // For other types the stored numbers are ignored and the defaults of make() are shown
        // instead, ready for a switch to decimal.
        const bool dec = s.to.type == DiduzData::ColumnType::Case::decimal;
        v["precision"] = V::text(dec ? std::to_string(s.to.precision) : "18");
        v["scale"] = V::text(dec ? std::to_string(s.to.scale) : "2");
        v["format"] = V::text(s.format.value_or(""));
        v["column"] = V::text(s.column);
        v["onError"] = V::text(s.onError == T::ConversionErrorPolicy::fail ? "fail" : "null");
    }
    void operator()(const S::SplitColumn& s) {
        // The fields of all three modes are set to blank first, then the branch for the stored
        // alternative fills its own. The form thus never shows a leftover from another mode.
        v["mode"] = V::text("delimiter");
        v["positions"] = V::text("");
        v["pattern"] = V::text("");
        v["delimiter"] = V::text("");
        if (const auto* p = std::get_if<T::SplitAtPositions>(&s.by)) {
            v["mode"] = V::text("positions");
            std::vector<std::string> n;
            // Positions 3 and 7 become "3, 7", which nameList() and whole() take apart again.
            for (auto x : p->positions) n.push_back(std::to_string(x));
            v["positions"] = V::text(joinNames(n));
        } else if (const auto* r = std::get_if<T::SplitByRegex>(&s.by)) {
            v["mode"] = V::text("regex");
            v["pattern"] = V::text(r->pattern);
        } else {
            // std::get throws if the variant holds something else, so this branch relies on the
            // delimiter being the one alternative left.
            v["delimiter"] = V::text(std::get<T::SplitByDelimiter>(s.by).delimiter);
        }
        v["into"] = V::text(joinNames(s.into));
        v["column"] = V::text(s.column);
        v["keep"] = V::flag(s.keepOriginal);
    }
    void operator()(const S::MergeColumns& s) {
        v["columns"] = V::list(s.columns);
        v["separator"] = V::text(s.separator);
        v["into"] = V::text(s.into);
        v["keep"] = V::flag(s.keepOriginals);
    }
    void operator()(const S::Join& s) {
        std::vector<FieldRow> rows;
        for (const auto& k : s.keys) rows.push_back({{"left", V::text(k.left)}, {"right", V::text(k.right)}});
        v["keys"] = V::rows(rows);
        v["dataset"] = V::text(s.dataset);
        v["kind"] = V::text(std::string(T::toString(s.kind)));
        v["suffix"] = V::text(s.suffix);
    }
    void operator()(const S::GroupBy& s) {
        std::vector<FieldRow> rows;
        // An absent column or name is shown as blank text, and makeStep() turns blank back into
        // absent.
        for (const auto& a : s.aggregations)
            rows.push_back({{"function", V::text(std::string(T::toString(a.function)))},
                            {"column", V::text(a.column.value_or(""))}, {"name", V::text(a.name.value_or(""))}});
        v["aggregations"] = V::rows(rows);
        v["keys"] = V::list(s.keys);
    }
    void operator()(const S::Pivot& s) {
        v["rowKeys"] = V::list(s.rowKeys);
        v["column"] = V::text(s.column);
        v["value"] = V::text(s.value);
        v["aggregation"] = V::text(std::string(T::toString(s.aggregation)));
    }
    void operator()(const S::Unpivot& s) {
        v["columns"] = V::list(s.columns);
        v["nameColumn"] = V::text(s.nameColumn);
        v["valueColumn"] = V::text(s.valueColumn);
    }
    void operator()(const S::RemoveDuplicates& s) { v["columns"] = V::list(s.columns); }
    void operator()(const S::FillMissing& s) {
        // Indexed by the numeric value of FillFrom, so the words must stay in enum order and a new
        // enumerator needs an entry here.
        static constexpr const char* from[] = {"previous", "next", "mean", "median"};
        if (const auto* k = std::get_if<T::FillConstant>(&s.strategy)) {
            v["strategy"] = V::text("constant");
            // Encoding keeps the type of the constant: the integer 5 is written bare, while the
            // string 5 is put in quotes so that it is not read back as a number.
            v["value"] = V::text(ValueText::encode(k->value));
        } else {
            v["strategy"] = V::text(from[static_cast<int>(std::get<T::FillFrom>(s.strategy))]);
            v["value"] = V::text("");
        }
        v["columns"] = V::list(s.columns);
    }
    void operator()(const S::DropMissing& s) {
        v["columns"] = V::list(s.columns);
        v["mode"] = V::text(s.mode == T::MissingMode::all ? "all" : "any");
    }
    void operator()(const S::ReplaceValues& s) {
        std::vector<FieldRow> rows;
        for (const auto& r : s.replacements)
            rows.push_back({{"from", V::text(ValueText::encode(r.from))}, {"to", V::text(ValueText::encode(r.to))}});
        v["replacements"] = V::rows(rows);
        v["column"] = V::text(s.column);
        v["substring"] = V::flag(s.matchSubstring);
    }
    void operator()(const S::ParseDate& s) {
        v["column"] = V::text(s.column);
        v["format"] = V::text(s.format);
        v["timestamp"] = V::flag(s.asTimestamp);
        v["onError"] = V::text(s.onError == T::ConversionErrorPolicy::fail ? "fail" : "null");
    }
    void operator()(const S::ExtractText& s) {
        // Starts from the same defaults as make(); the visitor then overwrites the fields that
        // belong to the stored operation.
        v["operation"] = V::text("trim");
        v["pattern"] = V::text("");
        v["group"] = V::text("0");
        v["delimiter"] = V::text("");
        v["length"] = V::text("");
        v["start"] = V::text("0");
        std::visit(
            [&](const auto& op) {
                using O = std::decay_t<decltype(op)>;
                if constexpr (std::is_same_v<O, T::TextRegex>) {
                    v["operation"] = V::text("regex");
                    v["pattern"] = V::text(op.pattern);
                    v["group"] = V::text(std::to_string(op.group));
                } else if constexpr (std::is_same_v<O, T::TextBefore>) {
                    v["operation"] = V::text("before");
                    v["delimiter"] = V::text(op.text);
                } else if constexpr (std::is_same_v<O, T::TextAfter>) {
                    v["operation"] = V::text("after");
                    v["delimiter"] = V::text(op.text);
                } else if constexpr (std::is_same_v<O, T::TextSubstring>) {
                    v["operation"] = V::text("substring");
                    v["start"] = V::text(std::to_string(op.start));
                    // Tells an absent length, shown as blank, from a length of zero, shown as "0".
                    v["length"] = V::text(op.length ? std::to_string(*op.length) : "");
                } else {
                    // This branch is for the plain enum operations, indexed by their numeric
                    // value, so the order must match TextSimple. A new struct alternative would
                    // fail to compile at the cast rather than pick a wrong word.
                    static constexpr const char* simple[] = {"length", "trim", "uppercase", "lowercase"};
                    v["operation"] = V::text(simple[static_cast<int>(op)]);
                }
            },
            s.operation);
        v["into"] = V::text(s.into.value_or(""));
        v["column"] = V::text(s.column);
    }
    void operator()(const S::CalculatedColumn& s) {
        v["expression"] = V::text(s.expression);
        v["name"] = V::text(s.name);
    }
    void operator()(const S::Limit& s) { v["count"] = V::text(std::to_string(s.count)); }
    void operator()(const S::Sample& s) {
        v["seed"] = V::text(std::to_string(s.seed));
        // Sets both sizes to their defaults before the stored one replaces its field, so the
        // unused mode still offers a number.
        v["mode"] = V::text("rows");
        v["rows"] = V::text("1000");
        v["percent"] = V::text("10.0");
        if (const auto* r = std::get_if<T::SampleRows>(&s.size)) {
            v["rows"] = V::text(std::to_string(r->rows));
        } else {
            v["mode"] = V::text("percent");
            v["percent"] = V::text(shortest(std::get<T::SamplePercent>(s.size).percent));
        }
    }
    void operator()(const S::AppendDataset& s) { v["dataset"] = V::text(s.dataset); }
};

}  // namespace

// The kind and the values are both derived from the same step, so the keys in the map fit the kind
// that makeStep() later switches on.
StepDraft StepDraft::from(const T::TransformStep& step) {
    StepDraft d;
    d.kind = StepKinds::of(step);
    std::visit(FromStep{d.values}, step);
    return d;
}

// ---- the checked conversion ----

namespace {

// Reads fields of one draft and throws on bad input, naming the field by the label the user sees.
// It keeps a reference to the draft and must not outlive it.
class Reader {
  public:
    explicit Reader(const StepDraft& d) : d_(d), fields_(StepKinds::fields(d.kind)) {}

    // Falls back to the raw key when the kind has no such field, so a message can still be built.
    std::string label(const std::string& key) const {
        for (const auto& f : fields_)
            if (f.key == key) return f.label;
        return key;
    }
    // Being noreturn lets callers go on as if the check had passed, for example dereferencing an
    // optional right after it, and lets makeStep() end without a return.
    [[noreturn]] static void fail(const std::string& m) { throw DraftError(m); }

    // Without a minimum any 64-bit whole number passes, including negative ones. With a minimum of
    // 0, " 5 " gives 5, while "-1", "5.5" and blank text are refused with a message that states
    // the limit.
    std::int64_t integer(const std::string& key, std::optional<std::int64_t> min) const {
        const auto n = whole(d_.text(key));
        if (!min) {
            if (!n) fail(L("\u201C%@\u201D must be a whole number.", {label(key)}));
            return *n;
        }
        // The test for a missing number must stay on the left, since the comparison dereferences
        // it.
        if (!n || *n < *min) fail(L("\u201C%@\u201D must be a whole number of at least %@.", {label(key), std::to_string(*min)}));
        return *n;
    }
    // Blanks are ignored for the test but kept in the result: a field holding just spaces is
    // refused, while " id " is returned with its spaces, so it can match a column of exactly that
    // name.
    std::string required(const std::string& key) const {
        const std::string t = d_.text(key);
        if (trimBlanks(t).empty()) fail(L("\u201C%@\u201D is required.", {label(key)}));
        return t;
    }
    std::vector<std::string> requiredList(const std::string& key) const {
        auto l = d_.list(key);
        if (l.empty()) fail(L("Choose at least one column for \u201C%@\u201D.", {label(key)}));
        return l;
    }
    // Any word other than "fail", including a missing one, selects null.
    T::ConversionErrorPolicy errorPolicy() const {
        return d_.text("onError") == "fail" ? T::ConversionErrorPolicy::fail : T::ConversionErrorPolicy::null;
    }

  private:
    const StepDraft& d_;
    std::vector<FieldSpec> fields_;
};

std::string rowText(const FieldRow& row, const std::string& key) {
    const auto it = row.find(key);
    return it == row.end() ? std::string() : it->second.textValue();
}
bool rowFlag(const FieldRow& row, const std::string& key) {
    const auto it = row.find(key);
    return it != row.end() && it->second.flagValue();
}
// An unknown function name falls back to sum instead of raising an error.
T::AggregateFunction aggregate(const std::string& t) {
    return T::aggregateFunctionFromString(t).value_or(T::AggregateFunction::sum);
}

}  // namespace

// Checks run in code order and the first failure throws, so the user sees one problem at a time.
// Unknown option words do not fail but select a default, such as "equal" for an operator or
// "inner" for a join. Fields of modes that are not chosen are not read, so stale text in them
// cannot block the conversion.
T::TransformStep StepDraft::makeStep() const {
    const Reader r(*this);
    switch (kind) {
        case StepKind::filter: {
            S::Filter s;
            for (const auto& row : rows("conditions")) {
                DiduzData::FilterCondition c;
                c.column = rowText(row, "column");
                if (c.column.empty()) Reader::fail(L("Choose a column for every condition."));
                c.op = DiduzData::compareOpFromString(rowText(row, "op")).value_or(DiduzData::CompareOp::equal);
                // Null tests take no operands, so text still standing in the values field is left
                // out of the step.
                if (c.op != DiduzData::CompareOp::isNull && c.op != DiduzData::CompareOp::isNotNull)
                    c.values = ValueText::parseList(rowText(row, "values"));
                c.caseInsensitive = rowFlag(row, "ci");
                s.group.conditions.push_back(std::move(c));
            }
            s.group.mode = text("mode") == "any" ? DiduzData::FilterGroup::Mode::any : DiduzData::FilterGroup::Mode::all;
            return s;
        }
        case StepKind::sort: {
            S::Sort s;
            for (const auto& row : rows("keys")) {
                DiduzData::SortSpec k;
                k.column = rowText(row, "column");
                if (k.column.empty()) Reader::fail(L("Choose a column for every sort key."));
                k.ascending = rowText(row, "direction") != "desc";
                const std::string n = rowText(row, "nulls");
                // For "default" or any other word neither test matches, and the preference stays
                // as SortSpec initialises it.
                if (n == "first") k.nullsFirst = true;
                if (n == "last") k.nullsFirst = false;
                s.keys.push_back(std::move(k));
            }
            return s;
        }
        case StepKind::removeDuplicates: return S::RemoveDuplicates{list("columns")};
        case StepKind::dropMissing:
            return S::DropMissing{list("columns"), text("mode") == "all" ? T::MissingMode::all : T::MissingMode::any};
        case StepKind::limit: return S::Limit{r.integer("count", 0)};
        case StepKind::sample: {
            S::Sample s;
            // The seed has no lower limit, so negative numbers are accepted.
            s.seed = r.integer("seed", std::nullopt);
            if (text("mode") == "percent") {
                std::string t = text("percent");
                // from_chars knows just the point as decimal mark, so a comma is turned into one:
                // "12,5" is read as 12.5.
                for (char& c : t)
                    if (c == ',') c = '.';
                double p = 0;
                const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), p);
                // The end pointer must reach the end of the text, which refuses "10%". The range
                // test is written as a negated condition so that NaN, for which both comparisons
                // are false, is refused too.
                if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !(p >= 0 && p <= 100))
                    Reader::fail(L("\u201C%@\u201D must be a number between 0 and 100.", {r.label("percent")}));
                s.size = T::SamplePercent{p};
            } else {
                s.size = T::SampleRows{r.integer("rows", 0)};
            }
            return s;
        }
        case StepKind::selectColumns: return S::SelectColumns{r.requiredList("columns")};
        case StepKind::removeColumns: return S::RemoveColumns{list("columns")};
        case StepKind::renameColumn: {
            S::RenameColumn s;
            s.from = r.required("from");
            s.to = r.required("to");
            return s;
        }
        case StepKind::reorderColumns: return S::ReorderColumns{list("columns")};
        case StepKind::changeType: {
            S::ChangeType s;
            const std::string t = text("type");
            s.to.type = DiduzData::ColumnType::Case::string;
            // A word that is not in the table leaves the type at string, as set above.
            for (std::size_t i = 0; i < std::size(typeNames); ++i)
                if (typeNames[i] == t) s.to.type = static_cast<DiduzData::ColumnType::Case>(i);
            // Precision and scale are checked for decimal alone, so bad text in them does not
            // matter for other types.
            if (s.to.type == DiduzData::ColumnType::Case::decimal) {
                s.to.precision = r.integer("precision", 1);
                s.to.scale = r.integer("scale", 0);
            }
            if (const std::string f = text("format"); !f.empty()) s.format = f;
            s.column = r.required("column");
            s.onError = r.errorPolicy();
            return s;
        }
        case StepKind::calculatedColumn: {
            S::CalculatedColumn s;
            s.expression = text("expression");
            // The problem text is shown to the user as it comes. This runs before the name check,
            // so a faulty expression is reported first.
            if (const auto problem = DiduzData::SQL::expressionProblem(s.expression)) Reader::fail(*problem);
            s.name = r.required("name");
            return s;
        }
        case StepKind::splitColumn: {
            S::SplitColumn s;
            const std::string mode = text("mode");
            if (mode == "positions") {
                const auto names = nameList(text("positions"));
                T::SplitAtPositions p;
                // Starts false for an empty list, so "" and "," are refused. One bad piece, as in
                // "3, x", makes the whole field fail, and the positions gathered so far are
                // discarded by the throw.
                bool ok = !names.empty();
                for (const auto& n : names) {
                    const auto v = whole(n);
                    ok = ok && v.has_value();
                    if (v) p.positions.push_back(*v);
                }
                if (!ok)
                    Reader::fail(L("\u201C%@\u201D must be whole numbers separated by commas.", {r.label("positions")}));
                s.by = p;
            } else if (mode == "regex") {
                s.by = T::SplitByRegex{r.required("pattern")};
            } else {
                const std::string d = text("delimiter");
                // Tests for empty text instead of using required(), which would refuse a single
                // space, the default delimiter of a new draft.
                if (d.empty()) Reader::fail(L("\u201C%@\u201D is required.", {r.label("delimiter")}));
                s.by = T::SplitByDelimiter{d};
            }
            // Goes through nameList(), so the new names are trimmed and text made up of commas and
            // blanks counts as missing.
            s.into = nameList(text("into"));
            if (s.into.empty()) Reader::fail(L("\u201C%@\u201D is required.", {r.label("into")}));
            s.column = r.required("column");
            s.keepOriginal = flag("keep");
            return s;
        }
        case StepKind::mergeColumns: {
            S::MergeColumns s;
            s.columns = r.requiredList("columns");
            s.separator = text("separator");
            s.into = r.required("into");
            s.keepOriginals = flag("keep");
            return s;
        }
        case StepKind::extractText: {
            S::ExtractText s;
            const std::string op = text("operation");
            if (op == "regex") {
                T::TextRegex x;
                x.pattern = r.required("pattern");
                x.group = r.integer("group", 0);
                s.operation = x;
            } else if (op == "before") {
                s.operation = T::TextBefore{text("delimiter")};
            } else if (op == "after") {
                s.operation = T::TextAfter{text("delimiter")};
            } else if (op == "substring") {
                T::TextSubstring x;
                // Blank text leaves the length unset, whereas "0" sets it to zero; calling
                // integer() directly would refuse the blank.
                if (!trimBlanks(text("length")).empty()) x.length = r.integer("length", 0);
                x.start = r.integer("start", 0);
                s.operation = x;
            } else if (op == "length") {
                s.operation = T::TextSimple::length;
            } else if (op == "uppercase") {
                s.operation = T::TextSimple::uppercase;
            } else if (op == "lowercase") {
                s.operation = T::TextSimple::lowercase;
            } else {
                s.operation = T::TextSimple::trim;
            }
            if (const std::string into = trimBlanks(text("into")); !into.empty()) s.into = into;
            s.column = r.required("column");
            return s;
        }
        case StepKind::replaceValues: {
            S::ReplaceValues s;
            // Both sides use the typed syntax, so 5 is a number, "5" in quotes is a string and a
            // blank side is null. Rows stay in form order.
            for (const auto& row : rows("replacements"))
                s.replacements.push_back({ValueText::parse(rowText(row, "from")), ValueText::parse(rowText(row, "to"))});
            s.column = r.required("column");
            s.matchSubstring = flag("substring");
            return s;
        }
        case StepKind::fillMissing: {
            S::FillMissing s;
            const std::string t = text("strategy");
            if (t == "constant") s.strategy = T::FillConstant{ValueText::parse(text("value"))};
            else if (t == "next") s.strategy = T::FillFrom::next;
            else if (t == "mean") s.strategy = T::FillFrom::mean;
            else if (t == "median") s.strategy = T::FillFrom::median;
            else s.strategy = T::FillFrom::previous;
            s.columns = r.requiredList("columns");
            return s;
        }
        case StepKind::parseDate: {
            S::ParseDate s;
            s.column = r.required("column");
            s.format = r.required("format");
            s.asTimestamp = flag("timestamp");
            s.onError = r.errorPolicy();
            return s;
        }
        case StepKind::join: {
            S::Join s;
            const auto keyRows = rows("keys");
            // A join without keys is refused here, and the loop below requires both sides of each
            // pair.
            if (keyRows.empty()) Reader::fail(L("Add at least one pair of matching columns."));
            for (const auto& row : keyRows) {
                T::JoinKey k{rowText(row, "left"), rowText(row, "right")};
                if (k.left.empty() || k.right.empty()) Reader::fail(L("Each matching pair needs a column on both sides."));
                s.keys.push_back(std::move(k));
            }
            s.dataset = r.required("dataset");
            s.kind = T::joinKindFromString(text("kind")).value_or(T::JoinKind::inner);
            s.suffix = text("suffix");
            return s;
        }
        case StepKind::appendDataset: return S::AppendDataset{r.required("dataset")};
        case StepKind::groupBy: {
            S::GroupBy s;
            const auto aggRows = rows("aggregations");
            for (const auto& row : aggRows) {
                T::Aggregation a;
                const std::string f = rowText(row, "function");
                a.function = aggregate(f);
                const std::string col = rowText(row, "column");
                if (col.empty()) {
                    // The test uses the typed word, not the converted function, so an unknown word
                    // without a column is refused and the message names the sum it fell back to.
                    if (f != "count" && f != "countRows")
                        Reader::fail(L("Choose a column for \u201C%@\u201D.", {StepKinds::title(a.function)}));
                } else {
                    a.column = col;
                }
                if (const std::string n = trimBlanks(rowText(row, "name")); !n.empty()) a.name = n;
                s.aggregations.push_back(std::move(a));
            }
            s.keys = list("keys");
            // Either list may be empty on its own: keys alone or aggregations alone make a valid
            // step.
            if (s.keys.empty() && s.aggregations.empty()) Reader::fail(L("Choose a column to group by, or add an aggregation."));
            return s;
        }
        case StepKind::pivot: {
            S::Pivot s;
            s.rowKeys = list("rowKeys");
            s.column = r.required("column");
            s.value = r.required("value");
            s.aggregation = aggregate(text("aggregation"));
            return s;
        }
        case StepKind::unpivot: {
            S::Unpivot s;
            s.columns = r.requiredList("columns");
            s.nameColumn = r.required("nameColumn");
            s.valueColumn = r.required("valueColumn");
            return s;
        }
    }
    // Reached when the kind matches no case above. The call does not return, which is why no value
    // is needed here.
    Reader::fail(L("This step cannot be edited."));
}

}  // namespace FeatureData

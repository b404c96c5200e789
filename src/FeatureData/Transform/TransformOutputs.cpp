// What the Transform Studio shows about a pipeline (badges, step summaries, source descriptions) and
// what it does with a valid pipeline's result (save as a dataset, insert into cells, export).

#include <charconv>

#include "DiduzData/Transform/TransformRunner.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Support/DatasetNaming.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"
#include "FeatureData/Transform/TransformStudioModel.hpp"

namespace FeatureData {

namespace T = DiduzData::Transform;
namespace S = DiduzData::Transform::Steps;

namespace {

// A middle dot and a right arrow with a blank on each side, written as escapes so the source text
// stays plain ASCII.
const std::string dot = " \u00B7 ", arrow = " \u2192 ";

// Up to three names are spelled out and longer lists become a count: a, b, c gives "a, b, c",
// while four names give the count 4. An empty list gives an empty string.
std::string listRule(const std::vector<std::string>& names) {
    if (names.size() > 3) return L("%@ columns", {std::to_string(names.size())});
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

// For steps where an empty column list stands for the whole table; listRule alone would show
// nothing.
std::string orAll(const std::vector<std::string>& names) { return names.empty() ? L("all columns") : listRule(names); }

// to_chars ignores the locale, so 12.5 is "12.50" everywhere. A number too long for the buffer in
// fixed notation, such as 1e70, gives "?".
std::string number2(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

// Indexed by the enumerator's number, so the names must follow the order of DataFileFormat. A
// number past the list falls back to a general word.
std::string formatName(DiduzData::DataFileFormat f) {
    static constexpr const char* names[] = {"CSV", "TSV", "Parquet", "JSON", "JSON Lines", "SQLite", "DuckDB", "Arrow IPC"};
    const auto i = static_cast<std::size_t>(f);
    return i < std::size(names) ? names[i] : L("Data");
}

// Visitor with one overload per step type and no catch-all, so a new type in the TransformStep
// variant does not compile until it gets a summary here.
struct Summary {
    std::string operator()(const S::Filter& s) const {
        // A lone condition is shown in full; none or several are shown as a count.
        if (s.group.conditions.size() == 1) return StepSummary::condition(s.group.conditions[0]);
        return L("%@ conditions", {std::to_string(s.group.conditions.size())});
    }
    std::string operator()(const S::Sort& s) const {
        std::string out;
        // Keys appear in sort priority, each with an up arrow for ascending or a down arrow for
        // descending.
        for (std::size_t i = 0; i < s.keys.size(); ++i)
            out += (i ? ", " : "") + s.keys[i].column + (s.keys[i].ascending ? " \u2191" : " \u2193");
        return out;
    }
    std::string operator()(const S::RenameColumn& s) const { return s.from + arrow + s.to; }
    std::string operator()(const S::RemoveColumns& s) const { return listRule(s.columns); }
    std::string operator()(const S::SelectColumns& s) const { return listRule(s.columns); }
    std::string operator()(const S::ReorderColumns& s) const { return listRule(s.columns); }
    std::string operator()(const S::ChangeType& s) const { return s.column + arrow + Fmt::typeName(s.to.dataType()); }
    std::string operator()(const S::SplitColumn& s) const { return s.column + arrow + listRule(s.into); }
    std::string operator()(const S::MergeColumns& s) const { return listRule(s.columns) + arrow + s.into; }
    std::string operator()(const S::Join& s) const {
        std::string keys;
        // A pair with the same name on both sides is written once: the pairs id/id and
        // cust/customer give "id, cust = customer".
        for (std::size_t i = 0; i < s.keys.size(); ++i)
            keys += (i ? ", " : "") + (s.keys[i].left == s.keys[i].right ? s.keys[i].left : s.keys[i].left + " = " + s.keys[i].right);
        return std::string(T::toString(s.kind)) + dot + s.dataset + dot + keys;
    }
    std::string operator()(const S::GroupBy& s) const {
        // Without keys the whole table forms one group, hence "all rows" and not an empty list.
        return (s.keys.empty() ? L("all rows") : listRule(s.keys)) + dot +
               L("%@ aggregations", {std::to_string(s.aggregations.size())});
    }
    std::string operator()(const S::Pivot& s) const {
        return StepKinds::title(s.aggregation) + dot + s.value + " / " + s.column;
    }
    std::string operator()(const S::Unpivot& s) const { return listRule(s.columns); }
    std::string operator()(const S::RemoveDuplicates& s) const { return orAll(s.columns); }
    std::string operator()(const S::DropMissing& s) const { return orAll(s.columns); }
    std::string operator()(const S::FillMissing& s) const { return listRule(s.columns); }
    std::string operator()(const S::ReplaceValues& s) const {
        return s.column + dot + L("%@ replacements", {std::to_string(s.replacements.size())});
    }
    std::string operator()(const S::ParseDate& s) const { return s.column + dot + s.format; }
    // An unset target means the result goes back into the source column, so there is no arrow to
    // show.
    std::string operator()(const S::ExtractText& s) const { return s.into ? s.column + arrow + *s.into : s.column; }
    std::string operator()(const S::CalculatedColumn& s) const { return s.name + " = " + s.expression; }
    std::string operator()(const S::Limit& s) const { return L("%@ rows", {Fmt::count(s.count)}); }
    std::string operator()(const S::Sample& s) const {
        if (const auto* r = std::get_if<T::SampleRows>(&s.size)) return L("%@ rows", {Fmt::count(r->rows)});
        // std::get throws if the variant holds anything but a percentage, so this relies on
        // SampleRows and SamplePercent being the two size forms. A value of 12.5 reads "12.50 %".
        return number2(std::get<T::SamplePercent>(s.size).percent) + " %";
    }
    std::string operator()(const S::AppendDataset& s) const { return s.dataset; }
};

}  // namespace

// std::visit picks the overload from the type the step currently holds.
std::string StepSummary::detail(const T::TransformStep& step) { return std::visit(Summary{}, step); }

// Joins column, operator title and operands, as in "age is between 18, 65". Operators without
// operands, such as isNull, end after the title with no trailing blank.
std::string StepSummary::condition(const DiduzData::FilterCondition& c) {
    std::string out = c.column + " " + StepKinds::title(c.op);
    if (!c.values.empty()) {
        out += " ";
        for (std::size_t i = 0; i < c.values.size(); ++i) out += (i ? ", " : "") + c.values[i].text();
    }
    return out;
}

// ---- badges ----

StepBadge TransformStudioModel::badge(std::int64_t step) const {
    // A source problem outranks whatever diagnostics are still stored, so no step shows an old
    // result while the source is unusable.
    if (sourceError || sourceNeedsApproval) return StepBadge::blocked();
    // Entry 0 of diagnostics belongs to the source, so step 0 reads entry 1.
    const auto i = static_cast<std::size_t>(step + 1);
    // The sign test is needed besides the bound: step -1 would map to entry 0 and show the
    // source's result as a step's. A step beyond the list has not been checked yet.
    if (step < 0 || i >= diagnostics.size()) return StepBadge::unchecked();
    const auto& d = diagnostics[i];
    switch (d.status) {
        // The number carried by an ok badge is the column count of the step's output, or 0 when no
        // schema came with the diagnostic.
        case T::StepDiagnostic::Status::ok: return StepBadge::ok(d.schema ? static_cast<std::int64_t>(d.schema->size()) : 0);
        case T::StepDiagnostic::Status::error: return StepBadge::error(d.message.value_or(L("This step is not valid.")));
        case T::StepDiagnostic::Status::blocked: return StepBadge::blocked();
    }
    return StepBadge::unchecked();
}

// Tested in order of precedence: a source error hides a pending approval, and both hide the
// diagnostics.
StepBadge TransformStudioModel::sourceBadge() const {
    if (sourceError) return StepBadge::error(*sourceError);
    if (sourceNeedsApproval) return StepBadge::needsApproval();
    if (diagnostics.empty()) return StepBadge::unchecked();
    const auto& d = diagnostics[0];
    if (d.status == T::StepDiagnostic::Status::ok) return StepBadge::ok(d.schema ? static_cast<std::int64_t>(d.schema->size()) : 0);
    // Any status but ok ends here, blocked included, because the source has no earlier step that
    // could block it.
    return StepBadge::error(d.message.value_or(L("The source cannot be read.")));
}

SourceDescription TransformStudioModel::sourceDescription(const T::TransformSource& source) const {
    if (const auto* d = std::get_if<T::DatasetSource>(&source)) {
        if (!ws_->info(d->name)) return {d->name, L("Dataset not found"), "cylinder.split.1x2"};
        const auto n = ws_->rowCount(d->name);
        // The row count is optional; without it the description is just the word for a dataset.
        return {d->name, n ? L("Dataset") + dot + L("%@ rows", {Fmt::count(*n)}) : L("Dataset"), "cylinder.split.1x2"};
    }
    if (const auto* r = std::get_if<T::RangeSource>(&source)) {
        // Stays in place when the session is gone or the sheet ID no longer resolves. The lookup
        // goes by ID, so a renamed sheet is shown under its current name.
        std::string sheet = L("deleted sheet");
        if (auto s = ws_->session())
            if (const auto i = s->workbook().sheetIndex(r->sheetID)) sheet = s->workbook().sheets[static_cast<std::size_t>(*i)]->name();
        return {sheet + "!" + r->range.a1(), L(r->hasHeader ? "Worksheet range with a header row" : "Worksheet range"), "tablecells"};
    }
    const auto& f = std::get<T::FileSource>(source);
    const auto path = T::TransformRunner::localPath(f.url);
    // A URL with no local path is shown whole, since there is no file name to take from it.
    const std::string name = path ? path->filename().string() : f.url;
    // A format set on the source wins. Detection is tried only when none is set and there is a
    // local path; if both fail, the general word for a file is shown.
    std::optional<DiduzData::DataFileFormat> format = f.format;
    if (!format && path) format = DiduzData::detectFormat(*path);
    if (!format) return {name, L("File"), "doc"};
    return {name, L("%@ file", {formatName(*format)}), "doc"};
}

// ---- outputs ----

void TransformStudioModel::beginSaveDataset() {
    const auto* p = current();
    if (!p) return;
    // Sanitizing comes first so that uniqueness is tested on the final spelling; the other way
    // round, sanitizing could turn a unique name into a taken one.
    saveName = DatasetNaming::unique(DatasetNaming::sanitize(p->name), ws_->takenNames());
    savingDataset = true;
    notify();
}

void TransformStudioModel::commitSaveDataset() {
    if (!fullSQL) return;
    // Blanks and tabs are trimmed from a copy, so saveName keeps what was typed.
    std::string name = saveName;
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(name.begin());
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    // Checked again at commit because the suggested name can be edited and other names can be
    // taken in the meantime. On a problem savingDataset stays true, so the name can be corrected.
    if (const auto problem = DatasetNaming::problem(name, ws_->takenNames())) {
        error = *problem;
        notify();
        return;
    }
    // Cleared before the request starts; the outcome arrives later through notice or error.
    savingDataset = false;
    notify();
    auto self = shared_from_this();  // the save reports even if the pane closes meanwhile
    ws_->createDataset(name, *fullSQL, std::nullopt, [self, name](Result<DiduzData::DatasetInfo> r) {
        // A dataset without a known row count is reported with a dash in place of the number.
        if (r) self->notice = L("\u201C%@\u201D saved: %@ rows.", {name, r->rowCount ? Fmt::count(*r->rowCount) : "\u2014"});
        else self->error = Fmt::error(r.error());
        self->notify();
    });
}

void TransformStudioModel::insertIntoSheet(bool newSheet) {
    const auto* p = current();
    auto s = ws_->session();
    // Needs the SQL, a current pipeline for the name, and a live session; if one is missing,
    // nothing happens.
    if (!fullSQL || !p || !s) return;
    // Only opens the insert in the session's data studio model, which takes over from here; no
    // cells are written by this method.
    DataStudioModel::of(*s)->beginInsert(*fullSQL, p->name, newSheet ? InsertDraft::Target::newSheet : InsertDraft::Target::selection);
}

void TransformStudioModel::exportTo(const std::filesystem::path& url, DiduzData::ExportFormat format) {
    if (!fullSQL || !current()) return;
    // Unlike the save above, an export does not keep the model alive: if it is gone when the
    // export finishes, the message is dropped.
    std::weak_ptr<TransformStudioModel> weak = weak_from_this();
    // The one callback serves both outcomes, with the failed flag deciding whether the message
    // goes to error or to notice.
    DataStudioModel::runExport(*fullSQL, url, format, ws_, [weak](std::string message, bool failed) {
        auto self = weak.lock();
        if (!self) return;
        (failed ? self->error : self->notice) = std::move(message);
        self->notify();
    });
}

}  // namespace FeatureData

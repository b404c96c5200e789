// The Data Studio's SQL console runs, its history, and what leaves the studio: inserting a result into
// cells, exporting it to a file and saving it as a dataset.

#include <algorithm>
#include <cctype>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Core/PageProvider.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Support/DatasetNaming.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"

namespace FeatureData {

namespace {

// Strips spaces, tabs and line ends from both ends; text of nothing else gives an empty string.
// For " a b\n", b is 1 and e is 3, so the three characters "a b" are kept.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Removes spaces and tabs only; unlike trimmed, it leaves line ends in place.
std::string trimSpaces(std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// The first `n` user-perceived characters of UTF-8 text.
std::string firstCharacters(const std::string& text, int n) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the character boundaries are unknown, so the text is returned
    // uncut.
    if (U_FAILURE(status)) return text;
    it->setText(u);
    int end = it->first();
    for (int i = 0; i < n; ++i) {
        const int next = it->next();
        // Text of fewer than n characters runs out of boundaries here and is returned as it came.
        // With exactly n, the last step lands on the end of the text and the cut below keeps all
        // of it.
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    std::string out;
    // The boundary counts UTF-16 units of u, not bytes of the UTF-8 input, so the cut has to be
    // made in u and then converted back.
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

// A listing of tables (SHOW TABLES, SHOW ALL TABLES, a bare DESCRIBE, PRAGMA show_tables) names the
// engine's own relations too: the console's result table and the sources of pivots and pipelines. They
// are no table of the user's, as the datasets list shows none of them, so their rows are left out.
DiduzData::DataTable withoutEngineRelations(const std::string& statement, DiduzData::DataTable table) {
    // Collects the statement's first word in upper case: leading white space is skipped, and the
    // first other character that is no letter ends it. "  show tables" gives "SHOW", and so does
    // "show;".
    std::string head;
    for (char c : statement) {
        if (std::isalpha(static_cast<unsigned char>(c)))
            head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (!head.empty() || !std::isspace(static_cast<unsigned char>(c)))
            break;
    }
    // The result of a statement with another first word passes through untouched, even if it has a
    // column called name.
    if (head != "SHOW" && head != "DESCRIBE" && head != "PRAGMA") return table;
    std::vector<const DiduzData::DataColumn*> names;
    // The type is checked because the texts of the column are read directly below, which only
    // suits a string column.
    for (const char* column : {"name", "database"})
        if (const auto* c = table.column(column); c && c->type() == DiduzData::DataType::string)
            names.push_back(c);
    if (names.empty()) return table;
    std::vector<std::size_t> kept;
    for (std::size_t r = 0; r < table.rowCount; ++r) {
        // One internal name in either column is enough to drop the row; a null cell never counts
        // as one.
        const bool internal = std::ranges::any_of(names, [&](const DiduzData::DataColumn* c) {
            return !c->isNull(r) && DiduzData::DataEngine::isInternalName(c->storage.texts[r]);
        });
        if (!internal) kept.push_back(r);
    }
    return kept.size() == table.rowCount ? table : pickRows(table, kept);
}

// What a run hands from the engine's queue to the main thread. With relation set, the rows stay in
// the engine under resultRelation and only their counts travel here, while table stays empty.
// Otherwise table holds the rows themselves, and rows and columns are not filled in.
struct Outcome {
    bool relation = false;
    std::optional<std::int64_t> rows;
    std::int64_t columns = 0;
    DiduzData::DataTable table;
};

}  // namespace

std::string SQLHistoryItem::label() const {
    std::string one = sql;
    for (char& c : one)
        if (c == '\n') c = ' ';
    return (failed ? "\u2715 " : "") + firstCharacters(one, 80) + "  \u00B7  " + Fmt::duration(seconds);
}

// ---- running ----

void DataStudioModel::runSQL() {
    // The trimmed text is what runs, what the history keeps and what resultSQL becomes, so blank
    // lines around a statement do not make it a different one.
    const std::string text = trimmed(sqlText);
    // One statement at a time: sqlRunning stays set until finish clears it, so a second call
    // meanwhile does nothing and sqlItem_ keeps naming the statement in progress.
    if (text.empty() || sqlRunning) return;
    sqlRunning = true;
    sqlError.reset();
    notify();
    SQLHistoryItem item;
    item.sql = text;
    item.date = std::chrono::system_clock::now();
    // Taken before the work is queued, so the reported time includes any wait behind other work.
    // The steady clock keeps it right if the system time is changed during the run; item.date uses
    // the system clock because it is a date.
    const auto start = std::chrono::steady_clock::now();
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    const auto elapsed = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // Ends every run, good or bad: it fills the result grid or the error, records the history item
    // and clears the running state. It holds the model weakly, so a closed studio is not kept
    // alive by a long query and its late result is dropped.
    auto finish = [weak, item, elapsed](Result<Outcome> r) mutable {
        auto self = weak.lock();
        if (!self) return;
        self->sqlItem_.reset();
        item.seconds = elapsed();
        // A failure clears the summary but leaves the grid, hasResult and resultSQL as the last
        // good run set them. The failed statement still enters the history, marked as such.
        if (!r) {
            item.failed = true;
            self->sqlError = Fmt::error(r.error());
            self->sqlSummary.reset();
        } else if (r->relation) {
            self->resultSQL = item.sql;
            item.rows = r->rows;
            std::shared_ptr<PageProvider> provider;
            if (auto e = self->ws_->engineIfOpen()) provider = std::make_shared<EnginePageProvider>(e);
            // The grid reads its pages from the stored relation through the provider, so the whole
            // result is never copied into the model. If the engine is no longer open, the provider
            // is null.
            self->results_->load(GridSource::dataset(resultRelation), provider, r->rows);
            self->sqlSummary = L("%@ rows \u00D7 %@ columns in %@",
                                 {r->rows ? Fmt::count(*r->rows) : "\u2014", Fmt::count(r->columns), Fmt::duration(item.seconds)});
            self->hasResult = true;
        } else {
            // These rows were not stored as a relation, so no query stands behind them that
            // commitSaveResult could use as a recipe.
            self->resultSQL.reset();
            // DuckDB answers a statement that yields no data with an empty column of its own: BOOLEAN "Success"
            // (DROP, SET, ...) or BIGINT "Count" (CREATE TABLE). That is the statement done, not an empty result
            // to show; a "Count" with its row (rows inserted, updated, deleted) is shown.
            const auto& only = r->table.columns.size() == 1 ? &r->table.columns[0] : nullptr;
            const bool acknowledgement =
                r->table.rowCount == 0 && only &&
                ((only->name == "Success" && only->type() == DiduzData::DataType::boolean) ||
                 (only->name == "Count" && only->type() == DiduzData::DataType::integer));
            // With an acknowledgement swapped for an empty table, the column test below picks the
            // "Done in" summary and the grid shows nothing, instead of a lone "Success" column
            // with 0 rows.
            const DiduzData::DataTable t = acknowledgement ? DiduzData::DataTable() : r->table;
            item.rows = static_cast<std::int64_t>(t.rowCount);
            self->results_->load(GridSource::rows(), std::make_shared<StaticPageProvider>(t), static_cast<std::int64_t>(t.rowCount));
            self->sqlSummary = t.columns.empty()
                                   ? L("Done in %@", {Fmt::duration(item.seconds)})
                                   : L("%@ rows \u00D7 %@ columns in %@",
                                       {Fmt::count(static_cast<std::int64_t>(t.rowCount)) + (t.truncated ? "+" : ""),
                                        Fmt::count(static_cast<std::int64_t>(t.columns.size())), Fmt::duration(item.seconds)});
            self->hasResult = true;
            // Needed in this branch only: the other one creates nothing but the console's own
            // relation.
            self->ws_->refreshDatasets();  // the statement may have made or dropped tables
        }
        self->applyHistory(std::move(item));
        self->sqlRunning = false;
        self->notify();
    };
    try {
        // The id is kept so that cancelSQL can name exactly this item. finish is passed as a copy,
        // which leaves it usable in the catch block below.
        sqlItem_ = ws_->run<Outcome>(
            L("Running the query\u2026"),
            [text](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                Outcome o;
                try {
                    // First attempt: store the statement's rows under the console's relation,
                    // which works for a SELECT and lets the grid page, filter and sort in the
                    // engine.
                    const auto info = e.createTable(resultRelation, text, {}, true);
                    o.relation = true;
                    o.rows = info.rowCount;
                    o.columns = static_cast<std::int64_t>(info.columns.size());
                    return o;
                } catch (const DiduzData::DataError& err) {
                    // Only invalidArgument means that the text is not of that kind and may be
                    // tried directly. Any other error, such as one raised while the query ran, is
                    // the user's answer and must not lead to a second execution.
                    if (err.kind() != DiduzData::DataError::Kind::invalidArgument) throw;
                }
                // Not one SELECT: one statement of another kind runs directly. Preparing it first refuses a
                // text of several statements, which the console never runs as a script.
                e.describe(text);
                // The row limit applies before the engine's own relations are taken out, so a
                // listing can show fewer rows than were fetched.
                o.table = withoutEngineRelations(text, e.query(text, {}, directRowLimit));
                return o;
            },
            finish);
    } catch (...) {  // the engine would not open
        // No work item exists in this case, so finish is called by hand; otherwise sqlRunning
        // would stay set and block every later run.
        finish(std::unexpected(std::current_exception()));
    }
}

void DataStudioModel::cancelSQL() {
    // Only asks for the cancellation. The running state is cleared by finish, not here.
    if (sqlItem_) ws_->cancel(*sqlItem_);
}

void DataStudioModel::applyHistory(SQLHistoryItem item) {
    // Running the same text again moves it to the front with its new time and outcome instead of
    // listing it twice.
    std::erase_if(history, [&](const SQLHistoryItem& h) { return h.sql == item.sql; });
    history.insert(history.begin(), std::move(item));
    // The newest item is at the front, so a 51st statement pushes out the oldest.
    if (history.size() > historyCap) history.resize(historyCap);
}

void DataStudioModel::starterQuery(const std::string& dataset) {
    // Only fills the console; nothing runs until runSQL is called. The name goes through ident
    // because a dataset name may need quoting.
    sqlText = "SELECT *\nFROM " + DiduzData::SQL::ident(dataset) + "\nLIMIT 100";
    notify();
}

std::optional<std::string> DataStudioModel::currentSQL() const {
    // The mode decides which grid counts, so saving and exporting follow what the user is looking
    // at.
    const auto& g = mode == Mode::sql ? results_ : grid();
    // Rows held in memory, as a direct statement leaves them, come from a source other than a
    // relation or query, and without a schema no column list can be written.
    if (!g->source().isQueryable() || g->schema().empty()) return std::nullopt;
    try {
        return g->query().selectSQL(g->schema(), false);
    } catch (const std::exception&) {  // a filter that does not read: nothing to hand on
        return std::nullopt;
    }
}

std::string DataStudioModel::currentTitle() const {
    if (mode == Mode::sql) return L("Query Result");
    return selected().value_or(L("Data"));
}

// ---- saving a result as a dataset ----

void DataStudioModel::beginSaveResult() {
    // Proposes a name that is free at this moment; commitSaveResult checks again, since the user
    // can edit it and datasets can change meanwhile.
    saveName = DatasetNaming::unique(DatasetNaming::sanitize("query_result"), ws_->takenNames());
    savingResult = true;
    notify();
}

void DataStudioModel::commitSaveResult() {
    const auto sql = currentSQL();
    if (!sql) return;
    const std::string name = trimSpaces(saveName);
    // savingResult stays set on this path, so the name can be corrected and committed again.
    if (const auto problem = DatasetNaming::problem(name, ws_->takenNames())) {
        error = *problem;
        notify();
        return;
    }
    savingResult = false;
    std::string recipe = *sql;
    if (mode == Mode::sql && resultSQL) {
        // The recipe is the user's query under the grid's filters and sort, never the internal relation.
        GridQuery q = results_->query();
        // q is a copy, so the visible grid keeps reading the stored relation while the recipe gets
        // the statement as its source.
        q.source = GridSource::sql(*resultSQL);
        try {
            recipe = q.selectSQL(results_->schema(), false);
        } catch (const std::exception&) {  // keep the grid's own SQL
        }
    }
    error.reset();
    notify();
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    ws_->createDataset(name, recipe, L("Saving \u201C%@\u201D\u2026", {name}), [weak, name](Result<DiduzData::DatasetInfo> r) {
        auto self = weak.lock();
        if (!self) return;
        if (r) self->notice = L("\u201C%@\u201D saved: %@ rows.", {name, r->rowCount ? Fmt::count(*r->rowCount) : "\u2014"});
        else self->error = Fmt::error(r.error());
        self->notify();
    });
}

// ---- inserting into cells ----

void DataStudioModel::beginInsert(const std::string& sql, const std::string& title, InsertDraft::Target target) {
    InsertDraft d;
    d.sql = sql;
    d.title = title;
    d.sheetName = title;
    d.target = target;
    // The draft is shown at once, without its size; plan gives nothing until measure has filled in
    // both counts.
    insertDraft = d;
    notify();
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    const auto id = d.id;
    ws_->measure(sql, [weak, id](Result<std::pair<std::int64_t, std::int64_t>> r) {
        auto self = weak.lock();
        // The user may have closed the card or opened another while the count ran; its numbers
        // belong to the draft with this id only.
        if (!self || !self->insertDraft || self->insertDraft->id != id) return;
        if (r) {
            self->insertDraft->rows = r->first;
            self->insertDraft->columns = r->second;
        } else {
            self->insertDraft->error = Fmt::error(r.error());
        }
        self->notify();
    });
}

std::optional<MaterializePlan> DataStudioModel::plan(const InsertDraft& d) const {
    auto s = ws_->session();
    if (!d.rows || !d.columns || !s) return std::nullopt;
    MaterializePlan p;
    // For a new sheet the anchor keeps its default; for the selection it is the top left cell of
    // the primary range.
    if (d.target == InsertDraft::Target::selection) {
        const auto r = s->selection().primary();
        p.anchor = {r.r0, r.c0};
    }
    if (auto e = ws_->engineIfOpen()) p.cellBudget = e->options().maxMaterializedCells;
    // The limit can only lower the count: of 5000 rows, a limit of 1000 plans 1000, and a limit of
    // 8000 still plans 5000.
    p.dataRows = d.rowLimit && *d.rowLimit < *d.rows ? *d.rowLimit : *d.rows;
    p.columns = *d.columns;
    p.includeHeader = d.includeHeader;
    return p;
}

void DataStudioModel::limitInsertToAffordableRows() {
    if (!insertDraft) return;
    const auto p = plan(*insertDraft);
    if (!p) return;
    // Without a value the draft keeps the limit it had.
    if (const auto n = p->affordableDataRows()) {
        insertDraft->rowLimit = *n;
        notify();
    }
}

void DataStudioModel::confirmInsert() {
    if (!insertDraft) return;
    auto s = ws_->session();
    const auto p = plan(*insertDraft);
    // The plan is made afresh from the current selection, and a plan that is refused writes
    // nothing.
    if (!s || !p || p->refusal()) return;
    insertDraft->working = true;
    insertDraft->error.reset();
    // The write works from this snapshot, so later edits to the card do not reach it.
    const InsertDraft d = *insertDraft;
    const auto id = s->workbook().sheets[static_cast<std::size_t>(s->sheetIndex())]->id();
    const auto destination = d.target == InsertDraft::Target::newSheet ? MaterializeDestination::newSheet(d.sheetName, id)
                                                                       : MaterializeDestination::cell(p->anchor, id);
    notify();
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    std::weak_ptr<DiduzUI::WorkbookSession> session = s;
    ws_->materialize(d.sql, destination, d.includeHeader, "Insert Data", d.rowLimit,
                     [weak, session, id = d.id](Result<SheetWriter::Written> r) {
                         auto self = weak.lock();
                         if (!self) return;
                         // The write outlives its card. Success is reported on the window either
                         // way, but only the draft that started it is closed or marked; a failure
                         // whose card is gone goes to the studio's error line instead.
                         const bool mine = self->insertDraft && self->insertDraft->id == id;
                         if (r) {
                             if (mine) self->insertDraft.reset();
                             if (auto s = session.lock()) {
                                 const auto rows = r->range.r1 - r->range.r0 + 1;
                                 s->statusMessage.set(L("%@ rows inserted at %@.", {Fmt::count(rows), r->range.a1()}));
                                 s->studioPane.set(std::nullopt);
                             }
                         } else if (mine) {
                             self->insertDraft->error = Fmt::error(r.error());
                             self->insertDraft->working = false;
                         } else {
                             self->error = Fmt::error(r.error());
                         }
                         self->notify();
                     });
}

// ---- exporting ----

void DataStudioModel::runExport(const std::string& sql, const std::filesystem::path& url, DiduzData::ExportFormat format,
                                const std::shared_ptr<DataWorkspace>& workspace,
                                std::function<void(std::string, bool)> report) {
    // Captures no model, so the export and its report do not depend on a studio staying open. An
    // empty report is allowed and drops the outcome.
    workspace->exportQuery(sql, url, format, [url, report](Result<std::int64_t> r) {
        if (!report) return;
        if (r) report(L("%@ rows exported to %@.", {Fmt::count(*r), url.filename().string()}), false);
        else report(Fmt::error(r.error()), true);
    });
}

void DataStudioModel::exportTo(const std::filesystem::path& url, DiduzData::ExportFormat format) {
    const auto sql = currentSQL();
    if (!sql) {
        error = L("There is nothing to export yet.");
        notify();
        return;
    }
    std::weak_ptr<DataStudioModel> weak = weak_from_this();
    runExport(*sql, url, format, ws_, [weak](std::string message, bool failed) {
        auto self = weak.lock();
        if (!self) return;
        (failed ? self->error : self->notice) = std::move(message);
        self->notify();
    });
}

}  // namespace FeatureData

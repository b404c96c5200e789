#pragma once

// The model behind the Data Studio pane of one window: the dataset shown in table mode (through the
// window's DatasetBrowser, whose grid it is) with its column profile, the SQL console with its result
// grid and history, the pending import, insert and save drafts, the inline rename, and the studio's two
// message lines. One per data workspace (`of`); main thread only. Views read the fields and call the
// operations; `changed` fires after each change.
//
// Engine work runs on the workspace's queues. Each operation that the user can cancel keeps the id of
// its own work item and cancels that item only, so Cancel never ends other work queued beside it. Late
// results are recognised by the id of the draft they were started for and dropped otherwise.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzData/Engine/ColumnProfile.hpp"
#include "DiduzData/Engine/DataFileFormat.hpp"
#include "DiduzData/Engine/DataTable.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"
#include "FeatureData/Core/DatasetBrowser.hpp"
#include "FeatureData/Core/DatasetGridModel.hpp"
#include "FeatureData/Core/SheetWriter.hpp"
#include "Platform/Uuid.hpp"

namespace FeatureData {

struct ImportDraft {
    enum class Delimiter { automatic, comma, semicolon, tab, pipe, custom };
    enum class Header { automatic, yes, no };

    Platform::Uuid id = Platform::Uuid::random();
    std::filesystem::path url;
    DiduzData::DataFileFormat format = DiduzData::DataFileFormat::csv;
    std::string name;
    Delimiter delimiter = Delimiter::automatic;
    std::string customDelimiter;
    Header header = Header::automatic;
    bool allText = false;
    bool ignoreErrors = false;
    bool lazy = false;
    std::vector<std::string> tables;
    std::string table;
    bool loadingTables = false;
    std::optional<std::string> error;
    std::optional<std::int64_t> fileSize;

    bool isDelimited() const;
    bool isDatabase() const;
    // What reaches the engine: only the settings of the file's format.
    DiduzData::ImportOptions options() const;

    static std::string_view rawValue(Delimiter d);
    static std::optional<Delimiter> delimiterFromRaw(std::string_view raw);
    static std::string title(Delimiter d);
    static std::string_view rawValue(Header h);
    static std::optional<Header> headerFromRaw(std::string_view raw);
    static std::string title(Header h);
    static constexpr Delimiter delimiters[] = {Delimiter::automatic, Delimiter::comma, Delimiter::semicolon,
                                               Delimiter::tab, Delimiter::pipe, Delimiter::custom};
    static constexpr Header headers[] = {Header::automatic, Header::yes, Header::no};
};

struct InsertDraft {
    enum class Target { selection, newSheet };
    Platform::Uuid id = Platform::Uuid::random();
    std::string sql;
    std::string title;
    std::string sheetName;
    std::optional<std::int64_t> rows, columns;
    Target target = Target::selection;
    bool includeHeader = true;
    std::optional<std::int64_t> rowLimit;
    std::optional<std::string> error;
    bool working = false;
};

struct SQLHistoryItem {
    Platform::Uuid id = Platform::Uuid::random();
    std::string sql;
    std::chrono::system_clock::time_point date;
    double seconds = 0;
    std::optional<std::int64_t> rows;
    bool failed = false;
    // The statement on one line (first 80 characters), "✕ " before a failure, then "  ·  " and the time.
    std::string label() const;
    friend bool operator==(const SQLHistoryItem&, const SQLHistoryItem&) = default;
};

class DataStudioModel : public std::enable_shared_from_this<DataStudioModel> {
  public:
    enum class Mode { table, sql };
    static constexpr const char* resultRelation = "zelk_src_sql_result";
    static constexpr std::size_t historyCap = 50;
    static constexpr std::size_t directRowLimit = 100'000;
    static constexpr std::size_t profiledColumns = 40;
    static constexpr std::size_t consentListed = 12;

    static std::shared_ptr<DataStudioModel> of(DiduzUI::WorkbookSession& session);
    DataStudioModel(std::shared_ptr<DataWorkspace> workspace, std::shared_ptr<DatasetBrowser> browser);
    ~DataStudioModel();

    DiduzUI::Signal<> changed;
    const std::shared_ptr<DataWorkspace>& workspace() const { return ws_; }
    const std::shared_ptr<DatasetGridModel>& grid() const { return browser_->grid(); }
    const std::shared_ptr<DatasetGridModel>& results() const { return results_; }

    // ---- state (views may write the plain flags and texts, then call notify()) ----
    std::optional<std::string> selected() const { return browser_->selected(); }
    Mode mode = Mode::table;
    bool showProfile = true;
    std::vector<DiduzData::ColumnProfile> profiles;
    std::optional<std::string> profileOf;
    bool profileLoading = false;
    std::optional<std::string> profileError;
    bool profileTruncated = false;
    std::string sqlText;
    std::vector<SQLHistoryItem> history;
    std::optional<std::string> sqlError;
    bool sqlRunning = false;
    std::optional<std::string> sqlSummary;
    bool hasResult = false;
    std::optional<std::string> resultSQL;
    std::optional<ImportDraft> importDraft;
    std::optional<InsertDraft> insertDraft;
    std::optional<std::string> renaming;
    std::string renameText;
    bool savingResult = false;
    std::string saveName;
    std::optional<std::string> error;
    std::optional<std::string> notice;
    void notify() { changed.emit(); }

    // ---- selection and profile ----
    void select(std::optional<std::string> name);
    void datasetsChanged();
    void loadProfile(bool force);
    void setMode(Mode m);

    // ---- import ----
    // Detects the format off the main thread (a FIFO or a hung mount never holds the window) and opens
    // the import card; a path that is not a regular data file is refused with the studio's error.
    void prepareImport(const std::filesystem::path& url);
    void confirmImport();
    // Cancels the import this card started, and nothing else.
    void cancelImport();
    bool importRunning() const { return importItem_.has_value(); }

    // ---- dataset maintenance ----
    void refresh(const std::string& name);
    void remove(const std::string& name);
    void commitRename();
    void reconnect(const std::string& name, const std::filesystem::path& url);
    void useSelectionAsDataset();
    void approveLinkedData();

    // ---- SQL ----
    void runSQL();
    // Cancels this console's statement, queued or running; other work of the window goes on.
    void cancelSQL();
    void starterQuery(const std::string& dataset);
    std::optional<std::string> currentSQL() const;
    std::string currentTitle() const;
    void beginSaveResult();
    void commitSaveResult();

    // ---- inserting and exporting ----
    void beginInsert(const std::string& sql, const std::string& title, InsertDraft::Target target);
    std::optional<MaterializePlan> plan(const InsertDraft& draft) const;
    void limitInsertToAffordableRows();
    void confirmInsert();
    void exportTo(const std::filesystem::path& url, DiduzData::ExportFormat format);
    // The shared routine of both studios: exports the query's rows and reports the sentence.
    static void runExport(const std::string& sql, const std::filesystem::path& url, DiduzData::ExportFormat format,
                          const std::shared_ptr<DataWorkspace>& workspace,
                          std::function<void(std::string message, bool failed)> report);

    // Messages of the studio shared with other views.
    static std::string notRecognised(const std::filesystem::path& url);
    static std::string consentText(const std::vector<LinkedDataRequest>& requests);
    // The banner's line: how many reads wait, and that nothing was read; the requests themselves are
    // reviewed in the approval sheet, which lists each of them.
    static std::string consentSummary(const std::vector<LinkedDataRequest>& requests);

  private:
    void perform(std::function<void(Done<void>)> body);
    void applyHistory(SQLHistoryItem item);
    void listTables(const ImportDraft& draft);
    void openDraft(const std::filesystem::path& url, DiduzData::DataFileFormat format, std::optional<std::int64_t> size);

    std::shared_ptr<DataWorkspace> ws_;
    std::shared_ptr<DatasetBrowser> browser_;
    std::shared_ptr<DatasetGridModel> results_;
    std::shared_ptr<DiduzData::DataTable> directResult_;
    std::optional<Platform::Uuid> sqlItem_, importItem_;
    std::optional<std::string> profileLoaded_;
    DiduzUI::Subscription watchBrowser_;
};

}  // namespace FeatureData

#pragma once

// The pages of the model manager's tabs over the window's model: Installed (runtime card, installed
// cards, uninstall confirmation, refusal card), Catalogue (category chips, search, disk summary, a card
// grid that builds only the cards in view, licence links), Hugging Face (search form, status, result
// cards with their inspection), Downloads (storage card and one card per download) and Benchmarks (run
// card with its picker and running line, results), plus the explanation shown when local models cannot
// run here. Usage is in UsageTab.hpp.
//
// A page keeps only transient view state (a pending confirmation, the chosen model); it redraws once per
// turn of the event loop after the model changed, and its buttons call the model's operations, which
// return at once and report through the model's fields. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "AIModelsUI/ModelManagerModel.hpp"
#include "AIModelsUI/TabStates.hpp"
#include "AIModelsUI/Views/ManagerWidgets.hpp"

class QLabel;

namespace AIModelsUI {

class TabPage : public QWidget {
    Q_OBJECT
  public:
    ManagerPage* scroll() const { return page_; }
    // Redraws now (tests and pictures).
    void rebuildNow() {
        rebuild();
        orderAsDrawn();
    }

  protected:
    TabPage(std::shared_ptr<ModelManagerModel> model, QWidget* parent);
    virtual void rebuild() = 0;
    // Starts redrawing after changes of the model; derived constructors call it last. A redraw keeps the
    // user's place: the scroll position, and the keyboard focus on the same card.
    void follow();
    // A block of the page that is rebuilt; the blocks before it stay.
    QVBoxLayout* dynamic() const { return dynamic_; }
    void clearDynamic();
    // Takes a block of the page away (deleted on the next turn); the page holds the keyboard focus
    // while a focused block goes.
    void discard(QWidget* block);

    std::shared_ptr<ModelManagerModel> model_;
    ManagerPage* page_;

  private:
    void redraw();
    // The page's blocks in the order they are drawn, for assistive technology, after a rebuild that
    // built some of them again.
    void orderAsDrawn();
    // Where the keyboard focus is in the rebuilt block: the names from the focused widget out to the
    // block, innermost first, and the focused widget's place among the widgets that take the focus in
    // its nearest named ancestor. No names when the focus is elsewhere.
    struct FocusPlace {
        std::vector<QString> names;
        bool focusedIsNamed = false;
        int ordinal = 0;
    };
    FocusPlace focusPlace() const;
    // Focuses the widget of the same names in the new blocks; when it is gone or cannot take the focus,
    // the widget in its place in the same named ancestor, else the first that takes the focus in the
    // deepest of its ancestors that is there, else the next one after that ancestor. False when the
    // outermost is not there yet.
    bool refocus(const FocusPlace& place);

    QVBoxLayout* dynamic_;
};

QWidget* mlxUnavailableView(const std::string& reason, const LocalModelRuntime::LocalHardware& hardware, QWidget* parent = nullptr);

class InstalledTab : public TabPage {
    Q_OBJECT
  public:
    explicit InstalledTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent = nullptr);
    // The confirmation of "Uninstall…" while it is open.
    QMessageBox* confirmation() const { return confirmation_; }
    const std::optional<std::string>& confirmUninstall() const { return confirmUninstall_; }

  protected:
    void rebuild() override;

  private:
    // What the runtime card shows. A reading that changes only its figures' values (the memory
    // available, the footprints) updates them in place; the card is built again only when more changed.
    struct RuntimeFacts {
        std::string badge;
        bool loaded = false;
        std::string helper;
        std::vector<std::pair<std::string, std::string>> figures;  // label, value
        std::optional<std::string> contextNote, automaticAction;
        bool operator==(const RuntimeFacts&) const = default;
    };
    // A model card on the page and what it was built from: it stays while both are the same.
    struct Shown {
        LocalModelRuntime::ModelRegistryEntry entry;
        InstalledCardState state;
        QPointer<QWidget> card;
    };
    RuntimeFacts runtimeFacts() const;
    QWidget* runtimeCard(const RuntimeFacts& facts);
    QWidget* card(const LocalModelRuntime::ModelRegistryEntry& entry);
    void askUninstall(const std::string& id);
    std::optional<std::string> confirmUninstall_;
    QPointer<QMessageBox> confirmation_;
    // The page's blocks are kept between redraws, so that an assistive technology keeps its place on a
    // card that did not change.
    QPointer<QWidget> runtime_;
    RuntimeFacts runtimeShown_;
    std::vector<Shown> shown_;
    QPointer<QWidget> empty_;
};

// The catalogue's cards, built only when their row comes into view of the scroll area.
class LazyCardGrid : public QWidget {
    Q_OBJECT
  public:
    using Build = std::function<QWidget*(std::size_t index, QWidget* parent)>;
    LazyCardGrid(QScrollArea* scroll, QWidget* parent = nullptr);
    void setCards(std::size_t count, Build build);
    std::size_t builtCards() const { return built_; }
    int columns() const { return columns_; }
    // Builds the rows now in view (the scroll area calls it when it scrolls or resizes).
    void buildVisible();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void layoutRows();
    QScrollArea* scroll_;
    std::size_t count_ = 0;
    Build build_;
    int columns_ = 0;
    std::size_t built_ = 0;
    std::vector<QWidget*> rows_;
    std::vector<bool> rowBuilt_;
};

class CatalogueTab : public TabPage {
    Q_OBJECT
  public:
    explicit CatalogueTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent = nullptr);
    QLineEdit* searchField() const { return search_; }
    LazyCardGrid* grid() const { return grid_; }
    // Opens licence links (QDesktopServices::openUrl unless a test replaces it).
    static std::function<void(const QUrl&)>& linkOpener();
    // A licence address that may be opened: it parses and its scheme is exactly "https".
    static bool isOpenableLicence(const std::string& url);

  protected:
    void rebuild() override;

  private:
    QWidget* card(const LocalModelRuntime::ModelRegistryEntry& entry, QWidget* parent);
    QWidget* chips_ = nullptr;
    QLineEdit* search_;
    QWidget* disk_ = nullptr;
    QWidget* diskBox_ = nullptr;
    LazyCardGrid* grid_ = nullptr;
};

// The disk figures as chips (the Catalogue's search row, the Downloads' storage card).
QWidget* diskSummaryView(const ModelManagerModel& model, QWidget* parent = nullptr);

class HubTab : public TabPage {
    Q_OBJECT
  public:
    explicit HubTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent = nullptr);
    QLineEdit* searchField() const { return text_; }
    QLineEdit* authorField() const { return author_; }
    QPushButton* searchButton() const { return search_; }

  protected:
    void rebuild() override;

  private:
    QWidget* resultCard(const LocalModelRuntime::HubSearchResult& result);
    QLineEdit* text_;
    QLineEdit* author_;
    QComboBox* sort_;
    QComboBox* limit_;
    QPushButton* search_;
};

class DownloadsTab : public TabPage {
    Q_OBJECT
  public:
    explicit DownloadsTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent = nullptr);

  protected:
    void rebuild() override;

  private:
    // What a download card is built from, but for its values (the progress, the bytes received, the
    // chips' texts), which a redraw updates in place: a card stays on the page, with the same objects
    // on the accessibility bus, for as long as this is the same.
    struct CardShape {
        std::string name, stateTitle;
        LocalModelRuntime::DownloadStatus::State::Kind kind{};
        std::vector<DownloadButton> buttons;
        std::vector<std::string> chips;  // the chips' labels
        std::optional<std::string> note;
        std::optional<ModelNotice> notice;
        bool operator==(const CardShape&) const = default;
    };
    struct ShownCard {
        std::string id;
        CardShape shape;
        QPointer<QWidget> card;
    };
    CardShape shape(const LocalModelRuntime::DownloadStatus& status) const;
    std::vector<Fact> chips(const LocalModelRuntime::DownloadStatus& status) const;
    QWidget* card(const LocalModelRuntime::DownloadStatus& status, const CardShape& shape);
    void updateValues(QWidget* card, const LocalModelRuntime::DownloadStatus& status);
    QPointer<QWidget> storage_;
    std::vector<std::string> storageLabels_;
    QPointer<QWidget> empty_;
    std::vector<ShownCard> shown_;
};

class BenchmarksTab : public TabPage {
    Q_OBJECT
  public:
    explicit BenchmarksTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent = nullptr);
    const std::string& selected() const { return selected_; }
    QComboBox* picker() const { return picker_; }
    QLabel* runningLine() const { return running_; }
    // The clock of the running line (tests pin it).
    static std::function<std::chrono::system_clock::time_point()>& clock();

  protected:
    void rebuild() override;
    void showEvent(QShowEvent* event) override;

  private:
    void tick();
    std::string selected_;
    std::vector<std::string> installedIDs_;
    bool shown_ = false;
    QComboBox* picker_ = nullptr;
    QLabel* running_ = nullptr;
    QTimer ticker_;
};

}  // namespace AIModelsUI

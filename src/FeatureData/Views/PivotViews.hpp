#pragma once

// The pivot table's panes: the builder (field list and the four zones, fields dragged as plain text),
// the create form, and the inspector that shows one of them or the overview of the workbook's pivots.
// Main thread only.

#include <memory>
#include <optional>

#include <QListWidget>
#include <QWidget>

#include "FeatureData/Pivot/PivotBuilderModel.hpp"
#include "FeatureData/Pivot/PivotController.hpp"
#include "FeatureData/Pivot/PivotZones.hpp"
#include "FeatureData/Views/PivotItemViews.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedLayout;
class QVBoxLayout;

namespace FeatureData {

// What a drag carries as text/plain: a source field's name, or a placed item ("\x1Fitem:<zone>:<index>").
namespace PivotDrag {
QString field(const std::string& name);
QString item(PivotZone zone, std::size_t index);
}  // namespace PivotDrag

class PivotFieldList : public QListWidget {
    Q_OBJECT
  public:
    explicit PivotFieldList(QWidget* parent = nullptr);

  protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    QStringList mimeTypes() const override { return {"text/plain"}; }
};

class PivotZoneBox : public QListWidget {
    Q_OBJECT
  public:
    PivotZoneBox(PivotZone zone, std::function<void(const QString&, PivotZone)> onDrop, QWidget* parent = nullptr);
    PivotZone zone() const { return zone_; }
    // Takes what a drop carries; false when it is not a field or an item.
    bool dropText(const QString& text);
    // One editor card per item of the zone in `spec`, updated in place while the count stays the same.
    void showItems(const DiduzData::Pivot::PivotSpec& spec,
                   const std::function<std::optional<DiduzData::DataType>(const std::string&)>& typeOf,
                   const PivotItemCard::Apply& apply);
    PivotItemCard* card(int row) const;

  protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    QStringList mimeTypes() const override { return {"text/plain"}; }
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void fitItems();
    bool isAxisMove(const QKeyEvent* event) const;
    PivotZone zone_;
    std::function<void(const QString&, PivotZone)> onDrop_;
};

class PivotBuilderView : public QWidget {
    Q_OBJECT
  public:
    PivotBuilderView(DiduzUI::WorkbookSession& session, Platform::Uuid pivot, QWidget* parent = nullptr);
    ~PivotBuilderView() override;
    PivotFieldList& fields() { return *fields_; }
    PivotZoneBox& zone(PivotZone z) { return *zones_[static_cast<int>(z)]; }
    Studio::Banner& errorBanner() { return *error_; }
    Studio::Banner& noticeBanner() { return *notice_; }
    // The note and Discard Changes shown while an error stands beside a draft.
    QWidget& draftRow() { return *draft_; }
    QLabel& sourceLine() { return *source_; }
    // The whole source line, before it is elided to the label's width.
    QString sourceLineText() const { return sourceLine_; }
    QWidget& readingRow() { return *reading_; }
    QLabel& noMatchLabel() { return *noMatch_; }
    QLineEdit& searchField() { return *search_; }
    QLineEdit& nameField() { return *name_; }
    QWidget& calculatedSection() { return *calculated_; }
    void refresh();
    // Redraws when the pivot's stored definition or output changed outside the builder (Undo, Redo).
    void refreshIfChanged();
    // Selects the written table on its sheet, scrolls to it and selects the pivot object.
    void goToOutput();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showSourceLine();
    void drop(const QString& text, PivotZone to);
    void itemMenu(PivotZone zone, const QPoint& at);
    void apply(const PivotItems::Edit& edit);
    QWidget* buildTotals();
    void showCalculated(const DiduzData::Pivot::PivotSpec& spec);
    void fillZoneMenus(const std::vector<DiduzData::ColumnInfo>& columns, const DiduzData::Pivot::PivotSpec& spec);
    QToolButton* addButton(const QString& accessibleName, const QString& id, QWidget* parent);
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::shared_ptr<PivotController> controller_;
    std::shared_ptr<PivotBuilderModel> builder_;
    Platform::Uuid id_;
    QLineEdit* name_;
    QProgressBar* spinner_;
    QLabel* source_;
    QString sourceLine_;
    QPushButton* details_;
    QWidget* status_;
    Studio::Banner* error_;
    QWidget* draft_;
    Studio::Banner* notice_;
    QLineEdit* search_;
    QWidget* reading_;
    QLabel* noMatch_;
    PivotFieldList* fields_;
    PivotZoneBox* zones_[4];
    QToolButton* zoneAdd_[4];
    QComboBox* layout_;
    QCheckBox* subtotals_;
    QCheckBox* rowTotals_;
    QCheckBox* columnTotals_;
    QWidget* calculated_;
    QVBoxLayout* calculatedCards_;
    DiduzUI::Subscription watch_, watchBuilder_;
    std::optional<PivotPayload> shownPayload_;
};

// The create form: a source (a range of the active sheet or a dataset), a destination, and Create.
class PivotCreateForm : public QWidget {
    Q_OBJECT
  public:
    PivotCreateForm(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    ~PivotCreateForm() override;
    QPushButton& createButton() { return *create_; }
    QLabel& errorLabel() { return *error_; }
    void refresh();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::shared_ptr<PivotBuilderModel> builder_;
    QComboBox* sourceKind_;
    QWidget* rangeBox_;
    QLabel* range_;
    QLabel* rangeSize_;
    QCheckBox* header_;
    QWidget* datasetBox_;
    QComboBox* dataset_;
    QLabel* datasetRows_;
    QLabel* noDatasets_;
    QRadioButton* newSheet_;
    QRadioButton* atCell_;
    QPushButton* create_;
    QProgressBar* working_;
    QLabel* error_;
    DiduzUI::Subscription watch_, watchSelection_;
};

// The pivot pane: the create form while one is set up, the builder of the pivot in focus (the selected
// pivot object, else the pivot whose cells hold the active cell), or the overview of the workbook's pivots.
class PivotInspector : public QWidget {
    Q_OBJECT
  public:
    PivotInspector(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    ~PivotInspector() override;
    // The builder shown for the selected pivot, when one is.
    PivotBuilderView* builder() const { return builderView_; }
    PivotCreateForm* createForm() const { return form_; }
    void refresh();

  private:
    void listPivots(DiduzUI::WorkbookSession& s);
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::shared_ptr<PivotBuilderModel> builder_;
    std::shared_ptr<PivotController> controller_;
    QStackedLayout* stack_;
    QWidget* overview_;
    QWidget* listBox_;
    QVBoxLayout* list_;
    QWidget* notice_;
    PivotCreateForm* form_;
    PivotBuilderView* builderView_ = nullptr;
    std::optional<Platform::Uuid> shown_;
    DiduzUI::Subscription watchBuilder_, watchSelection_, watchRevision_;
};

}  // namespace FeatureData

#pragma once

// The cards the Data Studio lays over its pane for a pending draft: the import options of a file, the
// insert of a result into cells, and the name of a result saved as a dataset. Each edits the model's
// draft in place and is rebuilt by the pane when the kind of draft changes; refresh() follows the
// model otherwise.

#include <memory>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QRadioButton;

namespace FeatureData {

class StudioCard : public Studio::PaneCard {
    Q_OBJECT
  public:
    using Studio::PaneCard::PaneCard;
    virtual void refresh() = 0;
};

class ImportOptionsCard : public StudioCard {
    Q_OBJECT
  public:
    ImportOptionsCard(std::shared_ptr<DataStudioModel> studio, QWidget* pane);
    void refresh() override;
    QLineEdit& nameField() { return *name_; }
    QComboBox& delimiterBox() { return *delimiter_; }
    QComboBox& headerBox() { return *header_; }
    QComboBox& tableBox() { return *table_; }
    QPushButton& confirmButton() { return *confirm_; }

  private:
    std::shared_ptr<DataStudioModel> studio_;
    QLineEdit* name_;
    QWidget* delimiterRow_;
    QComboBox* delimiter_;
    QLineEdit* custom_;
    QWidget* headerRow_;
    QComboBox* header_;
    QWidget* parsingRow_;
    QCheckBox* allText_;
    QCheckBox* ignoreErrors_;
    QWidget* tableRow_;
    QLabel* listing_;
    QComboBox* table_;
    QWidget* storageRow_;
    QRadioButton* copy_;
    QRadioButton* lazy_;
    QLabel* storageNote_;
    Studio::Banner* arrow_;
    Studio::Banner* error_;
    QWidget* progressRow_;
    QLabel* progressTitle_;
    QProgressBar* progress_;
    QPushButton* cancelRunning_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

class InsertCard : public StudioCard {
    Q_OBJECT
  public:
    InsertCard(std::shared_ptr<DataStudioModel> studio, QWidget* pane);
    void refresh() override;
    QPushButton& confirmButton() { return *confirm_; }

  private:
    std::shared_ptr<DataStudioModel> studio_;
    QLabel* measuring_;
    QWidget* tiles_;
    QLabel* tileRows_;
    QLabel* tileColumns_;
    QLabel* tileCells_;
    QRadioButton* atSelection_;
    QRadioButton* newSheet_;
    QCheckBox* header_;
    Studio::Banner* refusal_;
    Studio::Banner* limit_;
    Studio::Banner* large_;
    QLabel* note_;
    Studio::Banner* error_;
    QPushButton* confirm_;
    DiduzUI::Subscription sessionWatch_;
    bool refreshQueued_ = false;
};

class SaveResultCard : public StudioCard {
    Q_OBJECT
  public:
    SaveResultCard(std::shared_ptr<DataStudioModel> studio, QWidget* pane);
    void refresh() override {}

  private:
    std::shared_ptr<DataStudioModel> studio_;
};

}  // namespace FeatureData

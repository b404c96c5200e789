#pragma once

// A tool's whole form: one labelled control per visible field, in the regular layout (label column on the
// left) or the compact one (label above). It keeps the frames read for its range fields, so the column
// pickers can offer their columns, and reads them again only when the workbook's content, the active sheet
// or a range field changes; after each read the column choices are brought in line with the data.
// Main thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "AnalysisKit/Model/Tool.hpp"
#include "DiduzUI/Design/Property.hpp"

class QLabel;
class QLineEdit;

namespace DiduzUI {
class WorkbookSession;
}

namespace AnalysisKit {

// A number entry: shows percentages times 100 without floating-point noise, parses in the locale and
// clamps what is committed to the bounds.
class NumberField : public QWidget {
    Q_OBJECT
  public:
    NumberField(std::string label, std::optional<double> min, std::optional<double> max, NumberStyle style,
                std::optional<std::string> unit, std::string identifier, int width, std::string locale,
                std::function<void(double)> set, QWidget* parent = nullptr);
    void display(double stored);
    QLineEdit* entry() const { return entry_; }

  private:
    void commit();
    std::optional<double> min_, max_;
    NumberStyle style_;
    std::string locale_;
    std::function<void(double)> set_;
    QLineEdit* entry_;
    double stored_ = 0;
    std::optional<std::string> shownText_;  // the entry's text for stored_, typed or shown
};

// A date entry: takes a typed date whole, in the forms a cell accepts ("15 Mar 2026", "2026-03-15",
// "3/15/2026" in the session's locale), and shows the stored day as "15 Mar 2026". A text that is not a
// date stays in the entry, marked, with a line saying what it takes; the stored day stands.
class DateField : public QWidget {
    Q_OBJECT
  public:
    DateField(std::string label, std::string identifier, const DiduzUI::WorkbookSession& session,
              std::function<void(TimePoint)> set, QWidget* parent = nullptr);
    void display(TimePoint stored);
    QLineEdit* entry() const { return entry_; }
    // The refusal under the entry, empty while the entry holds a date.
    QString error() const;

  private:
    void commit();
    void refuse(bool on);
    const DiduzUI::WorkbookSession& session_;
    std::function<void(TimePoint)> set_;
    QLineEdit* entry_;
    QLabel* error_;
    std::optional<TimePoint> stored_;
};

class FormView : public QWidget {
    Q_OBJECT
  public:
    FormView(const ToolDescriptor& tool, std::function<FormValues()> get, std::function<void(FormValues)> set,
             DiduzUI::WorkbookSession& session, bool compact, QWidget* parent = nullptr);
    // Shows the current values (rows appear and disappear with their visibility rules) and reads the
    // ranges again when the refresh key changed.
    void sync();
    std::string refreshKey() const;
    const std::map<std::string, DataFrame, std::less<>>& frames() const { return frames_; }
    QWidget* row(const std::string& fieldID) const;
    // The first shown date field whose entry holds a text that is not a date, or none: a run must not
    // go ahead on the day stored before it, which the entry no longer shows.
    DateField* refusedDate() const;

  private:
    void build();
    QWidget* control(const FormField& field);
    void refreshFrames();
    void write(const std::string& id, FieldValue value);

    const ToolDescriptor& tool_;
    std::function<FormValues()> get_;
    std::function<void(FormValues)> set_;
    DiduzUI::WorkbookSession& session_;
    bool compact_;
    std::map<std::string, DataFrame, std::less<>> frames_;
    std::string key_;
    // Set when this form changed a range: only then do the column choices follow their columns to the
    // range read next. A range set from elsewhere (an example) comes with choices meant for it.
    bool rangeEdited_ = false;
    std::map<std::string, QWidget*> rows_;
    std::vector<std::function<void(const FormValues&)>> updaters_;
    std::vector<DateField*> dates_;
    std::vector<DiduzUI::Subscription> subscriptions_;
    bool syncing_ = false;
};

}  // namespace AnalysisKit

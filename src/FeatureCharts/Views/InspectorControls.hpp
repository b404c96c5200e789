#pragma once

// The small controls every tab of the chart inspector is built from: a titled section of rows, a
// captioned row, a hint, a text field that commits on Return or loss of focus and keeps a rejected entry
// outlined in red, its number and reference forms, the Automatic / On / Off picker and a picker of one
// value of an enumeration. A control keeps no chart state: the tab shows the current value in it and
// turns its callback into an edit of the chart.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include "DiduzCharts/Model/DataRef.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"

class QVBoxLayout;

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureCharts {

// Small icons the inspector draws itself, so that they show whatever icon theme is installed: the
// "use the selected cells" crosshair, and a card's disclosure triangle beside a dot of the series colour.
namespace InspectorIcons {
QIcon scope();
QIcon disclosure(bool open, std::optional<QColor> dot);
// A series swatch: a ring of the colour, filled while the series is shown.
QIcon swatch(QColor colour, bool filled);
}  // namespace InspectorIcons

// A group of rows under an upper-case title.
class ISection : public QWidget {
    Q_OBJECT
  public:
    explicit ISection(const QString& title, QWidget* parent = nullptr);
    QWidget* add(QWidget* row);
    // A captioned row holding `content`; the row itself is returned (to show or hide it).
    QWidget* row(const QString& label, QWidget* content);
    DiduzUI::SectionHeaderLabel& title() { return *title_; }

  private:
    DiduzUI::SectionHeaderLabel* title_;
    QVBoxLayout* rows_;
};

// A note under a row; a warning is drawn in the danger colour.
class IHint : public QLabel {
    Q_OBJECT
  public:
    IHint(const QString& text, bool warning, QWidget* parent = nullptr);
    void setWarning(bool warning);
};

// A one-line text field that hands its text to `commit` on Return and on loss of focus, unless the text
// is the value shown. A refused text stays in the field, outlined, until an accepted text is submitted or
// the value changes while the field has no focus.
class CommitField : public QLineEdit {
    Q_OBJECT
  public:
    using Commit = std::function<bool(const std::string& text)>;
    CommitField(const QString& label, const QString& placeholder, bool monospaced, Commit commit, QWidget* parent = nullptr);
    // The committed value in its shown form.
    void setValue(const std::string& value);
    const std::string& value() const { return value_; }
    bool invalid() const { return invalid_; }
    // What Return and loss of focus do.
    void submit();
    // Shows the committed value again, as after an outside change (an entry the tab took without
    // changing the value, such as an emptied field where a value is required).
    void showValue();

  private:
    void markInvalid(bool invalid);
    Commit commit_;
    std::string value_;
    bool invalid_ = false;
};

namespace NumberReading {
// A number field's text: blanks trimmed, commas read as decimal points; an empty text is "not set" (an
// absent number); text that is not one finite number is refused (nothing).
std::optional<std::optional<double>> read(std::string_view text);
}  // namespace NumberReading

// A field holding an optional number.
class NumberField : public CommitField {
    Q_OBJECT
  public:
    NumberField(const QString& label, const QString& placeholder, std::function<void(std::optional<double>)> commit,
                QWidget* parent = nullptr);
    void setNumber(std::optional<double> value);
};

// A field holding an optional data reference, and a button that takes the selected cells of the active
// sheet.
class RefField : public QWidget {
    Q_OBJECT
  public:
    using Commit = std::function<void(std::optional<DiduzCharts::DataRef>)>;
    RefField(const QString& label, const QString& placeholder, DiduzUI::WorkbookSession* session, Commit commit,
             QWidget* parent = nullptr);
    void setRef(const std::optional<DiduzCharts::DataRef>& ref);
    CommitField& field() { return *field_; }
    QToolButton& useSelection() { return *use_; }

  private:
    DiduzUI::WorkbookSession* session_;
    Commit commit_;
    CommitField* field_;
    QToolButton* use_;
};

// A slider over a range of numbers that moves through whole positions: the number of a position is the
// position times `scale`. A screen reader hears and sets the number (0.28 for position 28 at a scale of
// 0.01), as `format` writes it; the text beside the slider (`inRow`) shows the same. A number given by
// setNumber is shown as it is (1.8 at a scale of 0.5 stays 1.8, its thumb at 2) until the slider moves.
class LiveSlider : public QSlider {
  public:
    using Format = std::function<QString(double)>;
    // Two decimals at most, no trailing zeros: 0.125 -> "0.13", 2 -> "2".
    static QString twoDecimals(double value);
    LiveSlider(const QString& label, double scale, Format format = twoDecimals, QWidget* parent = nullptr);
    double scale() const { return scale_; }
    double number() const { return given_ ? *given_ : value() * scale_; }
    QString text() const { return format_(number()); }
    // The position nearest to `number`, within the range.
    void setNumber(double number);
    // A row of the slider and its value text, 40 wide and right-aligned, which follows the slider.
    QWidget* inRow();
    QLabel* valueText() const { return text_; }

  protected:
    void sliderChange(SliderChange change) override;

  private:
    double scale_;
    Format format_;
    QLabel* text_ = nullptr;
    // The number setNumber was given, while the thumb stands at the position nearest to it.
    std::optional<double> given_;
    bool setting_ = false;
};

// Names every control of `root` that a caption labels (a form's label, a row's caption) by that caption
// where it has no name of its own, and every pop-up by its name rather than its choice, which becomes its
// value; controls added later are named by a later call.
void nameControlsByLabels(QWidget& root);

// Automatic (absent), On (true), Off (false).
class TriStatePicker : public QComboBox {
    Q_OBJECT
  public:
    TriStatePicker(const QString& label, std::function<void(std::optional<bool>)> set, QWidget* parent = nullptr);
    void setState(std::optional<bool> value);
};

// One value of a list shown by name; choosing the item already shown calls nothing.
class EnumPicker : public QComboBox {
    Q_OBJECT
  public:
    EnumPicker(const QString& label, const std::vector<std::string>& names, std::function<void(int index)> set,
               QWidget* parent = nullptr);
    void setIndex(int index);
};

}  // namespace FeatureCharts

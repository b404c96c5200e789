#pragma once

// The building blocks of the AI settings forms and the model manager's cards:
//
// - `SettingsGroup`: a heading, a rounded panel holding rows, and an optional footnote under it.
// - `SettingsRow`: a title with an optional detail sentence and a control; the control stands on the
//   trailing side while the title and detail fit beside it at their full width, and moves under them
//   (6 points below) when they do not.
// - `RowDivider`: the hairline between rows, inset 12 points so that it lines up with the rows' text.
// - `OptionalNumberField`: a text field bound to an optional number, with tolerant parsing in the
//   user's locale, an inclusive range and a danger outline while the text cannot be accepted.
// - `InlineNote`: a symbol in a tone colour and a selectable sentence.
//
// Every text that comes from outside (provider, model and endpoint names, messages) is shown as plain
// text: nothing is read as markup. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QWidget>

#include "AIModelsUI/Views/BadgeTone.hpp"

class QLabel;
class QVBoxLayout;

namespace AIModelsUI {

class SettingsGroup : public QWidget {
    Q_OBJECT
  public:
    SettingsGroup(const std::string& title, std::optional<std::string> footnote = std::nullopt,
                  QWidget* parent = nullptr);
    // Adds a row (or any block) to the panel, below the ones already there.
    void addRow(QWidget* row);
    // Adds a `RowDivider` to the panel.
    void addDivider();
    // The panel's column of rows, for callers that manage rows themselves.
    QVBoxLayout* rows() const { return rows_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* footnoteLabel() const { return footnote_; }

  private:
    QLabel* title_;
    QWidget* panel_;
    QVBoxLayout* rows_;
    QLabel* footnote_ = nullptr;
};

class SettingsRow : public QWidget {
    Q_OBJECT
  public:
    // `control` is reparented into the row; it may be null for a row of text only.
    SettingsRow(const std::string& title, std::optional<std::string> detail, QWidget* control,
                QWidget* parent = nullptr);
    QWidget* control() const { return control_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    void setDetail(const std::string& detail);
    // True while the control stands beside the texts at the row's current width.
    bool isSideBySide() const;

  private:
    class Layout;
    QLabel* title_;
    QLabel* detail_ = nullptr;
    QWidget* control_;
    Layout* layout_;
};

class RowDivider : public QWidget {
    Q_OBJECT
  public:
    explicit RowDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 1}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class OptionalNumberField : public QLineEdit {
    Q_OBJECT
  public:
    // What a text reads as: not a number, blank (the value is cleared), or a number.
    struct Parsed {
        enum class Kind { notANumber, empty, number } kind = Kind::notANumber;
        double number = 0;
        friend bool operator==(const Parsed&, const Parsed&) = default;
    };
    // Nothing for an absent value; otherwise the number in `locale` without grouping and with at most
    // four fraction digits, trailing zeros dropped (0.5, 2, 0.3333).
    static QString format(std::optional<double> value, const QLocale& locale = QLocale());
    // Spaces and tabs around the text are ignored (line breaks are not); a blank text is `empty`; the
    // locale's own reading comes first, then the text with every comma read as a point, which must be a
    // plain number as a whole.
    static Parsed parse(const QString& text, const QLocale& locale = QLocale());

    // `label` names the field for accessibility; `placeholder` shows while it is empty; a typed number
    // is accepted inside [lower, upper], bounds included. Not-a-number and infinite values are refused
    // whatever the range.
    OptionalNumberField(const std::string& label, const std::string& placeholder, std::optional<double> value,
                        double lower, double upper, int width, QWidget* parent = nullptr);

    // Called with the new value each time an edit makes the field hold a different acceptable value, and
    // with the value the edit began from when it ends on a text that is not acceptable (the 15 of a typed
    // 150 in a field up to 100 is not kept).
    void setOnChange(std::function<void(std::optional<double>)> onChange) { onChange_ = std::move(onChange); }
    std::optional<double> value() const { return value_; }
    // A change of the bound value from outside (a reset, a load, the store's own reading of a write):
    // the text is rewritten unless it already reads as the new value (the user's own '1.50' stays for
    // 1.5). While the field has focus the text is left as typed and rewritten when the edit ends
    // (Return, focus leaving), so an emptied cells-per-call field shows the 5000 it stores only then.
    void setValue(std::optional<double> value);
    bool isInvalid() const { return invalid_; }
    void setLocaleForTesting(const QLocale& locale) { locale_ = locale; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void edited(const QString& text);
    void finished();
    // Rewrites the text to the bound value unless it already reads as it, and marks it again.
    void showValue();
    std::optional<double> value_;
    // The value when the current edit began; none between edits.
    std::optional<std::optional<double>> editStart_;
    double lower_, upper_;
    bool invalid_ = false;
    // True while onChange_ runs for a keystroke: a value set back from inside it is the store's reading
    // of that keystroke.
    bool answering_ = false;
    QLocale locale_;
    std::function<void(std::optional<double>)> onChange_;
};

class InlineNote : public QWidget {
    Q_OBJECT
  public:
    InlineNote(const std::string& text, std::string_view symbol, BadgeTone tone, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }
    BadgeTone tone() const { return tone_; }
    // The colours the note draws with: the symbol in the tone's colour, the text in the secondary
    // text colour for the neutral tone and in the primary one otherwise.
    static QColor symbolColor(BadgeTone tone);
    static QColor textColor(BadgeTone tone);

  private:
    QLabel* text_;
    BadgeTone tone_;
};

}  // namespace AIModelsUI

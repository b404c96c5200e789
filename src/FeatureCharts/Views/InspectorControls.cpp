/*
 * Builds the inspector's input widgets and keeps one pattern in them: the owner pushes a value in
 * through a setter, which reports nothing back, and a user action leaves through a callback given
 * to the constructor. Text entry runs through CommitField, which compares the typed text with the
 * stored value, calls the callback and marks a refusal; NumberField and RefField only add the
 * parsing. LiveSlider works in whole positions but shows and speaks a scaled number, and remembers
 * an exact number it was given until the thumb moves. The pickers report only what the user picks.
 * Captions are tied to their controls as buddies, which nameControlsByLabels later turns into
 * accessible names.
 */
#include "FeatureCharts/Views/InspectorControls.hpp"

#include "FeatureCharts/Views/Detail/NumberSliderAccessible.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "DiduzCore/Model/Value.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"

namespace FeatureCharts {

namespace {
// Pads to six digits with zeros, since a colour with a small red part would otherwise lose its
// leading digits: 0x00FF1A becomes "#00ff1a", not "#ff1a".
QString hexColor(const DiduzUI::ZELK::Token& t) { return QString("#%1").arg(DiduzUI::drawingHex(t), 6, 16, QChar('0')); }

// Puts the slider's own limits and step on the scale of its number, so that assistive tools work
// in one unit: positions 0 to 100 with a step of 1 at a scale of 0.01 give 0 to 1 with a step of
// 0.01.
Detail::SliderNumbers liveNumbers(const LiveSlider& s) {
    return {s.number(), s.minimum() * s.scale(), s.maximum() * s.scale(), s.singleStep() * s.scale()};
}
using LiveSliderAccessible = Detail::NumberSliderAccessible<LiveSlider, liveNumbers>;

// LiveSlider declares no Q_OBJECT, so Qt asks for it under the class name QSlider. The cast then
// tells it from an ordinary slider, for which null lets Qt go on to its other factories.
QAccessibleInterface* liveSliderFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("QSlider"))
        if (auto* s = dynamic_cast<LiveSlider*>(object)) return new LiveSliderAccessible(s);
    return nullptr;
}

// A caption's text as a name: without its mnemonic marker and a closing colon.
QString captionName(const QLabel& caption) {
    QString t = caption.text();
    t.remove('&');
    if (t.endsWith(':')) t.chop(1);
    return t.trimmed();
}
}  // namespace

QString LiveSlider::twoDecimals(double value) {
    // A small negative number rounds to minus zero: -0.001 gives -0.0, which compares equal to 0
    // and is replaced by plain 0.0 on the next line, so that no minus sign can show.
    const double rounded = std::round(value * 100) / 100;  // std::round: halves away from zero
    return QString::fromStdString(DiduzCore::Value::generalString(rounded == 0 ? 0.0 : rounded));
}

LiveSlider::LiveSlider(const QString& label, double scale, Format format, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), scale_(scale), format_(std::move(format)) {
    // A function-local static runs its initializer once, so the factory is registered with the
    // first slider and not again for each later one.
    static const bool installed = (QAccessible::installFactory(liveSliderFactory), true);
    (void)installed;
    // An interface made while the base class was built is Qt's own slider, which speaks the position.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && !dynamic_cast<LiveSliderAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    setAccessibleName(label);
}

// Keeps the exact number in given_ and moves the thumb to the nearest position. The range must be
// set beforehand, because the position is clamped to it; the number itself is not clamped, and
// number() returns it as given.
void LiveSlider::setNumber(double number) {
    // Written as a negation so that a scale that is not a number is refused along with zero and
    // negative ones. A number that is not finite leaves the slider as it was.
    if (!(scale_ > 0) || !std::isfinite(number)) return;
    // setValue calls sliderChange before it returns, and that would drop given_ as if the user had
    // moved the thumb; the flag holds it back for the length of the call.
    setting_ = true;
    given_ = number;
    // With a scale of 0.5, 1.8 is 3.6 positions and the thumb goes to 4. Clamping comes before the
    // rounding, so the conversion to int cannot overflow.
    setValue(
        static_cast<int>(std::lround(std::clamp(number / scale_, double(minimum()), double(maximum())))));
    setting_ = false;
    // The thumb may not have moved while the number did.
    if (text_) text_->setText(text());
}

// Wraps the slider in a new row that takes its place under the slider's present parent. The row
// owns both the slider and the text label from then on, so the caller places the row and not the
// slider.
QWidget* LiveSlider::inRow() {
    // Reads the slider's parent before setParent below replaces it with the row itself.
    auto* row = new QWidget(parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    setParent(row);
    line->addWidget(this, 1);
    text_ = new QLabel(text(), row);
    text_->setFixedWidth(40);
    text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text_->setStyleSheet("color: " + hexColor(DiduzUI::ZELK::Tokens::textSecondary) + ";");
    // The slider says its value itself: the text beside it is not read twice.
    DiduzUI::hideFromAccessibility(*text_);
    line->addWidget(text_);
    return row;
}

void LiveSlider::sliderChange(SliderChange change) {
    QSlider::sliderChange(change);
    if (change != SliderValueChange) return;
    // A move that did not come from setNumber makes the position the truth again: after 1.8 at a
    // scale of 0.5, a step from position 4 to 5 reads 2.5.
    if (!setting_) given_.reset();
    // Also while the tab shows a value with the slider's signals blocked.
    if (text_) text_->setText(text());
    if (QAccessible::isActive()) {
        // Sends the scaled number rather than the position that Qt's own event carries.
        QAccessibleValueChangeEvent e(this, number());
        QAccessible::updateAccessibility(&e);
    }
}

// Works from buddies, so a caption must have been tied to its control first, as ISection::row
// does. A name already set is kept, which makes repeated calls harmless to controls named earlier.
void nameControlsByLabels(QWidget& root) {
    for (QLabel* caption : root.findChildren<QLabel*>()) {
        QWidget* control = caption->buddy();
        if (!control || !control->accessibleName().isEmpty()) continue;
        const QString name = captionName(*caption);
        if (!name.isEmpty()) control->setAccessibleName(name);
    }
    for (QComboBox* picker : root.findChildren<QComboBox*>()) {
        // The property marks a picker as done, so a second call does not set it up again. The
        // pickers below set the mark in their constructors.
        if (picker->property("zelkPickerNamed").toBool()) continue;
        picker->setProperty("zelkPickerNamed", true);
        DiduzUI::setAccessiblePickerName(*picker);
    }
}

QIcon InspectorIcons::scope() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x59, 0x60, 0x78), 2.5));
    p.drawEllipse(QPointF(16, 16), 9, 9);
    // Four hairs of 8 units each cross the ring, whose radius of 9 puts its edges at 7 and 25: the
    // left hair runs from 2 to 10 and the right one from 22 to 30.
    for (auto [a, b] : {std::pair{QPointF(16, 2), QPointF(16, 10)}, std::pair{QPointF(16, 22), QPointF(16, 30)},
                        std::pair{QPointF(2, 16), QPointF(10, 16)}, std::pair{QPointF(22, 16), QPointF(30, 16)}})
        p.drawLine(a, b);
    return QIcon(pixmap);
}

QIcon InspectorIcons::disclosure(bool open, std::optional<QColor> dot) {
    // The dot widens the picture from 24 to 56 while the triangle keeps the left 24. An icon size
    // set for it needs the same proportion, such as 28 by 12, to be filled.
    QPixmap pixmap(dot ? 56 : 24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x62, 0x69, 0x7F));
    const QPolygonF triangle = open ? QPolygonF({QPointF(5, 8), QPointF(19, 8), QPointF(12, 17)})
                                    : QPolygonF({QPointF(8, 5), QPointF(17, 12), QPointF(8, 19)});
    p.drawPolygon(triangle);
    if (dot) {
        p.setBrush(*dot);
        p.drawEllipse(QPointF(40, 12), 8, 8);
    }
    return QIcon(pixmap);
}

QIcon InspectorIcons::swatch(QColor colour, bool filled) {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3));
    p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    // The pen is 3 wide and lies half outside the radius of 7, so the ring reaches 8.5 from the
    // centre and just fits the 18 by 18 picture.
    p.drawEllipse(QPointF(9, 9), 7, 7);
    return QIcon(pixmap);
}

ISection::ISection(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);
    // Read as a heading, by its title as written, so that heading navigation moves between sections.
    title_ = new DiduzUI::SectionHeaderLabel(title, this);
    column->addWidget(title_);
    rows_ = new QVBoxLayout();
    rows_->setSpacing(8);
    column->addLayout(rows_);
}

// Takes ownership of the row and appends it below the earlier ones, so rows can be created without
// a parent and their order is the order of the calls.
QWidget* ISection::add(QWidget* row) {
    row->setParent(this);
    rows_->addWidget(row);
    return row;
}

QWidget* ISection::row(const QString& label, QWidget* content) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* caption = new QLabel(label, row);
    caption->setFixedWidth(82);
    caption->setWordWrap(true);
    caption->setStyleSheet("color: " + hexColor(DiduzUI::ZELK::Tokens::textSecondary) + ";");
    line->addWidget(caption, 0, Qt::AlignTop);
    content->setParent(row);
    line->addWidget(content, 1);
    // The buddy link is what nameControlsByLabels follows to give the content the caption's text
    // as its name.
    caption->setBuddy(content);
    return add(row);
}

IHint::IHint(const QString& text, bool warning, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    setWarning(warning);
}

void IHint::setWarning(bool warning) {
    setStyleSheet("color: " + hexColor(warning ? DiduzUI::ZELK::Tokens::danger : DiduzUI::ZELK::Tokens::textTertiary) + ";");
}

CommitField::CommitField(const QString& label, const QString& placeholder, bool monospaced, Commit commit, QWidget* parent)
    : QLineEdit(parent), commit_(std::move(commit)) {
    setAccessibleName(label);
    setPlaceholderText(placeholder);
    setMinimumWidth(40);
    if (monospaced) setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Return and loss of focus both end an edit here.
    connect(this, &QLineEdit::editingFinished, this, &CommitField::submit);
}

// Changes the committed value without calling the callback. An equal value returns at once and so
// leaves whatever is typed, refused or not, as it stands.
void CommitField::setValue(const std::string& value) {
    if (value == value_) return;
    // Stored before the early return below, so that the next submit compares against the new value
    // even while the refused text is still shown.
    value_ = value;
    // A refused entry stays for correction while the user is at it.
    if (hasFocus() && invalid_) return;
    setText(QString::fromStdString(value));
    markInvalid(false);
}

void CommitField::submit() {
    const std::string typed = text().toStdString();
    // Nothing is committed for text that equals the stored value, so losing focus after Return
    // makes no second edit once the value has been taken over. Typing the stored value back also
    // clears a refusal.
    if (typed == value_) {
        markInvalid(false);
        return;
    }
    // The entry submitted is no longer the refused one: a value the commit changes (1e1 committed as
    // 10) is shown at once, in its committed form.
    const bool wasRefused = invalid_;
    // The commit may lead back into setValue before it returns. Were the field still marked
    // invalid and focused there, setValue would keep the typed text instead of showing the new
    // value.
    invalid_ = false;
    const bool accepted = commit_(typed);
    markInvalid(!accepted);
    // An accepted entry that corrects a refused one shows the value in its committed form, also when it
    // left the value as it was (1e1 where 10 is stored), as a refusal is left for the committed value.
    if (accepted && wasRefused && text().toStdString() != value_) setText(QString::fromStdString(value_));
}

void CommitField::showValue() {
    setText(QString::fromStdString(value_));
    markInvalid(false);
}

void CommitField::markInvalid(bool invalid) {
    invalid_ = invalid;
    setStyleSheet(invalid ? "QLineEdit { border: 1.5px solid " + hexColor(DiduzUI::ZELK::Tokens::danger) + "; border-radius: 5px; }"
                          : QString());
    setAccessibleDescription(invalid ? QStringLiteral("Invalid entry") : QString());
}

// The two levels of optional have separate meanings: an empty outer one is a refusal, an outer one
// holding an empty inner one is a blank field, and a filled inner one is the number.
std::optional<std::optional<double>> NumberReading::read(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::optional<double>();
    // Works on a copy in which commas become points: "1,5" reads as 1.5 and "1,234" as 1.234,
    // while "1,234.5" becomes "1.234.5", which stops at the second point and is refused.
    std::string s(text);
    for (char& c : s)
        if (c == ',') c = '.';
    std::string_view digits = s;
    // std::from_chars takes a minus sign but no plus, so the plus has to go first.
    if (digits.starts_with('+')) digits.remove_prefix(1);  // a leading plus reads as the number
    double v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // The end check refuses trailing text such as "12px", and the finite check refuses "inf" and
    // "nan", which from_chars itself accepts. An overflow such as 1e999 is refused through the
    // error code.
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v) || digits.empty() ||
        digits.front() == '+')
        return std::nullopt;
    return std::optional<double>(v);
}

NumberField::NumberField(const QString& label, const QString& placeholder, std::function<void(std::optional<double>)> commit,
                         QWidget* parent)
    : CommitField(label, placeholder, true,
                  [commit = std::move(commit)](const std::string& text) {
                      // Unreadable text returns false and is outlined by the base class without
                      // reaching the callback. Blank text does reach it, as an absent number.
                      const auto read = NumberReading::read(text);
                      if (!read) return false;
                      commit(*read);
                      return true;
                  },
                  parent) {}

// An absent number is shown as empty text, the same form that read turns back into an absent
// number.
void NumberField::setNumber(std::optional<double> value) {
    setValue(value ? DiduzCore::Value::generalString(*value) : std::string());
}

RefField::RefField(const QString& label, const QString& placeholder, DiduzUI::WorkbookSession* session, Commit commit,
                   QWidget* parent)
    : QWidget(parent), session_(session), commit_(std::move(commit)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    field_ = new CommitField(label, placeholder, true,
                             [this](const std::string& text) {
                                 // Without a session there is no sheet to resolve a reference
                                 // against, so any changed text is refused.
                                 if (!session_) return false;
                                 const auto parsed = ChartFormat::parse(text, session_->sheet().name(), &session_->workbook());
                                 if (parsed.kind == ChartFormat::Parsed::Kind::invalid) return false;
                                 commit_(parsed.ref);
                                 return true;
                             },
                             this);
    line->addWidget(field_, 1);
    use_ = new QToolButton(this);
    use_->setAutoRaise(true);
    use_->setFixedSize(20, 20);
    use_->setIcon(InspectorIcons::scope());
    use_->setToolTip("Use the selected cells");
    use_->setAccessibleName(label + ": use the selected cells");
    connect(use_, &QToolButton::clicked, this, [this] {
        if (!session_) return;
        // Goes straight to the callback, past the text field; the field shows the new reference
        // when the owner calls setRef.
        commit_(DiduzCharts::DataRef::range(session_->sheet().name(), session_->selection().primary()));
    });
    line->addWidget(use_);
}

// The active sheet's name is passed for writing the reference just as it is for parsing one above,
// so both directions start from the same sheet.
void RefField::setRef(const std::optional<DiduzCharts::DataRef>& ref) {
    field_->setValue(ChartFormat::text(ref, session_ ? session_->sheet().name() : std::string()));
}

TriStatePicker::TriStatePicker(const QString& label, std::function<void(std::optional<bool>)> set, QWidget* parent)
    : QComboBox(parent) {
    setAccessibleName(label);
    DiduzUI::setAccessiblePickerName(*this);
    setProperty("zelkPickerNamed", true);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(6);
    addItems({"Automatic", "On", "Off"});
    // activated fires for a user's choice and not for setCurrentIndex. Index 0 becomes an absent
    // value, 1 true and 2 false, the mapping that setState reverses.
    connect(this, &QComboBox::activated, this, [set = std::move(set)](int i) {
        set(i == 0 ? std::nullopt : std::optional<bool>(i == 1));
    });
}

void TriStatePicker::setState(std::optional<bool> value) {
    const QSignalBlocker quiet(this);
    setCurrentIndex(!value ? 0 : (*value ? 1 : 2));
}

EnumPicker::EnumPicker(const QString& label, const std::vector<std::string>& names, std::function<void(int)> set, QWidget* parent)
    : QComboBox(parent) {
    setAccessibleName(label);
    DiduzUI::setAccessiblePickerName(*this);
    setProperty("zelkPickerNamed", true);
    // The inspector is narrow: a long name is cut rather than widening the tab.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(6);
    for (const auto& n : names) addItem(QString::fromStdString(n));
    connect(this, &QComboBox::activated, this, [this, set = std::move(set)](int i) {
        // The index shown before the choice is the stored value.
        if (i != property("storedIndex").toInt()) set(i);
    });
}

// Needs to be called after every change of the stored value, since the comparison in the
// constructor relies on it. Until the first call the missing property reads as 0.
void EnumPicker::setIndex(int index) {
    const QSignalBlocker quiet(this);
    setProperty("storedIndex", index);
    setCurrentIndex(index);
}

}  // namespace FeatureCharts

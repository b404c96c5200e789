/*
 * Builds a scrolling column of formatting controls and connects them to a model over the workbook
 * session. A control's signal calls a setter or command of the model, and refresh() then reads the
 * state back, so a change that was not accepted disappears from the control again. Changes made
 * elsewhere arrive through the session's revision observer, while the two size fields also follow
 * their own text properties. Because refresh() writes to the same controls that report edits, it
 * blocks their signals or relies on signals that only a user's action sends. The sections have to
 * be built before the first refresh(), which uses their widgets without a null check.
 */
#include "DiduzUI/Views/FormatInspectorView.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/FrameCoalescer.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/MenuToolButton.hpp"

namespace DiduzUI {

namespace {

// Passes the length on, since a string view need not end in a null character. The bytes are read
// as UTF-8.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString tx(std::string_view key) { return q(L(key)); }

QFont systemFont(double size, ZELK::FontWeight weight = ZELK::FontWeight::regular, bool mono = false) {
    return chromeFont(ZELK::FontSpec{size, weight, mono, false});
}

// Starts from the widget's own palette so that its other colours stay. The colour is resolved at
// the call and does not follow a later change of appearance.
void setTextColour(QWidget& w, const DynamicColor& colour) {
    QPalette palette = w.palette();
    palette.setColor(QPalette::WindowText, chromeColor(colour));
    w.setPalette(palette);
}

// A label that takes the width it is given and ends its text in an ellipsis when that is too narrow,
// instead of widening the pane to its text: the preview of a long cell text.
class ShorteningLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // With no least width of its own the label can be squeezed by the layout, while its size hint
    // still asks for the whole text where there is room.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    // Shortens the text only as it is drawn: text() keeps the whole string, which refreshPreview()
    // copies into the tooltip.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// A row of widgets, centred vertically, `spacing` points apart.
QHBoxLayout* row(QWidget* parent, std::initializer_list<QWidget*> items, int spacing = 6) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // A null entry stands for a stretch: {label, nullptr, picker} puts the label at the left edge
    // and the picker at the right.
    for (QWidget* w : items) {
        if (w) layout->addWidget(w, 0, Qt::AlignVCenter);
        else layout->addStretch(1);
    }
    // Setting the layout hands it to `parent`, which then owns it. It is returned so that a caller
    // can add to it, as the height row does with its closing stretch.
    if (parent) parent->setLayout(layout);
    return layout;
}

}  // namespace

// Being checkable, a row flips its own mark on a click before `clicked` is sent. The handler in
// numberSection() therefore has to call refresh() to put the marks back in line with the cell.
PresetRow::PresetRow(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setText(name);
    setCheckable(true);
    setFont(systemFont(12));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // gives up width down to its least
}

// The 24 pixels beyond the name cover the 16 that paintEvent() keeps free for the check mark, so
// at this width the name is drawn whole.
QSize PresetRow::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 24, fm.height() + 2);
}

// Narrower than its name, a row ends its name in an ellipsis rather than widen the pane.
QSize PresetRow::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(QStringLiteral("\u2026")) + 40, fm.height() + 2);
}

// Draws the whole button itself, hover fill first, then the name, then the mark, so that neither
// text is covered by the fill.
void PresetRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (underMouse()) p.fillRect(rect(), chromeColor(ZELK::Palette::hover()));
    p.setPen(chromeColor(ZELK::Palette::textPrimary()));
    p.setFont(font());
    // The right 16 pixels are kept for the check mark whether or not the row is checked, so a name
    // does not shift or shorten when it is chosen. In a row 200 pixels wide the name gets 184.
    const QRect room = rect().adjusted(0, 1, -16, -1);
    p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    if (isChecked()) {
        p.setFont(systemFont(10, ZELK::FontWeight::bold));
        p.setPen(chromeColor(ZELK::Palette::accentText()));
        p.drawText(rect().adjusted(0, 1, -2, -1), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("\u2713"));
    }
}

// `session` is held by reference and has to outlive the view. `autofit` is handed on to the model,
// whose autofit() the Autofit button calls.
FormatInspectorView::FormatInspectorView(WorkbookSession& session, QWidget* parent, std::function<void()> autofit)
    : QScrollArea(parent), session_(session), model_(session, std::move(autofit)) {
    setObjectName(QStringLiteral("format-inspector"));
    setAccessibleName(tx("Format"));
    // The content follows the width of the viewport, which is what lets the flow rows wrap and the
    // preset names shorten instead of scrolling sideways.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // With the bar there all the time, opening or closing a preset group does not change the
    // content's width and rearrange the rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);
    section(*column, "Number Format", numberSection());
    section(*column, "Alignment", alignmentSection());
    section(*column, "Cell Size", sizeSection());
    section(*column, "Freeze Panes", freezeSection());
    section(*column, "Sheet", sheetSection(), true);
    column->addStretch(1);
    setWidget(content);
    // Typing in the width field sets this same property. The comparison leaves the field alone
    // when it already shows the text, so the cursor stays where the user is typing; a value set by
    // the model is still shown.
    widthWatch_ = model_.widthText.observe([this](const std::string& t) {
        if (width_->text() != q(t)) width_->setText(q(t));
    });
    heightWatch_ = model_.heightText.observe([this](const std::string& t) {
        if (height_->text() != q(t)) height_->setText(q(t));
    });
    // A revision does not call refresh() from the observer but is passed to the coalescer, along
    // with whether the session is reporting a command change. The coalescer has the view as its
    // parent, so it goes away with it.
    auto* refreshes = new FrameCoalescer([this] { refresh(); }, this);
    revisionWatch_ = session_.revision.observe(
        [this, refreshes](const std::int64_t&) { refreshes->notice(session_.notifyingCommandChange()); });
    // Gives the controls their first state; until here the indent label has no text and no picker
    // has been matched to the cell.
    refresh();
}

FormatInspectorView::~FormatInspectorView() = default;

// Wraps a titled block around `content` and appends it to the column. Unless it is the last, a
// separate inset line follows it, so the line is not part of the returned box.
QWidget* FormatInspectorView::section(QVBoxLayout& column, std::string_view title, QWidget* content, bool last) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(static_cast<int>(InspectorSection::horizontalInset),
                               static_cast<int>(InspectorSection::verticalInset),
                               static_cast<int>(InspectorSection::horizontalInset),
                               static_cast<int>(InspectorSection::verticalInset));
    layout->setSpacing(static_cast<int>(InspectorSection::spacing));
    // A heading on the accessibility bus, so that heading navigation moves from section to section.
    auto* header = new SectionHeaderLabel(SectionHeader::make(title).title);
    header->setObjectName(QStringLiteral("format-section-header"));
    layout->addWidget(header);
    layout->addWidget(content);
    column.addWidget(box);
    if (!last) {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        // The colour is written into the style sheet as a fixed name when the section is built.
        line->setStyleSheet(QString("color: %1;").arg(chromeColor(ZELK::Palette::hairline()).name()));
        // The line sits in a holder because the column has no side margins of its own: the
        // holder's 12 pixels on either side keep it off the pane's edges.
        auto* holder = new QWidget;
        auto* hl = new QHBoxLayout(holder);
        hl->setContentsMargins(12, 0, 12, 0);
        hl->addWidget(line);
        column.addWidget(holder);
    }
    return box;
}

// Lays out the collapsible preset groups, then the custom code, then the preview. On the way it
// fills `presets_`, the pairs of row and code that refresh() goes through to place the check mark.
QWidget* FormatInspectorView::numberSection() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const auto& group : model_.presetGroups()) {
        auto* header = new QToolButton;
        header->setText(q(group.category));
        header->setFont(systemFont(12, ZELK::FontWeight::medium));
        header->setCheckable(true);
        header->setAutoRaise(true);
        header->setArrowType(Qt::RightArrow);
        header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        header->setAccessibleName(q(group.category));
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(14, 0, 0, 0);
        rows->setSpacing(0);
        for (const auto& preset : group.presets) {
            auto* presetRow = new PresetRow(q(preset.name), body);
            presetRow->setAccessibleName(q(preset.accessibilityLabel));
            // The code is copied into the lambda, so a click does not depend on the list of groups
            // still being there.
            connect(presetRow, &QAbstractButton::clicked, this, [this, code = preset.code] {
                model_.applyPreset(code);
                refresh();  // the mark follows the cell, also when the change was refused
            });
            rows->addWidget(presetRow);
            presets_.emplace_back(presetRow, preset.code);
        }
        body->hide();  // every group starts collapsed
        // The header's checked state is the only record of whether a group is open; the arrow and
        // the rows follow it.
        connect(header, &QToolButton::toggled, body, [header, body](bool open) {
            header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            body->setVisible(open);
        });
        layout->addWidget(header, 0, Qt::AlignLeft);
        layout->addWidget(body);
        categoryHeaders_.push_back(header);
    }
    custom_ = new QLineEdit;
    custom_->setObjectName(QStringLiteral("custom-format"));
    custom_->setAccessibleName(tx("Custom number format code"));
    custom_->setPlaceholderText(tx("Custom code"));
    custom_->setFont(systemFont(12, ZELK::FontWeight::regular, true));
    // Each edit goes into the model and redraws the preview at once, but the cells stay as they
    // are until Return or Apply.
    connect(custom_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.customFormat.set(text.toStdString());
        refreshPreview();
    });
    connect(custom_, &QLineEdit::returnPressed, this, [this] { model_.applyCustom(); });
    auto* apply = new QPushButton(tx("Apply"));
    apply->setFont(systemFont(11));
    // The same command as Return in the field. It takes no text: applyCustom() works from the code
    // that the edits above stored in the model.
    connect(apply, &QPushButton::clicked, this, [this] { model_.applyCustom(); });
    auto* customRow = new QWidget;
    row(customRow, {custom_, apply});
    layout->addWidget(customRow);

    previewRow_ = new QWidget;
    previewRow_->setObjectName(QStringLiteral("format-preview"));
    previewRow_->setAccessibleName(tx("Preview"));
    auto* caption = new QLabel(tx("Preview"));
    caption->setFont(chromeFont(ZELK::Typeface::caption));
    setTextColour(*caption, ZELK::Palette::textTertiary());
    previewValue_ = new ShorteningLabel;
    previewValue_->setObjectName(QStringLiteral("format-preview-value"));
    previewValue_->setFont(chromeFont(ZELK::Typeface::value));
    // The closing stretch takes the spare width, so a short value stays next to its caption.
    row(previewRow_, {caption, previewValue_, nullptr});
    layout->addWidget(previewRow_);
    return box;
}

QWidget* FormatInspectorView::alignmentSection() {
    auto* box = new QWidget;
    // Set on the box, because its children inherit the font; the pickers, labels and the check box
    // then need none of their own.
    box->setFont(systemFont(12));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    horizontal_ = new QComboBox;
    horizontal_->setAccessibleName(tx("Horizontal"));
    // Items are added in the order of the model's array, so an item's index is also its index
    // there. The handler below and the search in refresh() both count on this.
    for (auto h : FormatInspectorModel::horizontalChoices) horizontal_->addItem(q(AlignmentTitles::title(h)));
    // `activated` is sent for a choice by the user and not for setCurrentIndex(), and it comes
    // even when the same item is chosen again, so an unchanged value can be applied once more.
    connect(horizontal_, &QComboBox::activated, this, [this](int i) {
        model_.setHorizontal(FormatInspectorModel::horizontalChoices[static_cast<std::size_t>(i)]);
        refresh();
    });
    vertical_ = new QComboBox;
    vertical_->setAccessibleName(tx("Vertical"));
    for (auto v : FormatInspectorModel::verticalChoices) vertical_->addItem(q(FormatInspectorModel::title(v)));
    connect(vertical_, &QComboBox::activated, this, [this](int i) {
        model_.setVertical(FormatInspectorModel::verticalChoices[static_cast<std::size_t>(i)]);
        refresh();
    });
    for (auto [label, picker] : {std::pair{"Horizontal", horizontal_}, {"Vertical", vertical_}}) {
        // In a narrow inspector a picker gives up width (its choice ends in an ellipsis) before the pane
        // would scroll sideways.
        picker->setMinimumWidth(72);
        auto* line = new QWidget;
        auto* text = new QLabel(tx(label));
        setAccessibleLabel(*text, *picker);
        row(line, {text, nullptr, picker});
        layout->addWidget(line);
    }
    wrap_ = new QCheckBox(tx("Wrap text"));
    // A switch follows its state, not the click: a screen reader's Toggle action changes the state
    // without any click, and refresh() sets the state back under a signal blocker.
    connect(wrap_, &QCheckBox::toggled, this, [this](bool on) {
        model_.setWrap(on);
        refresh();
    });
    layout->addWidget(wrap_);
    // Left empty here: refresh() sets its text, and the spin box's accessible name, from the
    // model's indent label.
    indentLabel_ = new QLabel;
    indent_ = new QSpinBox;
    indent_->setRange(0, static_cast<int>(FormatInspectorModel::maxIndent));
    // valueChanged is also sent when code sets the value, so without the blocker in refresh() a
    // mere update of the view would write the indent back to the cells.
    connect(indent_, &QSpinBox::valueChanged, this, [this](int v) {
        model_.setIndent(v);
        refresh();
    });
    auto* indentRow = new QWidget;
    row(indentRow, {indentLabel_, nullptr, indent_});
    layout->addWidget(indentRow);
    return box;
}

QWidget* FormatInspectorView::sizeSection() {
    auto* box = new QWidget;
    box->setFont(systemFont(12));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Makes a field whose text goes into the model's property on each edit and is committed on
    // Return alone. The lambda refers to the property itself, which is a member of `model_` and so
    // lives as long as the view. Leaving the field without Return keeps the typed text in the
    // property but does not call the commit.
    auto field = [this](std::string_view label, Property<std::string>& text, void (FormatInspectorModel::*commit)()) {
        auto* edit = new QLineEdit;
        edit->setFixedWidth(56);  // "409.5", the largest height, with room to spare
        edit->setAccessibleName(tx(label));
        connect(edit, &QLineEdit::textEdited, this, [&text](const QString& t) { text.set(t.toStdString()); });
        connect(edit, &QLineEdit::returnPressed, this, [this, commit] { (model_.*commit)(); });
        return edit;
    };
    width_ = field("Column width in points", model_.widthText, &FormatInspectorModel::commitWidth);
    height_ = field("Row height in points", model_.heightText, &FormatInspectorModel::commitHeight);
    width_->setObjectName(QStringLiteral("column-width"));
    height_->setObjectName(QStringLiteral("row-height"));
    auto* autofit = new QPushButton(tx("Autofit"));
    autofit->setFont(systemFont(11));
    connect(autofit, &QPushButton::clicked, this, [this] { model_.autofit(); });
    // The third entry is the widget that goes beside the field; null, as for the height, means a
    // plain row.
    for (auto [label, edit, extra] : {std::tuple{"Width", width_, static_cast<QWidget*>(autofit)},
                                      {"Height", height_, static_cast<QWidget*>(nullptr)}}) {
        auto* text = new QLabel(tx(label));
        text->setMinimumWidth(52);
        auto* line = new QWidget;
        if (!extra) {
            row(line, {text, edit})->addStretch(1);
        } else {
            // The button beside the field, or under it where the pane is too narrow for both (a larger
            // text), rather than the pane scrolling sideways.
            auto* pair = new QWidget;
            // Label and field are bound into one widget, so that the flow can move the button to a
            // new line but cannot part the label from its field.
            row(pair, {text, edit});
            // The 6 is the gap both beside and below. With a pair 120 wide and a button 70 wide,
            // the two share a line from 196 pixels up; at 190 the button goes underneath.
            auto* flow = new FlowLayout(6, line);
            flow->setContentsMargins(0, 0, 0, 0);
            flow->addWidget(pair);
            flow->addWidget(extra);
        }
        layout->addWidget(line);
    }
    return box;
}

QWidget* FormatInspectorView::freezeSection() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Takes the command as a member pointer, copied into the lambda. The handler only runs the
    // command and does not call refresh(), unlike those of the check boxes and pickers.
    auto button = [this](std::string_view title, void (FormatInspectorModel::*act)()) {
        auto* b = new QPushButton(tx(title));
        b->setFont(systemFont(11));
        connect(b, &QPushButton::clicked, this, [this, act] { (model_.*act)(); });
        return b;
    };
    // Made ahead of the loop and kept in a member, because refresh() enables it only while the
    // model has something to unfreeze.
    unfreeze_ = button("Unfreeze", &FormatInspectorModel::unfreeze);
    // Each pair of buttons on a line, the second going under the first where the pane is too narrow.
    for (auto [a, b] :
         {std::pair{button("Freeze at Selection", &FormatInspectorModel::freezeAtSelection), unfreeze_},
          {button("Top Row", &FormatInspectorModel::freezeTopRow),
           button("First Column", &FormatInspectorModel::freezeFirstColumn)}}) {
        auto* line = new FlowLayout(6);
        line->addWidget(a);
        line->addWidget(b);
        layout->addLayout(line);
    }
    return box;
}

QWidget* FormatInspectorView::sheetSection() {
    auto* box = new QWidget;
    box->setFont(systemFont(12));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    struct Toggle {
        const char* title;
        void (FormatInspectorModel::*set)(bool);
    };
    // The order matters: refresh() matches `sheetToggles_` to its `states` array by position, so a
    // switch added or moved here has to be added or moved there as well.
    for (const auto& t : {Toggle{"Gridlines", &FormatInspectorModel::setGridlines},
                          Toggle{"Show formulas", &FormatInspectorModel::setShowFormulas},
                          Toggle{"Protect sheet", &FormatInspectorModel::setProtected},
                          Toggle{"Lock selected cells", &FormatInspectorModel::setLocked}}) {
        auto* box2 = new QCheckBox(tx(t.title));
        // Follows `toggled` for the same reason as the wrap box, so refresh() has to block these
        // boxes too.
        connect(box2, &QCheckBox::toggled, this, [this, set = t.set](bool on) {
            (model_.*set)(on);
            refresh();
        });
        layout->addWidget(box2);
        sheetToggles_.push_back(box2);
    }
    return box;
}

// Shows how the model renders the value with the custom code as it now stands. Called on its own
// while the user types, so that a keystroke does not reread all the other controls, and from
// refresh() when the cell or its value may have changed.
void FormatInspectorView::refreshPreview() {
    const auto preview = model_.preview();
    previewValue_->setText(q(preview.shown()));
    previewValue_->setToolTip(previewValue_->text());
    QPalette palette = previewValue_->palette();
    // The text colour is set on both branches, since the label keeps its palette: after a format
    // that brings its own colour, a plain one has to restore the primary text colour.
    palette.setColor(QPalette::WindowText, preview.color ? chromeColor(Color::fromRGBA(*preview.color))
                                                         : chromeColor(ZELK::Palette::textPrimary()));
    previewValue_->setPalette(palette);
    previewRow_->setAccessibleDescription(q(preview.accessibilityValue()));
}

// Copies the state of the session and the model into the controls and must not cause a change
// itself. It leaves the custom code field alone, so a code being typed survives a refresh caused
// by something else.
void FormatInspectorView::refresh() {
    const std::string code = session_.activeStyle().numberFormat;
    for (auto& [presetRow, presetCode] : presets_) {
        // The match is on the exact code. A cell with a custom code that no preset has leaves all
        // rows unmarked, and two presets with the same code would both be marked. setChecked()
        // does not send `clicked`, so no preset is applied here.
        presetRow->setChecked(presetCode == code);
        presetRow->update();
    }
    refreshPreview();
    {
        // The wrap box and the indent spin box report changes made by code as well. Unblocked,
        // setChecked() or setValue() would call the model's setter and then refresh() again from
        // inside this one. The blockers end with the braces, after which the controls report as
        // before.
        const QSignalBlocker a(horizontal_), b(vertical_), c(wrap_), d(indent_);
        const auto h = model_.horizontal();
        // Stays at -1 when the model gives no single value or one that the picker does not offer;
        // the picker then shows no choice rather than a wrong one. If the value is the third in
        // the array, the index becomes 2.
        int hi = -1;
        for (std::size_t i = 0; h && i < FormatInspectorModel::horizontalChoices.size(); ++i)
            if (FormatInspectorModel::horizontalChoices[i] == *h) hi = static_cast<int>(i);
        horizontal_->setCurrentIndex(hi);
        const auto v = model_.vertical();
        int vi = -1;
        for (std::size_t i = 0; v && i < FormatInspectorModel::verticalChoices.size(); ++i)
            if (FormatInspectorModel::verticalChoices[i] == *v) vi = static_cast<int>(i);
        vertical_->setCurrentIndex(vi);
        wrap_->setChecked(model_.wrap());
        // The spin box holds the value to the range set when it was built, so a larger indent
        // would show as the maximum.
        indent_->setValue(static_cast<int>(model_.indent()));
    }
    indentLabel_->setText(q(model_.indentLabel()));
    indent_->setAccessibleName(q(model_.indentLabel()));
    unfreeze_->setEnabled(model_.canUnfreeze());
    // In the order in which sheetSection() adds its boxes: gridlines, formulas, protection, lock.
    // The loop below runs over the boxes and reads this array by the same index, so it must have
    // at least as many entries.
    const bool states[] = {model_.gridlines(), model_.showFormulas(), model_.isProtected(), model_.locked()};
    for (std::size_t i = 0; i < sheetToggles_.size(); ++i) {
        const QSignalBlocker block(sheetToggles_[i]);
        sheetToggles_[i]->setChecked(states[i]);
    }
    // The comparison keeps the cursor and selection of a field in use. Since typed text is already
    // in the property, a refresh in the middle of typing finds the two equal and does not
    // overwrite the entry.
    if (width_->text() != q(model_.widthText.get())) width_->setText(q(model_.widthText.get()));
    if (height_->text() != q(model_.heightText.get())) height_->setText(q(model_.heightText.get()));
}

}  // namespace DiduzUI

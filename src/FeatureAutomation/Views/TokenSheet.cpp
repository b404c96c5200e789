/*
 * Runs the dialog that issues a token and then shows the result. The constructor builds the form
 * as the first page of a stack; its fields feed updateCreate(), which decides whether Create can
 * be pressed, and create() asks the service for the token. Success leads to showReveal(), which
 * displays the secret, or in the command-line variant to showCommandLine(), which displays the
 * file and shell lines instead. Both add their page through finishFace(), and issued_ then keeps
 * create() from running again. rotateAndReveal() reuses the sheet for an existing token and goes
 * straight to the reveal page through presentIssued().
 */
#include "FeatureAutomation/Views/TokenSheet.hpp"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "DiduzAPIHost/AutomationPreferences.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureAutomation/Studio/TokenFile.hpp"
#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "FeatureAutomation/Views/JSONView.hpp"
#include "FeatureAutomation/Views/LogsView.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
namespace T = DiduzUI::ZELK::Tokens;
using AutomationHTTP::TokenScope;
using StudioWidgets::css;

namespace {
// Passes the size along because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Ticks `box` when the user clicks the text beside it.
class ToggleOnClick final : public QObject {
  public:
    // The filter is installed on a label and owned by it, while the box sits in the same row, so
    // the pointer is only borrowed.
    ToggleOnClick(QCheckBox* box, QObject* parent) : QObject(parent), box_(box) {}
    // Acts on the release of the left button, as a check box does, and leaves a disabled box
    // alone. Returning false lets the label handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && box_->isEnabled())
            box_->toggle();
        return false;
    }

  private:
    QCheckBox* box_;
};

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QString("font-size:11px;font-weight:600;color:%1;").arg(css(P::textSecondary())));
    return label;
}

// The token's permissions in the order the token editor lists them.
QLabel* scopeLine(const std::set<TokenScope>& scopes) {
    QStringList names;
    for (const auto& name : displayedScopes(scopes)) names << q(name);
    auto* label = new QLabel(names.join(QString::fromUtf8(" \xC2\xB7 ")));
    label->setObjectName("token-scopes");
    label->setWordWrap(true);
    label->setStyleSheet(QString("font-size:11px;color:%1;").arg(css(P::textSecondary())));
    return label;
}

// A text that wraps at word boundaries and, where a word is longer than the line (a client name of
// a hundred letters), inside the word: the sheet keeps its width whatever the name.
class WrappingLabel final : public QLabel {
  public:
    // Height-for-width has to be set in the size policy as well as in the override below, since
    // layouts look at the policy to decide whether height depends on width. Plain text keeps a
    // client name with angle brackets literal, as paintEvent() draws it.
    explicit WrappingLabel(const QString& text) : QLabel(text) {
        setTextFormat(Qt::PlainText);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Lays the text out just as paintEvent() does, so the height reserved is the height drawn.
    // Rounding up keeps the last line whole: 31.2 becomes 32.
    int heightForWidth(int width) const override {
        QTextLayout layout(text(), font());
        return static_cast<int>(std::ceil(lay(layout, width)));
    }
    // Prefers a single line up to 480 pixels wide: a text of 300 asks for 301, one of 900 asks for
    // 480 and the height of its wrapped lines. The extra pixel makes room for rounding in the
    // measured width.
    QSize sizeHint() const override {
        const int width = std::min(fontMetrics().horizontalAdvance(text()) + 1, 480);
        return {width, heightForWidth(width)};
    }
    // A small minimum width, independent of the text, is what lets a layout squeeze a long name
    // instead of widening the sheet. The height is that of the text wrapped at 80 pixels.
    QSize minimumSizeHint() const override {
        return {fontMetrics().averageCharWidth() * 8, heightForWidth(80)};
    }

  protected:
    // QLabel's own drawing is replaced because its word wrap does not break inside a word. The pen
    // comes from the palette, so the label's text colour still applies.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        QTextLayout layout(text(), font());
        lay(layout, contentsRect().width());
        layout.draw(&p, contentsRect().topLeft());
    }

  private:
    // Breaks the text into lines of `width`; the height of all of them.
    static double lay(QTextLayout& layout, int width) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A width of zero or less, possible before the first layout, is raised to 1 so that
            // each line still has a positive width to fill.
            line.setLineWidth(std::max(width, 1));
            // Each line starts where the previous one ended, so after the loop y is the total
            // height; an empty position would leave the lines on top of one another.
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return y;
    }
};

// A scope's row: filled with the warning colour at 10 % opacity on rounded corners while it holds a
// ticked sensitive scope, clear otherwise.
class ScopeRow final : public QFrame {
  public:
    // Only records the state and asks for a repaint; the drawing happens in paintEvent().
    void setFilled(bool filled) {
        filled_ = filled;
        update();
    }
    bool filled() const { return filled_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!filled_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is looked up at each paint rather than stored, and only its opacity is
        // changed here.
        QColor fill = StudioWidgets::color(P::warning());
        fill.setAlphaF(0.1F);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }

  private:
    bool filled_ = false;
};

// The head of each face: the tile with its symbol beside the title and, under it, what the face is for.
QWidget* header(const QString& title, const QString& subtitle, std::string_view symbol,
                const DiduzUI::ZELK::Token& tint) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(WorkflowKit::iconTile(symbol, tint, 38), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    // The title may hold a client name of any length, so it uses the label that can break inside a
    // word.
    auto* t = new WrappingLabel(title);
    t->setObjectName("token-sheet-title");
    t->setStyleSheet("font-size:15px;font-weight:600;");
    auto* s = new WrappingLabel(subtitle);
    s->setObjectName("token-sheet-subtitle");
    s->setStyleSheet(QString("font-size:12px;color:%1;").arg(css(P::textSecondary())));
    column->addWidget(t);
    column->addWidget(s);
    // Takes up the spare height, so the two texts stay together at the top beside the tile.
    column->addStretch(1);
    row->addLayout(column, 1);
    return box;
}
}  // namespace

// The default FileChooser. An empty path means that the user cancelled, which is passed on as
// nullopt so that create() stops before it issues anything.
std::optional<std::filesystem::path> chooseTokenFile(QWidget* parent) {
    const QString path = QFileDialog::getSaveFileName(parent, "Choose where to write the token file. It will be readable by you only.",
                                                      QDir::home().filePath(suggestedTokenFileName));
    if (path.isEmpty()) return std::nullopt;
    return std::filesystem::path(path.toStdString());
}

// An empty chooseFile falls back to the file dialog above; passing one replaces the dialog, for
// instance to supply a path without any window. The order in the body matters: buildForm() creates
// the fields that updateCreate() reads and name_, which takes the focus.
TokenSheet::TokenSheet(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service, bool forCommandLine, QWidget* parent,
                       FileChooser chooseFile)
    : QDialog(parent), service_(std::move(service)), forCommandLine_(forCommandLine),
      chooseFile_(chooseFile ? std::move(chooseFile) : FileChooser(chooseTokenFile)) {
    setObjectName("token-sheet");
    setWindowTitle(forCommandLine_ ? "Token file for the command-line tool" : "New API token");
    setModal(true);
    resize(560, 640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    faces_ = new QStackedWidget;
    faces_->addWidget(buildForm());
    column->addWidget(faces_);
    updateCreate();
    name_->setFocus();  // the name comes first; the window gives it the keyboard when it opens
}

// Builds the page and wires it as it goes: changes to the name and the boxes call updateCreate(),
// presets go through setScopes(), and Create calls create(). Only the middle part scrolls, so the
// heading and the buttons stay in view.
QWidget* TokenSheet::buildForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        forCommandLine_
            ? header("Token file for the command-line tool",
                     "Creates a token for zelk-sheet app and writes it to a file that only you can read "
                     "(mode 600). The token is not shown and is stored nowhere else.",
                     "key.horizontal", T::accent)
            : header("New API token",
                     "A token lets one program call the API with exactly the permissions "
                     "ticked below. Grant the least it needs.",
                     "key.horizontal", T::accent));
    column->addWidget(StudioWidgets::hairline());
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    // Everything wraps to the sheet's width: nothing is left behind a sideways scroll.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(8);
    rows->addWidget(heading("Client name"));
    name_ = new QLineEdit(forCommandLine_ ? QString(commandLineClientName) : QString());
    name_->setObjectName("token-name");
    name_->setPlaceholderText("e.g. Monthly report script");
    name_->setAccessibleName("Client name");
    // Connected after the initial text is set, so filling in the command-line client name does not
    // trigger it; the constructor calls updateCreate() once the form is complete.
    connect(name_, &QLineEdit::textChanged, this, [this] { updateCreate(); });
    rows->addWidget(name_);
    rows->addSpacing(6);
    rows->addWidget(heading("Permissions"));
    auto* presets = new QHBoxLayout;
    for (const auto& preset : DiduzAPIHost::ScopePreset::all()) {
        // A button reads "&" as its shortcut mark: "Read & write" needs it doubled to show.
        auto* b = new QPushButton(q(presetTitle(preset.id)).replace('&', "&&"));
        b->setObjectName(q("token-preset-" + preset.id));
        b->setAutoDefault(false);
        // The scopes are copied into the handler because it runs long after the loop variable is
        // gone. A preset replaces the current ticks rather than adding to them: a scope ticked by
        // hand is unticked unless the preset contains it.
        connect(b, &QPushButton::clicked, this, [this, scopes = preset.scopes] { setScopes(scopes); });
        presets->addWidget(b);
    }
    clear_ = new QPushButton("Clear");
    clear_->setObjectName("token-preset-clear");
    clear_->setAutoDefault(false);
    connect(clear_, &QPushButton::clicked, this, [this] { setScopes({}); });
    presets->addWidget(clear_);
    presets->addStretch(1);
    rows->addLayout(presets);
    // The display order fixes the order of the rows; scopeBoxes_ is filled alongside and is what
    // scopes() and setScopes() go through later.
    for (const auto scope : DiduzAPIHost::scopeDisplayOrder()) {
        const bool sensitive = DiduzAPIHost::isSensitive(scope);
        const std::string raw(AutomationHTTP::toString(scope));
        const QString description = q(scopeDescription(scope));
        // The scope in a column of its own, its description wrapping beside it within the sheet's width.
        auto* row = new ScopeRow;
        row->setObjectName(q("token-scope-row-" + raw));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 3, 6, 3);
        line->setSpacing(8);
        auto* box = new QCheckBox(q(raw));
        box->setObjectName(q("token-scope-" + raw));
        // The warning label below is hidden from screen readers, so the box's name has to say that
        // the scope is sensitive.
        box->setAccessibleName(sensitive ? q(raw + " (sensitive)") : q(raw));
        box->setAccessibleDescription(description);
        auto face = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        face.setPointSizeF(12);
        face.setWeight(QFont::Medium);
        box->setFont(face);
        line->addWidget(box, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* about = new QLabel(description);
        about->setObjectName(q("token-scope-about-" + raw));
        about->setWordWrap(true);
        about->setStyleSheet(QString("font-size:11.5px;color:%1;").arg(css(P::textSecondary())));
        // The box carries the description for a screen reader; a click on the text ticks the box as a click
        // on its own label does.
        DiduzUI::hideFromAccessibility(*about);
        // The label owns its filter, so the two are destroyed together.
        about->installEventFilter(new ToggleOnClick(box, about));
        texts->addWidget(about);
        if (sensitive) {
            auto* warning = new QLabel(QString::fromUtf8("\xE2\x9A\xA0 Sensitive: never part of a preset"));
            warning->setStyleSheet(
                QString("font-size:10.5px;font-weight:500;color:%1;").arg(css(P::warning())));
            DiduzUI::hideFromAccessibility(*warning);
            warning->installEventFilter(new ToggleOnClick(box, warning));
            texts->addWidget(warning);
        }
        line->addLayout(texts, 1);
        // Runs for clicks, for the text filter and for setScopes() alike, since all of them change
        // the box itself. That keeps the row's fill and the Create button in step with the ticks,
        // whatever caused the change.
        connect(box, &QCheckBox::toggled, this, [this, row, sensitive](bool on) {
            row->setFilled(sensitive && on);
            updateCreate();
        });
        scopeBoxes_[scope] = box;
        rows->addWidget(row);
    }
    // One column for every scope's name, as wide as the longest, so the descriptions line up.
    int nameWidth = 128 + 24;
    // Needs every box to exist, hence a second pass after the loop. The column is at least 152
    // pixels wide: if the widest box asks for 170, all of them get 170, and if none asks for more
    // than 140, all get 152.
    for (const auto& [scope, box] : scopeBoxes_) nameWidth = std::max(nameWidth, box->sizeHint().width());
    for (const auto& [scope, box] : scopeBoxes_) box->setFixedWidth(nameWidth);
    rows->addSpacing(6);
    rows->addWidget(heading("Expiry"));
    auto* expiryRow = new QHBoxLayout;
    expiry_ = new QComboBox;
    expiry_->setObjectName("token-expiry");
    expiry_->setAccessibleName("Expiry");
    DiduzUI::setAccessiblePickerName(*expiry_);
    // Items are added in the order of tokenExpiries(), so a combo box index is also an index into
    // that list. The handler below and create() both depend on this.
    for (const auto& e : tokenExpiries()) expiry_->addItem(q(e.title));
    // The day only is shown, but the moment it stands for keeps a time of day: 30 days from now at
    // first, and never earlier than an hour after the picker is drawn, so that a day it offers (today
    // included) is a day Create accepts.
    customDate_ = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(2'592'000));
    customDate_->setDisplayFormat(QDateEdit().displayFormat());  // the day as a date field shows it
    customDate_->setObjectName("token-expiry-date");
    customDate_->setAccessibleName("Expiry date");
    customDate_->setCalendarPopup(true);
    customDate_->setVisible(false);
    // Connected after the items are added, because adding the first item already changes the
    // current index. Until the user changes the choice, the date field keeps the hidden state set
    // above.
    connect(expiry_, &QComboBox::currentIndexChanged, this, [this](int i) {
        const bool custom =
            tokenExpiries()[static_cast<std::size_t>(i)].choice == TokenExpiry::Choice::custom;
        // Worked out each time the custom choice is picked, so the limit does not go stale while
        // the sheet stands open. Picked at 14:00, it is 15:00 today; a date already in the field
        // that lies before it is moved up to it.
        if (custom) customDate_->setMinimumDateTime(QDateTime::currentDateTime().addSecs(3600));
        customDate_->setVisible(custom);
    });
    expiryRow->addWidget(expiry_);
    expiryRow->addWidget(customDate_);
    expiryRow->addStretch(1);
    rows->addLayout(expiryRow);
    // Shows the reason when create() fails; the form stays in place with its entries so that the
    // user can try again.
    problem_ = new StudioWidgets::ProblemLine;
    problem_->setObjectName("token-problem");
    rows->addWidget(problem_);
    rows->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    column->addWidget(StudioWidgets::hairline());
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addStretch(1);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("token-cancel");
    cancel->setAutoDefault(false);
    // Cancel rejects the dialog, while Done on the later pages accepts it, so the dialog's result
    // tells whether a token was shown.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    create_ = new QPushButton(forCommandLine_ ? QString::fromUtf8("Choose File and Create\xE2\x80\xA6") : QString("Create Token"));
    create_->setObjectName("token-create");
    // Return in the name field then presses Create, as long as the button is enabled.
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, this, [this] { create(); });
    footer->addWidget(create_);
    column->addLayout(footer);
    return form;
}

// Reads the ticks from the boxes on each call; they are the only record of the choice, so there is
// no second copy to keep in step.
std::set<TokenScope> TokenSheet::scopes() const {
    std::set<TokenScope> out;
    for (const auto& [scope, box] : scopeBoxes_)
        if (box->isChecked()) out.insert(scope);
    return out;
}

// Sets every box, ticking those in the set and clearing the rest, so an empty set clears them all.
// Each box that changes already calls updateCreate() through its signal; the call at the end
// covers the case where none changed.
void TokenSheet::setScopes(const std::set<TokenScope>& scopes) {
    for (const auto& [scope, box] : scopeBoxes_) box->setChecked(scopes.contains(scope));
    updateCreate();
}

void TokenSheet::updateCreate() {
    // The name field and the boxes are wired up before buildForm() makes the Create button, so a
    // call may come before there is a button to update.
    if (!create_) return;
    // A name made only of spaces counts as empty.
    const bool named = !name_->text().trimmed().isEmpty();
    // Disabled while a creation runs: a second press (or Return) would issue a second token, and in the
    // command-line variant replace the first one's file, leaving a live token whose secret nobody holds.
    create_->setEnabled(named && !scopes().empty() && !creating_);
    // While a creation runs the button also gives up being the default, so Return has nothing to
    // press here.
    create_->setDefault(!creating_);
    // Clear is of use only while something is ticked.
    if (clear_) clear_->setEnabled(!scopes().empty());
}

// Issues one token at most per sheet. The guard turns away a call during a creation, after a token
// was issued, or while the form is incomplete. The command-line variant asks for the file first,
// so that cancelling the choice leaves no token behind.
void TokenSheet::create() {
    if (creating_ || issued_ || !create_->isEnabled()) return;
    std::optional<std::filesystem::path> file;
    if (forCommandLine_) {
        file = chooseFile_(this);
        if (!file) return;  // cancelled: nothing is created
    }
    // Set before the service is called and followed by updateCreate(), which disables the button.
    // Each failure handled below resets the flag first and then calls updateCreate(), as the
    // button would otherwise stay disabled and the user could not try again.
    creating_ = true;
    updateCreate();
    const auto choice = tokenExpiries()[static_cast<std::size_t>(expiry_->currentIndex())].choice;
    // Read whatever the choice is; expiryDate() receives both and works out the expiry from them.
    // The field's moment is taken in whole seconds.
    const auto custom = std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::from_time_t(customDate_->dateTime().toSecsSinceEpoch()));
    const auto expires = expiryDate(choice, custom);
    const std::string name = name_->text().toStdString();
    if (forCommandLine_) {
        // Reports failure through an empty token and a problem text, whereas createToken() below
        // throws; hence the two ways of handling errors.
        const auto made = createCommandLineToken(*service_, name, scopes(), *file, expires);
        creating_ = false;
        if (!made.token) {
            problem_->show(QString::fromStdString(made.problem));
            updateCreate();
            return;
        }
        // From here on the guard at the top of create() turns every call away. Only the record and
        // the file's path go to the next page, not the secret.
        issued_ = made.token->record;
        showCommandLine(made.token->record, made.token->file);
        return;
    }
    try {
        // The secret is in this result, which showReveal() uses to fill its page; issued_ takes
        // the record alone.
        const auto token = service_->createToken(name, scopes(), expires);
        creating_ = false;
        issued_ = token.record;
        showReveal(token);
    } catch (const std::exception& e) {
        creating_ = false;
        problem_->show(QString::fromStdString(tokenErrorText(e)));
        updateCreate();
    }
}

// For a token that was issued elsewhere. The form built by the constructor stays in the stack
// unseen, and setting issued_ first means that its Create button can no longer issue anything.
void TokenSheet::presentIssued(const AutomationHTTP::IssuedToken& token) {
    issued_ = token.record;
    setWindowTitle("New secret");
    showReveal(token, true);
}

// The last step for a result page: adds the Done button, puts the page in the stack and brings it
// to the front. The page's own content must already be in `column`, since the footer goes below
// whatever is there.
void TokenSheet::finishFace(QWidget* face, QVBoxLayout* column) {
    auto* done = new QPushButton("Done");
    done->setObjectName("token-done");
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addStretch(1);
    footer->addWidget(done);
    column->addLayout(footer);
    faces_->addWidget(face);
    faces_->setCurrentWidget(face);
    // Return closes the sheet once its token is shown: the hidden Create button must not keep the
    // default (set here, once the button is inside the dialog, which is where a default is recorded).
    done->setDefault(true);
}

// Returns nullopt on success and the error text otherwise. The secret is rotated before any sheet
// is made, so a failed rotation opens no window.
std::optional<std::string> rotateAndReveal(const std::shared_ptr<DiduzAPIHost::AutomationAPIService>& service,
                                           const std::string& id, QWidget* parent) {
    try {
        const auto issued = service->rotateToken(id);
        auto* sheet = new TokenSheet(service, false, parent);
        // open() returns at once and nobody here keeps the pointer, so the sheet has to delete
        // itself when it is closed.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->presentIssued(issued);
        sheet->open();
        return std::nullopt;
    } catch (const std::exception& e) {
        return tokenErrorText(e);
    }
}

// Builds the page with the secret. `rotated` changes the title and adds the note that the old
// secret has stopped working; the rest is the same for a new token and a rotated one.
void TokenSheet::showReveal(const AutomationHTTP::IssuedToken& token, bool rotated) {
    auto* face = new QWidget;
    face->setObjectName("token-reveal");
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    const QString client = QString::fromStdString(token.record.clientName);
    column->addWidget(header(rotated ? QString("New secret for \u201C%1\u201D").arg(client)
                                     : QString("Token \u201C%1\u201D created").arg(client),
                             "Copy it now: this is the only time it is shown. Zelk Vedur keeps a fingerprint "
                             "of it, not the token itself.",
                             "key.horizontal.fill", T::success));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 8);
    auto* secret = new QLineEdit(QString::fromStdString(token.token));
    secret->setObjectName("token-secret");
    secret->setAccessibleName("The token");
    // Read-only still allows selecting and copying, but a stray key cannot change the secret
    // before it is copied.
    secret->setReadOnly(true);
    secret->setFont(QFont("Liberation Mono", 10));
    body->addWidget(secret);
    body->addWidget(scopeLine(token.record.scopes));
    if (rotated) body->addWidget(StudioWidgets::note("The previous secret no longer works."));
    auto* copied = new QLabel;
    copied->setObjectName("token-reveal-copied");
    auto* copy = new QPushButton("Copy Token");
    copy->setObjectName("token-copy");
    // The secret is copied into the handler because `token` is a reference that may be gone by the
    // time the button is pressed.
    connect(copy, &QPushButton::clicked, this, [value = token.token, copy, copied] {
        StudioClipboard::copy(value, true);
        copy->setText("Copied");
        copied->setText("The clipboard is cleared in a minute.");
    });
    auto* row = new QHBoxLayout;
    row->addWidget(copy);
    row->addWidget(copied, 1);
    body->addLayout(row);
    // Shows a placeholder instead of the secret. The port is the one the server is running on or,
    // while it is off, the one from port().
    auto* env = new QLabel(QString::fromStdString("export ZELK_DIDUZ_API_TOKEN=<the token>\nexport ZELK_DIDUZ_API_PORT=" +
                                                  std::to_string(service_->status().isRunning() ? service_->status().port
                                                                                                 : service_->port())));
    env->setObjectName("token-reveal-environment");
    env->setFont(QFont("Liberation Mono", 9));
    env->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(env);
    body->addStretch(1);
    column->addLayout(body, 1);
    finishFace(face, column);
    resize(560, height());  // the title wraps: a long name makes it taller, never the view wider
    // Selected in full, so that one keyboard copy takes the whole secret; the focus is moved here
    // after finishFace() has made this the current page.
    secret->selectAll();
    secret->setFocus();
}

// Builds the page for a token that was written to a file. It is given only the record and the
// path, so the secret cannot appear here.
void TokenSheet::showCommandLine(const AutomationHTTP::TokenRecord& record, const std::filesystem::path& file) {
    auto* face = new QWidget;
    face->setObjectName("token-command-line");
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    // Put together again from its parts so that summary() can supply the subtitle and
    // environmentLines the first text of the box.
    CommandLineToken made{record, file, service_->commandLineEnvironment(file)};
    column->addWidget(
        header("Token file written", QString::fromStdString(made.summary()), "terminal.fill", T::success));
    auto* lines = new QPlainTextEdit(QString::fromStdString(made.environmentLines));
    lines->setObjectName("token-file-environment");
    lines->setAccessibleName("Environment lines");
    lines->setReadOnly(true);
    lines->setFont(QFont("Liberation Mono", 9));
    lines->setMaximumHeight(70);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 8);
    body->addWidget(scopeLine(record.scopes));
    body->addWidget(heading("Add these lines to your shell"));
    body->addWidget(lines);
    body->addWidget(heading("Then, for example"));
    auto* example = new QLabel("zelk-sheet app workbooks");
    example->setFont(QFont("Liberation Mono", 9));
    example->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(example);
    auto* off = new StudioWidgets::ProblemLine;
    off->setObjectName("token-command-line-server-off");
    body->addWidget(off);
    // The lines and the warning follow the server while the sheet is open.
    auto follow = [this, lines, off, file] {
        lines->setPlainText(QString::fromStdString(service_->commandLineEnvironment(file)));
        if (service_->status().isRunning())
            off->clear();
        else
            off->show("The server is off: enable the API before using the command-line tool.");
    };
    // Called once directly, so that the warning is right from the start and not only after the
    // first tick.
    follow();
    // The page owns the timer and is also the receiver of its signal, so the polling ends when the
    // page is destroyed and cannot reach deleted labels.
    auto* poll = new QTimer(face);
    connect(poll, &QTimer::timeout, face, follow);
    // A change in the server's state shows within about a second and a half.
    poll->start(1500);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton("Copy Lines");
    copy->setObjectName("token-command-line-copy");
    // Asks the service for the lines at the moment of the press, so the clipboard gets the current
    // ones even if the box has not been refreshed since the last tick.
    connect(copy, &QPushButton::clicked, this, [this, copy, file] {
        StudioClipboard::copy(service_->commandLineEnvironment(file), false);
        copy->setText("Copied");
    });
    auto* show = new QPushButton("Show in File Manager");
    show->setObjectName("token-command-line-show");
    connect(show, &QPushButton::clicked, this, [file] { showInFileManager(file); });
    buttons->addWidget(copy);
    buttons->addWidget(show);
    buttons->addStretch(1);
    body->addLayout(buttons);
    body->addStretch(1);
    column->addLayout(body, 1);
    finishFace(face, column);
    // Wider than the form, which gives the fixed-width lines more room; the height stays as the
    // user left it.
    resize(600, height());
}

}  // namespace FeatureAutomation

/*
 * Builds the widgets that report on workflow runs: the live page, the history with its record, and
 * the step rows and file lists they share. Both views are rebuilt whole from the model by
 * rebuild(), which clears the old layout first, so a widget here never has to be updated in place.
 * stepRow() draws from a LiveStep; the live page passes the model's own, and the history converts
 * a stored run into the same type. Long texts pass through wrapping(), and rows that must survive
 * a narrow tab use SpreadRow. The history's buttons write the chosen run into the model and emit
 * its change signal.
 */
#include "FeatureAutomation/Views/Workflows/RunViews.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLayout>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QVBoxLayout>

#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
namespace T = DiduzUI::ZELK::Tokens;
using DiduzUI::ZELK::Token;
using namespace WorkflowKit;

namespace {

// The tint is a pointer to one of the shared tokens, not a copy. It is null in the empty value
// that look() returns after its switch, and callers dereference it without a test, so a new status
// needs its own case in look().
struct StatusLook {
    std::string_view symbol;
    const Token* tint;
};

// A step without a status has not finished yet and gets the clock.
StatusLook look(std::optional<DA::StepStatus> s) {
    if (!s) return {"clock", &T::accent};
    switch (*s) {
        case DA::StepStatus::succeeded: return {"checkmark.circle.fill", &T::success};
        case DA::StepStatus::failed: return {"xmark.octagon.fill", &T::danger};
        case DA::StepStatus::skipped: return {"minus.circle", &T::textTertiary};
        case DA::StepStatus::cancelled: return {"stop.circle.fill", &T::textTertiary};
    }
    return {};
}

// Differs from the step version in having a warning look for a run that reached its end with
// errors.
StatusLook look(DA::RunStatus s) {
    switch (s) {
        case DA::RunStatus::succeeded: return {"checkmark.circle.fill", &T::success};
        case DA::RunStatus::completedWithErrors: return {"exclamationmark.triangle.fill", &T::warning};
        case DA::RunStatus::failed: return {"xmark.octagon.fill", &T::danger};
        case DA::RunStatus::cancelled: return {"stop.circle.fill", &T::textTertiary};
    }
    return {};
}

// The box is fixed at 4 points more than the symbol, so 14 gives 18 by 18, and rows keep their
// alignment whatever the shape of the symbol.
QLabel* mark(std::string_view symbol, const Token& tint, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(symbolPixmap(symbol, tint, size));
    l->setFixedSize(size + 4, size + 4);
    return l;
}

// Used on file extensions before comparing them. The lambda takes unsigned char because
// std::tolower is undefined for negative values, which bytes of non-ASCII names can have where
// char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A label that wraps at word boundaries and breaks a word too long for its line, so that a narrow tab
// shows the whole text. A text that can be selected keeps the break points every 16 characters that
// copy as nothing; elsewhere a word of more than 16 letters (a title in a larger font) may break every
// 8 letters, never inside a character, and shorter words stay whole.
// As wide as its text on one line, where QLabel's hint for a word-wrapped text guesses a narrower
// column: a row that has the room shows the text as it did before it could wrap.
class WrapLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // Measures the text without wrapping and adds the label's margins, then asks for the height at
    // that very width, so that width and height of the hint belong together.
    QSize sizeHint() const override {
        const int one = fontMetrics().size(0, text()).width() + contentsMargins().left() + contentsMargins().right() + 2 * margin();
        return {one, heightForWidth(one)};
    }
};

// Replaces `model` with a wrapping label under the same parent and deletes it, so callers must go
// on with the returned pointer. Text, style sheet and interaction flags are carried over; an
// object name, alignment or accessible name has to be set on the result. Call it before the label
// enters a layout, and set the selectable flag before the call, because that flag decides how the
// text is broken.
QLabel* wrapping(QLabel* model) {
    auto* l = new WrapLabel(model->text(), model->parentWidget());
    l->setStyleSheet(model->styleSheet());
    l->setTextInteractionFlags(model->textInteractionFlags());
    delete model;
    l->setWordWrap(true);
    if (l->textInteractionFlags() & Qt::TextSelectableByMouse) {
        DiduzUI::setBreakableText(*l, l->text());
        return l;
    }
    const QString written = l->text();
    // The characters, and the letters of each word longer than 16 of them broken every 8.
    std::vector<QString> pieces;
    // Works in graphemes, so that a letter and its combining accent form one piece and no break
    // point falls between them.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, written);
    for (qsizetype at = 0, next = characters.toNextBoundary(); next != -1; at = next, next = characters.toNextBoundary())
        pieces.push_back(written.mid(at, next - at));
    QString fine;
    for (std::size_t i = 0; i < pieces.size();) {
        // Finds the run of letters that starts at `i`. Anything that is not a letter, such as a
        // digit, a space or a hyphen, ends the word and is copied unchanged.
        std::size_t end = i;
        while (end < pieces.size() && pieces[end].front().isLetter()) ++end;
        if (end == i) {
            fine += pieces[i++];
            continue;
        }
        for (std::size_t k = i; k < end; ++k) {
            // A word of 20 letters gets break points before its 9th and 17th and so splits into 8,
            // 8 and 4. One of exactly 16 gets none.
            if (end - i > 16 && k > i && (k - i) % 8 == 0) fine += QChar(DiduzUI::breakPoint);
            fine += pieces[k];
        }
        i = end;
    }
    const QString shown = DiduzUI::breakable(fine);
    // Set before the text, so that a name containing something like a tag is shown literally and
    // not read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(shown);
    // The break points are characters in the label's text. When some were added, the accessible
    // name gives a screen reader the text without them.
    if (shown != written) l->setAccessibleName(written);
    return l;
}

// A row laid out as a box row while its parts fit on one line: the leading parts from the left, those
// added after markTrailing() at the right end, each as tall as the row. In a narrower row the parts flow
// onto lines (a wrapping text takes a line of its own), so that nothing runs past the row's edge.
class SpreadRow : public DiduzUI::FlowLayout {
  public:
    SpreadRow(int spacing, int lineSpacing) : FlowLayout(spacing, lineSpacing) {}
    // Remembers how many items the row has now; those added later have a higher index and count as
    // trailing. It must therefore be called between adding the two groups.
    void markTrailing() { trailing_ = count(); }
    // Measures the parts at their hinted widths and either leaves the placing to FlowLayout or
    // sets them on one line itself, the leading ones from the left and the trailing ones from the
    // right.
    void setGeometry(const QRect& rect) override {
        std::vector<std::pair<QLayoutItem*, bool>> items;  // and whether it stands at the right end
        // Starts one gap below zero because each item adds its width and a gap, while n items have
        // only n - 1 gaps: widths 100 and 40 with a spacing of 8 give -8 + 108 + 48 = 148.
        int needed = -spacing();
        for (int i = 0; i < count(); ++i)
            if (QLayoutItem* item = itemAt(i); !item->isEmpty()) {
                items.emplace_back(item, trailing_ >= 0 && i >= trailing_);
                needed += item->sizeHint().width() + spacing();
            }
        const QRect r = rect.marginsRemoved(contentsMargins());
        if (needed > r.width()) return FlowLayout::setGeometry(rect);
        // Calls the base of FlowLayout on purpose: the rectangle is recorded, but the items are
        // not flowed, as they are placed below.
        QLayout::setGeometry(rect);
        // QRect::right() is the last column inside the rectangle, so one is added to get the edge
        // just past it, from which widths can be subtracted.
        int left = r.left(), right = r.right() + 1;
        for (const auto& [item, trailing] : items)
            if (!trailing) {
                item->setGeometry(QRect(left, r.top(), item->sizeHint().width(), r.height()));
                left += item->sizeHint().width() + spacing();
            }
        // Goes backwards so that the last item ends at the edge and the order is kept. With the
        // edge at 300, a spacing of 8 and trailing widths 60 and 40, the second starts at 260 and
        // the first at 192.
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if (it->second) {
                right -= it->first->sizeHint().width();
                it->first->setGeometry(QRect(right, r.top(), it->first->sizeHint().width(), r.height()));
                right -= spacing();
            }
    }

  private:
    // -1 means that markTrailing() was not called and the whole row is set from the left.
    int trailing_ = -1;
};

// The chip of a file a step wrote: the file's name on a flat button, shortened in its middle where the row
// is narrower than the name (the accessible name keeps it whole).
class FileChip : public QPushButton {
  public:
    // Unlike the usual fixed width of a push button, Preferred lets a layout make the chip
    // narrower than its hint, down to minimumSizeHint().
    FileChip(const QString& name, QWidget* parent) : QPushButton(DiduzUI::symbolIcon("doc.fill"), name, parent), name_(name) {
        setFlat(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The base class measures the text now on the button, which may be shortened. Adding what the
    // shortening saved keeps the hint at the width of the whole name; otherwise a chip that was
    // once narrowed would never ask for its room back.
    QSize sizeHint() const override { return QPushButton::sizeHint() + QSize(spared(), 0); }
    QSize minimumSizeHint() const override {
        const QSize whole = sizeHint();
        // Replaces the name's width by that of 8 average characters. A chip of 120 with a name of
        // 90 and characters of 7 can shrink to 120 - 90 + 56 = 86; for a short name the min()
        // keeps the minimum from exceeding the whole width.
        return {std::min(whole.width(), whole.width() - fontMetrics().horizontalAdvance(name_) + 8 * fontMetrics().averageCharWidth()), whole.height()};
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        // The hint less the name's width is what icon and padding take. With a hint of 120 and a
        // name of 90 that is 30, so a chip 100 wide leaves 70 for the name.
        const int room = width() - (sizeHint().width() - fontMetrics().horizontalAdvance(name_));
        const QString shown = fontMetrics().elidedText(name_, Qt::ElideMiddle, room);
        // setText() asks for a new layout, so it is called only when the text differs. As the hint
        // stays the same for either text, the resizing settles.
        if (shown != text()) setText(shown);
    }

  private:
    // How much narrower the shortened name is than the whole one.
    int spared() const { return fontMetrics().horizontalAdvance(name_) - fontMetrics().horizontalAdvance(text()); }
    // The whole name. text() may hold the shortened form, so measuring and shortening both start
    // from here.
    QString name_;
};

// Each card gets a name of its own from the counter, and its style sheet selects that name, so
// background and border stay off the frames and labels inside it. Giving the frame another object
// name later would lose the look. A failed card has a tinted background and a thicker border.
QFrame* card(QWidget* parent, bool failed = false, int radius = 10) {
    auto* f = new QFrame(parent);
    static int counter = 0;
    f->setObjectName(QStringLiteral("automation-card-%1").arg(++counter));
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3px solid %4; border-radius: %5px; }")
                         .arg(f->objectName(), failed ? css(T::danger, 0.07) : css(T::surface), failed ? "1.4" : "1",
                              failed ? css(T::danger, 0.6) : css(T::hairline))
                         .arg(radius));
    return f;
}

}  // namespace

namespace OutputFiles {

// The extension is compared in lower case and with its dot, so "Report.PDF" counts as ".pdf".
// Whatever is not listed gets the table symbol.
std::string_view icon(const std::string& path) {
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    if (ext == ".pdf") return "doc.richtext";
    if (ext == ".png" || ext == ".svg") return "photo";
    if (ext == ".csv" || ext == ".tsv" || ext == ".json" || ext == ".jsonl") return "doc.plaintext";
    return "tablecells";
}

// Decides whether a file gets an Open button: its extension must be in the list, and the path must
// lead to a regular file without execute permission. The name is tested first, so that the disk is
// not asked about other types.
bool canOpen(const std::string& path) {
    static const std::vector<std::string> documents = {".pdf", ".png", ".svg", ".csv", ".tsv", ".json", ".jsonl", ".xlsx", ".ods", ".zelksheet"};
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    if (std::find(documents.begin(), documents.end(), ext) == documents.end()) return false;
    struct stat st {};
    // A missing file or a folder gives false. stat() follows symbolic links, so a link is judged
    // by its target.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // One execute bit, for owner, group or others, is enough to refuse: mode 0644 passes and 0755
    // does not.
    return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

// Asks the desktop's file manager over the session bus to show the file selected in its folder.
// The call blocks the caller until an answer comes, for at most 3000 milliseconds.
void reveal(const std::string& path) {
    const QUrl url = QUrl::fromLocalFile(qs(path));
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{url.toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    // An error, a missing service or a timeout arrives as a reply of another type; the containing
    // folder is then opened instead, without the file being selected.
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(qs(std::filesystem::path(path).parent_path().string())));
}

// Makes a row per file with its name, its folder and the buttons. The heading is added even for an
// empty list, so callers ask for this widget only when there are files.
QWidget* list(const std::vector<std::string>& paths, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 4, 0, 0);
    v->setSpacing(4);
    v->addWidget(heading(AT("Files written"), w));
    for (const auto& path : paths) {
        auto* row = new QFrame(w);
        row->setObjectName("automation-output-file");
        row->setStyleSheet(QStringLiteral("QFrame#automation-output-file { background: %1; border-radius: 8px; }").arg(css(T::canvas)));
        // In a narrow tab the buttons go onto a line of their own, and the names break onto lines.
        auto* h = new SpreadRow(8, 5);
        row->setLayout(h);
        h->setContentsMargins(8, 5, 8, 5);
        h->addWidget(mark(icon(path), T::accent, 13, row));
        auto* namesBox = new QWidget(row);
        auto* names = new QVBoxLayout(namesBox);
        names->setContentsMargins(0, 0, 0, 0);
        names->setSpacing(0);
        const std::filesystem::path p(path);
        names->addWidget(wrapping(label(p.filename().string(), 12.5, T::textPrimary, true, namesBox)));
        auto* folder = wrapping(label(homeShortened(p.parent_path().string()), 10.5, T::textTertiary, false, namesBox));
        names->addWidget(folder);
        h->addWidget(namesBox);
        h->markTrailing();
        auto* show = new QPushButton(qs(AT("Show in File Manager")), row);
        // The button's text is the same in each row, so the accessible name adds the file's name
        // to tell them apart.
        show->setAccessibleName(qs(AT("Show %@ in File Manager", {p.filename().string()})));
        // The path is copied into the handler, as `paths` may be gone by the time of the click.
        // With the button as context, the connection ends when a rebuild deletes it.
        QObject::connect(show, &QPushButton::clicked, show, [path] { reveal(path); });
        h->addWidget(show);
        if (canOpen(path)) {
            auto* open = new QPushButton(qs(AT("Open")), row);
            open->setObjectName("automation-output-open");
            open->setAccessibleName(qs(AT("Open %@", {p.filename().string()})));
            QObject::connect(open, &QPushButton::clicked, open, [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path))); });
            h->addWidget(open);
        }
        v->addWidget(row);
    }
    return w;
}

}  // namespace OutputFiles

// Draws one step as a card: symbol, title line, message, issues and outputs. It serves both a step
// still running, which has no status, and a finished one.
QWidget* stepRow(const LiveStep& row, QWidget* parent) {
    const bool failed = row.status == DA::StepStatus::failed;
    auto* f = card(parent, failed);
    auto* h = new QHBoxLayout(f);
    // A path of two or more parts belongs to a step nested in another, and its card's content is
    // indented by 34 instead of 12.
    h->setContentsMargins(row.path.size() >= 2 ? 34 : 12, 9, 12, 9);
    h->setSpacing(10);
    const auto l = look(row.status);
    h->addWidget(mark(l.symbol, *l.tint, 14, f), 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(3);
    auto* title = new SpreadRow(6, 3);
    const std::string dotted = pathLabel(row.path);
    title->addWidget(label(dotted, 10.5, T::textTertiary, true, f));
    title->addWidget(wrapping(label(AT(row.title), 12.5, T::textPrimary, true, f)));
    if (row.iteration) title->addWidget(chip(*row.iteration, T::accentSecondary, false, f));
    title->markTrailing();
    // The duration is shown only once the step has a status, and stands at the right end because
    // it is added after markTrailing().
    if (row.status) title->addWidget(label(Auto::duration(row.duration), 11, T::textTertiary, false, f));
    v->addLayout(title);
    // A running step shows its detail, or "Running…" when it has none. A finished one shows its
    // message, and if that is empty the label is left out.
    const std::string message = !row.status ? (row.detail.empty() ? AT("Running…") : row.detail) : row.message;
    if (!message.empty()) {
        auto* m = label(message, 12, failed ? T::danger : T::textSecondary, false, f);
        // Must come before wrapping(), which picks break points that vanish on copying only for a
        // label already marked as selectable.
        m->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m = wrapping(m);
        v->addWidget(m);
    }
    // At most 8 issues are listed, to bound the card's height; with 10, the line after them says
    // that 2 more exist. The size is tested again below before the subtraction, which is unsigned.
    for (std::size_t i = 0; i < std::min<std::size_t>(row.issues.size(), 8); ++i) {
        v->addWidget(wrapping(label("•  " + row.issues[i], 11.5, T::textSecondary, false, f)));
    }
    if (row.issues.size() > 8)
        v->addWidget(label(AT("…and %d more", {static_cast<long long>(row.issues.size() - 8)}), 11, T::textTertiary, false, f));
    auto* outputs = new SpreadRow(3, 3);
    int shown = 0;
    for (const auto& o : row.outputs) {
        // Counts are passed over and do not use up one of the 4 places; further outputs are left
        // out once these are taken.
        if (o.kind == DA::StepOutput::Kind::count || shown == 4) continue;
        ++shown;
        if (o.kind == DA::StepOutput::Kind::file) {
            // The chip carries only the file name, while the click handler keeps the full path for
            // reveal().
            auto* b = new FileChip(qs(std::filesystem::path(o.value).filename().string()), f);
            b->setToolTip(qs(AT("Show in File Manager")));
            b->setAccessibleName(qs(AT("Show %@ in File Manager", {std::filesystem::path(o.value).filename().string()})));
            QObject::connect(b, &QPushButton::clicked, b, [path = o.value] { OutputFiles::reveal(path); });
            outputs->addWidget(b);
        } else {
            outputs->addWidget(chip(o.value, T::textSecondary, false, f));
        }
    }
    // Until it is added to `v` the row layout has no owner, so with nothing to show it must be
    // deleted here. Adding it empty would also leave a gap at the foot of the card.
    if (shown) v->addLayout(outputs);
    else delete outputs;
    h->addLayout(v, 1);
    // Sums up the card in words, with the status, which is otherwise told only by symbol and
    // colour.
    f->setAccessibleName(qs(AT("Step %@: %@", {dotted, AT(row.title)}) + ", " + Auto::label(row.status)));
    return f;
}

QWidget* stepRows(const std::vector<LiveStep>& rows, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    for (const auto& r : rows) v->addWidget(stepRow(r, w));
    return w;
}

namespace {

// The title line of a finished run, shared by the live page and the history record. The look's
// tint colours both the symbol and the status chip.
QWidget* runHeader(const DA::WorkflowRun& run, QWidget* parent) {
    auto* h = new QWidget(parent);
    auto* row = new SpreadRow(8, 4);
    h->setLayout(row);
    const auto l = look(run.status);
    row->addWidget(mark(l.symbol, *l.tint, 17, h));
    row->addWidget(wrapping(label(run.workflowName, 15, T::textPrimary, true, h)));
    row->addWidget(chip(Auto::label(run.status), *l.tint, true, h));
    row->markTrailing();
    // The heading ends with how long the run took; when it ran is the History tab's to say.
    auto* duration = wrapping(label(Auto::duration(run.duration()), 11, T::textSecondary, false, h));
    duration->setObjectName("automation-run-duration");
    row->addWidget(duration);
    return h;
}

// Takes ownership of `content` and keeps it as wide as the visible area where its minimum width
// allows, so that texts wrap instead of running out sideways.
QScrollArea* scroller(QWidget* content, QWidget* parent) {
    auto* s = new QScrollArea(parent);
    s->setWidgetResizable(true);
    s->setFrameShape(QFrame::NoFrame);
    s->setWidget(content);
    return s;
}

}  // namespace

RunView::RunView(std::shared_ptr<AutomationModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    rebuild();
}

// Shows one of three states: an empty page before any run, the progress of a running one, or the
// outcome of the last. The old content is cleared first, because a widget accepts a new layout
// only when it has none.
void RunView::rebuild() {
    clearLayout(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const auto& m = *model_;
    if (m.phase == AutomationModel::Phase::idle && !m.lastRun) {
        auto* empty = new QWidget(this);
        auto* v = new QVBoxLayout(empty);
        v->setSpacing(12);
        v->addStretch(1);
        v->addWidget(mark("play.circle", T::textTertiary, 36, empty), 0, Qt::AlignHCenter);
        // Centred inside labels as wide as the tab (not placed by alignment, which would give them the
        // height of one line), so that in a narrow tab they wrap and stay whole.
        for (auto* text : {label(AT("Nothing has run yet."), 14, T::textPrimary, true, empty),
                           label(AT("Press Run to execute the workflow. Each step reports here as it goes."), 12, T::textSecondary, false, empty)}) {
            QLabel* wrapped = wrapping(text);
            wrapped->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            v->addWidget(wrapped);
        }
        v->addStretch(1);
        outer->addWidget(empty);
        return;
    }
    auto* content = new QWidget;
    content->setObjectName("automation-run-content");
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    auto* summary = card(content, false, 14);
    summary->setAccessibleName(qs(AT("Run summary")));
    auto* sv = new QVBoxLayout(summary);
    sv->setContentsMargins(16, 16, 16, 16);
    sv->setSpacing(8);
    if (m.phase == AutomationModel::Phase::running) {
        sv->addWidget(wrapping(label(AT("Running “%@”…", {m.runningName}), 15, T::textPrimary, true, summary)));
        auto* bar = new QProgressBar(summary);
        bar->setRange(0, 1000);
        // Progress is a fraction and the bar counts to 1000, so 0.425 becomes 425. The clamp keeps
        // a value outside 0 to 1 from leaving the bar's range.
        bar->setValue(static_cast<int>(std::clamp(m.progress, 0.0, 1.0) * 1000));
        bar->setTextVisible(false);
        bar->setAccessibleName(qs(AT("Progress")));
        sv->addWidget(bar);
        sv->addWidget(wrapping(label(m.runsOnOpenWorkbook ? AT("Working on a copy of the open workbook. It changes only if the run ends well.")
                                                          : AT("Output files are written when the run ends well."),
                                     11.5, T::textTertiary, false, summary)));
    } else if (m.lastRun) {
        sv->addWidget(runHeader(*m.lastRun, summary));
        auto* message = label(m.lastRun->message, 12.5, T::textPrimary, false, summary);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message = wrapping(message);
        sv->addWidget(message);
        // Present only when changes were applied to the open workbook. The wording separates no
        // change at all, a single cell and several cells.
        if (m.appliedSummary) {
            const auto& s = *m.appliedSummary;
            const std::string text =
                s.total() == 0 ? AT("The open workbook did not need any change.")
                : s.cellsChanged == 1
                    ? AT("Applied to the open workbook as one change (1 cell). Undo with Ctrl+Z.")
                    : AT("Applied to the open workbook as one change (%d cells). Undo with Ctrl+Z.",
                         {static_cast<long long>(s.cellsChanged)});
            auto* applied = wrapping(label(text, 12, T::textSecondary, false, summary));
            applied->setObjectName("automation-run-applied");
            sv->addWidget(applied);
        }
        for (const auto& c : m.conflicts)
            sv->addWidget(wrapping(label(AT("Kept your change at %@.", {c.where}), 12, T::warning, false, summary)));
        if (const auto files = m.lastRun->outputFiles(); !files.empty()) sv->addWidget(OutputFiles::list(files, summary));
    }
    v->addWidget(summary);
    // The same rows stand below the summary while the run goes on and after it has ended.
    v->addWidget(stepRows(m.liveSteps, content));
    v->addStretch(1);
    // Lines stop growing at 780 on a wide tab. The holder around the content fills the scroll
    // area, so the narrower content is centred in it.
    content->setMaximumWidth(780);
    auto* holder = new QWidget;
    auto* hh = new QHBoxLayout(holder);
    hh->addWidget(content);
    auto* scroll = scroller(holder, this);
    scroll->setObjectName("automation-run-view");
    outer->addWidget(scroll);
}

HistoryView::HistoryView(std::shared_ptr<AutomationModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    rebuild(false);
}

// Puts the list of runs on the left and the record of one run on the right. `compact` only narrows
// the list, from 320 to 250.
void HistoryView::rebuild(bool compact) {
    clearLayout(this);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const auto& history = model_->history;
    if (history.empty()) {
        setObjectName("");
        auto* empty = new QWidget(this);
        auto* v = new QVBoxLayout(empty);
        v->addStretch(1);
        v->addWidget(mark("clock.arrow.circlepath", T::textTertiary, 34, empty), 0, Qt::AlignHCenter);
        v->addWidget(label(AT("No run has been recorded yet."), 12.5, T::textSecondary, false, empty), 0, Qt::AlignHCenter);
        v->addStretch(1);
        outer->addWidget(empty);
        return;
    }
    setObjectName("automation-history");
    // Starts with the first entry, which is safe to take because an empty history has returned
    // above. It stays chosen when no run is selected or the selected one is no longer in the
    // history.
    const DA::WorkflowRun* shown = &history.front();
    for (const auto& r : history)
        if (model_->selectedRunID && r.id == *model_->selectedRunID) shown = &r;
    auto* listContent = new QWidget;
    auto* lv = new QVBoxLayout(listContent);
    lv->setContentsMargins(8, 8, 8, 8);
    lv->setSpacing(2);
    auto model = model_;
    for (const auto& r : history) {
        // Compares addresses, not contents: `shown` points into this same history, so exactly one
        // button is highlighted even if two runs look alike.
        const bool highlighted = &r == shown;
        auto* b = new QPushButton(listContent);
        b->setFlat(true);
        b->setCheckable(true);
        b->setChecked(highlighted);
        b->setIcon(QIcon(symbolPixmap(look(r.status).symbol, *look(r.status).tint, 14)));
        b->setText(qs(r.workflowName + "\n" + Auto::dateTime(r.startedAt) + " \u00B7 " + Auto::duration(r.duration())));
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 8px; border-radius: 7px; background: %1; font-weight: %2; }")
                             .arg(highlighted ? css(T::accent, 0.13) : "transparent")
                             .arg(highlighted ? 600 : 400));
        b->setAccessibleName(qs(r.workflowName + ", " + Auto::label(r.status) + ", " + Auto::dateTime(r.startedAt)));
        QObject::connect(b, &QPushButton::clicked, b, [model, id = r.id] {
            // Queued, because those who listen to `changed` may rebuild this list and so delete
            // the button while its click is still being handled. The model and the id are held by
            // value and do not depend on the button.
            QMetaObject::invokeMethod(qApp, [=] {
                model->selectedRunID = id;
                model->changed.emit();
            }, Qt::QueuedConnection);
        });
        lv->addWidget(b);
    }
    lv->addStretch(1);
    auto* listScroll = scroller(listContent, this);
    listScroll->setFixedWidth(compact ? 250 : 320);
    listScroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(css(T::surface)));
    outer->addWidget(listScroll);
    outer->addWidget(hairline(true, this));

    auto* record = new QWidget;
    auto* rv = new QVBoxLayout(record);
    rv->setContentsMargins(16, 16, 16, 16);
    rv->setSpacing(12);
    auto* summary = card(record, false, 14);
    auto* sv = new QVBoxLayout(summary);
    sv->setContentsMargins(16, 16, 16, 16);
    sv->addWidget(runHeader(*shown, summary));
    auto* message = label(shown->message, 12.5, T::textPrimary, false, summary);
    message->setWordWrap(true);
    sv->addWidget(message);
    if (!shown->parameterValues.empty()) {
        sv->addWidget(heading(AT("Parameters"), summary));
        for (const auto& [name, value] : shown->parameterValues)
            sv->addWidget(label(name + "   " + value, 12, T::textPrimary, false, summary));
    }
    if (const auto files = shown->outputFiles(); !files.empty()) sv->addWidget(OutputFiles::list(files, summary));
    rv->addWidget(summary);
    // Turns the stored run into live steps, so that the record is drawn by the same code as the
    // running page.
    rv->addWidget(stepRows(AutomationModel::rows(*shown), record));
    rv->addStretch(1);
    // Without a holder around it, the record stays at the left of its scroll area, next to the
    // list, when the tab is wider than 760.
    record->setMaximumWidth(760);
    outer->addWidget(scroller(record, this), 1);
}

}  // namespace FeatureAutomation

/*
 * Draws the page for browsing the model catalogue: category chips, a search field with the disk
 * figures, notes, and a grid whose cards are built only once they come near the visible part of
 * the scroll area. What the user picks or types is written to the shared model, and rebuild()
 * reads the model back to redraw the page. It then hands the grid a count and a function that
 * makes the card at a given index. The grid lays out empty rows first and fills them later, after
 * a scroll, a resize or a new set of cards.
 */
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/TabStates.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "AIModelsUI/Views/ModelCards.hpp"
#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "AIModelsUI/Views/SettingsComponents.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;
namespace P = DiduzUI::ZELK::Palette;

namespace {
// minColumn decides how many columns fit, while maxColumn caps the width of a card and plays no
// part in that sum.
constexpr int minColumn = 380, maxColumn = 620, gap = 16;
// The height a row of cards is given before it is built.
constexpr int estimatedRow = 320;
}  // namespace

// ---- LazyCardGrid ----

LazyCardGrid::LazyCardGrid(QScrollArea* scroll, QWidget* parent) : QWidget(parent), scroll_(scroll) {
    setObjectName("models-catalogue-grid");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(gap);
    // The grid's own resize event does not tell when the viewport changes height or is shown, so
    // eventFilter() watches the viewport as well.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisible(); });
}

void LazyCardGrid::setCards(std::size_t count, Build build) {
    count_ = count;
    build_ = std::move(build);
    // Zero can never equal a computed column count, which is at least 1, so layoutRows() cannot
    // return early and keep the rows of the previous cards.
    columns_ = 0;
    layoutRows();
}

void LazyCardGrid::layoutRows() {
    // The grid's own width may still be small before its first layout, so the viewport's width
    // less 48 serves as a floor.
    const int w = std::max(width(), scroll_->viewport()->width() - 48);
    // Adding one gap to the width makes up for the last column, which has no gap after it. A width
    // of 1172 gives 1188 / 396 = 3 columns, while 1171 gives 2. The lower bound of 1 keeps a very
    // narrow page usable and the division below valid.
    const int columns = std::max(1, (w + gap) / (minColumn + gap));
    // With the same number of columns the rows stand, and the cards already built in them survive
    // the resize.
    if (columns == columns_ && !rows_.empty()) return;
    columns_ = columns;
    clearLayout(layout());
    rows_.clear();
    rowBuilt_.clear();
    built_ = 0;
    // Rounds up, so that a partly filled last row counts: 7 cards in 3 columns give (7 + 3 - 1) /
    // 3 = 3 rows, and no cards give 2 / 3 = 0.
    const std::size_t rows = (count_ + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns);
    for (std::size_t r = 0; r < rows; ++r) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(gap);
        // Without a height, empty rows would collapse, fall into the view together and all be
        // built at once.
        row->setMinimumHeight(estimatedRow);
        layout()->addWidget(row);
        rows_.push_back(row);
        rowBuilt_.push_back(false);
    }
    // Queued, because the new rows have no positions until the layout has run.
    QMetaObject::invokeMethod(this, [this] { buildVisible(); }, Qt::QueuedConnection);
}

void LazyCardGrid::buildVisible() {
    // A resize or scroll can arrive before the first setCards(), when there is neither a build
    // function nor a row.
    if (!build_ || rows_.empty()) return;
    // Rows not laid out yet all sit at the top: wait for the layout rather than build every card.
    if (rows_.size() > 1 && rows_.back()->y() <= rows_.front()->y()) {
        // Tries again on the next turn of the event loop, but only while the grid is visible. A
        // hidden grid may never be laid out, and the retry would then repeat without end; the
        // resize and show events start the work again later.
        if (isVisible()) QTimer::singleShot(0, this, [this] { buildVisible(); });
        return;
    }
    // The visible area in the coordinates of the scrolled content, which is also how each row is
    // measured below. Scrolled down by 500 with a viewport 600 high, it covers 500 to 1100, and
    // the margin of 320 added below lets a row that starts at 1400 be built too.
    const QRect view(scroll_->widget()->mapFrom(scroll_->viewport(), QPoint(0, 0)), scroll_->viewport()->size());
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (rowBuilt_[r]) continue;
        QWidget* row = rows_[r];
        const QRect at(row->mapTo(scroll_->widget(), QPoint(0, 0)), row->size());
        // A row a little below the fold is built too, so that scrolling shows cards, not gaps.
        if (!at.intersects(view.adjusted(0, 0, 0, estimatedRow))) continue;
        // Marked before build_ runs, so that a nested call of this method would pass over the row
        // instead of filling it twice.
        rowBuilt_[r] = true;
        auto* h = static_cast<QHBoxLayout*>(row->layout());
        for (int c = 0; c < columns_; ++c) {
            const std::size_t index = r * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c);
            if (index >= count_) {
                // Stretches take the places of the missing cards, so the last row keeps its column
                // widths. With 7 cards in 3 columns, row 2 holds card 6 and two stretches.
                h->addStretch(1);
                continue;
            }
            QWidget* card = build_(index, row);
            card->setMaximumWidth(maxColumn);
            h->addWidget(card, 1, Qt::AlignTop);
            ++built_;
        }
        // The estimate is dropped once real cards give the row its height; otherwise short cards
        // would leave a gap under them.
        row->setMinimumHeight(0);
    }
}

void LazyCardGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Even when the column count stays and layoutRows() returns at once, a new size can bring more
    // rows into view, hence the direct call of buildVisible() after it.
    layoutRows();
    buildVisible();
}

bool LazyCardGrid::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the viewport handles the event itself, so the work is queued until
    // afterwards. The event is only observed, and the base class decides what to return.
    if (watched == scroll_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(this, [this] { buildVisible(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// ---- the disk summary ----

QWidget* diskSummaryView(const ModelManagerModel& model, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("models-disk-summary");
    auto* flow = new DiduzUI::FlowLayout(6, 4, box);
    for (const auto& fact : diskSummary(model)) flow->addWidget(metricChip(fact.label, fact.value, box));
    return box;
}

// ---- CatalogueTab ----

std::function<void(const QUrl&)>& CatalogueTab::linkOpener() {
    // One opener is shared by all cards and handed out by reference, so it can be replaced. The
    // licence links look it up when clicked, which means that a replacement also applies to cards
    // already on screen.
    static std::function<void(const QUrl&)> open = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return open;
}

bool CatalogueTab::isOpenableLicence(const std::string& url) {
    // The scheme is compared as written: QUrl would lower-case "HTTPS".
    if (url.rfind("https:", 0) != 0) return false;
    const QUrl parsed(qs(url), QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty();
}

CatalogueTab::CatalogueTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent) : TabPage(std::move(model), parent) {
    setObjectName("models-catalogue");
    // The chips, the search row and the grid stay; their contents follow the model.
    // The chips take as many lines as the page's width needs.
    chips_ = new QWidget(this);
    auto* chipFlow = new DiduzUI::FlowLayout(6, 6, chips_);
    chipFlow->setContentsMargins(0, 1, 0, 1);
    page_->column()->insertWidget(0, chips_);
    auto* row = new QFrame(this);
    row->setObjectName("models-search-row");
    row->setStyleSheet(QStringLiteral("#models-search-row { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(color(P::surface()).name(), color(P::hairline()).name()));
    auto* field = new QWidget(row);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(8);
    if (auto* glass = glyphLabel("magnifyingglass", color(P::textTertiary()), 13, field))
        fieldRow->addWidget(glass);
    search_ = new QLineEdit(field);
    search_->setFrame(false);
    // Room for a few words before the disk figures give way and go under the field.
    search_->setMinimumWidth(120);
    search_->setPlaceholderText(qs(T("Filter by name, publisher or architecture")));
    search_->setAccessibleName(search_->placeholderText());  // the placeholder alone names nothing for a screen reader
    // Set before the signal is connected, so that filling in the initial text does not write to
    // the model.
    search_->setText(qs(model_->catalogueSearch.get()));
    // Every change of the text filters, typed or put there by an assistive tool (which sets the whole text
    // and edits nothing); the redraw's own setText writes back the value the model holds, which changes
    // nothing.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_->catalogueSearch.set(text.toStdString()); });
    fieldRow->addWidget(search_, 1);
    // The disk figures end the row, or go under the field where the page is too narrow for both.
    diskBox_ = new QWidget(row);
    auto* diskColumn = new QVBoxLayout(diskBox_);
    diskColumn->setContentsMargins(0, 0, 0, 0);
    auto* rowLayout =
        new BesideOrBelowLayout(field, diskBox_, 8, 6, BesideOrBelowLayout::Beside::stretchFirst, row);
    rowLayout->setContentsMargins(10, 7, 10, 7);
    page_->column()->insertWidget(1, row);
    grid_ = new LazyCardGrid(page_, this);
    // The grid sits under the notes of the rebuilt block.
    page_->column()->insertWidget(3, grid_);
    // Comes last because rebuild() uses chips_, search_, diskBox_ and grid_ without checking them;
    // they must exist before the page starts to follow the model.
    follow();
}

void CatalogueTab::rebuild() {
    QLayout* chipRow = chips_->layout();
    clearLayout(chipRow);
    const auto selected = model_->category.get();
    for (const auto category : ModelManagerModel::browsableCategories()) {
        const bool on = category == selected;
        const int count = model_->count(category);
        Chip::Look look;
        look.foreground = color(on ? P::accentText() : P::textSecondary());
        look.fill = on ? color(P::accent(), 0.14) : color(P::surface());
        look.outline = on ? color(P::accent(), 0.6) : color(P::hairline());
        look.textSize = 12;
        auto* chip = new Chip(ModelFacts::categoryTitle(category) + "  " + QLocale().toString(count).toStdString(), look, chips_);
        chip->setObjectName(QStringLiteral("models-category-") + qs(idOf(category)));
        chip->setAccessibleName(qs(ModelFacts::categoryTitle(category)));
        chip->setAccessibleDescription(qs(T("%d model(s)", {static_cast<long long>(count)})));
        chip->setCheckable(true);
        chip->setChecked(on);
        auto model = model_;
        // The first function tells whether this category is the chosen one at the time of asking,
        // not when the chip was made. Both hold their own shared pointer to the model and need
        // nothing from this method's frame.
        onChosen(*chip, [model, category] { return model->category.get() == category; },
                 [model, category] { model->category.set(category); });
        chipRow->addWidget(chip);
    }
    // Text typed by the user already equals the model's value, so it is left alone; setting it
    // again would move the cursor to the end in the middle of typing.
    if (search_->text().toStdString() != model_->catalogueSearch.get()) search_->setText(qs(model_->catalogueSearch.get()));
    if (disk_) {
        // deleteLater() acts only when control returns to the event loop, so the old summary is
        // taken out of the layout now; otherwise it would share the space with the new one until
        // then.
        diskBox_->layout()->removeWidget(disk_);
        disk_->deleteLater();
    }
    disk_ = diskSummaryView(*model_, diskBox_);
    diskBox_->layout()->addWidget(disk_);

    clearDynamic();
    if (selected == ModelCategory::vision)
        dynamic()->addWidget(new InlineNote(T("Zelk Vedur’s local runtime is text-only. Vision models are listed so that you know they "
                                              "exist; they cannot be installed here."),
                                            "eye.slash", BadgeTone::warn, this));
    if (selected == ModelCategory::experimental)
        dynamic()->addWidget(new InlineNote(T("Experimental models were not run by the publisher of Zelk Vedur. Their figures are "
                                              "estimates from file sizes."),
                                            "flask", BadgeTone::warn, this));
    // These are the entries to show under the present choice, whereas model_->entries is the whole
    // catalogue. The two are tested separately below because an empty catalogue and a choice
    // without matches need different advice.
    const auto entries = model_->catalogueEntries();
    if (model_->entries.get().empty()) {
        // No category holds anything: memory or the search is not the cause, and the user needs to know
        // where a model comes from.
        auto model = model_;
        dynamic()->addWidget(emptyState({"square.grid.2x2", T("The catalogue is empty"),
                                         T("No model ships with Zelk Vedur, and this catalogue lists none. Models come from "
                                           "Hugging Face: search there for a GGUF model, inspect it and add it to this computer."),
                                         T("Search Hugging Face"), [model] { model->tab.set(ModelManagerTab::huggingFace); }},
                                        240, this));
    } else if (entries.empty()) {
        const std::string message = selected == ModelCategory::recommended
                                        ? T("“Recommended” only lists verified models that fit comfortably on this computer right now. "
                                            "Look at the other categories, or free some memory.")
                                        : T("No model of the catalogue matches.");
        dynamic()->addWidget(emptyState({"square.grid.2x2", T("Nothing in this category"), message, std::nullopt, {}}, 240, this));
    }
    // The block is hidden when it holds no note, so that it takes no space between the search row
    // and the grid.
    dynamic()->parentWidget()->setVisible(dynamic()->count() > 0);
    grid_->setVisible(!entries.empty());
    // The list is captured by value, since the grid calls this function long after rebuild() has
    // returned, whenever a row scrolls into view. The count and the indexes therefore always refer
    // to the same list, until the next setCards() replaces both.
    grid_->setCards(entries.size(), [this, entries](std::size_t i, QWidget* parent) { return card(entries[i], parent); });
}

QWidget* CatalogueTab::card(const ModelRegistryEntry& entry, QWidget* parent) {
    const auto& c = entry.card;
    // The click handlers below take copies such as this one, not references into entry, which
    // belongs to the list held by the grid's build function and goes when that is replaced.
    const std::string id = c.id;
    const bool unsupported = entry.compatibility.compatibility == CompatibilityReport::Class::unsupported;
    auto* card = new WideCard(parent, 9);
    card->setObjectName(QStringLiteral("models-card-") + qs(id));
    card->setAccessibleName(qs(c.displayName));
    card->body()->addWidget(modelCardHeader(entry, model_->loadedModelID() == id, model_->isDefault(id), card));
    card->body()->addWidget(factGrid(ModelFacts::facts(entry), card));
    card->body()->addWidget(localCapabilityRow(c.capabilities, card));
    auto* fit = new QVBoxLayout();
    fit->setSpacing(3);
    fit->addWidget(textLabel(entry.compatibility.headline, 11.5, QFont::Medium, unsupported ? P::danger() : P::textPrimary(), true, card));
    fit->addWidget(textLabel(c.verificationLabel(), 11, QFont::Normal, P::textSecondary(), true, card));
    card->body()->addLayout(fit);
    if (c.sheet.sheetMeasurement) card->body()->addWidget(recordedMeasurement(*c.sheet.sheetMeasurement, T("Zelk Vedur"), card));
    if (c.verified) card->body()->addWidget(recordedMeasurement(*c.verified, T("Zelk Halyx"), card));
    // A single reason gets no button. From two on, all of them are listed, the first included.
    if (entry.compatibility.reasons.size() >= 2) {
        auto* why = new QWidget(card);
        auto* wv = new QVBoxLayout(why);
        wv->setContentsMargins(0, 3, 0, 0);
        wv->setSpacing(3);
        for (const auto& reason : entry.compatibility.reasons)
            wv->addWidget(textLabel("• " + reason, 11, QFont::Normal, P::textSecondary(), true, why));
        why->hide();
        // A disclosure: its chevron points right while the reasons are hidden and down once they show.
        auto* toggle = smallButton(T("Why"), card, false, "chevron.right");
        toggle->setObjectName("models-why");
        toggle->setFlat(true);
        toggle->setCheckable(true);
        // With why as the context object, the connection ends when that widget is destroyed.
        connect(toggle, &QPushButton::toggled, why, [why, toggle](bool open) {
            why->setVisible(open);
            toggle->setIcon(symbolIcon(open ? "chevron.down" : "chevron.right", color(P::textPrimary()), 11));
        });
        card->body()->addWidget(toggle, 0, Qt::AlignLeft);
        card->body()->addWidget(why);
    }
    // The note of the sheet takes precedence, and the card's own notes are used only when it has
    // none; the two are never shown together.
    if (const auto& note = c.sheet.note ? c.sheet.note : c.notes)
        card->body()->addWidget(textLabel(*note, 11, QFont::Normal, P::textTertiary(), true, card));

    // The licence, then the actions at the end of the line, or under it in a narrow card.
    auto* bottomRow = new QWidget(card);
    QWidget* licence = nullptr;
    auto* actions = new QWidget(bottomRow);
    auto* bottom = new DiduzUI::FlowLayout(8, 6, actions);
    // A link is made only for an address that passes the check; any other licence is shown as
    // plain text with nothing to click.
    if (isOpenableLicence(c.licenseURL)) {
        auto* link = smallButton(c.licenseID, bottomRow, false, "doc.text");
        link->setFlat(true);
        link->setObjectName("models-licence-link");
        link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-decoration: underline; }").arg(color(P::accentText()).name()));
        setPlainToolTip(*link, c.licenseURL);
        link->setAccessibleName(qs(T("Licence: %@", {c.licenseID})));
        const QUrl url(qs(c.licenseURL), QUrl::StrictMode);
        connect(link, &QPushButton::clicked, this, [url] { linkOpener()(url); });
        licence = link;
    } else {
        auto* plain =
            symbolLabel("doc.text", c.licenseID, systemFont(11), color(P::textSecondary()), bottomRow);
        plain->setObjectName("models-licence");
        licence = plain;
    }
    auto model = model_;
    const auto status = model_->downloadStatus(id);
    // The decision about what can be done with the model is made there; the switch below only
    // turns its result into buttons.
    const CatalogueAction action = catalogueAction(*model_, entry);
    // The title is translated in here, so callers pass the untranslated text. The parameter named
    // action hides the CatalogueAction of the same name.
    const auto addButton = [&](const char* title, std::function<void()> action, bool prominent = false) {
        auto* b = smallButton(T(title), actions, prominent);
        connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        bottom->addWidget(b);
        return b;
    };
    const auto downloadButton = [&] {
        auto* b = smallButton(action.downloadTitle, actions, true, "arrow.down.circle");
        b->setObjectName(QStringLiteral("models-download-") + qs(id));
        b->setEnabled(action.downloadEnabled);
        // The handler needs the whole card at the time of the click, when entry may be gone.
        const LocalModelCard copy = c;
        connect(b, &QPushButton::clicked, this, [model, copy] { model->download(copy); });
        bottom->addWidget(b);
    };
    using A = CatalogueAction::Kind;
    switch (action.kind) {
    case A::installed:
        bottom->addWidget(new AIBadge(T("Installed"), std::string("checkmark"), BadgeTone::good, actions));
        addButton("Manage", [model] { model->tab.set(ModelManagerTab::installed); });
        break;
    case A::download: downloadButton(); break;
    case A::pauseOrCancel:
        addButton("Pause", [model, id] { model->pauseDownload(id); });
        addButton("Cancel", [model, id] { model->cancelDownload(id); });
        break;
    case A::resumeOrCancel:
        addButton("Resume", [model, id] { model->resumeDownload(id); });
        addButton("Cancel", [model, id] { model->cancelDownload(id); });
        break;
    // Retrying uses the same call as resuming.
    case A::retry: addButton("Retry", [model, id] { model->resumeDownload(id); }); break;
    }
    new BesideOrBelowLayout(licence, actions, 8, 6, BesideOrBelowLayout::Beside::spread, bottomRow);
    card->body()->addWidget(bottomRow);
    // The status is checked as well, because it is dereferenced and there may be none for this
    // model.
    if (action.showsProgress && status) card->body()->addWidget(downloadProgressView(*status, card));
    if (action.error) card->body()->addWidget(new InlineNote(*action.error, "exclamationmark.triangle.fill", BadgeTone::bad, card));
    if (unsupported) {
        // The effect changes only how the card is painted. Its buttons still react, so whether a
        // download can be started depends on downloadEnabled alone.
        auto* dim = new QGraphicsOpacityEffect(card);
        dim->setOpacity(0.78);
        card->setGraphicsEffect(dim);
    }
    return card;
}

}  // namespace AIModelsUI

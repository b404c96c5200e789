// The chart widgets under Qt's offscreen platform: picker, viewer, inspector and figure studio.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QCheckBox>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <QPointer>
#include "DiduzCharts/Figure/FigureTemplates.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Shell/PanelLayout.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Core/FigureStyles.hpp"
#include "FeatureCharts/Views/ChartInspectorPane.hpp"
#include "FeatureCharts/Views/ChartKindIcon.hpp"
#include "FeatureCharts/Views/ChartPickerDialog.hpp"
#include "FeatureCharts/Views/ChartViewerPane.hpp"
#include "FeatureCharts/Views/ColorField.hpp"
#include "FeatureCharts/Views/FigureStudioPane.hpp"
#include "FeatureCharts/Views/InspectorControls.hpp"
#include "FeatureCharts/tests/ChartsFixture.hpp"
#include "TestSupport/TempDir.hpp"

using namespace FeatureCharts;
using DiduzCharts::ChartKind;
using FeatureChartsTest::ChartsFixture;

namespace {

// Fixture shared by most tests here: a session whose sheet holds the sales table, with B3 selected
// inside it. The tests read the table back as A1:C5 on the sheet "Data", with a header row (North
// in B1, South in C1), four category rows, B2 = 10, B3 = 14 and C3 = 9. Change that data and the
// expected texts, cell references and point counts below change with it.
struct Views : ChartsFixture {
    Views() {
        // Qt aborts when a QWidget is built before a QApplication exists, so this comes first.
        // Tests that declare a Views and then work on a plain ChartsFixture still rely on this
        // constructor having run.
        DiduzUITest::app();
        table(FeatureChartsTest::sales);
        select("B3");
    }
    // Selects B3 again before each insertion, so a chart covers the sales table whatever an
    // earlier step left selected. The returned object is a copy taken at insertion; read later
    // state through stored() or objects().
    DiduzCore::SheetObject insert(ChartKind kind) {
        select("B3");
        return ChartInsertion::quickInsert(kind, *session).value();
    }
    // The viewer showing a new chart of the kind.
    std::unique_ptr<ChartViewerPane> viewer(ChartKind kind, int width, int height) {
        // The id is set before the pane is built, so the pane finds its chart as it is
        // constructed. insert() runs inside this expression, so each call also leaves one more
        // chart in the workbook.
        ChartsState::of(*session).viewerObjectID.set(insert(kind).id);
        auto pane = std::make_unique<ChartViewerPane>(*session);
        pane->resize(width, height);
        pane->show();
        return pane;
    }
    // The figure studio with a column and a line chart added as panels.
    std::unique_ptr<FigureStudioPane> studioWithTwoPanels(int width, int height) {
        // The two declarators are evaluated from left to right, so the column chart is inserted
        // before the line chart. Tests that count objects, or that expect the figure last in the
        // list, build on this order.
        const auto a = insert(ChartKind::column), b = insert(ChartKind::line);
        auto pane = std::make_unique<FigureStudioPane>(*session);
        pane->resize(width, height);
        pane->show();
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the pane. A failed addPanel is therefore reported and the test goes on
        // with fewer panels.
        EXPECT_TRUE(pane->addPanel(a.id));
        EXPECT_TRUE(pane->addPanel(b.id));
        return pane;
    }
    // Reads the spec back from the workbook on each call, so a test sees what an edit or an undo
    // really stored and not what a widget shows. The id must belong to a chart still in the
    // workbook, since both lookups are dereferenced without a check.
    ChartSpec stored(const Platform::Uuid& id) { return ChartPayload::chart(ChartsState::object(id, session->workbook())->object)->spec; }
};

// What of `root` is cut at its size: a shown widget reaching past its parent's right edge (a scroll
// area's content answers for itself: wider than its view), a one-line text or a button's text wider than
// its room, a word of a wrapping text wider than its line.
std::vector<std::string> cuts(QWidget* root) {
    std::vector<std::string> out;
    // isVisibleTo(root) answers as if root itself were shown, so hidden tab pages and hidden rows
    // drop out. The size test drops widgets that a layout has squeezed to nothing while they still
    // count as visible.
    auto shown = [root](const QWidget* w) { return w->isVisibleTo(root) && w->width() > 0 && w->height() > 0; };
    // Prefers the object name, which points at one control, and falls back to the class name so
    // that an unnamed label still gives a readable message.
    auto name = [](const QWidget* w) {
        return w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString();
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        bool seen = shown(w);
        // A widget with a size of its own can sit in a parent that has collapsed to zero, which
        // isVisibleTo does not notice. The walk applies the same test to each ancestor below root
        // and stops at the first one that fails.
        for (QWidget* up = w->parentWidget(); seen && up && up != root; up = up->parentWidget()) seen = shown(up);
        if (!seen) continue;
        QWidget* parent = w->parentWidget();
        // A scroll area holds its content in a viewport widget, so the content's parent is the
        // viewport and its grandparent the area. Both levels are tested: the first exempts the
        // viewport and the bars, the second the content, which may rightly be larger than what
        // holds it. When the parent is a window its own parent is null, and qobject_cast answers
        // null for that.
        const bool scrolled = qobject_cast<QAbstractScrollArea*>(parent) || qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
        // QRect::right() is x + width - 1, so this leaves one pixel of slack. In a parent 300
        // wide, a child at x = 200 that is 101 wide has right() = 300 and passes; at 102 wide it
        // has 301 and is reported as reaching 1 px past.
        if (!scrolled && !qobject_cast<QScrollBar*>(w) && w->geometry().right() > parent->width())
            out.push_back(name(w) + " reaches " + std::to_string(w->geometry().right() - parent->width()) + " px past " + name(parent));
        // The content was exempted from the edge test above, so its width is measured here against
        // the viewport, again with one pixel of slack. Height is left out: scrolling up and down
        // is allowed.
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->width() > area->viewport()->width() + 1)
            out.push_back(name(w) + " is " + std::to_string(area->widget()->width() - area->viewport()->width()) + " px wider than its view");
        const QFontMetrics fm(w->font());
        // A label showing a picture has no text to cut, and a blank one needs no room. The text is
        // measured in the widget's own font, so a heading in a larger font is judged at its real
        // width.
        if (auto* l = qobject_cast<QLabel*>(w); l && l->pixmap().isNull() && !l->text().trimmed().isEmpty()) {
            const int room = l->contentsRect().width();
            // A wrapping label can break at white space, so each word has to fit by itself. A
            // label that does not wrap has to fit its whole text on one line and is measured as a
            // single piece.
            const QStringList pieces = l->wordWrap() ? l->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts) : QStringList{l->text()};
            for (const QString& piece : pieces)
                if (fm.horizontalAdvance(piece) > room + 1) {
                    // One message per label is enough to find it, so the loop stops at the first
                    // piece that does not fit.
                    out.push_back(name(w) + ": \"" + piece.toStdString() + "\" needs " + std::to_string(fm.horizontalAdvance(piece)) +
                                  " px, has " + std::to_string(room));
                    break;
                }
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            // The text, the icon beside it and the style's least padding.
            int need = fm.horizontalAdvance(b->text()) + (b->icon().isNull() ? 0 : b->iconSize().width() + 4) + 8;
            // For a check box the sum above leaves out the indicator, so the style's own size hint
            // replaces it. For the other buttons the sum stands: a 50 px text with a 16 px icon
            // needs 50 + 16 + 4 + 8 = 78 px.
            if (qobject_cast<QCheckBox*>(b)) need = b->sizeHint().width();
            if (need > b->width() + 1)
                out.push_back(name(w) + ": \"" + b->text().toStdString() + "\" needs " + std::to_string(need) + " px, has " +
                              std::to_string(b->width()));
        }
    }
    return out;
}

}  // namespace

// Walks the picker from opening to insertion on chartable data, then opens it on a selection with
// nothing to chart. The same Return key is pressed in both halves, so the second shows that the
// keyboard cannot get round a disabled Insert button.
TEST(ChartPickerDialog, CardsSelectAndInsert) {
    Views f;
    ChartPickerDialog dialog(ChartPickerModel::make(f.session), nullptr);
    dialog.show();
    ASSERT_TRUE(dialog.card("s0"));
    ASSERT_TRUE(dialog.card("k-pie"));
    // The dialog opens with the first suggestion already chosen, which is why Insert is enabled
    // before anything has been clicked.
    EXPECT_TRUE(dialog.card("s0")->isChecked());
    EXPECT_TRUE(dialog.insertButton().isEnabled());
    QTest::mouseClick(dialog.card("k-pie"), Qt::LeftButton);
    EXPECT_EQ(dialog.model().selectedID(), std::optional<std::string>("k-pie"));
    EXPECT_TRUE(dialog.card("k-pie")->isChecked());
    // The key goes to the dialog itself and not to the card clicked before, so it is the dialog
    // that has to turn Return into an insertion of the selected card.
    QTest::keyClick(&dialog, Qt::Key_Return);
    ASSERT_EQ(f.objects().size(), 1u);
    EXPECT_EQ(f.stored(f.objects()[0].id).kind, ChartKind::pie);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // A plain ChartsFixture is enough here, since the application was brought up by the Views
    // above. Its table is one row of two texts, so no number is there to draw.
    ChartsFixture text;
    text.table({{"a", "b"}});
    ChartPickerDialog empty(ChartPickerModel::make(text.session), nullptr);
    EXPECT_EQ(empty.summary().text(), "The selection is empty.");
    EXPECT_FALSE(empty.insertButton().isEnabled());
    // With nothing to chart the cards remain, drawn from sample data, and their accessible names
    // say so. Without that a screen reader user would take the preview for the selection's own
    // chart.
    EXPECT_EQ(empty.card("k-pie")->accessibleName(), "Pie, sample preview");
    QTest::keyClick(&empty, Qt::Key_Return);
    EXPECT_TRUE(text.objects().empty());
}

// A card pressed by a screen reader is selected as a click selects it; the selected card is outlined in
// the accent colour and the footer shows its kind's symbol beside its title.
TEST(ChartPickerDialog, APressSelectsTheCardTheAccentOutlinesItAndTheFooterShowsItsKind) {
    Views f;
    ChartPickerDialog dialog(ChartPickerModel::make(f.session), nullptr);
    dialog.resize(820, 640);
    dialog.show();
    // The accent is read through the same design token and drawing conversion as the other colours
    // here, so a change of the token moves the expectation with it.
    const QColor accent =
        QColor::fromRgb(static_cast<QRgb>(DiduzUI::drawingHex(DiduzUI::ZELK::Tokens::accent)));
    // The colour a card's edge is drawn in, half way down its left side.
    const auto edge = [](QToolButton* card) {
        // A grab is in device pixels, so half the device pixel ratio aims at the middle of the
        // first logical pixel column: column 0 at a ratio of 1, column 1 at a ratio of 2. Half way
        // down keeps the sample clear of the card's corners.
        const QImage image = card->grab().toImage();
        return image.pixelColor(static_cast<int>(image.devicePixelRatio()) / 2, image.height() / 2).rgb();
    };
    // "k-line" comes twice on purpose: pressing the card that is already selected must leave it
    // selected, where a plain checkable button would switch itself off.
    for (const char* id : {"k-pie", "k-line", "k-line"}) {
        QToolButton* card = dialog.card(id);
        ASSERT_TRUE(card) << id;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(card);
        ASSERT_TRUE(a && a->actionInterface()) << id;
        // Press has to be the one action offered. A toggle action, such as a checkable button
        // usually offers, would tell a screen reader that a second press clears the choice.
        ASSERT_EQ(a->actionInterface()->actionNames(),
                  QStringList{QAccessibleActionInterface::pressAction()});
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The test waits for the model instead of reading it at once, so it does not depend on the
        // accessible press being carried out synchronously. The events processed afterwards let
        // the cards and the footer repaint before they are grabbed.
        ASSERT_TRUE(f.runUntil([&] { return dialog.model().selectedID() == std::optional<std::string>(id); }))
            << id;
        QApplication::processEvents();
        EXPECT_TRUE(dialog.card(id)->isChecked()) << id;
        EXPECT_TRUE(a->state().selected) << id;
        EXPECT_EQ(edge(dialog.card(id)), accent.rgb()) << id;
        // "s0" starts out selected, so this shows that the accent edge moved to the pressed card
        // and was not merely added to it.
        EXPECT_NE(edge(dialog.card("s0")), accent.rgb()) << id;
        EXPECT_TRUE(dialog.footerSymbol().isVisibleTo(&dialog)) << id;
        const ChartKind kind = dialog.model().selected()->spec.kind;
        // Compared pixel by pixel, so the expected picture is made with the same size, colour and
        // device pixel ratio as the footer's. A change to any of the three in the footer has to be
        // repeated here.
        EXPECT_EQ(dialog.footerSymbol().pixmap().toImage(),
                  kindPicture(kind, 16, accent, dialog.devicePixelRatioF()).toImage())
            << id;
    }
    QTest::keyClick(&dialog, Qt::Key_Return);
    ASSERT_EQ(f.objects().size(), 1u);
    EXPECT_EQ(f.stored(f.objects()[0].id).kind, ChartKind::line);
}

// However the picker closes, the keyboard goes back to the grid.
TEST(ChartPickerDialog, ClosingGivesTheKeyboardBackToTheGrid) {
    // Each way of closing is tried on a new dialog in one session, and a counter stands in for the
    // grid's focus callback. The counter shows that the callback ran, and also that it ran once
    // for each closing.
    Views f;
    int grid = 0;
    DiduzUI::WorkspaceChrome::of(*f.session).focusGrid = [&] { ++grid; };
    QLineEdit opener;  // the control that opened it, as the inspector's tab is
    // Gives the focus to another widget first, so that the keyboard is not on the grid's side when
    // the picker opens.
    opener.show();
    opener.setFocus();
    struct Case {
        const char* how;
        std::function<void(ChartPickerDialog&)> close;
    };
    const std::vector<Case> cases{
        {"Escape", [](ChartPickerDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"Return", [](ChartPickerDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
        {"double click", [](ChartPickerDialog& d) { QTest::mouseDClick(d.card("k-bar"), Qt::LeftButton); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The QPointer turns null when the dialog is destroyed, which is how the loop learns that
        // it is gone. A raw pointer would dangle at that moment.
        QPointer<ChartPickerDialog> dialog = ChartPickerDialog::present(*f.session);
        ASSERT_TRUE(dialog);
        cases[i].close(*dialog);
        // A closed sheet is deleted, as the window's event loop deletes it.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // Deferred deletion is a posted event that waits for a return to the event loop. The
            // test runs no loop of its own to come back to, so it delivers those events by hand on
            // each poll.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !dialog;
        }, 10000)) << cases[i].how;
        // The count has to grow by exactly one per closing: 1 after Escape, 2 after Return, 3
        // after the double click. A callback run both on accepting and on closing would already
        // break this at the second case.
        EXPECT_EQ(grid, static_cast<int>(i) + 1) << cases[i].how;
    }
    EXPECT_EQ(f.objects().size(), 2u);  // Return and the double click inserted
}

// Each section's title is a heading for a screen reader, by its title as written, and every section's
// cards start at the same leading edge, also in a section with fewer cards than the grid has columns.
TEST(ChartPickerDialog, SectionTitlesAreHeadingsOverLeadingCards) {
    // Declared for the application it brings up. The dialog is built on the text-only fixture
    // below, so all seven sections are filled with sample cards whatever the sales table would
    // suggest.
    Views app;
    ChartsFixture text;
    text.table({{"a", "b"}});
    ChartPickerDialog dialog(ChartPickerModel::make(text.session), nullptr);
    dialog.resize(820, 640);
    dialog.show();
    QApplication::processEvents();
    std::vector<std::string> headings;
    // Collects the headings in the order in which the labels are found, so the comparison checks
    // the order of the sections as well as their titles. Labels with another role are passed over.
    for (auto* label : dialog.findChildren<QLabel*>()) {
        auto* accessible = QAccessible::queryAccessibleInterface(label);
        if (accessible && accessible->role() == QAccessible::Heading)
            headings.push_back(accessible->text(QAccessible::Name).toStdString());
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Comparison", "Trend", "Distribution", "Relationship", "Composition",
                                                  "Financial", "Matrix & Surface"}));
    ASSERT_TRUE(dialog.card("k-column") && dialog.card("k-line"));
    // The two cards can have different parents, and x() is relative to the parent. Mapping both
    // origins to the dialog gives positions that can be compared.
    EXPECT_EQ(dialog.card("k-line")->mapTo(&dialog, QPoint()).x(), dialog.card("k-column")->mapTo(&dialog, QPoint()).x())
        << "the three trend cards start where the four comparison cards do";
}

// A sample card's faded thumbnail carries the opaque "Sample" capsule at its top right corner; a card of
// the selection's own data has no badge.
TEST(ChartPickerDialog, SampleCardsCarryABadge) {
    // Two pickers are needed side by side: one on the sales table, whose cards draw the selection,
    // and one on texts alone, whose cards are samples.
    Views f;
    ChartPickerDialog own(ChartPickerModel::make(f.session), nullptr);
    ChartsFixture text;
    text.table({{"a", "b"}});
    ChartPickerDialog samples(ChartPickerModel::make(text.session), nullptr);
    // Thumbnails arrive after the dialog is built, so the pictures can be compared only when there
    // is one for each candidate.
    const auto rendered = [](ChartPickerDialog& d) { return d.model().thumbnails().size() == d.model().all().size(); };
    // Each picker is waited for through its own fixture, because each has its own session. The
    // events processed afterwards let the finished thumbnails reach the cards' icons.
    ASSERT_TRUE(f.runUntil([&] { return rendered(own); }, 20));
    ASSERT_TRUE(text.runUntil([&] { return rendered(samples); }, 20));
    QApplication::processEvents();
    const auto picture = [](const QToolButton* card) {
        // The icon is taken at the first size it offers, so the picture is not rescaled on its way
        // here. An icon without sizes gives a null image, which the assertions below turn into a
        // clear failure.
        const auto sizes = card->icon().availableSizes();
        return sizes.isEmpty() ? QImage() : card->icon().pixmap(sizes.front()).toImage();
    };
    const QColor capsule = QColor::fromRgb(static_cast<QRgb>(DiduzUI::drawingHex(DiduzUI::ZELK::Tokens::surfaceRaised)));
    const auto badge = [&](const QImage& image) {
        // The probe point is written for a thumbnail 176 units wide and scaled to the real
        // picture. An image 352 px wide gives a scale of 2, so the point (168, 13) is read at
        // (336, 26).
        const double scale = image.width() / 176.0;
        return image.pixelColor(static_cast<int>(168 * scale), static_cast<int>(13 * scale));
    };
    const QImage sample = picture(samples.card("k-pie"));
    ASSERT_FALSE(sample.isNull());
    // Full opacity is checked before the colour: the thumbnail under the capsule is faded, so a
    // badge painted together with it would come out translucent.
    EXPECT_EQ(badge(sample).alpha(), 255);
    EXPECT_EQ(badge(sample).rgb(), capsule.rgb());
    EXPECT_LT(sample.pixelColor(sample.width() / 2, sample.height() - 3).alpha(), 255);  // the faded thumbnail
    const QImage real = picture(own.card("s0"));
    ASSERT_FALSE(real.isNull());
    // The same point on a card with real data must not show the capsule's colour, which also
    // proves that the probe can tell the two kinds of card apart.
    EXPECT_NE(badge(real).rgb(), capsule.rgb());
}

// "Series in" is a segmented control: two segments side by side, read as a group named by its label
// whose segments are radio buttons. A click on a segment, or a screen reader's press, turns the series
// and rebuilds the cards; the segment already chosen changes nothing.
TEST(ChartPickerDialog, SeriesInIsASegmentedControlNamedByItsLabel) {
    Views f;
    ChartPickerDialog dialog(ChartPickerModel::make(f.session), nullptr);
    dialog.resize(820, 640);
    dialog.show();
    // The checks on neighbouring edges need a finished layout, so the test waits until the window
    // has been exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.findChildren<QComboBox*>().isEmpty()) << "the header holds no pop-up";
    QAbstractButton* columns = dialog.seriesSegment(false);
    QAbstractButton* rows = dialog.seriesSegment(true);
    ASSERT_TRUE(columns && rows);
    EXPECT_EQ(columns->text(), "Columns");
    EXPECT_EQ(rows->text(), "Rows");
    EXPECT_TRUE(columns->isChecked());
    EXPECT_FALSE(rows->isChecked());
    // QRect::right() is the last pixel inside the rectangle, so touching segments differ by one. A
    // gap, or an overlap by a shared border, would break the equality.
    EXPECT_EQ(columns->geometry().right() + 1, rows->geometry().left()) << "the segments touch";
    EXPECT_EQ(columns->geometry().top(), rows->geometry().top());

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&dialog.seriesIn());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Series in");
    // The name alone could have been set as a plain string. The relation proves that the visible
    // label is tied to the group, so assistive tools can move between the two.
    const auto labels = group->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Series in");
    std::vector<std::pair<QString, QAccessible::Role>> segments;
    // Both the role and the order of the children matter here: a reader announces them in this
    // order, and the radio button role tells that choosing one clears the other.
    for (int i = 0; i < group->childCount(); ++i)
        segments.emplace_back(group->child(i)->text(QAccessible::Name), group->child(i)->role());
    EXPECT_EQ(segments, (std::vector<std::pair<QString, QAccessible::Role>>{
                            {"Columns", QAccessible::RadioButton}, {"Rows", QAccessible::RadioButton}}));

    // The generation counts rebuilds of the cards, so comparing it shows whether a click made the
    // picker do work. It is read before the first click because building the dialog may already
    // have moved it.
    const auto generation = dialog.model().generation();
    QTest::mouseClick(rows, Qt::LeftButton);
    EXPECT_TRUE(dialog.model().seriesInRows());
    EXPECT_EQ(dialog.model().generation(), generation + 1);
    EXPECT_TRUE(rows->isChecked());
    EXPECT_FALSE(columns->isChecked());
    // The same cells read the other way round: A1:C5 has four rows and two columns of numbers,
    // which is 4 points in 2 series by columns and 2 points in 4 series by rows.
    EXPECT_EQ(dialog.summary().text().toStdString(), "Data!A1:C5 \u2014 2 points, 4 series");
    // The chosen segment is clicked once more. It has to stay checked and must not rebuild, or
    // each stray click would render all the thumbnails again.
    QTest::mouseClick(rows, Qt::LeftButton);
    EXPECT_EQ(dialog.model().generation(), generation + 1) << "the chosen segment again rebuilds nothing";
    EXPECT_TRUE(rows->isChecked());

    QAccessibleInterface* byColumns = QAccessible::queryAccessibleInterface(columns);
    ASSERT_TRUE(byColumns && byColumns->actionInterface());
    // Takes the accessible press instead of a mouse click back to columns. The model is read
    // directly afterwards, so the press has to act at once, without a turn of the event loop.
    byColumns->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(dialog.model().seriesInRows());
    EXPECT_TRUE(byColumns->state().checked);
    EXPECT_FALSE(rows->isChecked());
    EXPECT_EQ(dialog.summary().text().toStdString(), "Data!A1:C5 \u2014 4 points, 2 series");

    // Nothing to chart: the control is disabled with the rest of its row.
    ChartsFixture text;
    text.table({{"a", "b"}});
    ChartPickerDialog empty(ChartPickerModel::make(text.session), nullptr);
    EXPECT_FALSE(empty.seriesSegment(false)->isEnabled());
    EXPECT_FALSE(empty.seriesSegment(true)->isEnabled());
}

// Each card's title follows its kind's symbol, drawn in the tertiary text colour at the row's leading
// edge under the thumbnail.
TEST(ChartPickerDialog, EachCardShowsItsKindsSymbolBeforeItsTitle) {
    Views f;
    ChartPickerDialog dialog(ChartPickerModel::make(f.session), nullptr);
    dialog.resize(820, 640);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto colour = [](const DiduzUI::ZELK::Token& t) {
        return QColor::fromRgb(static_cast<QRgb>(DiduzUI::drawingHex(t)));
    };
    // The ids cover several sections and also a suggestion, "s1". The suggestion has no kind in
    // its id, so the loop below looks the kind up among the candidates instead of deriving it from
    // the name.
    for (const char* id : {"k-column", "k-pie", "k-scatter", "k-treemap", "s1"}) {
        QToolButton* card = dialog.card(id);
        ASSERT_TRUE(card) << id;
        std::optional<ChartKind> kind;
        for (const auto& c : dialog.model().all())
            if (c.id == id) kind = c.spec.kind;
        ASSERT_TRUE(kind) << id;
        // QImage compares unequal when the formats differ, so the grab is converted to the format
        // used for the expected symbol.
        const QImage shot = card->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The expected symbol is 11 by 11 raw pixels. At another device pixel ratio the card would
        // draw it larger and the search could not match, so the test stops here with a clear
        // reason.
        ASSERT_EQ(shot.devicePixelRatio(), 1.0);
        // The symbol as it shows on the card's face.
        QImage symbol(11, 11, QImage::Format_ARGB32_Premultiplied);
        // The symbol's smooth edges are blended with what lies beneath them. Starting from the
        // card's surface colour gives the same blended pixels as on the card; a transparent start
        // would not.
        symbol.fill(colour(DiduzUI::ZELK::Tokens::surface));
        {
            // The painter lives in a block of its own so that it has finished with the image
            // before the search compares it.
            QPainter p(&symbol);
            p.drawPixmap(0, 0, kindPicture(*kind, 11, colour(DiduzUI::ZELK::Tokens::textTertiary)));
        }
        std::optional<QPoint> found;
        // Slides an 11 by 11 window over the lower half of the card, row by row, and stops at the
        // first exact match. The bounds keep the window inside the grab, since copy() pads
        // whatever lies outside it. Starting at half height leaves the upper part of the thumbnail
        // out of the search.
        for (int y = shot.height() / 2; !found && y + symbol.height() <= shot.height(); ++y)
            for (int x = 0; !found && x + symbol.width() <= shot.width(); ++x)
                if (shot.copy(x, y, symbol.width(), symbol.height()) == symbol) found = QPoint(x, y);
        ASSERT_TRUE(found) << id << ": no symbol under the thumbnail";
        EXPECT_LT(found->x(), 12) << id << ": the symbol is not at the row's leading edge";
        // The title's dark text lies after the symbol on its line, none of it before.
        int firstText = -1;
        // Looks for the leftmost column with a dark pixel on the symbol's rows, leaving out two
        // pixels at each side for the card's border. The symbol has to stay lighter than the
        // threshold of 90, or it would be taken for the title itself. If no dark pixel turns up,
        // firstText stays at -1 and the check below fails.
        for (int x = 2; firstText < 0 && x < shot.width() - 2; ++x)
            for (int y = found->y(); y < found->y() + symbol.height(); ++y)
                if (qGray(shot.pixel(x, y)) < 90) {
                    firstText = x;
                    break;
                }
        EXPECT_GE(firstText, found->x() + symbol.width()) << id;
    }
}

// A column of dates places the values: it is never a series, neither in the summary nor in a card built
// from the selection, whether it is the first column or another, and whether or not the first column is
// taken as categories.
TEST(ChartPickerDialog, AColumnOfDatesIsNeverASeries) {
    // Declared for the application it brings up; each case below makes a fixture of its own.
    Views app;
    // One table and what the picker should make of it. The dates column counts from 0, so 1 is
    // column B, in line with the c0 and c1 of the ranges compared below.
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> rows;
        std::int64_t dates;  // the column of dates
        bool untickCategories;
        const char* summary;
    };
    // Each table has a header and three rows, hence "A1:C4" and 3 points throughout. Names, dates
    // and sales leave one series; two columns of numbers around or beside the dates leave two. The
    // last two cases share a table and differ only in the check box, and the summary must not
    // change with it.
    const std::vector<Case> cases{
        {"dates after the names",
         {{"Name", "Day", "Sales"},
          {"a", "2024-01-02", "10"},
          {"b", "2024-01-03", "14"},
          {"c", "2024-01-04", "12"}},
         1,
         false,
         "Data!A1:C4 \u2014 3 points, 1 series"},
        {"dates between two columns of numbers",
         {{"Sales", "Day", "Cost"},
          {"10", "2024-01-02", "7"},
          {"14", "2024-01-03", "9"},
          {"12", "2024-01-04", "11"}},
         1,
         false,
         "Data!A1:C4 \u2014 3 points, 2 series"},
        {"dates first, not taken as categories",
         {{"Day", "Sales", "Cost"},
          {"2024-01-02", "10", "7"},
          {"2024-01-03", "14", "9"},
          {"2024-01-04", "12", "11"}},
         0,
         true,
         "Data!A1:C4 \u2014 3 points, 2 series"},
        {"dates first, taken as categories",
         {{"Day", "Sales", "Cost"},
          {"2024-01-02", "10", "7"},
          {"2024-01-03", "14", "9"},
          {"2024-01-04", "12", "11"}},
         0,
         false,
         "Data!A1:C4 \u2014 3 points, 2 series"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture per case, so no table or selection is left over from the case before.
        ChartsFixture f;
        f.table(c.rows);
        f.select("A1");
        ChartPickerDialog dialog(ChartPickerModel::make(f.session), nullptr);
        dialog.show();
        if (c.untickCategories) {
            // The check box is found by its visible text. Had the text changed, the pointer would
            // stay null and the assertion would stop the case before the click.
            QCheckBox* categories = nullptr;
            for (auto* box : dialog.findChildren<QCheckBox*>())
                if (box->text() == "First column is categories") categories = box;
            ASSERT_TRUE(categories && categories->isChecked());
            QTest::mouseClick(categories, Qt::LeftButton);
            // Confirms that the click reached the model. Without it the case would silently repeat
            // the one in which the dates are taken as categories.
            ASSERT_FALSE(dialog.model().firstColumnIsCategories());
        }
        EXPECT_EQ(dialog.summary().text().toStdString(), c.summary);
        // Counts the candidates really examined. The check after the loop needs at least one, or a
        // picker offering nothing but samples would pass without a single range having been looked
        // at.
        std::size_t real = 0;
        for (const auto& candidate : dialog.model().all()) {
            // Samples do not draw the selection's cells, so they say nothing about its dates.
            // Matrix kinds are left out of this check as well.
            if (candidate.isSample || DiduzCharts::isMatrix(candidate.spec.kind)) continue;
            ++real;
            // A series can draw cells through more than its values: bubble sizes and the four
            // price fields are looked at too. A field that is absent, or that is not a range,
            // gives a null pointer and is passed over.
            for (const auto& s : candidate.spec.series)
                for (const auto& ref : {s.values, s.size, s.open, s.high, s.low, s.close}) {
                    const auto* drawn = ref ? ref->asRange() : nullptr;
                    // Flags a range that is exactly the dates column, with the same first and last
                    // column. With dates = 1 that is a range lying wholly in column B.
                    EXPECT_FALSE(drawn && drawn->range.c0 == c.dates && drawn->range.c1 == c.dates)
                        << candidate.id << " (" << candidate.title << ") draws the dates as values";
                }
        }
        EXPECT_GT(real, 0u);
    }
}

// One long session with a line chart: zoom and pan by keyboard, hide a series, drive a cell with
// the what-if slider, then read the same controls as a screen reader does. The steps build on each
// other, so the undo in the middle decides the numbers heard afterwards.
TEST(ChartViewerPane, ZoomPanHideSeriesAndKeyboard) {
    Views f;
    auto viewer = f.viewer(ChartKind::line, 900, 500);
    ChartViewerPane& pane = *viewer;
    // A widget gets the keyboard focus only in the active window, and offscreen no window manager
    // activates one. Without this the focus check below could fail for a reason outside the pane.
    QApplication::setActiveWindow(&pane);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ChartCanvasWidget& canvas = pane.canvas();
    EXPECT_TRUE(canvas.hasFocus());
    // The unzoomed range on the x axis, taken from a frame of the canvas's own size. It has to be
    // read before the first zoom, since later frames are drawn with the model's viewport.
    const auto whole = *std::get<DiduzCharts::ChartScene>(canvas.model().frame({double(canvas.width()), double(canvas.height())}, false)->scene).layout.viewport()->x;
    QTest::keyClick(&canvas, Qt::Key_Plus);
    ASSERT_TRUE(canvas.model().viewport.get());
    const auto zoomed = *canvas.model().viewport.get()->x;
    // One press of the zoom key divides the visible range by 1.25: a range 5 wide becomes 4 wide.
    EXPECT_NEAR(zoomed.second - zoomed.first, (whole.second - whole.first) / 1.25, 1e-9);
    QTest::keyClick(&canvas, Qt::Key_Left);
    QTest::keyClick(&canvas, Qt::Key_0);
    // Key 0 clears the viewport altogether instead of storing the full range, so "not zoomed" is
    // told by an empty value. The pan just before it shows that a moved view is dropped too.
    EXPECT_FALSE(canvas.model().viewport.get());
    auto* south = pane.seriesList().findChild<QAbstractButton*>("chart-viewer-series-1");
    ASSERT_TRUE(south);
    south->click();
    QApplication::processEvents();
    EXPECT_TRUE(canvas.model().hiddenSeries.get().contains(1));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->text(QAccessible::Value).startsWith("Line chart")) << a->text(QAccessible::Value).toStdString();
    // The what-if slider drives the input cell; the drag leaves one undo step.
    pane.whatIfCell().setText("B2");
    // Setting the text alone submits nothing. Return is what makes the typed cell the slider's
    // target and enables the slider.
    QTest::keyClick(&pane.whatIfCell(), Qt::Key_Return);
    ASSERT_TRUE(pane.whatIfSlider().isEnabled());
    // Pressing and releasing the slider bracket the drag. The two values set in between must end
    // up in one undo step, which the single undo below confirms by going straight back to 10.
    pane.whatIfSlider().setSliderDown(true);
    pane.whatIfSlider().setValue(900);
    pane.whatIfSlider().setValue(1000);
    pane.whatIfSlider().setSliderDown(false);
    // value(0, 1, 1) is the first sheet, second row and second column, counted from 0, so B2. The
    // slider's position 1000 stands for the top of the range, which runs from 5 to 15 around the
    // cell's 10.
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 15);  // the top of the default range 5 to 15
    f.session->undo();
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 10);
    // A screen reader hears the cell's number (after the undo, the one the cell holds again), not the
    // slider's position, and can set it; the captions over the range fields are left out, the fields
    // having names of their own.
    QApplication::processEvents();
    QAccessibleInterface* current =
        QAccessible::queryAccessibleInterface(pane.findChild<QLabel*>("chart-whatif-value"));
    EXPECT_EQ(current->text(QAccessible::Name), "Current value");
    EXPECT_EQ(current->text(QAccessible::Value), "10");
    EXPECT_EQ(current->text(QAccessible::Description), "10");
    // The slider works in positions, so its plain accessible value would be a number without
    // meaning to a listener. The checks demand the cell's value and range instead.
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(&pane.whatIfSlider());
    EXPECT_EQ(slider->text(QAccessible::Name), "What-if value");
    EXPECT_EQ(slider->text(QAccessible::Value), "10");
    ASSERT_TRUE(slider->valueInterface());
    EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), 10);
    EXPECT_EQ(slider->valueInterface()->minimumValue().toDouble(), 5);
    EXPECT_EQ(slider->valueInterface()->maximumValue().toDouble(), 15);
    // Setting the value through accessibility takes the cell's number as well: 12 has to arrive in
    // B2 as 12, and must not be read as position 12 of the slider.
    slider->valueInterface()->setCurrentValue(12.0);
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 12);
    EXPECT_EQ(slider->text(QAccessible::Value), "12");
    for (auto* caption : pane.findChildren<QLabel*>())
        if (caption->text() == "Min" || caption->text() == "Max" || caption->text() == "Step") {
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(caption)->state().invisible)
                << caption->text().toStdString();
        }
}

TEST(ChartViewerPane, TheSeriesChipsShowTheNamesTheChartReadsFromItsCells) {
    Views f;
    auto viewer = f.viewer(ChartKind::line, 900, 500);
    ChartViewerPane& pane = *viewer;
    // Chips are named by series index without gaps, so the walk ends at the first index that has
    // none. Each entry joins the text and the tooltip, because the tooltip tells whether a click
    // would hide or show the series.
    auto chips = [&] {
        std::vector<std::string> out;
        for (int i = 0;; ++i) {
            auto* chip = pane.seriesList().findChild<QAbstractButton*>(QString("chart-viewer-series-%1").arg(i));
            if (!chip) return out;
            out.push_back(chip->text().toStdString() + " | " + chip->toolTip().toStdString());
        }
    };
    // The legend's names: the series as the chart resolves them.
    const auto frame = pane.canvas().model().frame({600, 400}, false);
    // The frame resolves the header cells into names. Checking these first separates a failure to
    // read the cells from a failure to show them on the chips.
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->data.series.size(), 2u);
    EXPECT_EQ(frame->data.series[0].name, "North");
    EXPECT_EQ(chips(), (std::vector<std::string>{"North | Hide North", "South | Hide South"}));
    // A renamed header follows at once, and a hidden series keeps its name.
    f.table({{"", "East"}});
    // The one-row table written before this replaces B1 and leaves the other cells, so the second
    // chip is still South. Clicking that chip hides the series, and its tooltip turns from Hide to
    // Show.
    pane.seriesList().findChild<QAbstractButton*>("chart-viewer-series-1")->click();
    QApplication::processEvents();
    EXPECT_EQ(chips(), (std::vector<std::string>{"East | Hide East", "South | Show South"}));
}

// Starts from a click on a bar and carries the linked cell into the what-if panel, then works that
// panel by keyboard. Each stage uses the target set by the one before.
TEST(ChartViewerPane, ClickLinksACellAndTheWhatIfPanelTakesKeys) {
    Views f;
    auto viewer = f.viewer(ChartKind::column, 900, 560);
    ChartViewerPane& pane = *viewer;
    QApplication::processEvents();
    ChartCanvasWidget& canvas = pane.canvas();
    // Click the middle of the first bar: the cell it was drawn from is linked.
    const auto frame = canvas.model().frame({double(canvas.width()), double(canvas.height())}, false);
    ASSERT_TRUE(frame);
    // A reference into the scene held by the frame, so the frame has to outlive it.
    const auto& items = std::get<DiduzCharts::ChartScene>(frame->scene).layout.hitItems;
    ASSERT_FALSE(items.empty());
    // Anchors are in canvas coordinates, since the frame was made at the canvas's size. The y axis
    // points down, so the added 2 px put the click just below the anchor.
    const QPoint at(static_cast<int>(items[0].anchor.x), static_cast<int>(items[0].anchor.y) + 2);
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, at);
    ASSERT_TRUE(canvas.model().linked.get());
    // The first hit item is North's first point, which is read from B2. The text gives the sheet,
    // the cell and the current number.
    EXPECT_EQ(pane.linkedText().text(), "Data!B2 = 10");
    auto* use = pane.findChild<QPushButton*>("chart-viewer-use-linked");
    ASSERT_TRUE(use && use->isVisible());
    use->click();
    EXPECT_EQ(pane.whatIfCell().text(), "Data!B2");
    // Keys only: a typed range and step, then the one-step button from the keyboard.
    auto* max = pane.findChild<QLineEdit*>("chart-whatif-max");
    auto* step = pane.findChild<QLineEdit*>("chart-whatif-step");
    ASSERT_TRUE(max && step);
    EXPECT_EQ(max->text(), "15");
    max->setFocus();
    // Typed characters go in at the cursor, so the old text is selected first and replaced.
    // Without that, "40" would be added to the 15 already there.
    max->selectAll();
    QTest::keyClicks(max, "40");
    QTest::keyClick(max, Qt::Key_Return);
    step->setFocus();
    step->selectAll();
    // A decimal comma is accepted and means the same as a point: "2,5" is stored as 2.5.
    QTest::keyClicks(step, "2,5");
    QTest::keyClick(step, Qt::Key_Return);
    EXPECT_EQ(canvas.model().whatIf.get()->max, 40);
    EXPECT_EQ(canvas.model().whatIf.get()->step, 2.5);
    auto* up = pane.findChild<QPushButton*>("chart-whatif-up");
    up->setFocus();
    // Space presses the button that has the focus. One step up from 10 with a step of 2.5 writes
    // 12.5 to B2.
    QTest::keyClick(up, Qt::Key_Space);
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 12.5);
    // A refused cell shows why and keeps the target.
    pane.whatIfCell().setText("A1");
    QTest::keyClick(&pane.whatIfCell(), Qt::Key_Return);
    auto* message = pane.findChild<QLabel*>("chart-whatif-message");
    // A1 is the table's corner and holds no number, so it is refused. The target stays B2, so a
    // mistyped cell does not take the slider away from the cell it was driving.
    EXPECT_EQ(message->text(), "Pick a cell that contains a number, not a formula.");
    EXPECT_EQ(canvas.model().whatIfTargetText(), "Data!B2");
    pane.findChild<QPushButton*>("chart-whatif-clear")->click();
    // Clearing removes the target from the model and also empties the field, which would otherwise
    // go on naming a cell that is no longer driven.
    EXPECT_FALSE(canvas.model().whatIf.get());
    EXPECT_TRUE(pane.whatIfCell().text().isEmpty());
}

// The input cell's text is the viewer's, not the pane's: back to the sheet and open again, the field
// still names the cell the slider drives, and text typed without Return is still there.
TEST(ChartViewerPane, TheWhatIfCellFieldKeepsItsTextWhenTheViewerIsOpenedAgain) {
    Views f;
    auto viewer = f.viewer(ChartKind::column, 900, 560);
    QApplication::processEvents();
    const auto id = ChartsState::of(*f.session).viewerObjectID.get();
    // Plays leaving the viewer and opening it again: the pane is destroyed, the viewed object is
    // cleared and set to the same id, and a new pane is built. What is still there afterwards must
    // have been kept outside the widgets.
    auto reopen = [&] {
        viewer.reset();
        ChartsState::of(*f.session).viewerObjectID.set(std::nullopt);
        ChartsState::of(*f.session).viewerObjectID.set(id);
        viewer = std::make_unique<ChartViewerPane>(*f.session);
        viewer->resize(900, 560);
        viewer->show();
        QApplication::processEvents();
    };
    // This pointer belongs to the first pane and dangles after reopen(), so later steps ask the
    // current viewer for its field.
    QLineEdit* cell = &viewer->whatIfCell();
    cell->setFocus();
    // Typed in lower case and without a sheet, "b2" is rewritten on Return as "Data!B2", the form
    // in which the target is named elsewhere in the panel.
    QTest::keyClicks(cell, "b2");
    QTest::keyClick(cell, Qt::Key_Return);
    ASSERT_EQ(viewer->whatIfCell().text(), "Data!B2");
    reopen();
    EXPECT_EQ(viewer->whatIfCell().text(), "Data!B2");
    EXPECT_EQ(viewer->canvas().model().whatIfTargetText(), "Data!B2");
    // The character lands after the restored text, and Return is not pressed. The text kept is
    // therefore what was typed, not a name worked out again from the target.
    QTest::keyClicks(&viewer->whatIfCell(), "x");
    reopen();
    EXPECT_EQ(viewer->whatIfCell().text(), "Data!B2x") << "typed, not yet submitted";
    // Clear has to drop the kept text as well as the target, or the old cell would come back with
    // the next pane.
    viewer->findChild<QPushButton*>("chart-whatif-clear")->click();
    reopen();
    EXPECT_TRUE(viewer->whatIfCell().text().isEmpty());
}

TEST(ChartViewerPane, TheRubberBandZoomsTheSecondaryAxisAndCopyTakesTheChartAsShown) {
    using DiduzCharts::SeriesAxis;
    Views f;
    const auto chart = f.insert(ChartKind::line);
    // The second series moves to the secondary axis before the viewer opens. Without that the
    // layout has no second value axis and the band would have nothing to zoom there.
    ChartEditor::object(chart.id, f.session)->apply("Secondary axis", [](ChartSpec& s) { s.series[1].axis = SeriesAxis::secondary; });
    ChartsState::of(*f.session).viewerObjectID.set(chart.id);
    ChartViewerPane pane(*f.session);
    pane.resize(900, 500);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ChartCanvasWidget& canvas = pane.canvas();
    ChartViewerModel& model = canvas.model();
    const DiduzCharts::Size size{double(canvas.width()), double(canvas.height())};
    // Returns the layout by value, so a layout taken earlier stays as it was. "whole" keeps the
    // unzoomed geometry and serves as the reference after the model has zoomed.
    const auto drawn = [&] { return std::get<DiduzCharts::ChartScene>(model.frame(size, false)->scene).layout; };
    const auto whole = drawn();
    ASSERT_TRUE(whole.y2Axis);
    auto* zoomIn = pane.findChild<QToolButton*>("chart-viewer-zoom-in");
    ASSERT_TRUE(zoomIn);
    EXPECT_TRUE(zoomIn->isEnabled());
    const auto& plot = whole.plotRect;
    // The band's corners are fractions of the plot, so they stay inside it at any canvas size:
    // from 20 % across and 20 % down to 70 % across and 75 % down.
    const QPoint a(int(plot.minX() + plot.width * 0.2), int(plot.minY() + plot.height * 0.2));
    const QPoint b(int(plot.minX() + plot.width * 0.7), int(plot.minY() + plot.height * 0.75));
    QTest::mousePress(&canvas, Qt::LeftButton, {}, a);
    QTest::mouseMove(&canvas, b);
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, b);
    ASSERT_TRUE(model.viewport.get());
    const auto band = *model.viewport.get();
    // The secondary axis takes the values under the band, as the primary does, and is drawn with them.
    const auto under = [&](QPoint p, SeriesAxis axis) { return whole.dataPoint({double(p.x()), double(p.y())}, axis)->second; };
    ASSERT_TRUE(band.y && band.y2);
    // Pixels count downwards while values grow upwards, so the upper corner gives the top of the
    // new range and the lower corner its bottom. The expected values come from the unzoomed
    // layout, which was on screen when the band was drawn.
    EXPECT_NEAR(band.y->second, under(a, SeriesAxis::primary), 1e-6);
    EXPECT_NEAR(band.y2->first, under(b, SeriesAxis::secondary), 1e-6);
    EXPECT_NEAR(band.y2->second, under(a, SeriesAxis::secondary), 1e-6);
    const auto zoomed = drawn();
    // The model could hold the right band while the drawing ignored it, so the range is read back
    // from a layout made after the zoom.
    EXPECT_NEAR(zoomed.viewport()->y2->first, band.y2->first, 1e-6);
    EXPECT_NEAR(zoomed.viewport()->y2->second, band.y2->second, 1e-6);
    EXPECT_TRUE(pane.findChild<QWidget*>("chart-viewer-zoomed")->isVisible());
    // Zoom in from the toolbar: both value axes narrow about the plot's centre.
    zoomIn->click();
    const auto in = *model.viewport.get();
    const auto span = [](const auto& r) { return r->second - r->first; };
    // One step divides each span by 1.25, the same factor as the zoom key. A band 10 high becomes
    // 8 high, on both value axes alike.
    EXPECT_NEAR(span(in.y), span(band.y) / 1.25, 1e-6);
    EXPECT_NEAR(span(in.y2), span(band.y2) / 1.25, 1e-6);

    // Copy chart: the visible series at the current zoom, as an export would write it.
    pane.seriesList().findChild<QAbstractButton*>("chart-viewer-series-0")->click();
    QApplication::processEvents();
    ASSERT_TRUE(model.hiddenSeries.get().contains(0));
    // Draws the model once more at the canvas's size after the series was hidden, so the state to
    // be copied has been shown.
    model.frame(size, false);
    pane.findChild<QPushButton*>("chart-viewer-copy")->click();
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("Chart copied (PDF and PNG)"));
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied && copied->hasFormat("image/png") && copied->hasFormat("application/pdf"));
    // The clipboard's PNG has to equal an export at twice the size byte for byte, so it covers the
    // zoom, the hidden series and the scale in one comparison.
    const auto shown = model.exportData(ChartExportFormat::png, 2).value();
    const auto bytes = [](const std::vector<std::uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())); };
    EXPECT_EQ(copied->data("image/png"), bytes(shown));
    // Undoes the zoom and shows the series again. The export must now differ; otherwise the
    // equality above would hold even for a copy that ignored the view.
    model.resetView();
    model.toggleSeries(0);
    model.frame(size, false);
    EXPECT_NE(bytes(model.exportData(ChartExportFormat::png, 2).value()), bytes(shown));  // the stored chart differs

    // A click on a series' legend entry hides it; the last visible series stays.
    const auto legend = drawn().legend;
    // The entry is looked up by series index and not by position, so the test does not depend on
    // the order of the legend.
    const auto south = std::ranges::find_if(legend, [](const auto& e) { return e.seriesIndex == 1; });
    ASSERT_NE(south, legend.end());
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(int(south->frame.midX()), int(south->frame.midY())));
    EXPECT_EQ(model.hiddenSeries.get(), std::set<std::int64_t>{1});
    const auto rest = drawn().legend;
    // A hidden series leaves the legend, so the layout has to be drawn anew before the next click.
    // The click on the one entry left must change nothing, because the chart would have no series
    // to show.
    ASSERT_EQ(rest.size(), 1u);
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(int(rest[0].frame.midX()), int(rest[0].frame.midY())));
    EXPECT_EQ(model.hiddenSeries.get(), std::set<std::int64_t>{1});
}

// Edits a chart from the inspector and takes the edits back through the session's undo. It also
// checks that the chosen tab is kept in the charts state and that a bad cell reference is refused.
TEST(ChartInspectorPane, TitleAndColourEditsUndo) {
    Views f;
    const auto chart = f.insert(ChartKind::column);
    ChartInspectorPane pane(*f.session);
    pane.show();
    ChartInspectorTabs& tabs = pane.tabs();
    EXPECT_EQ(tabs.kind().currentData().toInt(), static_cast<int>(ChartKind::column));
    tabs.setCurrentIndex(2);
    EXPECT_EQ(ChartsState::of(*f.session).inspectorTab.get(), ChartInspectorTab::axes);
    // A second pane made while the first still lives opens on the same tab, which shows that the
    // choice is read from the session's state and not from the first pane.
    EXPECT_EQ(ChartInspectorPane(*f.session).tabs().currentIndex(), 2) << "a pane made again shows the kept tab";
    tabs.setCurrentIndex(3);
    EXPECT_EQ(ChartsState::of(*f.session).inspectorTab.get(), ChartInspectorTab::elements);
    tabs.titleField().setText("Revenue");
    // QLineEdit does not emit editingFinished when its text is set by code, so the test emits it
    // as leaving the field would. Without the signal the new title would not be stored.
    Q_EMIT tabs.titleField().editingFinished();
    EXPECT_EQ(f.stored(chart.id).title, "Revenue");
    // Two live colours in a row play a drag through a colour picker. The chart shows the last one,
    // and both have to end in one undo step.
    tabs.liveColor(0xFF0000FF);
    tabs.liveColor(0x00FF00FF);
    EXPECT_EQ(f.stored(chart.id).series[0].style.color, DiduzCore::RGBA(0x00FF00FF));  // previewed
    f.session->undo();  // lands the colour first, then takes it back
    EXPECT_FALSE(f.stored(chart.id).series[0].style.color);
    EXPECT_EQ(f.stored(chart.id).title, "Revenue");
    // The second undo reaches the title directly. Had the two live colours made a step each, it
    // would take back a colour here and the title would still be "Revenue".
    f.session->undo();
    EXPECT_EQ(f.stored(chart.id).title, "");
    auto* values = &tabs.findChild<RefField*>("chart-series-0-1")->field();  // the first series' values
    values->setText("Nowhere!A1");
    Q_EMIT values->editingFinished();
    EXPECT_TRUE(values->invalid());  // refused and marked
    // The refused reference leaves the stored one in place. It prints as "B2:B5" without a sheet
    // name because it is written relative to the sheet "Data".
    EXPECT_EQ(ChartFormat::text(f.stored(chart.id).series[0].values, "Data"), "B2:B5");
}

TEST(ChartInspectorPane, TheStyleTabChoosesTheSeriesItsColourChanges) {
    Views f;
    const auto chart = f.insert(ChartKind::line);
    ChartInspectorPane pane(*f.session);
    pane.show();
    ChartInspectorTabs& tabs = pane.tabs();
    ASSERT_GE(tabs.styleSeries().count(), 2);
    // Chooses the second series, counted from 0, in the Style tab. The choice has to reach the
    // selection shared by the tabs, which decides the series a live colour is written to.
    tabs.styleSeries().setCurrentIndex(1);
    EXPECT_EQ(tabs.selectedSeries(), 1);  // one choice for every tab
    tabs.liveColor(0x00FF00FF);
    EXPECT_EQ(f.stored(chart.id).series[1].style.color, DiduzCore::RGBA(0x00FF00FF));
    // The first series must still have no colour of its own, or the edit would have gone to the
    // default series as well.
    EXPECT_FALSE(f.stored(chart.id).series[0].style.color);
    EXPECT_EQ(tabs.styleSeries().currentIndex(), 1);  // kept through the refresh the edit causes
}

// The series chosen in the Style tab belongs to the chart it was chosen on: another chart selected starts
// with none chosen, so a colour typed there lands on that chart's first series.
TEST(ChartInspectorPane, AnotherChartSelectedStartsWithNoSeriesChosen) {
    Views f;
    const auto first = f.insert(ChartKind::line);
    const auto second = f.insert(ChartKind::line);
    // Inserting the second chart may have moved the selection, so the first chart is selected
    // explicitly before the pane is built on it.
    f.session->selectedObjectID.set(first.id);
    ChartInspectorPane pane(*f.session);
    pane.show();
    ChartInspectorTabs& tabs = pane.tabs();
    tabs.setCurrentIndex(1);
    tabs.styleSeries().setCurrentIndex(1);
    // Goes to the second chart and then back to the first. On the way back the choice made before
    // the loop must be forgotten too, so it is not kept per chart.
    for (const auto& [id, typed] : {std::pair{second.id, "#D4313F"}, std::pair{first.id, "#0891B2"}}) {
        f.session->selectedObjectID.set(id);
        // Read directly after the selection changes, with no events processed in between, so the
        // choice has to be reset at once. A colour typed right after switching would otherwise
        // reach the old index.
        EXPECT_EQ(tabs.selectedSeries(), 0);
        tabs.colorField().swatch().click();
        auto* hex = tabs.colorField().popover()->findChild<QLineEdit*>("chart-color-hex");
        ASSERT_TRUE(hex);
        hex->setText(typed);
        // Return in the hex field commits the typed colour. The popover is then closed and the
        // events run, so any edit still pending has landed before the chart is read.
        QTest::keyClick(hex, Qt::Key_Return);
        tabs.colorField().popover()->close();
        QApplication::processEvents();
        // The expected colour comes from the same reader that takes typed hex text, so the test
        // does not fix how that text is turned into a colour.
        EXPECT_EQ(f.stored(id).series[0].style.color, HexReading::read(typed)) << typed;
        EXPECT_FALSE(f.stored(id).series[1].style.color) << typed;
    }
}

// In the narrowest inspector the Style tab's pin text wraps inside the pane instead of running past its
// edge, and a click on the text pins the theme as a click on the box does.
TEST(ChartInspectorPane, ThePinTextWrapsInANarrowInspectorAndAClickOnItPins) {
    Views f;
    const auto chart = f.insert(ChartKind::column);
    ChartInspectorPane pane(*f.session);
    pane.resize(240, 640);
    pane.show();
    // The pin row is in the second tab, so that tab has to be current for the label to be visible
    // and laid out at the pane's width.
    pane.tabs().setCurrentIndex(1);
    QApplication::processEvents();
    auto* text = pane.findChild<QLabel*>("chart-pin-theme-text");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->isVisible());
    // The row asks for less than the narrowest inspector, so it never widens the pane.
    EXPECT_LT(text->parentWidget()->minimumSizeHint().width(), 200);
    // The label's rectangle is mapped into the pane, because its own position is relative to the
    // row that holds it.
    const QRect shown(text->mapTo(&pane, QPoint(0, 0)), text->size());
    EXPECT_LE(shown.right(), pane.width()) << "the text runs past the inspector's edge";
    // One and a half line spacings lie between one line and two: with a spacing of 16 the limit is
    // 24, which a single line of 16 stays under and two lines of 32 exceed.
    EXPECT_GT(text->height(), text->fontMetrics().lineSpacing() * 3 / 2) << "it wraps onto a second line";
    auto* box = pane.findChild<QCheckBox*>("chart-pin-theme");
    // The text stands in a label beside the box, where a screen reader would not connect the two,
    // so the box needs the sentence as its accessible name.
    EXPECT_EQ(box->accessibleName(), "Keep this theme in dark and light appearance");
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    // The box could be checked without the chart having changed, so the pin is also read from the
    // stored chart.
    EXPECT_TRUE(ChartPayload::chart(ChartsState::object(chart.id, f.session->workbook())->object)->pinTheme);
}

// At the inspector's default width every tab title shows whole, none of them behind the strip's scroll
// arrows.
TEST(ChartInspectorPane, EveryTabShowsAtTheDefaultWidth) {
    Views f;
    f.insert(ChartKind::column);
    ChartInspectorPane pane(*f.session);
    pane.resize(264, 640);  // what the default inspector leaves inside its margins
    pane.show();
    QApplication::processEvents();
    QTabBar* strip = pane.tabs().tabBar();
    QStringList titles;
    for (int i = 0; i < strip->count(); ++i) titles << strip->tabText(i);
    ASSERT_EQ(titles, (QStringList{"Data", "Style", "Axes", "Elements"}));
    // The tabs stand in a row from left to right, so if the last one ends inside the strip the
    // others do too.
    const QRect last = strip->tabRect(strip->count() - 1);
    EXPECT_LE(last.right(), strip->width()) << "the last tab runs " << last.right() - strip->width() << " px past the strip";
}

TEST(ChartInspectorPane, AColourPopoverClosedWithoutAChoiceLeavesTheSeriesAsItWas) {
    Views f;
    const auto chart = f.insert(ChartKind::column);
    ChartInspectorPane pane(*f.session);
    pane.show();
    pane.tabs().setCurrentIndex(1);
    // The undo label before the popover opens. An edit made by opening or closing it would add a
    // step and change this text.
    const auto before = f.session->engine().undoLabel();
    pane.tabs().colorField().swatch().click();
    ASSERT_TRUE(pane.tabs().colorField().popover());
    pane.tabs().colorField().popover()->close();
    QApplication::processEvents();
    // The colour must stay unset. Storing the colour the swatch shows would look the same at first
    // but would cut the series loose from the palette.
    EXPECT_FALSE(f.stored(chart.id).series[0].style.color);
    EXPECT_EQ(f.session->engine().undoLabel(), before);  // and no step was made of it
}

TEST(ChartInspectorPane, OptionsOfTheChartsKindOnly) {
    Views f;
    const auto chart = f.insert(ChartKind::line);
    ChartInspectorPane pane(*f.session);
    pane.show();
    // Answers for the first widget with this accessible name, and false when there is none.
    // isVisibleTo follows the tab pages, so a row on a page that is not current counts as hidden.
    auto visible = [&](const char* label) {
        for (auto* w : pane.findChildren<QWidget*>())
            if (w->accessibleName() == QString::fromUtf8(label)) return w->isVisibleTo(&pane);
        return false;
    };
    // The kind's own settings are in the Style tab, under the series' look; the data labels' in Elements.
    pane.tabs().setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(visible("Smooth lines"));
    EXPECT_FALSE(visible("Label position"));
    auto* kindRows = pane.findChild<QWidget*>("chart-kind-options");
    ASSERT_TRUE(kindRows);
    // Being visible while the Style tab is open is not enough: the rows could lie outside the
    // tabs. This ties them to that tab's page.
    EXPECT_TRUE(pane.tabs().widget(1)->isAncestorOf(kindRows));
    pane.tabs().setCurrentIndex(3);
    QApplication::processEvents();
    EXPECT_TRUE(visible("Label position"));
    EXPECT_FALSE(visible("Smooth lines"));
    auto* place = pane.findChild<QComboBox*>("chart-label-position");
    ASSERT_TRUE(place);
    place->setCurrentIndex(2);
    // QComboBox emits activated for a choice made by the user and not for setCurrentIndex, so the
    // signal is sent by hand after the index is set.
    Q_EMIT place->activated(2);
    EXPECT_EQ(f.stored(chart.id).options.dataLabels.position, DiduzCharts::DataLabelPosition::center);
    // Takes the label position back, so that the undo checked below belongs to the smoothing edit
    // alone.
    f.session->undo();
    pane.tabs().setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_FALSE(visible("Bin count")) << "a histogram's option is not offered for a line";
    QCheckBox* smooth = nullptr;
    for (auto* box : pane.findChildren<QCheckBox*>())
        if (box->accessibleName() == QStringLiteral("Smooth lines")) smooth = box;
    ASSERT_TRUE(smooth);
    smooth->setChecked(true);
    EXPECT_TRUE(f.stored(chart.id).options.smoothing);
    // undo() returns the labels of the steps it took back. Exactly one is expected, with the name
    // the user reads in the undo menu.
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Smooth Lines"});
    EXPECT_FALSE(f.stored(chart.id).options.smoothing);
    // The kind menu also holds the families' titles, so a row's number is not the kind's value.
    // The row is found through the kind stored as its data.
    const int histogram = pane.tabs().kind().findData(static_cast<int>(ChartKind::histogram));
    pane.tabs().kind().setCurrentIndex(histogram);
    Q_EMIT pane.tabs().kind().activated(histogram);
    QApplication::processEvents();
    pane.tabs().refresh();
    EXPECT_TRUE(visible("Bin count"));
    EXPECT_FALSE(visible("Smooth lines"));
    // The fields of the other kinds: a typed number, an optional bound, a colour, the total bars.
    struct Field { ChartKind kind; const char* label; const char* text; std::function<bool(const DiduzCharts::ChartOptions&)> stored; };
    // Each row types a text and checks the option stored from it. "2,5" is read as 2.5; an empty
    // maximum clears the bound set by the row before it. "4; 2, x" becomes {3, 1}: bars are typed
    // from 1 and stored from 0, in the typed order, and the part that is no number is dropped.
    // "abc" leaves the diameter at 44.
    const std::vector<Field> fields{
        {ChartKind::histogram, "Bin width", "2,5", [](const auto& o) { return o.binWidth == 2.5; }},
        {ChartKind::heatmap, "Colour maximum", "40", [](const auto& o) { return o.colorMax == std::optional(40.0); }},
        {ChartKind::heatmap, "Colour maximum", "", [](const auto& o) { return !o.colorMax; }},
        {ChartKind::waterfall, "Total colour", "#00aa33", [](const auto& o) { return o.totalColor == DiduzCore::RGBA::hex(0x00AA33); }},
        {ChartKind::waterfall, "Total bars", "4; 2, x", [](const auto& o) { return o.waterfallTotals == std::vector<std::int64_t>{3, 1}; }},
        {ChartKind::bubble, "Largest bubble", "abc", [](const auto& o) { return o.bubbleMaxDiameter == 44; }}};
    for (const auto& field : fields) {
        // The kind is changed through the chart's editor and not the combo box, so refresh() is
        // called to bring the tabs' rows into line with the new kind before a field is looked for.
        ChartsState::of(*f.session).editor(chart.id)->apply("Chart Type", [&](ChartSpec& s) { s.kind = field.kind; });
        pane.tabs().refresh();
        QLineEdit* edit = nullptr;
        for (auto* e : pane.findChildren<QLineEdit*>())
            if (e->accessibleName() == QString::fromUtf8(field.label)) edit = e;
        ASSERT_TRUE(edit && visible(field.label)) << field.label;
        edit->setText(QString::fromUtf8(field.text));
        // As with the title field, text set by code does not count as a finished edit, so the
        // signal is emitted by hand.
        Q_EMIT edit->editingFinished();
        EXPECT_TRUE(field.stored(f.stored(chart.id).options)) << field.label << " " << field.text;
    }
}

// A click or a double click on a family's title in the open kind menu leaves the menu open and the chart
// as it was, also after the pointer passed over a kind; a click on a kind then chooses it.
TEST(ChartInspectorPane, AClickOnAFamilysTitleInTheKindMenuKeepsItOpen) {
    Views f;
    const auto chart = f.insert(ChartKind::column);
    ChartInspectorPane pane(*f.session);
    pane.resize(340, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QComboBox& kind = pane.tabs().kind();
    // Lets the popup show all its rows at once. Otherwise some would be scrolled out of view, and
    // the point worked out for them would miss the list.
    kind.setMaxVisibleItems(kind.count());
    const auto before = f.session->engine().undoLabel();
    kind.showPopup();
    QAbstractItemView* list = kind.view();
    ASSERT_TRUE(list->window()->isVisible());
    const auto at = [&](const char* text) {
        // EXPECT is used because the lambda returns a point and a fatal assertion needs a void
        // function.
        const int row = kind.findText(QString::fromUtf8(text));
        EXPECT_GE(row, 0) << text;
        return list->visualRect(list->model()->index(row, 0)).center();
    };
    for (const char* family : {"Trend", "Comparison", "Matrix & Surface"}) {
        // The pointer passes over a kind first, which highlights it. A click on the title must not
        // then choose the kind that was highlighted last.
        QTest::mouseMove(list->viewport(), at("Area"));
        QTest::mouseMove(list->viewport(), at(family));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(family));
        EXPECT_TRUE(list->window()->isVisible()) << family << ": the menu closed";
        // A double click is sent as a sequence of its own, with a second press and release, so it
        // is checked apart from the single click.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at(family));
        EXPECT_TRUE(list->window()->isVisible()) << family << ": the menu closed on a double click";
        EXPECT_EQ(f.stored(chart.id).kind, ChartKind::column) << family;
    }
    // No undo step may have been made, not even one that sets the kind the chart already has.
    EXPECT_EQ(f.session->engine().undoLabel(), before);
    QTest::mouseMove(list->viewport(), at("Line"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at("Line"));
    // The closing counterpart of the checks above: the same mouse events on a real kind have to
    // close the menu and store the choice.
    EXPECT_FALSE(list->window()->isVisible());
    EXPECT_EQ(f.stored(chart.id).kind, ChartKind::line);
}

// A chart or a figure too wide for a PDF page writes no file, and the status names it and says why.
TEST(ChartViewerPane, AChartOrFigureTooWideForAPDFPageIsNamedAndNotWritten) {
    Views f;
    const std::string why = "was not exported: a PDF page is at most 14,400 points wide and high.";
    TestSupport::TempDir dir;
    {
        // The pane lives in this block, so the viewer is gone before the figure studio is built on
        // the same session.
        auto pane = f.viewer(ChartKind::column, 900, 600);
        auto wide = f.objects().back();
        // One point over the limit of 14,400, so the boundary itself is tested. The object is a
        // copy, and the update below writes it back to the workbook.
        wide.width = 14401;
        f.session->updateObject(wide, "Resize");
        EXPECT_FALSE(pane->exportTo(QString::fromStdString((dir.path / "wide.pdf").string()), 1,
                                    ChartExportFormat::pdf));
        EXPECT_EQ(f.session->statusMessage.get().value_or(""), "\u201C" + wide.name + "\u201D " + why);
        // The same chart as SVG has no page limit.
        EXPECT_TRUE(pane->exportTo(QString::fromStdString((dir.path / "wide.svg").string()), 1,
                                   ChartExportFormat::svg));
    }
    auto studio = f.studioWithTwoPanels(1000, 600);
    ASSERT_TRUE(studio->save());
    // Saving first puts the figure among the objects under a name, which the message below has to
    // quote. The draft is then widened as a copy and set again, so the export reads the width from
    // the draft.
    auto figure = ChartsState::of(*f.session).figureDraft.get().value();
    figure.width = 20000;
    ChartsState::of(*f.session).figureDraft.set(figure);
    EXPECT_FALSE(studio->exportTo(QString::fromStdString((dir.path / "figure.pdf").string())));
    EXPECT_EQ(f.session->statusMessage.get().value_or(""),
              "\u201C" + f.objects().back().name + "\u201D " + why);
    // The refusal has to come before a file is opened: an empty or half-written PDF left in the
    // folder would also fail here.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "wide.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "figure.pdf"));
}

// Takes a figure of two charts through reordering, saving, undo and export. The export part covers
// the ways a file name can go wrong: a missing folder, no extension and the wrong one.
TEST(FigureStudioPane, TwoPanelsSaveAndExport) {
    Views f;
    auto studio = f.studioWithTwoPanels(1000, 600);
    FigureStudioPane& pane = *studio;
    const auto& draft = ChartsState::of(*f.session).figureDraft.get();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->panels.size(), 2u);
    EXPECT_EQ(draft->cols, 2);
    EXPECT_EQ(pane.panels().count(), 2);
    EXPECT_FALSE(pane.preview().pixmap().isNull());
    // The move works on the selected panel, and after the two additions that is the last one.
    // Moving it up by one puts the line chart in front of the column chart.
    pane.moveSelectedPanel(-1);
    EXPECT_EQ(ChartsState::of(*f.session).figureDraft.get()->panels[0].chart.kind, ChartKind::line);
    const auto before = f.objects().size();
    ASSERT_TRUE(pane.save());
    EXPECT_EQ(f.objects().size(), before + 1);
    EXPECT_EQ(f.objects().back().kind, "figure");
    EXPECT_EQ(f.objects().back().name, "Figure");
    // Saving must be a single undo step: one undo removes the figure and leaves the charts it was
    // made from.
    f.session->undo();
    EXPECT_EQ(f.objects().size(), before);
    TestSupport::TempDir dir;
    ASSERT_TRUE(pane.exportTo(QString::fromStdString((dir.path / "figure.pdf").string())));
    EXPECT_TRUE(TestSupport::readText(dir.path / "figure.pdf").starts_with("%PDF"));
    // The folder "missing" is not created, so the file cannot be opened. The failure comes back as
    // false and as a status message, not as an exception.
    EXPECT_FALSE(pane.exportTo(QString::fromStdString((dir.path / "missing" / "figure.pdf").string())));
    EXPECT_TRUE(f.session->statusMessage.get()->starts_with("Export failed"));
    // A name without an extension takes the chosen format's; another kind of file is refused with a reason.
    ASSERT_TRUE(pane.exportTo(QString::fromStdString((dir.path / "plain").string())));
    EXPECT_TRUE(TestSupport::readText(dir.path / "plain.pdf").starts_with("%PDF"));
    EXPECT_FALSE(pane.exportTo(QString::fromStdString((dir.path / "odd.jpg").string())));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "odd.jpg"));
    EXPECT_EQ(*f.session->statusMessage.get(), "Nothing was exported: \u201Codd.jpg\u201D is not a PNG, PDF or SVG file name.");
}


// The preview fits the pane until a zoom button is pressed; the zoom steps from what is seen, stops at its
// bounds and Fit brings the fitted preview back. The notes are kept for the session: a studio opened again
// shows them.
TEST(FigureStudioPane, ZoomFitAndNotes) {
    Views f;
    auto studio = f.studioWithTwoPanels(1000, 600);
    FigureStudioPane& pane = *studio;
    QApplication::processEvents();
    const auto& draft = *ChartsState::of(*f.session).figureDraft.get();
    // The zoom, the fit flag and the notes live with the session and not with the pane. This
    // reference is therefore still good after the studio is destroyed further down.
    FigureViewState& view = FigureViewState::of(*f.session);
    ASSERT_TRUE(view.fit);
    EXPECT_TRUE(pane.fitButton().isChecked());
    const double fitted = pane.previewScale();
    // Fitting shrinks a figure but does not enlarge it past its real size, and a tiny scale would
    // mean that the pane was not yet laid out.
    EXPECT_GT(fitted, 0.1);
    EXPECT_LE(fitted, 1.0);
    // The pixmap can hold more pixels than it covers on screen, so its width is taken in logical
    // units, the same units as the figure's width times the scale.
    const auto shownWidth = [&] { return pane.preview().pixmap().deviceIndependentSize().width(); };
    EXPECT_NEAR(shownWidth(), draft.width * fitted, 1.0);
    EXPECT_EQ(pane.zoomLabel().text(), QString::number(std::lround(fitted * 100)) + "%");

    QTest::mouseClick(pane.findChild<QPushButton*>("figure-zoom-in"), Qt::LeftButton);
    EXPECT_FALSE(view.fit);
    EXPECT_FALSE(pane.fitButton().isChecked());
    // The first step starts from the fitted scale and not from 100 %: a preview fitted at 0.60
    // goes to 0.75. Starting elsewhere would make the picture jump at the first press.
    EXPECT_NEAR(view.zoom, fitted * 1.25, 1e-9);
    EXPECT_NEAR(shownWidth(), draft.width * fitted * 1.25, 1.0);
    // Twenty steps up go far past the bound, so the zoom has to stop exactly at its maximum, and
    // the button that could go no further is disabled. The forty steps down test the minimum in
    // the same way.
    pane.zoomBy(20);
    EXPECT_EQ(view.zoom, FigureViewState::maxZoom);
    EXPECT_EQ(pane.zoomLabel().text(), "400%");
    EXPECT_FALSE(pane.findChild<QPushButton*>("figure-zoom-in")->isEnabled());
    EXPECT_GT(pane.preview().width(), pane.findChild<QScrollArea*>("figure-preview-scroll")->viewport()->width());  // it scrolls
    pane.zoomBy(-40);
    EXPECT_EQ(view.zoom, FigureViewState::minZoom);
    EXPECT_FALSE(pane.findChild<QPushButton*>("figure-zoom-out")->isEnabled());
    QTest::mouseClick(&pane.fitButton(), Qt::LeftButton);
    EXPECT_TRUE(view.fit);
    EXPECT_TRUE(pane.fitButton().isChecked());
    EXPECT_NEAR(pane.previewScale(), fitted, 1e-9);
    // A narrower pane fits a smaller preview.
    pane.resize(700, 600);
    // The preview refits when the resize reaches the pane, so the events run before the scale is
    // read.
    QApplication::processEvents();
    EXPECT_LT(pane.previewScale(), fitted);

    pane.notes().setFocus();
    QTest::keyClicks(&pane.notes(), "Panel b uses the 2025 figures.");
    EXPECT_EQ(view.noteText, "Panel b uses the 2025 figures.");
    // The first studio is destroyed before the second is built, so the text can come only from
    // what the session kept.
    studio.reset();
    FigureStudioPane again(*f.session);
    EXPECT_EQ(again.notes().toPlainText(), "Panel b uses the 2025 figures.");
    EXPECT_EQ(again.fitButton().isChecked(), view.fit);
}

namespace {
// The width and height in a PNG's header.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes) {
    // Puts four bytes together, the highest first, which is the byte order PNG uses. Each char
    // goes through uint8_t first, because a signed char of 0x80 or more would otherwise spread its
    // sign over the higher bits. The bytes 00 00 09 60 give 9 * 256 + 96 = 2400.
    auto word = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    // The 8-byte signature, the length and the type of the first chunk take 16 bytes, so the width
    // starts at 16 and the height at 20. With fewer than 24 bytes the answer is 0 by 0, which no
    // expected size matches.
    return bytes.size() >= 24 ? std::pair{word(16), word(20)} : std::pair{0u, 0u};
}
}  // namespace

// Zooms so that the bars continue below the plot, focuses one and counts pixels in the outline's
// colour inside the plot and below it. It judges the painted canvas, because the clipping exists
// only in the painting.
TEST(ChartViewerPane, AZoomedBarIsOutlinedOnlyInsideThePlot) {
    Views f;
    auto viewer = f.viewer(ChartKind::column, 900, 500);
    ChartViewerPane& pane = *viewer;
    ChartCanvasWidget& canvas = pane.canvas();
    auto& model = canvas.model();
    const DiduzCharts::Size size{double(canvas.width()), double(canvas.height())};
    const auto whole = std::get<DiduzCharts::ChartScene>(model.frame(size, false)->scene).layout.viewport();
    ASSERT_TRUE(whole && whole->y);
    // The upper half of the value axis: every bar reaches down past the plot.
    DiduzCharts::ChartViewport top = *whole;
    // Keeps the upper half of the value range: 0 to 20 would become 10 to 20. The bars then have
    // their foot below the visible range.
    top.y = std::pair{(whole->y->first + whole->y->second) / 2, whole->y->second};
    model.viewport.set(top);
    canvas.setFocus();
    QTest::keyClick(&canvas, Qt::Key_Right);  // the first bar, outlined
    ASSERT_TRUE(model.focus.get());
    // The plot is measured again after the zoom, since new axis labels can change the room left
    // for it.
    const auto plot = std::get<DiduzCharts::ChartScene>(model.frame(size, false)->scene).layout.plotRect;
    const QImage image = canvas.grab().toImage();
    const QColor accent(0x08, 0x91, 0xB2);
    // Counts the pixels of a band across the plot's width whose three channel differences from the
    // accent add up to less than 40, which lets smoothed edges count as well. The bottom four rows
    // of the canvas are left out, so what is painted along that edge is not taken for the bar's
    // outline.
    auto outlined = [&](int top, int bottom) {
        int count = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, image.height() - 4); ++y)
            for (int x = int(plot.x); x < int(plot.x + plot.width); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 40;
            }
        return count;
    };
    // This count has to be positive for the next one to mean anything: with no outline at all,
    // zero below the plot would prove nothing. The second band starts 2 px lower, so a line lying
    // on the plot's edge may spill a little.
    EXPECT_GT(outlined(int(plot.y), int(plot.y + plot.height)), 0) << "the bar is outlined in the plot";
    EXPECT_EQ(outlined(int(plot.y + plot.height) + 2, image.height()), 0) << "and not over the category labels";
}

TEST(ChartViewerPane, TheSidePanelScrollsInAShortWindow) {
    Views f;
    auto viewer = f.viewer(ChartKind::column, 900, 320);
    QApplication::processEvents();
    auto* side = viewer->findChild<QScrollArea*>("chart-viewer-side-scroll");
    ASSERT_TRUE(side);
    // A maximum above zero means that the content is taller than its view and can be scrolled. The
    // fixed width shows that the panel does not give way sideways instead.
    EXPECT_GT(side->verticalScrollBar()->maximum(), 0) << "the export controls are reached by scrolling";
    EXPECT_EQ(side->width(), 264);
}

// Covers the viewer's remaining paths in one session: the dragged zoom, the modes, the focus moved
// by arrow keys with its tooltip and spoken text, and the export sizes and file names.
TEST(ChartViewerPane, ZoomRectangleFocusRingTooltipsAndExportAtAChosenSize) {
    Views f;
    auto viewer = f.viewer(ChartKind::line, 1000, 560);
    ChartViewerPane& pane = *viewer;
    QApplication::processEvents();
    ChartCanvasWidget& canvas = pane.canvas();
    auto& model = canvas.model();
    auto* reset = pane.findChild<QPushButton*>("chart-viewer-reset");
    auto* badge = pane.findChild<QLabel*>("chart-viewer-zoomed");
    ASSERT_TRUE(reset && badge);
    // While the whole chart is shown there is nothing to reset and no badge. Both are compared
    // again after the drag.
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_FALSE(badge->isVisibleTo(&pane));

    // A rectangle dragged inside the plot zooms to it.
    const auto frame = model.frame({double(canvas.width()), double(canvas.height())}, false);
    ASSERT_TRUE(frame);
    const auto plot = std::get<DiduzCharts::ChartScene>(frame->scene).layout.plotRect;
    const QPoint a(int(plot.x + plot.width * 0.2), int(plot.y + plot.height * 0.2));
    const QPoint b(int(plot.x + plot.width * 0.6), int(plot.y + plot.height * 0.7));
    QTest::mousePress(&canvas, Qt::LeftButton, {}, a);
    // Built by hand to carry the left button as held down, with no button as the cause of the
    // event, which is what a move in the middle of a drag looks like.
    QMouseEvent move(QEvent::MouseMove, QPointF(b), canvas.mapToGlobal(QPointF(b)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&canvas, &move);
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, b);
    ASSERT_TRUE(model.viewport.get());
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_TRUE(badge->isVisibleTo(&pane));
    reset->click();
    // Reset leaves the viewport empty, the same state as before the first zoom.
    EXPECT_FALSE(model.viewport.get());
    pane.findChild<QToolButton*>("chart-viewer-mode-pan")->click();
    EXPECT_EQ(model.mode.get(), ViewerMode::pan);
    pane.findChild<QToolButton*>("chart-viewer-mode-zoom")->click();

    // Arrow keys: the first puts the focus on the first point, the next ones move it; the tooltip lists
    // every series at the category.
    canvas.setFocus();
    QTest::keyClick(&canvas, Qt::Key_Right);
    ASSERT_TRUE(model.focus.get());
    // The focus is a pair of series and point, both counted from 0. Right moves the second number
    // and Down the first, so the three keys go from {0, 0} over {0, 1} to {1, 1}.
    EXPECT_EQ(*model.focus.get(), (ViewerFocus{0, 0}));
    QTest::keyClick(&canvas, Qt::Key_Right);
    EXPECT_EQ(*model.focus.get(), (ViewerFocus{0, 1}));
    QTest::keyClick(&canvas, Qt::Key_Down);
    EXPECT_EQ(*model.focus.get(), (ViewerFocus{1, 1}));
    EXPECT_EQ(canvas.tooltipText(), "Feb\nNorth: 14\nSouth: 9");
    // A screen reader hears the focused point after the chart, its lines joined by commas.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_TRUE(spoken);
    const QString described = spoken->text(QAccessible::Value);
    EXPECT_TRUE(described.startsWith("Line chart")) << described.toStdString();
    EXPECT_TRUE(described.endsWith(". Feb, North: 14, South: 9")) << described.toStdString();
    QTest::keyClick(&canvas, Qt::Key_Return);
    ASSERT_TRUE(model.linked.get());
    // Return links the focused point: series 1 is column C and point 1 is the second row under the
    // header, hence C3 with South's 9.
    EXPECT_EQ(pane.findChild<QLabel*>("chart-viewer-status")->text(), "Data!C3 = 9");
    // Escape clears the focus and leaves the viewer open, and the spoken value goes back to the
    // chart alone.
    QTest::keyClick(&canvas, Qt::Key_Escape);
    EXPECT_FALSE(model.focus.get());
    EXPECT_FALSE(spoken->text(QAccessible::Value).contains("Feb")) << "without a focus or hover only the chart is read";

    // Export: the object's size at 1x, 2x and 3x in the menu; a chosen size at 2x gives twice the pixels.
    QStringList items;
    for (auto* action : pane.pngMenu().menu()->actions()) items << action->text();
    // The chart is 480 by 300, and the menu multiplies it out: 960 by 600 at 2x and 1440 by 900 at
    // 3x. The menu is read again after the custom size, because its texts follow the size in
    // force.
    EXPECT_EQ(items, (QStringList{"PNG 1x \u2014 480 \u00D7 300 px", "PNG 2x \u2014 960 \u00D7 600 px", "PNG 3x \u2014 1440 \u00D7 900 px"}));
    EXPECT_EQ(pane.sizeText().text(), "Chart size: 480 \u00D7 300 pt");
    pane.customSize().click();
    pane.exportWidth().setText("1200");
    Q_EMIT pane.exportWidth().editingFinished();
    pane.exportHeight().setText("800");
    Q_EMIT pane.exportHeight().editingFinished();
    EXPECT_EQ(pane.pngMenu().menu()->actions()[1]->text(), "PNG 2x \u2014 2400 \u00D7 1600 px");
    TestSupport::TempDir dir;
    ASSERT_TRUE(pane.exportTo(QString::fromStdString((dir.path / "chart.png").string()), 2));
    // Read from the file's own header, so it checks the pixels written and not the text of the
    // menu: 1200 by 800 at 2x is 2400 by 1600.
    EXPECT_EQ(pngSize(TestSupport::readText(dir.path / "chart.png")), (std::pair<std::uint32_t, std::uint32_t>{2400, 1600}));
    // The extension decides, in any case; none takes the chosen format's; another kind writes nothing.
    const struct {
        const char* typed;
        ChartExportFormat chosen;
        const char* written;
        const char* starts;
    } names[] = {{"upper.SVG", ChartExportFormat::png, "upper.SVG", "<"},
                 {"plain", ChartExportFormat::pdf, "plain.pdf", "%PDF"},
                 {"bare", ChartExportFormat::png, "bare.png", "\x89PNG"}};
    // Each row checks the written name and the first bytes of the file. "upper.SVG" is asked for
    // with PNG as the chosen format and must still come out as SVG, so the typed extension wins
    // over the choice.
    for (const auto& n : names) {
        ASSERT_TRUE(pane.exportTo(QString::fromStdString((dir.path / n.typed).string()), 1, n.chosen)) << n.typed;
        EXPECT_TRUE(TestSupport::readText(dir.path / n.written).starts_with(n.starts)) << n.typed;
    }
    EXPECT_FALSE(pane.exportTo(QString::fromStdString((dir.path / "odd.jpg").string()), 1, ChartExportFormat::png));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "odd.jpg"));
    EXPECT_EQ(*f.session->statusMessage.get(), "Nothing was exported: \u201Codd.jpg\u201D is not a PNG, PDF or SVG file name.");
    pane.exportWidth().setText("10");
    // A width of 10 is raised to 40 when the edit is finished, so no export can be asked for at a
    // size too small to draw.
    Q_EMIT pane.exportWidth().editingFinished();
    EXPECT_EQ(model.exportSize().first, 40);  // held to the smallest size
}

// Typed into the save panel, a name with "/" or ".." would name another folder: the panel proposes the
// chart's name as one file name of the chosen format.
TEST(ChartViewerPane, TheSavePanelProposesTheChartsNameAsOneFileName) {
    Views f;
    auto viewer = f.viewer(ChartKind::column, 800, 500);
    const struct {
        const char* name;
        ChartExportFormat format;
        const char* proposed;
    } cases[] = {{"Q1: Sales", ChartExportFormat::png, "Q1 Sales.png"},
                 {"a/b:c", ChartExportFormat::svg, "a b c.svg"},
                 {"../../.config/x", ChartExportFormat::pdf, "Chart.pdf"}};
    // "Q1: Sales" loses its colon without leaving a double space, "a/b:c" gets a space for each
    // separator, and a name made of parent folders falls back to "Chart". In each case the
    // extension comes from the format.
    for (const auto& c : cases) {
        // The names are written straight into the workbook, without an edit or a refresh of the
        // pane, so the proposed name has to be read from the workbook at the time it is asked for.
        for (auto& o : f.session->workbook().sheets[0]->meta().objects) o.name = c.name;
        EXPECT_EQ(viewer->proposedFileName(c.format).toStdString(), c.proposed) << c.name;
    }
}

TEST(FigureStudioPane, TemplatesLayThePanelsOutAndTheFigureLandsBesideItsCharts) {
    Views f;
    auto studio = f.studioWithTwoPanels(1000, 600);
    FigureStudioPane& pane = *studio;
    ASSERT_GE(pane.templateChoice().count(), 7);  // two columns and the six templates
    const auto& dashboard = DiduzCharts::FigureTemplates::dashboard();
    // The template is found by its id, stored as the row's data, so neither its place in the list
    // nor its visible title matters. findData gives -1 when it is missing.
    const int at = pane.templateChoice().findData(QString::fromStdString(dashboard.id));
    ASSERT_GE(at, 0);
    Q_EMIT pane.templateChoice().activated(at);
    const auto& draft = ChartsState::of(*f.session).figureDraft.get();
    ASSERT_TRUE(draft);
    // A template changes the grid and the page and must leave the panels already added in place.
    EXPECT_EQ(draft->panels.size(), 2u);
    EXPECT_EQ(draft->cols, dashboard.figure.cols);
    EXPECT_EQ(draft->width, dashboard.figure.width);
    ASSERT_TRUE(pane.save());
    const auto& objects = f.objects();
    const auto& figure = objects.back();
    // The figure was saved last, so the loop stops before the last object and does not compare the
    // figure with itself.
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
        const auto& c = objects[i];
        // Two rectangles are apart when one lies wholly to one side of the other. Edges that touch
        // count as apart, because the comparisons include equality.
        const bool apart = figure.x >= c.x + c.width || c.x >= figure.x + figure.width || figure.y >= c.y + c.height ||
                           c.y >= figure.y + figure.height;
        EXPECT_TRUE(apart) << "the figure covers " << c.name;
    }
}

TEST(FigureStudioPane, AFigureStartedFromATemplateKeepsItsPageAsPanelsAreAdded) {
    // Each template is picked on an empty figure, then three panels are added; the figure made by picking
    // the template once the panels are there is the reference.
    for (const auto& t : DiduzCharts::FigureTemplates::all()) {
        SCOPED_TRACE(t.id);
        Views f;
        const auto a = f.insert(ChartKind::column), b = f.insert(ChartKind::line),
                   c = f.insert(ChartKind::bar);
        // A fatal assertion in this lambda leaves the lambda and not the test, so a template that
        // is missing from the list is reported and the later checks fail after it.
        auto pick = [&](FigureStudioPane& pane) {
            const int at = pane.templateChoice().findData(QString::fromStdString(t.id));
            ASSERT_GE(at, 0);
            Q_EMIT pane.templateChoice().activated(at);
        };
        // The draft belongs to the session and is shared by both panes, so it is copied out as the
        // reference before it is cleared.
        auto& draft = ChartsState::of(*f.session).figureDraft;
        DiduzCharts::FigureSpec reference;
        {
            // The first pane closes with this block, before the draft is emptied, so it cannot
            // react to the reset or write into the draft of the second pane.
            FigureStudioPane pane(*f.session);
            for (const auto& o : {a, b, c}) ASSERT_TRUE(pane.addPanel(o.id));
            pick(pane);
            reference = draft.get().value();
        }
        draft.set(std::nullopt);
        FigureStudioPane pane(*f.session);
        pick(pane);
        for (const auto& o : {a, b, c}) ASSERT_TRUE(pane.addPanel(o.id));
        const auto made = draft.get().value();
        // Three panels need 3 / cols rows, rounded up, and never fewer than the template has. With
        // two columns and one row, (3 + 2 - 1) / 2 gives 2 rows, and the page becomes twice as
        // high. The width stays as it was, so each row keeps the template's height.
        const auto rows = std::max<std::int64_t>(t.figure.rows, (3 + t.figure.cols - 1) / t.figure.cols);
        EXPECT_EQ(made.cols, t.figure.cols);
        EXPECT_EQ(made.rows, rows);
        EXPECT_DOUBLE_EQ(made.width, t.figure.width);
        EXPECT_DOUBLE_EQ(made.height,
                         t.figure.height * static_cast<double>(rows) / static_cast<double>(t.figure.rows));
        EXPECT_DOUBLE_EQ(made.width, reference.width);
        EXPECT_DOUBLE_EQ(made.height, reference.height);
        EXPECT_EQ(made.typography, t.figure.typography);
        // Both ways of building add the charts in the same order, so panels with the same index
        // can be compared.
        for (std::size_t i = 0; i < made.panels.size(); ++i) {
            EXPECT_EQ(made.panels[i].row, reference.panels[i].row);
            EXPECT_EQ(made.panels[i].col, reference.panels[i].col);
        }
        ASSERT_TRUE(pane.save());
        // Decodes the figure from the saved object, so the page size is checked after the round
        // trip through the workbook. The object on the sheet has to take the template's width as
        // well.
        const auto stored = DiduzCharts::FigureSpec::fromSheetObject(f.objects().back()).value();
        EXPECT_DOUBLE_EQ(stored.width, t.figure.width);
        EXPECT_DOUBLE_EQ(stored.height, made.height);
        EXPECT_DOUBLE_EQ(f.objects().back().width, t.figure.width);
    }
}

TEST(FigureStudioPane, AStyleSavedInTheWorkbookIsGivenToAnotherFigureAndSurvivesSaving) {
    Views f;
    auto studio = f.studioWithTwoPanels(1000, 600);
    FigureStudioPane& pane = *studio;
    ChartsState& state = ChartsState::of(*f.session);
    // A copy of the draft: changes to it count only after set() puts it back. It is used again
    // below to give the figure other values once the style has been saved.
    auto draft = *state.figureDraft.get();
    draft.typography.baseSize = 12;
    draft.margin = 24;
    state.figureDraft.set(draft);
    ASSERT_TRUE(pane.saveStyle("Report"));
    // The list has one entry even without saved styles, so the first saved one is row 1.
    EXPECT_EQ(pane.styleChoice().count(), 2);
    EXPECT_EQ(pane.styleChoice().itemText(1), "Report");
    // Different values are put in before the style is applied. Without them the checks would pass
    // even if applying did nothing.
    draft.typography.baseSize = 8;
    draft.margin = 8;
    state.figureDraft.set(draft);
    ASSERT_TRUE(pane.applyStyle("Report"));
    EXPECT_EQ(state.figureDraft.get()->typography.baseSize, 12);
    EXPECT_EQ(state.figureDraft.get()->margin, 24);
    // A style carries typography and margins and no content, so the panels must still be there.
    EXPECT_EQ(state.figureDraft.get()->panels.size(), 2u);
    TestSupport::TempDir dir;
    // Writes the workbook and reads it into a new one, so the style is shown to be part of the
    // file and not of this session alone.
    DiduzIO::NativeFormat::write(f.session->workbook(), dir.path / "styles.zelksheet");
    const auto loaded = DiduzIO::NativeFormat::read(dir.path / "styles.zelksheet");
    const auto styles = FigureStyles::load(*loaded.workbook);
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_EQ(styles[0].margin, 24);
}

// The viewer fits every studio width a user can reach: down to what the smallest window leaves between
// the navigator and the inspector (the grid's least width), where the side panel goes under the canvas
// and the whole scrolls up and down. With series chips, a linked cell and a what-if target, every control
// shows whole inside the pane.
TEST(ChartViewerPane, FitsTheStudioFromWideToTheNarrowestWidth) {
    using namespace DiduzUI::ZELK;
    // Works out the narrowest centre from the layout code itself: the smallest window, both panels
    // open, the inspector at its least width and the sidebar at its greatest. If those limits
    // change, the tested width follows.
    DiduzUI::PanelLayout::Input smallest;
    smallest.width = Layout::minimumWindow.width;
    smallest.height = Layout::minimumWindow.height;
    smallest.inspectorOpen = smallest.sidebarOpen = true;
    smallest.inspectorWidth = Layout::inspectorWidth.lower;
    smallest.sidebarWidth = Layout::sidebarWidth.upper;
    const auto panels = DiduzUI::PanelLayout::compute(smallest);
    ASSERT_TRUE(panels.sidebar && panels.inspector);
    const int narrowest = static_cast<int>(panels.centreWidth(smallest.width));
    // The expectations for the narrowest case assume the stacked arrangement. This stops the test
    // if the layout limits ever leave so much room that the case loses its point.
    ASSERT_LE(narrowest, 300);

    Views f;
    // A chart named by a title longer than the narrowest toolbar line.
    ChartSpec spec = f.stored(f.insert(ChartKind::line).id);
    // The spec was copied from an existing chart, so it gets an id of its own before it is
    // inserted as a second chart.
    spec.id = Platform::Uuid::random();
    spec.title = "Monthly units sold in the northern and southern regions";
    const auto titled = ChartInsertion::insert(spec, *f.session);
    ASSERT_TRUE(titled);
    ChartsState::of(*f.session).viewerObjectID.set(titled->id);
    ChartViewerPane pane(*f.session);
    pane.resize(1000, 560);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_EQ(pane.findChild<QLabel*>("chart-viewer-title")->text().toStdString(), spec.title);
    ChartCanvasWidget& canvas = pane.canvas();
    const auto frame = canvas.model().frame({double(canvas.width()), double(canvas.height())}, false);
    ASSERT_TRUE(frame);
    const auto& items = std::get<DiduzCharts::ChartScene>(frame->scene).layout.hitItems;
    ASSERT_FALSE(items.empty());
    // Links a cell, and the button below makes it the what-if target. Both add texts and controls
    // to the side panel, so the widths are tested with the panel at its fullest.
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(int(items[0].anchor.x), int(items[0].anchor.y)));
    ASSERT_TRUE(canvas.model().linked.get());
    pane.findChild<QPushButton*>("chart-viewer-use-linked")->click();
    ASSERT_TRUE(canvas.model().whatIf.get());

    auto* side = pane.findChild<QScrollArea*>("chart-viewer-side-scroll");
    auto* body = pane.findChild<QScrollArea*>("chart-viewer-body");
    ASSERT_TRUE(side && body);
    // One pane size and the arrangement expected at it. The widths 585 and 584 stand on either
    // side of the switch: at 585 there are 321 px left beside the 264 px side panel, and one pixel
    // less stacks the two.
    struct Case {
        const char* name;
        int width, height;
        bool stacked;
    };
    // The shortest studio under the smallest window's bars is about 290 px high.
    for (const Case& c : {Case{"wide", 1000, 560, false}, Case{"just wide enough", 585, 560, false},
                          Case{"just too narrow", 584, 560, true}, Case{"narrowest", narrowest, 290, true},
                          Case{"narrowest and taller", narrowest, 900, true}}) {
        SCOPED_TRACE(c.name);
        pane.resize(c.width, c.height);
        // One round of events may lead to another: a resize changes the arrangement, which moves
        // the children, which can show or hide scroll bars. Several rounds let this settle before
        // anything is measured.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        // The cuts are joined into one text, so a failure lists all of them at once and not only
        // the first.
        std::string found;
        for (const auto& cut : cuts(&pane)) found += "\n  " + cut;
        EXPECT_EQ(found, "");
        for (const char* id : {"chart-viewer-reveal", "chart-viewer-use-linked", "chart-viewer-export-png", "chart-viewer-export-pdf",
                               "chart-viewer-export-svg", "chart-viewer-copy", "chart-whatif-clear", "chart-viewer-reset"}) {
            auto* control = pane.findChild<QWidget*>(id);
            ASSERT_TRUE(control) << id;
            EXPECT_TRUE(control->isVisibleTo(&pane)) << id;
            // Maps the control's right edge into the pane, so a control deep inside the scroll
            // areas is measured against the pane itself.
            const QPoint right = control->mapTo(&pane, QPoint(control->width(), 0));
            EXPECT_LE(right.x(), pane.width()) << id << " ends past the pane";
        }
        // Both boxes are mapped to the pane, since the canvas and the side panel have different
        // parents and their own positions cannot be compared.
        const QRect canvasBox(canvas.mapTo(&pane, QPoint(0, 0)), QSize(canvas.width(), canvas.height()));
        const QRect sideBox(side->mapTo(&pane, QPoint(0, 0)), side->size());
        if (c.stacked) {
            EXPECT_GE(sideBox.top(), canvasBox.bottom()) << "the side panel goes under the canvas";
            EXPECT_GE(canvas.height(), 200);
            // The 24 px are the two side margins together. In the stacked arrangement the canvas
            // takes all the rest of the body's width.
            EXPECT_EQ(canvas.width(), body->viewport()->width() - 24) << "the canvas spans the body within its margins";
            // Two scroll areas, one in the other, would trap the wheel, so when stacked the inner
            // one has to be tall enough to need no scrolling.
            EXPECT_EQ(side->verticalScrollBar()->maximum(), 0) << "the panel shows all of itself and the body scrolls";
        } else {
            EXPECT_GE(sideBox.left(), canvasBox.right()) << "the side panel stands beside the canvas";
            EXPECT_EQ(side->width(), 264);
            EXPECT_GE(canvas.width(), 320 - 24);
        }
        EXPECT_FALSE(body->horizontalScrollBar()->isVisible());
        // A divider of the toolbar stands between two controls of one line, never at a line's end; the
        // narrowest toolbar, on several lines, leaves some out.
        auto* toolbar = pane.findChild<QWidget*>("chart-viewer-toolbar");
        int dividers = 0;
        for (auto* d : toolbar->findChildren<QWidget*>("chart-viewer-divider", Qt::FindDirectChildrenOnly)) {
            // A divider that the toolbar leaves out has an empty geometry and is not counted.
            if (d->geometry().isEmpty()) continue;
            ++dividers;
            bool before = false, after = false;
            for (auto* w : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (w == d || !w->isVisibleTo(&pane) || w->geometry().isEmpty()) continue;
                // Widgets whose vertical extents do not overlap the divider's are on another line
                // of the toolbar and say nothing about its neighbours.
                if (w->geometry().bottom() < d->geometry().top() || w->geometry().top() > d->geometry().bottom()) continue;
                // Gathers over all the neighbours on the line whether one ends before the divider
                // and one starts after it. Both have to be found, or the divider stands at an end
                // of the line.
                before = before || w->geometry().right() < d->x();
                after = after || w->x() > d->geometry().right();
            }
            EXPECT_TRUE(before && after) << "a divider at " << d->x() << "," << d->y() << " ends a line";
        }
        // At 1000 px the toolbar is one line with its three dividers. At the narrowest width, line
        // breaks take the place of some. The widths in between are not held to a number, only to
        // the rule just checked.
        if (c.width == narrowest) {
            EXPECT_LT(dividers, 3);
        } else if (c.width == 1000) {
            EXPECT_EQ(dividers, 3);
        }
    }
    // Scrolled to its end, the narrowest body shows the export controls.
    pane.resize(narrowest, 290);
    QApplication::processEvents();
    // The maximum is read after the resize has been processed, because the range of the scroll bar
    // depends on the new height.
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    QApplication::processEvents();
    auto* copy = pane.findChild<QWidget*>("chart-viewer-copy");
    // The copy button's whole rectangle has to lie inside the viewport, so a button that is cut at
    // the bottom edge fails too.
    EXPECT_TRUE(body->viewport()->rect().contains(QRect(copy->mapTo(body->viewport(), QPoint(0, 0)), copy->size())));
}

// With its chart deleted (and before any chart is chosen) the viewer shows why in place of the chart, and
// its button leaves for the sheet; Undo brings the chart back into the viewer.
TEST(ChartViewerPane, ADeletedChartGivesWayToTheEmptyState) {
    Views f;
    auto viewer = f.viewer(ChartKind::column, 900, 500);
    ChartViewerPane& pane = *viewer;
    QApplication::processEvents();
    auto* empty = pane.findChild<QWidget*>("chart-viewer-empty");
    auto* body = pane.findChild<QWidget*>("chart-viewer-body");
    ASSERT_TRUE(empty && body);
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(body->isVisible());
    // Marks the chart viewer as the open studio pane, so that the button at the end has something
    // to leave. The test had built its pane directly, without going through the session.
    f.session->studioPane.set(std::string("chart-view"));
    // Only the object is removed. The viewer keeps the id it was showing, which is why the undo
    // below can bring the chart back and why the second removal can read the same id again.
    f.session->removeObject(*ChartsState::of(*f.session).viewerObjectID.get());
    QApplication::processEvents();
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(body->isVisible());
    EXPECT_FALSE(pane.findChild<QWidget*>("chart-viewer-toolbar")->isVisible());
    QStringList texts;
    // Gathers the texts in the order of the child widgets, so the heading is expected before the
    // explanation.
    for (auto* t : empty->findChildren<DiduzUI::EmptyStateText*>()) texts << t->text();
    EXPECT_EQ(texts.join(" | ").toStdString(),
              "No chart to show | The chart was deleted or no chart is open. Double-click a chart in the sheet to open it here.");
    std::string found;
    // The cut check runs on the empty state as well, where the explanation is a long text that has
    // to wrap inside the pane.
    for (const auto& cut : cuts(&pane)) found += "\n  " + cut;
    EXPECT_EQ(found, "");
    f.session->undo();
    QApplication::processEvents();
    EXPECT_TRUE(body->isVisible());
    // Removes the chart a second time, after the undo. The pane has to switch to the empty state
    // again, so the change works in both directions and more than once.
    f.session->removeObject(*ChartsState::of(*f.session).viewerObjectID.get());
    QApplication::processEvents();
    auto* back = pane.findChild<QPushButton*>("chart-viewer-back");
    ASSERT_TRUE(back && back->isVisible());
    EXPECT_EQ(back->text(), "Back to Sheet");
    back->click();
    // Leaving for the sheet means that no studio pane is set any more. The chart stays deleted;
    // the button changes only what is shown.
    EXPECT_FALSE(f.session->studioPane.get());
}

// Announcements reaching the accessibility tree of the window they are posted to, on Qt's offscreen
// platform: the element a screen reader is told about, its role, name, description and state.

#include <QAccessible>
#include <QDialog>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "DiduzUI/Views/Announcer.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

using namespace DiduzUI;

namespace {

using DiduzUITest::app;

struct Notice {
    QString name, description;
    bool shown = false;
    friend bool operator==(const Notice&, const Notice&) = default;
};
std::ostream& operator<<(std::ostream& out, const Notice& n) {
    return out << '"' << n.name.toStdString() << "\" (" << n.description.toStdString() << (n.shown ? ", shown)" : ", hidden)");
}

// The notification elements among the accessible children of `window`, as a screen reader reads them.
std::vector<Notice> notices(QWidget& window) {
    std::vector<Notice> out;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    for (int i = 0; root && i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child || child->role() != QAccessible::Notification) continue;
        out.push_back({child->text(QAccessible::Name), child->text(QAccessible::Description), !child->state().invisible});
    }
    return out;
}

bool activate(QWidget& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

}  // namespace

TEST(Announcer, GoesToTheDocumentWindowInFrontAsANotificationNamedByTheText) {
    app();
    QtAnnouncementHost::install();
    QMainWindow document;
    document.resize(400, 300);
    ASSERT_TRUE(activate(document));
    // A dialog in front of the document: the announcement still goes to the document window.
    QWidget dialog;
    ASSERT_TRUE(activate(dialog));

    ZELKAccessibility::announce("No results", AnnouncementPriority::medium);
    EXPECT_EQ(notices(document), (std::vector<Notice>{{"No results", "", true}}));
    EXPECT_TRUE(notices(dialog).empty());

    ZELKAccessibility::announce("The cell is locked.", AnnouncementPriority::high);
    ZELKAccessibility::announce("", AnnouncementPriority::high);  // nothing to say
    EXPECT_EQ(notices(document), (std::vector<Notice>{{"The cell is locked.", "Alert", true}}));  // a refusal says so

    auto* region = document.findChild<AnnouncementRegion*>();
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->size(), QSize(1, 1));  // seen by screen readers, not on the screen
    EXPECT_EQ(region->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(region->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(Announcer, AnotherWindowTakesItWhenNoDocumentIsOpenAndNoWindowNothingIsPosted) {
    app();
    QtAnnouncementHost::install();
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    QWidget settings;
    ZELKAccessibility::announce("Nowhere to go", AnnouncementPriority::medium);  // no window shown
    EXPECT_TRUE(notices(settings).empty());

    ASSERT_TRUE(activate(settings));
    ZELKAccessibility::announce("Saved", AnnouncementPriority::medium);
    EXPECT_EQ(notices(settings), (std::vector<Notice>{{"Saved", "", true}}));
}

// The shared section header: shown upper-cased by the rules of the user's locale, read on the
// accessibility bus as a heading named by the title as written, and renamed as a whole when its title
// changes.

#include <gtest/gtest.h>
#include <QAccessible>

#include <unicode/locid.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzUI/Views/SectionHeaderLabel.hpp"

using namespace DiduzUI;

namespace {

struct DefaultLocale {
    icu::Locale before = icu::Locale::getDefault();
    explicit DefaultLocale(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(before, status);
    }
};

TEST(SectionHeaderLabel, ShowsTheTitleUpperCasedInTheLocaleAndReadsItAsWritten) {
    DiduzUITest::app();
    struct Case {
        const char* locale;
        QString title, shown;
    };
    for (const Case& c :
         {Case{"en_GB", "Scripts", "SCRIPTS"}, Case{"de_DE", "Maße", "MASSE"},
          Case{"tr_TR", "istatistik", u8"İSTATİSTİK"}, Case{"en_US", "istatistik", "ISTATISTIK"}}) {
        DefaultLocale locale(c.locale);
        SectionHeaderLabel header(c.title);
        EXPECT_EQ(header.text(), c.shown) << c.locale;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&header);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), QAccessible::Heading) << c.locale;
        EXPECT_EQ(element->text(QAccessible::Name), c.title) << c.locale;
    }
}

TEST(SectionHeaderLabel, ANewTitleChangesWhatIsShownAndWhatIsRead) {
    DiduzUITest::app();
    DefaultLocale locale("en_US");
    SectionHeaderLabel header(QStringLiteral("Bar options"));
    header.setTitle(QStringLiteral("Line options"));
    EXPECT_EQ(header.text(), "LINE OPTIONS");
    EXPECT_EQ(header.title(), "Line options");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&header)->text(QAccessible::Name), "Line options");
}

}  // namespace

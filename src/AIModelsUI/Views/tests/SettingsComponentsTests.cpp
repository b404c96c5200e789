// The settings building blocks under Qt's offscreen platform: the number field's parsing, range and
// outline, its answer to outside changes, the flow layout's lines, the row that stacks when narrow and
// the inline note's colours.

#include <cmath>
#include <limits>

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "AIModelsUI/Views/SettingsComponents.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

using namespace AIModelsUI;
using DiduzUITest::app;
using Kind = OptionalNumberField::Parsed::Kind;

namespace {

// Types `text` into the field as a user would, replacing what it holds.
void typeInto(OptionalNumberField& field, const QString& text) {
    field.selectAll();
    if (text.isEmpty())
        QTest::keyClick(&field, Qt::Key_Backspace);
    else
        QTest::keyClicks(&field, text);
}

}  // namespace

TEST(OptionalNumberField, FormatAndParse) {
    const QLocale en(QLocale::English, QLocale::UnitedStates), fr(QLocale::French, QLocale::France);
    EXPECT_EQ(OptionalNumberField::format(std::nullopt, en), QString());
    EXPECT_EQ(OptionalNumberField::format(2, en), QStringLiteral("2"));
    EXPECT_EQ(OptionalNumberField::format(0.5, en), QStringLiteral("0.5"));
    EXPECT_EQ(OptionalNumberField::format(0.5, fr), QStringLiteral("0,5"));
    EXPECT_EQ(OptionalNumberField::format(1.0 / 3, en), QStringLiteral("0.3333"));
    EXPECT_EQ(OptionalNumberField::format(0.123456, en), QStringLiteral("0.1235"));
    EXPECT_EQ(OptionalNumberField::format(1000000, en), QStringLiteral("1000000"));  // no grouping

    struct Case {
        const char* text;
        Kind kind;
        double number;
    };
    const Case cases[] = {
        {" 42 ", Kind::number, 42}, {"\t7\t", Kind::number, 7}, {"   ", Kind::empty, 0}, {"", Kind::empty, 0},
        {"abc", Kind::notANumber, 0}, {"1.5", Kind::number, 1.5}, {"1,5", Kind::number, 1.5},
        {"1.50", Kind::number, 1.5}, {"12abc", Kind::notANumber, 0},
    };
    for (const auto& c : cases) {
        const auto p = OptionalNumberField::parse(QString::fromUtf8(c.text), en);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        if (c.kind == Kind::number) {
            EXPECT_DOUBLE_EQ(p.number, c.number) << c.text;
        }
    }
    // The French reading takes the comma; a point still reads as a plain number.
    EXPECT_DOUBLE_EQ(OptionalNumberField::parse(QStringLiteral("0,25"), fr).number, 0.25);
    EXPECT_DOUBLE_EQ(OptionalNumberField::parse(QStringLiteral("0.25"), fr).number, 0.25);
}

TEST(OptionalNumberField, EditsWriteOnlyAcceptableValues) {
    app();
    OptionalNumberField field("Limit", "No limit", 50.0, 0, 100, 96);
    field.setLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<std::optional<double>> written;
    field.setOnChange([&](std::optional<double> v) { written.push_back(v); });

    struct Step {
        const char* text;
        bool invalid;
        std::optional<double> value;
    };
    const Step steps[] = {
        {"150", true, 15.0},  // "1", "15" were acceptable on the way; 150 is outside the range
        {"100", false, 100.0}, {"abc", true, 100.0}, {"", false, std::nullopt}, {" 42 ", false, 42.0},
        {"nan", true, 42.0},  {"inf", true, 42.0},    {"-infinity", true, 42.0},
        {"1e999", true, 1.0},  // typed key by key: "1" was acceptable, the overflow is not
        {"   ", false, std::nullopt},
    };
    for (const auto& s : steps) {
        typeInto(field, QString::fromUtf8(s.text));
        EXPECT_EQ(field.isInvalid(), s.invalid) << s.text;
        EXPECT_EQ(field.value(), s.value) << s.text;
    }
    ASSERT_FALSE(written.empty());
    for (const auto& v : written) EXPECT_TRUE(!v || (std::isfinite(*v) && *v >= 0 && *v <= 100));
}

// A typed 2.5 in a field up to 2 passes through "2" on its way; once the edit ends refused, the value the
// user had is written back, not the 2 of the prefix. An edit that ends accepted keeps what it wrote.
TEST(OptionalNumberField, AnEditEndingRefusedKeepsTheValueItBeganFrom) {
    app();
    OptionalNumberField field("Temperature", "Model default", std::nullopt, 0, 2, 130);
    field.setLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<std::optional<double>> written;
    field.setOnChange([&](std::optional<double> v) { written.push_back(v); });
    typeInto(field, QStringLiteral("2.5"));
    EXPECT_EQ(field.value(), 2.0);  // the prefix, while the edit lasts
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.value(), std::nullopt);
    EXPECT_TRUE(field.isInvalid());
    EXPECT_EQ(field.text(), QStringLiteral("2.5"));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), std::nullopt);

    typeInto(field, QStringLiteral("1.5"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.value(), 1.5);
    typeInto(field, QStringLiteral("150"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.value(), 1.5);  // from the 1.5 this edit began with, not the first edit's start
    EXPECT_EQ(written.back(), 1.5);
}

TEST(OptionalNumberField, OutsideChangesKeepTheUsersSpelling) {
    app();
    OptionalNumberField field("Temperature", "Model default", std::nullopt, 0, 2, 130);
    field.setLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    typeInto(field, QStringLiteral("1.50"));
    field.setValue(1.5);
    EXPECT_EQ(field.text(), QStringLiteral("1.50"));
    field.setValue(0.75);
    EXPECT_EQ(field.text(), QStringLiteral("0.75"));
    field.setValue(std::nullopt);
    EXPECT_EQ(field.text(), QString());
    typeInto(field, QStringLiteral("zz"));
    EXPECT_TRUE(field.isInvalid());
    field.setValue(1.0);
    EXPECT_EQ(field.text(), QStringLiteral("1"));
    EXPECT_FALSE(field.isInvalid());

    // Coming on screen shows the stored value at four decimals; the value itself stays exact.
    OptionalNumberField precise("Budget", "No limit", 0.123456, 0, 1, 96);
    precise.setLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    precise.show();
    EXPECT_EQ(precise.text(), QStringLiteral("0.1235"));
    EXPECT_EQ(precise.value(), 0.123456);
}

TEST(SettingsRow, StacksTheControlWhenNarrow) {
    app();
    auto* control = new QWidget;
    control->setFixedSize(120, 22);
    SettingsRow row("Maximum output tokens", std::string("Empty = the model’s own limit."), control);
    row.show();
    row.resize(600, row.heightForWidth(600));
    QApplication::processEvents();
    EXPECT_TRUE(row.isSideBySide());
    EXPECT_EQ(control->geometry().right(), 600 - 12 - 1);

    row.resize(200, row.heightForWidth(200));
    QApplication::processEvents();
    EXPECT_FALSE(row.isSideBySide());
    const int textsBottom = row.detailLabel()->mapTo(&row, QPoint(0, row.detailLabel()->height())).y();
    EXPECT_EQ(control->geometry().left(), 12);
    EXPECT_EQ(control->geometry().top(), textsBottom + 6);
    EXPECT_GT(row.heightForWidth(200), row.heightForWidth(600));
}

TEST(InlineNote, ToneColoursAndPlainText) {
    app();
    namespace P = DiduzUI::ZELK::Palette;
    const QColor secondary = DiduzUI::chromeColor(P::textSecondary()), primary = DiduzUI::chromeColor(P::textPrimary());
    EXPECT_EQ(InlineNote::symbolColor(BadgeTone::neutral), secondary);
    EXPECT_EQ(InlineNote::textColor(BadgeTone::neutral), secondary);
    EXPECT_EQ(InlineNote::symbolColor(BadgeTone::bad), DiduzUI::chromeColor(P::danger()));
    EXPECT_EQ(InlineNote::textColor(BadgeTone::bad), primary);

    InlineNote note("<b>Model</b> & co", "exclamationmark.triangle.fill", BadgeTone::warn);
    EXPECT_EQ(note.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(note.textLabel()->text(), QStringLiteral("<b>Model</b> & co"));
    EXPECT_EQ(note.accessibleName(), QStringLiteral("<b>Model</b> & co"));
}

TEST(SettingsGroup, TitleRowsAndFootnote) {
    app();
    SettingsGroup group("Cost budgets", std::string("Budgets apply to cloud models."));
    group.addRow(new SettingsRow("Per day (US dollars)", std::nullopt, nullptr));
    group.addDivider();
    group.addRow(new SettingsRow("Per request (US dollars)", std::nullopt, nullptr));
    EXPECT_EQ(group.rows()->count(), 3);
    EXPECT_NE(qobject_cast<RowDivider*>(group.rows()->itemAt(1)->widget()), nullptr);
    ASSERT_NE(group.footnoteLabel(), nullptr);
    EXPECT_EQ(group.footnoteLabel()->text(), QStringLiteral("Budgets apply to cloud models."));
    SettingsGroup bare("Privacy and agents");
    EXPECT_EQ(bare.footnoteLabel(), nullptr);
}

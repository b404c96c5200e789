// The AI presentation kit under Qt's offscreen platform: provider letters, the capability chips shown
// and their accessible names, the locality badge, the outlines that follow the contrast setting, and
// selectable labels that copy their text as written.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

#include "AIModelsUI/Views/Kit.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

using namespace AIModelsUI;
using HalyxCore::ProviderKind;
using DiduzAI::CapabilityState;

namespace {

struct ContrastOn {
    ContrastOn() {
        DiduzUI::ZELK::Accessibility::setSource([] {
            DiduzUI::ZELK::AccessibilitySettings s;
            s.increaseContrast = true;
            return s;
        });
    }
    ~ContrastOn() { DiduzUI::ZELK::Accessibility::setSource(nullptr); }
};

QImage picture(QWidget& w, QSize size) {
    w.resize(size);
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(ProviderMark, LettersOfEveryKindAndOfCustomNames) {
    const struct {
        ProviderKind kind;
        std::optional<std::string> name;
        std::string letters;
    } cases[] = {
        {ProviderKind::openAI, "anything else", "OA"}, {ProviderKind::anthropic, std::nullopt, "An"},
        {ProviderKind::xAI, std::nullopt, "x"},        {ProviderKind::mlx, std::nullopt, "ML"},
        {ProviderKind::custom, "my local llm", "ML"},  {ProviderKind::custom, "gpt-4o proxy", "G4"},
        {ProviderKind::custom, "Ollama", "O"},         {ProviderKind::custom, "über box", "ÜB"},
        {ProviderKind::custom, std::nullopt, "\u2022"}, {ProviderKind::custom, "", "\u2022"},
        {ProviderKind::custom, "--- !!", "\u2022"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProviderMark::letters(c.kind, c.name), c.letters) << c.name.value_or("(none)");
}

// The symbols of the manager's tabs and pane, of the sidebar's privacy marks and context chips, and of the capability chips, are drawn in the tint they are given, whatever icon theme
// the desktop has.
TEST(KitSymbols, TheAIViewsSymbolsAreDrawnInTheirTint) {
    DiduzUITest::app();
    const QColor tint(200, 30, 40);
    for (const char* symbol : {"internaldrive", "square.grid.2x2", "magnifyingglass", "arrow.down.circle", "speedometer",
                               "chart.bar", "shippingbox", "lock.fill", "cloud", "cloud.fill", "selection.pin.in.out",
                               "square.stack.3d.up", "memorychip", "info.circle.fill", "key.slash.fill", "exclamationmark.shield.fill",
                               "hand.raised", "questionmark.bubble.fill", "lock.trianglebadge.exclamationmark",
                               "desktopcomputer.trianglebadge.exclamationmark", "pause.fill", "play.fill", "arrow.down", "exclamationmark",
                               "arrow.clockwise", "arrow.uturn.backward", "doc.on.doc", "wand.and.stars", "plus", "ruler", "flask",
                               "wrench.and.screwdriver", "brain", "curlybraces", "eye"}) {
        const QImage image = symbolIcon(symbol, tint, 12).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        int tinted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 128 && c.red() > 150 && c.green() < 90) ++tinted;
            }
        EXPECT_GT(tinted, 10) << symbol;
    }
}

TEST(CapabilityChips, ShowsSupportedAndOptionallyStruckUnsupportedNeverUnknown) {
    DiduzUITest::app();
    DiduzAI::ModelCapabilities caps;
    caps.tools = CapabilityState::supported;
    caps.reasoning = CapabilityState::unsupported;
    caps.structuredOutput = CapabilityState::unknown;
    caps.vision = CapabilityState::supported;
    const auto items = CapabilityChips::items(caps);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2].name, "Structured");
    EXPECT_EQ(items[2].state, CapabilityState::unknown);

    CapabilityChips hidden(caps, false);
    ASSERT_EQ(hidden.chips().size(), 2u);
    EXPECT_EQ(hidden.chips()[0]->text(), "Tools");
    EXPECT_EQ(hidden.chips()[1]->text(), "Vision");

    CapabilityChips shown(caps, true);
    ASSERT_EQ(shown.chips().size(), 3u);
    EXPECT_EQ(shown.chips()[1]->text(), "Reasoning");
    EXPECT_TRUE(shown.chips()[1]->look().struck);
    EXPECT_EQ(shown.chips()[1]->accessibleName(), "Reasoning: not supported");
    EXPECT_FALSE(shown.chips()[0]->look().struck);

    CapabilityChips none(DiduzAI::ModelCapabilities{}, true);
    EXPECT_TRUE(none.chips().empty());
    EXPECT_TRUE(none.isHidden());
}

TEST(Badges, LocalityAndToneColours) {
    DiduzUITest::app();
    LocalityBadge local(true), cloud(false);
    EXPECT_EQ(local.text(), "On device");
    EXPECT_EQ(local.tone(), AIBadge::Tone::accent);
    EXPECT_EQ(local.symbol(), std::optional<std::string>("lock.fill"));
    EXPECT_EQ(cloud.text(), "Cloud");
    EXPECT_EQ(cloud.tone(), AIBadge::Tone::indigo);
    EXPECT_EQ(AIBadge::color(AIBadge::Tone::bad), color(DiduzUI::ZELK::Palette::danger()));
    EXPECT_EQ(AIBadge::color(AIBadge::Tone::neutral), color(DiduzUI::ZELK::Palette::textSecondary()));
    // Outside text stays text.
    AIBadge markup("<b>x</b>", std::nullopt, AIBadge::Tone::good);
    EXPECT_EQ(markup.accessibleName(), "<b>x</b>");
}

TEST(Badges, OutlineOnlyWithIncreasedContrast) {
    DiduzUITest::app();
    AIBadge plain("Loaded", std::nullopt, AIBadge::Tone::bad);
    const QSize size = plain.sizeHint();
    const QImage before = picture(plain, size);
    QImage after;
    {
        ContrastOn contrast;
        AIBadge outlined("Loaded", std::nullopt, AIBadge::Tone::bad);
        after = picture(outlined, size);
    }
    // The middle of the left edge: the capsule's fill alone, then the stroke in the tone's colour.
    const QPoint edge(0, size.height() / 2);
    EXPECT_GT(qRed(after.pixel(edge)) - qGreen(after.pixel(edge)), qRed(before.pixel(edge)) - qGreen(before.pixel(edge)) + 40);
}

TEST(AICard, TintedOutlineIsStrongerWithIncreasedContrast) {
    DiduzUITest::app();
    const QColor tint(200, 0, 0);
    AICard soft(tint, 12);
    const QImage before = picture(soft, {120, 60});
    QImage after;
    {
        ContrastOn contrast;
        AICard strong(tint, 12);
        after = picture(strong, {120, 60});
    }
    const QPoint edge(60, 0);
    EXPECT_GT(qRed(after.pixel(edge)) - qGreen(after.pixel(edge)), qRed(before.pixel(edge)) - qGreen(before.pixel(edge)));
    ASSERT_NE(soft.body(), nullptr);
    EXPECT_EQ(soft.body()->contentsMargins().left(), 12);
}

namespace {

// Counts the keys that reach it (those its children leave alone).
class KeyCounter : public QWidget {
  public:
    int escapes = 0;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) ++escapes;
    }
};

}  // namespace

// A wrapping plain label is drawn with break points in a long run; made selectable, what it copies by
// key or by its menu (and its accessible name) is the text as written, and keys it does not use still
// reach its parent.
// A tooltip is shown as the characters written (a rich-text wrapper); a screen reader gets those
// characters as the description, not the wrapper, and a description of the widget's own stays.
TEST(PlainToolTip, DescribesTheWidgetWithThePlainText) {
    DiduzUITest::app();
    QPushButton plain("Approve for this run");
    setPlainToolTip(plain, "Also approves <b>later</b> calls.");
    EXPECT_TRUE(plain.toolTip().startsWith(QStringLiteral("<qt>")));
    EXPECT_EQ(plain.accessibleDescription(), QStringLiteral("Also approves <b>later</b> calls."));
    setPlainToolTip(plain, "Approves later calls.");
    EXPECT_EQ(plain.accessibleDescription(), QStringLiteral("Approves later calls."));
    setPlainToolTip(plain, "");
    EXPECT_EQ(plain.accessibleDescription(), QString());

    QPushButton described("Sheet");
    described.setAccessibleDescription(QStringLiteral("Included"));
    setPlainToolTip(described, "Removes it from the context");
    EXPECT_EQ(described.accessibleDescription(), QStringLiteral("Included"));
    // A description given after the tooltip is not taken back by the next tooltip.
    setPlainToolTip(plain, "Approves later calls.");
    plain.setAccessibleDescription(QStringLiteral("Balanced. Changes ask."));
    setPlainToolTip(plain, "Changes ask.");
    EXPECT_EQ(plain.accessibleDescription(), QStringLiteral("Balanced. Changes ask."));
}

TEST(SelectableLabel, CopiesThePlainTextAsWrittenAndPassesOtherKeysOn) {
    DiduzUITest::app();
    const QString written = "/home/user/models/e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.gguf";
    KeyCounter parent;
    parent.resize(200, 200);
    QLabel* label = plainLabel(written.toStdString(), systemFont(12), Qt::black, true, &parent);
    makeSelectable(*label);
    makeSelectable(*label);  // twice is once
    label->setGeometry(0, 0, 200, 200);
    parent.show();
    ASSERT_TRUE(label->text().contains(QChar(0x200B))) << "drawn with its break points";
    EXPECT_EQ(label->accessibleName(), written) << "a screen reader hears it as written";
    QClipboard* clipboard = QGuiApplication::clipboard();
    label->setFocus();

    clipboard->clear();
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(label->hasSelectedText());
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), written);
    QTest::keyClick(label, Qt::Key_Escape);
    EXPECT_EQ(parent.escapes, 1);

    clipboard->clear();
    label->setSelection(0, 0);
    auto menuActions = [&] {
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(label, &menuEvent);
        std::map<QString, QAction*> actions;
        auto menus = label->findChildren<QMenu*>();
        if (menus.size() == 1) {
            for (QAction* a : menus.front()->actions()) actions[a->objectName()] = a;
        }
        return actions;
    };
    auto closeMenus = [&] {
        for (QMenu* m : label->findChildren<QMenu*>()) delete m;
    };
    auto first = menuActions();
    ASSERT_TRUE(first.count("select-all") && first.count("edit-copy")) << "one menu, ours";
    EXPECT_FALSE(first.count("link-copy")) << "no link under the pointer";
    first["select-all"]->trigger();
    closeMenus();
    auto second = menuActions();
    ASSERT_TRUE(second.count("edit-copy"));
    second["edit-copy"]->trigger();
    EXPECT_EQ(clipboard->text(), written);
    closeMenus();
}

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QWidget>

#include "DiduzUI/Views/FlowLayout.hpp"
#include "QtTestApp.hpp"

namespace {

using DiduzUI::FlowLayout;

std::vector<QSize> sizes(std::initializer_list<int> widths, int height = 10) {
    std::vector<QSize> out;
    for (int w : widths) out.emplace_back(w, height);
    return out;
}

// Each case: children of these widths (10 high) within a width, with spacing 5 (8 where noted) and line
// spacing 3; where each child's top-left lands and what the whole takes.
TEST(FlowLayout, ArrangesChildrenIntoLines) {
    struct Case {
        const char* what;
        std::vector<QSize> sizes;
        int width, spacing;
        std::vector<QPoint> at;
        QSize size;
    };
    const Case cases[] = {
        {"wraps when the next child would pass the width", sizes({60, 30, 50}), 100, 8, {{0, 0}, {68, 0}, {0, 13}}, {98, 23}},
        {"a child ending exactly at the width stays", sizes({50, 45}), 100, 5, {{0, 0}, {55, 0}}, {100, 10}},
        {"a child wider than the width has a line of its own", sizes({20, 150, 20}), 100, 5, {{0, 0}, {0, 13}, {0, 26}}, {150, 36}},
        {"unbounded: one line", sizes({40, 40, 30}), -1, 5, {{0, 0}, {45, 0}, {90, 0}}, {120, 10}},
        {"nothing takes no room", {}, 100, 5, {}, {0, 0}},
        {"a shorter child is centred in its line", {QSize(30, 10), QSize(30, 20), QSize(50, 10)}, 100, 5, {{0, 5}, {35, 0}, {0, 23}}, {65, 33}},
    };
    for (const Case& c : cases) {
        const auto a = FlowLayout::arrange(c.sizes, c.width, c.spacing, 3);
        std::vector<QPoint> at;
        for (const QRect& r : a.places) at.push_back(r.topLeft());
        EXPECT_EQ(at, c.at) << c.what;
        EXPECT_EQ(a.size, c.size) << c.what;
    }
}

// Each case: children of these sizes (a width of 0 marks a separator 2 wide and 0 high) within a width,
// spacing 5 and line spacing 3; each child's place (an empty one where a separator is left out) and what
// the whole takes.
TEST(FlowLayout, ASeparatorGoesWithTheChildAfterIt) {
    struct Case {
        const char* what;
        std::vector<QSize> sizes;
        int width;
        std::vector<QRect> places;
        QSize size;
    };
    const QRect out;
    const Case cases[] = {
        {"kept where it and the next child fit, as tall as its line", sizes({40, 0, 40}), 100, {{0, 0, 40, 10}, {45, 0, 2, 10}, {52, 0, 40, 10}}, {92, 10}},
        {"both ending exactly at the width", sizes({40, 0, 48}), 100, {{0, 0, 40, 10}, {45, 0, 2, 10}, {52, 0, 48, 10}}, {100, 10}},
        {"left out where the next child begins a line", sizes({40, 0, 60}), 100, {{0, 0, 40, 10}, out, {0, 13, 60, 10}}, {60, 23}},
        {"left out even where it alone would fit", sizes({60, 30, 0, 30}), 100, {{0, 0, 60, 10}, {65, 0, 30, 10}, out, {0, 13, 30, 10}}, {95, 23}},
        {"kept on a later line, as tall as that line", {QSize(60, 10), QSize(50, 20), QSize(0, 0), QSize(20, 10)}, 100,
         {{0, 0, 60, 10}, {0, 13, 50, 20}, {55, 13, 2, 20}, {62, 18, 20, 10}}, {82, 33}},
        {"never begins the row", sizes({0, 40}), 100, {out, {0, 0, 40, 10}}, {40, 10}},
        {"never ends it", sizes({40, 0}), -1, {{0, 0, 40, 10}, out}, {40, 10}},
        {"alone: nothing", sizes({0}), 100, {out}, {0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<QSize> given;
        std::vector<bool> separators;
        for (const QSize& s : c.sizes) {
            separators.push_back(s.width() == 0);
            given.push_back(s.width() == 0 ? QSize(2, 0) : s);
        }
        const auto a = FlowLayout::arrange(given, c.width, 5, 3, separators);
        std::vector<QRect> places;
        for (const QRect& r : a.places) places.push_back(r.isEmpty() ? QRect() : r);
        EXPECT_EQ(places, c.places) << c.what;
        EXPECT_EQ(a.size, c.size) << c.what;
    }
}

QWidget* fixed(QWidget* parent, int w, int h) {
    auto* child = new QWidget(parent);
    child->setFixedSize(w, h);
    return child;
}

// Hidden children take neither room nor spacing; the margins and a changed spacing are kept; the layout
// asks for the height its lines need at a width and is as narrow as its widest child.
TEST(FlowLayout, HiddenChildrenMarginsAndHeightForWidth) {
    DiduzUITest::app();
    QWidget box;
    auto* flow = new FlowLayout(4, 6, &box);
    flow->setContentsMargins(2, 1, 2, 1);
    QWidget* a = fixed(&box, 40, 10);
    QWidget* gone = fixed(&box, 40, 10);
    QWidget* b = fixed(&box, 40, 10);
    QWidget* c = fixed(&box, 60, 10);
    for (QWidget* w : {a, gone, b, c}) flow->addWidget(w);
    gone->hide();
    box.resize(100, 100);
    box.show();
    flow->activate();
    EXPECT_EQ(b->geometry().topLeft(), QPoint(46, 1));  // right after `a`, as if `gone` were not there
    EXPECT_EQ(c->geometry().topLeft(), QPoint(2, 17));
    EXPECT_EQ(flow->sizeHint(), QSize(2 + 40 + 4 + 40 + 4 + 60 + 2, 12));
    EXPECT_EQ(flow->heightForWidth(100), 1 + 10 + 6 + 10 + 1);
    EXPECT_EQ(flow->heightForWidth(62), 1 + 10 + 6 + 10 + 6 + 10 + 1);
    EXPECT_EQ(flow->minimumSize(), QSize(64, 12));

    flow->setSpacing(10);
    flow->setGeometry(QRect(0, 0, 200, 40));
    EXPECT_EQ(b->geometry().left(), 2 + 40 + 10);
    EXPECT_EQ(c->geometry().left(), 2 + 40 + 10 + 40 + 10);
}

// A widget marked as a separator (a vertical rule, which asks for no height) spans its line, is left out
// where the child after it begins a line.
TEST(FlowLayout, AMarkedWidgetIsASeparator) {
    DiduzUITest::app();
    QWidget box;
    auto* flow = new FlowLayout(4, &box);
    QWidget* a = fixed(&box, 40, 10);
    auto* rule = new QFrame(&box);
    rule->setFrameShape(QFrame::VLine);
    QWidget* b = fixed(&box, 40, 10);
    FlowLayout::markSeparator(rule);
    for (QWidget* w : {a, static_cast<QWidget*>(rule), b}) flow->addWidget(w);
    box.show();
    const int w = rule->sizeHint().width();
    flow->setGeometry(QRect(0, 0, 40 + 4 + w + 4 + 40, 100));
    EXPECT_EQ(rule->geometry(), QRect(44, 0, w, 10));
    EXPECT_EQ(b->geometry().topLeft(), QPoint(44 + w + 4, 0));
    flow->setGeometry(QRect(0, 0, 40 + 4 + w + 4 + 39, 100));
    EXPECT_TRUE(rule->geometry().isEmpty());
    EXPECT_EQ(b->geometry().topLeft(), QPoint(0, 14));
    EXPECT_EQ(flow->heightForWidth(40 + 4 + w + 4 + 39), 24);
}

// A child wider than the line is given the line's width, and a wrapping text is then as tall as its
// lines; one that cannot be narrower than its minimum keeps it.
TEST(FlowLayout, AChildWiderThanTheLineGetsTheWidth) {
    DiduzUITest::app();
    QWidget box;
    auto* flow = new FlowLayout(5, &box);
    auto* text = new QLabel(QStringLiteral("A sentence long enough to need a few lines at this width"), &box);
    text->setWordWrap(true);
    QWidget* stiff = fixed(&box, 150, 10);
    flow->addWidget(text);
    flow->addWidget(stiff);
    box.show();
    flow->setGeometry(QRect(0, 0, 120, 200));
    EXPECT_EQ(text->width(), 120);
    EXPECT_EQ(text->height(), text->heightForWidth(120));
    EXPECT_GT(text->height(), text->sizeHint().height());
    EXPECT_EQ(stiff->geometry(), QRect(0, text->height() + 5, 150, 10));
    EXPECT_EQ(flow->heightForWidth(120), text->heightForWidth(120) + 5 + 10);
}

}  // namespace

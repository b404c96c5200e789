#include "FeatureAutomation/Views/Workflows/ParameterMenu.hpp"

#include <span>

#include <QMenu>

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

using namespace WorkflowKit;

namespace {

std::string token(const std::string& name) { return "{{" + name + "}}"; }

// The fixed items: a description (a key of the string table) and the name inside the braces. Of the
// run's built-in names, `time` and `year` are left to be typed.
struct Fixed {
    const char* description;
    const char* name;
};
constexpr Fixed currentFile[] = {
    {"Path of the file", "input"},
    {"Name without extension", "input.basename"},
    {"Folder of the file", "input.folder"},
    {"Position in the batch", "index"},
};
constexpr Fixed builtIn[] = {
    {"Today's date", "date"},
    {"Current month", "month"},
    {"Name of the workbook", "workbook"},
    {"Range written by the previous step", "last.range"},
    {"File written by the previous step", "last.path"},
};

ParameterMenu::Section fixedSection(const char* header, std::span<const Fixed> items) {
    ParameterMenu::Section section{AT(header), {}};
    for (const auto& f : items) section.items.push_back({AT(f.description) + "  " + token(f.name), token(f.name)});
    return section;
}

}  // namespace

std::vector<ParameterMenu::Section> ParameterMenu::sections(const Workflow* workflow, bool inBatch) {
    std::vector<Section> out;
    if (workflow && !workflow->parameters.empty()) {
        Section parameters{AT("Parameters"), {}};
        // The label as stored, even an empty one (the title then begins with the two spaces).
        for (const auto& p : workflow->parameters) parameters.items.push_back({p.label + "  " + token(p.name), token(p.name)});
        out.push_back(std::move(parameters));
    }
    if (inBatch) out.push_back(fixedSection("Current file", currentFile));
    out.push_back(fixedSection("Built-in values", builtIn));
    return out;
}

ParameterMenu::ParameterMenu(std::shared_ptr<AutomationModel> model, bool inBatch, std::function<void(const std::string&)> insert,
                             QWidget* parent)
    : QToolButton(parent), model_(std::move(model)), inBatch_(inBatch), insert_(std::move(insert)) {
    setObjectName("automation-parameter-menu");
    // No theme draws braces: the button shows them as text, semibold at 10.5 points.
    setText(QStringLiteral("{ }"));
    QFont f = font();
    f.setPointSizeF(10.5);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(qs(AT("Insert a parameter")));
    setToolTip(accessibleName());
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No menu arrow: the braces are the whole button.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(this);
    connect(menu, &QMenu::aboutToShow, this, [this] { fill(); });
    setMenu(menu);
    DiduzUI::setAccessibleMenuButton(*this);
    fill();
}

void ParameterMenu::fill() {
    QMenu* m = menu();
    m->clear();
    for (const auto& section : sections(model_->workflow(), inBatch_)) {
        addHeading(m, section.header);
        for (const auto& item : section.items) {
            QAction* a = m->addAction(menuText(item.title));
            a->setData(qs(item.token));
            connect(a, &QAction::triggered, this, [this, t = item.token] {
                if (insert_) insert_(t);
            });
        }
    }
}

}  // namespace FeatureAutomation

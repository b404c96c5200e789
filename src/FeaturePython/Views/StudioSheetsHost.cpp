#include "FeaturePython/Views/StudioSheetsHost.hpp"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "FeaturePython/Consent.hpp"
#include "FeaturePython/Localization.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "FeaturePython/Views/StudioLayout.hpp"

namespace FeaturePython::Views::StudioSheetsHost {

namespace Z = DiduzUI::ZELK::Tokens;
namespace S = PythonStrings;

namespace {

const SandboxCapabilities& capabilities() {
    static const SandboxCapabilities probed = probeSandbox();
    return probed;
}

}  // namespace

void presentConsent(PythonStudioModel& model, QWidget* parent) {
    const auto& request = model.consent();
    if (!request) return;
    const QString name = "python-consent-" + q(request->id);
    if (parent->findChild<QDialog*>(name)) return;
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(name);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(q(S::text("Run this script?")));
    sheet->resize(620, 520);
    auto* column = new QVBoxLayout(sheet);
    const bool fromWorkbook = request->reason == PythonConsent::Reason::arrivedWithWorkbook;
    column->addWidget(textLabel(q(S::format(fromWorkbook ? "\u201C%@\u201D came with this workbook" : "Run \u201C%@\u201D without restrictions?",
                                            {request->scriptName})),
                                sheet, "font-size: 14pt; font-weight: 600;"));
    auto* why = textLabel(q(S::text(fromWorkbook ? "Someone else may have written it. Read the code below before you run it."
                                                 : "Without restrictions the script has the full access of your account.")),
                          sheet, QString("color: %1;").arg(color(Z::textSecondary)));
    why->setWordWrap(true);
    column->addWidget(why);
    const auto facts = consentFacts(request->code);
    for (const auto& w : facts.warnings) {
        auto* line = textLabel(q("\u26A0 " + w), sheet, QString("color: %1;").arg(color(Z::warning)));
        line->setWordWrap(true);
        column->addWidget(line);
    }
    auto* code = new QPlainTextEdit(sheet);
    code->setReadOnly(true);
    code->setFont(QFont("DejaVu Sans Mono", 10));
    const QString source = q(request->code);
    const auto display = ScriptText::toDisplay(std::u16string_view(reinterpret_cast<const char16_t*>(source.utf16()), source.size()));
    code->setPlainText(QString::fromUtf16(display.text.data(), static_cast<qsizetype>(display.text.size())));
    column->addWidget(code, 1);
    column->addWidget(textLabel(q(RestrictedFacts::modeText(capabilities(), request->restricted)) + "  \u00B7  " +
                                    q(S::format("%d lines", {static_cast<std::int64_t>(facts.lineCount)})) + "  \u00B7  " + q(facts.fingerprint),
                                sheet, QString("color: %1;").arg(color(Z::textSecondary))));
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(q(S::text("Cancel")), sheet);
    cancel->setObjectName("consent-cancel");
    auto* always = new QPushButton(q(S::text("Always Trust This Script")), sheet);
    always->setObjectName("consent-always");
    auto* once = new QPushButton(q(S::text("Run Once")), sheet);
    once->setObjectName("consent-run-once");
    once->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(always);
    buttons->addWidget(once);
    column->addLayout(buttons);
    auto answer = [sheet, &model](PythonConsent::Choice choice) {
        sheet->setProperty("answered", true);
        sheet->close();
        model.answerConsent(choice);
    };
    QObject::connect(cancel, &QPushButton::clicked, sheet, [answer] { answer(PythonConsent::Choice::cancel); });
    QObject::connect(always, &QPushButton::clicked, sheet, [answer] { answer(PythonConsent::Choice::alwaysTrust); });
    QObject::connect(once, &QPushButton::clicked, sheet, [answer] { answer(PythonConsent::Choice::runOnce); });
    QObject::connect(sheet, &QDialog::finished, sheet, [sheet, &model] {
        if (!sheet->property("answered").toBool()) model.answerConsent(PythonConsent::Choice::cancel);
    });
    sheet->open();
}

void showRestrictedInfo(PythonStudioModel&, QWidget* anchor) {
    auto* popup = new QFrame(anchor, Qt::Popup);
    popup->setObjectName("python-restricted-info-popup");
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFixedWidth(440);
    popup->setStyleSheet(QString("#python-restricted-info-popup { background: %1; border: 1px solid %2; }").arg(color(Z::surface), color(Z::hairline)));
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(14, 12, 14, 12);
    const auto& caps = capabilities();
    column->addWidget(textLabel(q(S::text("Restricted mode")), popup, "font-weight: 600;"));
    auto* summary = textLabel(q(RestrictedFacts::summary(caps, true)), popup, QString("color: %1;").arg(color(Z::textSecondary)));
    summary->setWordWrap(true);
    column->addWidget(summary);
    auto list = [&](const std::vector<std::string>& lines, const QString& mark, const DiduzUI::ZELK::Token& tint) {
        for (const auto& line : lines) {
            auto* l = textLabel(mark + " " + q(line), popup, QString("color: %1;").arg(color(tint)));
            l->setWordWrap(true);
            column->addWidget(l);
        }
    };
    list(RestrictedFacts::enforced(caps), "\u2713", Z::textPrimary);
    list(RestrictedFacts::notEnforced(caps), "\u2022", Z::textSecondary);
    popup->adjustSize();
    popup->move(anchor->mapToGlobal(QPoint(anchor->width() - popup->width(), anchor->height() + 4)));
    popup->show();
}

}  // namespace FeaturePython::Views::StudioSheetsHost

/*
 * Runs the dialog that adds or edits a custom endpoint. Save reads the fields into a draft, hands
 * it to the model and passes the result to finish, which closes the dialog, shows a card asking to
 * approve a plain HTTP host, or shows an error. Approving sends the card's host with the fields
 * read afresh, and its result goes through finish as well. The card and the error exclude each
 * other, since setting the text of one clears the other's. The key field is emptied on saving, on
 * rejecting and in the destructor.
 */
#include "AIModelsUI/Views/ProviderSettingsEndpointEditor.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/ProviderSettingsKit.hpp"
#include "AIModelsUI/Views/SettingsComponents.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace AIModelsUI {

using namespace Detail;
namespace P = DiduzUI::ZELK::Palette;

namespace {

// Only the space character counts as blank: an empty text and two spaces give true, a tab gives
// false.
bool blankOfSpaces(const QString& text) {
    for (const QChar c : text)
        if (c != QLatin1Char(' ')) return false;
    return true;
}

QLineEdit* field(const std::string& text, const std::string& placeholder, const QFont& f, QWidget* parent) {
    auto* e = new QLineEdit(qs(text), parent);
    e->setPlaceholderText(qs(placeholder));
    e->setFont(f);
    return e;
}

}  // namespace

EndpointEditor::EndpointEditor(std::shared_ptr<ProviderSettingsModel> model, const EndpointDraft& draft, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), id_(draft.id) {
    setObjectName(QStringLiteral("ai-settings-endpoint-editor"));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once it is closed, so it must be created with new, and a caller
    // must not use its pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // An id in the draft means an existing endpoint. It changes the wording here and on the key
    // field, and draft() hands it back to the model.
    const std::string heading = id_ ? T("Edit Endpoint") : T("Add an OpenAI-Compatible Endpoint");
    setWindowTitle(qs(heading));
    setFixedWidth(520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    title_ = plainLabel(heading, systemFont(15, QFont::DemiBold), color(P::textPrimary()), false, this);
    column->addWidget(title_);

    const std::string store = keyStorePhrase(model_->keyStoreName());
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    name_ = field(draft.name, T("Lab server"), systemFont(13), this);
    name_->setAccessibleName(qs(T("Name")));
    baseURL_ = field(draft.baseURL, T("https://host/v1"), systemFont(12, QFont::Normal, true), this);
    baseURL_->setAccessibleName(qs(T("Base URL")));
    defaultModel_ = field(draft.defaultModelID, T("Optional"), systemFont(13), this);
    defaultModel_->setAccessibleName(qs(T("Default model id")));
    // The key field starts empty whatever the draft says: a stored key is never read back.
    key_ = field("", T("Optional; stored in %@", {store}), systemFont(13), this);
    key_->setEchoMode(QLineEdit::Password);
    key_->setAccessibleName(qs(id_ ? T("New API key") : T("API key")));
    auto formLabel = [this](const std::string& text) {
        return plainLabel(text, systemFont(13), color(P::textPrimary()), false, this);
    };
    form->addRow(formLabel(T("Name")), name_);
    form->addRow(formLabel(T("Base URL")), baseURL_);
    form->addRow(formLabel(T("Default model id")), defaultModel_);
    keyLabel_ = formLabel(id_ ? T("New API key") : T("API key"));
    form->addRow(keyLabel_, key_);
    column->addLayout(form);

    column->addWidget(plainLabel(T("Up to and including the version segment, for example https://host/v1. The key, when there "
                              "is one, goes to %@; never put it in the URL.",
                              {store}),
                            systemFont(11), color(P::textSecondary()), true, this));

    approvalCard_ = new AICard(color(P::warning()), 12, this, 6);
    // Made once and kept for the dialog's life, so its click connection outlasts each rebuilding
    // of the card around it.
    approve_ = new QPushButton(approvalCard_);
    approve_->setObjectName(QStringLiteral("ai-settings-approve-http"));
    approvalCard_->hide();
    column->addWidget(approvalCard_);

    errorBox_ = new QWidget(this);
    auto* errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorBox_->hide();
    column->addWidget(errorBox_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(qs(T("Cancel")), this);
    save_ = new QPushButton(qs(T("Save")), this);
    // Return in a field presses Save. Cancel gives up auto-default below, so it does not become
    // the default button when it gets the focus.
    save_->setDefault(true);
    save_->setAutoDefault(true);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(name_, &QLineEdit::textChanged, this, [this] { updateSave(); });
    connect(baseURL_, &QLineEdit::textChanged, this, [this] { updateSave(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (save_->isEnabled()) finish(model_->saveEndpoint(this->draft()));
    });
    connect(approve_, &QPushButton::clicked, this, [this] {
        // The host on the card, and the fields as they read now.
        const std::string host = approvalHost_;
        // An empty host means that no approval is being asked for, so nothing is sent. The result
        // is treated like that of Save: it can close the dialog, fail or ask again.
        if (!host.empty()) finish(model_->approveInsecureHost(host, this->draft()));
    });
    updateSave();
    // Comes last, because the height is measured from the finished layout.
    fitHeight();
}

EndpointEditor::~EndpointEditor() { clearKey(); }

// Passes the texts on as typed, without trimming. An empty key means only that nothing was typed,
// also when an existing endpoint is edited.
EndpointDraft EndpointEditor::draft() const {
    EndpointDraft d;
    d.id = id_;
    d.name = str(name_->text());
    d.baseURL = str(baseURL_->text());
    d.defaultModelID = str(defaultModel_->text());
    d.key = str(key_->text());
    return d;
}

// Tests for blank fields only, on opening and after each edit of the name or the URL. Other
// objections come back from the model as a failed result.
void EndpointEditor::updateSave() {
    save_->setEnabled(!blankOfSpaces(name_->text()) && !blankOfSpaces(baseURL_->text()));
}

void EndpointEditor::clearKey() {
    if (key_) key_->clear();
}

// The kind decides what the result's text is: the text sent with the saved signal, the host to
// approve, or the error to show.
void EndpointEditor::finish(const EndpointSaveResult& result) {
    switch (result.kind) {
    case EndpointSaveResult::Kind::saved:
        // The key is gone before any handler of the signal runs, and accept() comes last because
        // it closes the dialog, which then deletes itself.
        clearKey();
        Q_EMIT saved(qs(result.text));
        accept();
        return;
    case EndpointSaveResult::Kind::needsApproval:
        // The dialog stays open with all its fields, the key included, so that approving can send
        // them without typing them again.
        approvalHost_ = result.text;
        error_.clear();
        break;
    case EndpointSaveResult::Kind::failed:
        error_ = result.text;
        approvalHost_.clear();
        break;
    }
    // Both are called whatever the result, as each hides its own box when its text is empty. The
    // height is fitted afterwards, since it depends on which box is visible.
    showApproval();
    showError();
    fitHeight();
}

void EndpointEditor::fitHeight() {
    // As tall as the fields, the card and the note need at the sheet's fixed width.
    layout()->activate();
    // Wrapped labels grow taller as the dialog gets narrower, so the height is asked for at the
    // actual width; the plain hint serves a layout without that dependence.
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    setFixedHeight(h);
}

void EndpointEditor::showApproval() {
    if (approvalHost_.empty()) {
        approvalCard_->hide();
        return;
    }
    // The card is rebuilt for each host, so its note and button always name the host asked for.
    QLayout* body = approvalCard_->body();
    // takeAt hands over the layout item but not its widget, so each item is deleted here and its
    // widget separately. The approve button is spared, as it is put back below.
    while (QLayoutItem* item = body->takeAt(0)) {
        if (QWidget* w = item->widget(); w && w != approve_) {
            // Deletion waits for the event loop, so the old note is hidden now to keep it from
            // showing beside the new one.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    approvalNote_ = new InlineNote(T("“%@” is on your local network and this endpoint uses plain HTTP.", {approvalHost_}),
                                   "lock.open.trianglebadge.exclamationmark", BadgeTone::warn, approvalCard_);
    approvalCard_->body()->addWidget(approvalNote_);
    approvalCard_->body()->addWidget(plainLabel(T("Everything sent to it — your requests, workbook data you approve, and its key — "
                                             "travels unencrypted: anyone on the same network can read it. Approve only a "
                                             "server you control."),
                                           systemFont(11.5), color(P::textSecondary()), true, approvalCard_));
    approve_->setText(qs(T("Approve Plain HTTP for %@ and Save", {approvalHost_})));
    approve_->setAccessibleName(approve_->text());
    // The loop above took the button out of the layout, so it is added again, under the new texts.
    approvalCard_->body()->addWidget(approve_, 0, Qt::AlignLeft);
    // A screen reader walks the card's children in the order they were made, and the button outlives the
    // notes rebuilt above it: it moves after them, so the card reads as drawn, the warning before the button.
    approve_->raise();
    approvalCard_->show();
}

void EndpointEditor::showError() {
    // The previous note is removed first, so repeated failures show one note and not a growing
    // stack.
    clearLayout(errorBox_->layout());
    if (error_.empty()) {
        errorBox_->hide();
        return;
    }
    errorBox_->layout()->addWidget(new InlineNote(error_, "exclamationmark.triangle.fill", BadgeTone::bad, errorBox_));
    errorBox_->show();
}

// Cancel, Escape and closing the window all arrive here, so the key is cleared on each of these
// ways out.
void EndpointEditor::reject() {
    clearKey();
    QDialog::reject();
}

}  // namespace AIModelsUI

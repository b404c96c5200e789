#include "FeatureAutomation/Views/DocsView.hpp"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DiduzAPIHost/APIRequestBuilder.hpp"
#include "DiduzAutomationServer/Authorization.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAutomation/Explorer/EndpointGroups.hpp"
#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using StudioWidgets::css;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString h(const std::string& s) { return q(s).toHtmlEscaped(); }
constexpr int pageRole = Qt::UserRole + 1;

std::uint16_t portOf(const DiduzAPIHost::AutomationAPIService& service) {
    const auto s = service.status();
    return s.isRunning() ? s.port : service.port();
}

QString memberTable(const std::vector<SchemaRow>& rows) {
    if (rows.empty()) return "<p style='color:gray'>None.</p>";
    QString out = "<table cellspacing='0' cellpadding='4' width='100%'><tr><th align='left'>Member</th><th align='left'>Type</th>"
                  "<th align='left'>Required</th><th align='left'>Description</th></tr>";
    for (const auto& r : rows)
        out += QString("<tr><td><code>%1</code></td><td>%2</td><td>%3</td><td>%4</td></tr>")
                   .arg(h(r.name), h(r.type), r.required ? "yes" : "", h(r.summary));
    return out + "</table>";
}

QString code(const std::string& text) { return "<pre style='background:#eef0f7;padding:8px'>" + h(text) + "</pre>"; }

QString guide(const std::string& id, const DiduzAPIHost::AutomationAPIService& service) {
    const std::string base = "http://127.0.0.1:" + std::to_string(portOf(service)) + "/v1";
    if (id == "scopes") {
        QString out = "<h2>Scopes and tokens</h2><p>Every program calls the API with its own token, sent as "
                      "<code>Authorization: Bearer &lt;token&gt;</code>. A token carries the scopes it was created with; a "
                      "request that needs another scope is refused with 403. Create tokens in Settings &#9656; Automation "
                      "&amp; API or in the Clients section, rotate them when a secret may have leaked, and revoke them when "
                      "a program no longer needs access.</p><table cellpadding='4'>";
        for (const auto scope : AutomationHTTP::allTokenScopes())
            out += QString("<tr><td><code>%1</code></td><td>%2</td></tr>")
                       .arg(h(std::string(AutomationHTTP::toString(scope))), h(std::string(scopeDescription(scope))));
        return out + "</table>";
    }
    if (id == "errors")
        return "<h2>Errors</h2><p>A failed request answers an HTTP status of 400 or more and a JSON body:</p>" +
               code("{\n  \"ok\": false,\n  \"error\": { \"code\": \"invalid_input\", \"message\": \"$.values: must be an array\" },\n"
                    "  \"requestId\": \"req_…\"\n}") +
               "<p>401: no token or an unknown, expired or revoked one. 403: the token lacks a scope, or the folder is "
               "not granted. 404: no such workbook, sheet or route. 409: the workbook changed since the revision you "
               "sent. 429: too many requests. 5xx: the application failed; the request id finds it in the log.</p>";
    if (id == "console")
        return "<h2>Console grammar</h2><p>A console line names a command and its input as <code>name=value</code> "
               "pairs; values are JSON or plain words, and <code>$active</code>, <code>$selection</code> and "
               "<code>$cell</code> stand for the window's workbook, selection and active cell.</p>" +
               code("range.read workbook=$active range=\"Sheet1!A1:B2\"\nrange.write workbook=$active range=A1 values=[[1,2]]");
    return "<h2>Zelk Vedur automation API</h2><p>The API listens on <code>" + h(base) +
           "</code>, on this computer only, while it is turned on in Settings &#9656; Automation &amp; API. Every request "
           "carries a token; commands that run code also need your approval in the application.</p>" +
           code("export ZELK_DIDUZ_API_TOKEN=zelk_…\ncurl -sS -H \"Authorization: Bearer $ZELK_DIDUZ_API_TOKEN\" " + base + "/workbooks") +
           "<p>From a shell, <code>zelk-sheet app status</code>, <code>app read</code> and <code>app write</code> use the "
           "token file that Settings writes to your home folder (for example <code>~/zelk-sheet-token</code>). Pick an "
           "endpoint on the left to see its parameters and an example.</p>";
}

}  // namespace

DocsView::DocsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service, QWidget* parent)
    : QWidget(parent), studio_(std::move(studio)), model_(studio_->docs), service_(std::move(service)) {
    setObjectName("studio-docs");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal);
    row->addWidget(split);
    auto* side = new QWidget;
    side->setMinimumWidth(240);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    search_ = new QLineEdit;
    search_->setObjectName("docs-search");
    search_->setPlaceholderText("Search the API");
    search_->setFixedHeight(32);
    search_->setFrame(false);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { model_->search.set(t.toStdString()); });
    column->addWidget(search_);
    column->addWidget(StudioWidgets::hairline());
    sidebar_ = new QTreeWidget;
    sidebar_->setObjectName("docs-sidebar");
    sidebar_->setHeaderHidden(true);
    sidebar_->setRootIsDecorated(false);
    sidebar_->setIndentation(0);
    connect(sidebar_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QString id = item->data(0, pageRole).toString();
        if (!id.isEmpty()) model_->selected.set(id.toStdString());
    });
    column->addWidget(sidebar_, 1);
    notice_ = new QLabel;
    notice_->setObjectName("docs-notice");
    notice_->setWordWrap(true);
    notice_->setContentsMargins(10, 4, 10, 4);
    column->addWidget(notice_);
    auto* exportButton = new QPushButton(QString::fromUtf8("Export OpenAPI\xE2\x80\xA6"));
    exportButton->setObjectName("docs-export-openapi");
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Export the OpenAPI document",
                                                          QDir::home().filePath("zelk-sheet-openapi.json"), "JSON (*.json)");
        if (!path.isEmpty()) model_->exportOpenAPI(*service_->api(), path.toStdString());
    });
    column->addWidget(exportButton);
    split->addWidget(side);

    auto* detail = new QWidget;
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    page_ = new QTextBrowser;
    page_->setObjectName("docs-page");
    page_->setOpenLinks(false);
    page_->setStyleSheet(QString("QTextBrowser{background:%1;border:none;padding:12px;}").arg(css(P::canvas())));
    detailColumn->addWidget(page_, 1);
    openInExplorer_ = new QPushButton("Open in API Explorer");
    openInExplorer_->setObjectName("docs-open-in-explorer");
    connect(openInExplorer_, &QPushButton::clicked, this, [this] {
        const auto* r = DocsModel::route(service_->api()->table(), model_->selected.get());
        if (!r) return;
        const auto command = r->commandID() ? service_->api()->executor()->registry()->command(*r->commandID()) : nullptr;
        const auto example = DocsExamples::request(*r, command ? &command->descriptor() : nullptr);
        auto& explorer = *studio_->explorer;
        explorer.select(*r, *service_, studio_->workbookID());
        auto request = explorer.request.get();
        for (const auto& [k, v] : example.pathValues) request.pathValues.try_emplace(k, v);
        explorer.request.set(std::move(request));
        if (!example.body.empty()) {
            explorer.raw.set(example.body);
            explorer.syncFormFromRaw(*service_);
        }
        studio_->section.set(StudioSection::explorer);
    });
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 6, 12, 8);
    buttons->addStretch(1);
    buttons->addWidget(openInExplorer_);
    detailColumn->addLayout(buttons);
    split->addWidget(detail);
    split->setSizes({280, 900});

    watches_.push_back(model_->search.observe([this](const auto&) { refillSidebar(); }));
    watches_.push_back(model_->selected.observe([this](const auto&) { showPage(); }));
    watches_.push_back(model_->notice.observe([this](const auto& n) { notice_->setText(q(n.value_or(""))); }));
    refillSidebar();
    showPage();
}

void DocsView::refillSidebar() {
    sidebar_->clear();
    auto header = [this](const QString& title) {
        auto* item = new QTreeWidgetItem(sidebar_, {title.toUpper()});
        item->setFlags(Qt::ItemIsEnabled);
        item->setForeground(0, StudioWidgets::color(P::textTertiary()));
    };
    if (model_->search.get().empty()) {
        header("Guides");
        for (const auto& g : docsGuides()) {
            auto* item = new QTreeWidgetItem(sidebar_, {q(g.title)});
            item->setData(0, pageRole, q(g.id));
        }
    }
    for (const auto& group : endpointGroups(service_->api()->table().routes(), model_->search.get())) {
        header(q(group.tag));
        for (const auto* r : group.routes) {
            auto* item = new QTreeWidgetItem(sidebar_, {q(r->method.rawValue + "  " + displayPath(r->path))});
            item->setData(0, pageRole, q(r->signature()));
            item->setToolTip(0, q(r->summary));
        }
    }
}

QString DocsView::pageHTML() const {
    const auto& table = service_->api()->table();
    const auto* r = DocsModel::route(table, model_->selected.get());
    if (!r) {
        const bool isGuide = std::any_of(docsGuides().begin(), docsGuides().end(), [&](const auto& g) { return g.id == model_->selected.get(); });
        return guide(isGuide ? model_->selected.get() : "overview", *service_);
    }
    const auto command = r->commandID() ? service_->api()->executor()->registry()->command(*r->commandID()) : nullptr;
    const auto* descriptor = command ? &command->descriptor() : nullptr;
    QString out = QString("<h2><code>%1 %2</code></h2><p>%3</p>").arg(h(r->method.rawValue), h(r->path), h(r->summary));
    if (!r->details.empty()) out += "<p>" + h(r->details) + "</p>";
    out += "<p><b>Scopes:</b> " + h(scopeText(*r)) + (descriptor ? " &nbsp; <b>Command:</b> <code>" + h(descriptor->id) + "</code>" : QString()) + "</p>";
    const auto params = r->pathParameters();
    if (!params.empty()) {
        out += "<h3>Path parameters</h3><ul>";
        for (const auto& p : params) out += "<li><code>" + h(p) + "</code></li>";
        out += "</ul>";
    }
    if (descriptor) {
        const auto* binding = r->binding();
        std::vector<DiduzCommands::CommandSchema::Property> input;
        for (const auto& p : descriptor->inputSchema.properties)
            if (!binding || !binding->boundMembers().contains(p.name)) input.push_back(p);
        out += QString("<h3>%1</h3>").arg(binding && binding->acceptsBody ? "Body" : "Query") + memberTable(SchemaRow::rows(input));
        out += "<h3>Answer</h3>" + memberTable(SchemaRow::rows(descriptor->outputSchema.properties));
    }
    const auto example = DocsExamples::request(*r, descriptor);
    try {
        const auto prepared = DiduzAPIHost::APIRequestBuilder::prepare(*r, example, *service_->api()->executor()->registry(), portOf(*service_));
        out += "<h3>Example</h3>" + code(DiduzAPIHost::APIRequestBuilder::curl(prepared));
        if (prepared.command && prepared.commandInput) out += "<h3>In the console</h3>" + code(*prepared.command + " " + prepared.commandInput->text(false));
    } catch (const DiduzAPIHost::RequestBuildError& e) {
        out += "<p style='color:gray'>No example: " + h(e.message) + "</p>";
    }
    return out;
}

void DocsView::showPage() {
    openInExplorer_->setVisible(DocsModel::route(service_->api()->table(), model_->selected.get()) != nullptr);
    page_->setHtml(pageHTML());
}

}  // namespace FeatureAutomation

/*
 * Builds the API reference as a split view: a searchable list of guides and routes on the left,
 * and one page of widgets on the right. The id in model_->selected decides the page: picking a row
 * sets it, and its observer runs showPage, which throws the old page away and builds a new one
 * from the current route table and command descriptors. Typing sets model_->search, whose observer
 * refills the list. While the view is visible a timer compares serviceKey with the key stored at
 * the last build and redraws the page when they differ.
 */
#include "FeatureAutomation/Views/DocsView.hpp"

#include <functional>

#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "DiduzAPIHost/APIRequestBuilder.hpp"
#include "DiduzAPIHost/AutomationPreferences.hpp"
#include "DiduzAutomationServer/Authorization.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "FeatureAutomation/Console/ConsoleTexts.hpp"
#include "FeatureAutomation/Explorer/EndpointGroups.hpp"
#include "FeatureAutomation/Studio/ServerStatusText.hpp"
#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;

namespace {

// fromStdString reads the bytes as UTF-8, so dashes and ellipses in route texts come through
// intact.
QString q(const std::string& s) { return QString::fromStdString(s); }
// A token's colour as the page's rich text reads it ("#rrggbb"; rich text has no transparency).
QString css(const DiduzUI::DynamicColor& token, double = 1) { return StudioWidgets::color(token).name(); }
// For text placed inside rich-text markup. Without the escaping, a "<" or "&" in a member name
// would be read as markup instead of being shown.
QString h(const std::string& s) { return q(s).toHtmlEscaped(); }
// Holds the id of the page a sidebar row opens: a guide's id or a route's signature. Group headers
// are given no value under this role, so they read as an empty string and open nothing.
constexpr int pageRole = Qt::UserRole + 1;

// The port in use while the server runs, otherwise the one the service holds, so that addresses
// and examples can be written while the server is stopped too.
std::uint16_t portOf(const DiduzAPIHost::AutomationAPIService& service) {
    const auto s = service.status();
    return s.isRunning() ? s.port : service.port();
}

// For the page's own fixed wording, which goes through AT. Names and summaries that come from
// routes and descriptors use q instead and are shown as they are.
QString t(const char* key) { return q(AT(key)); }

// The common form for path, query, body and output members, so that memberTable can draw all four
// kinds of table alike.
struct MemberRow {
    std::string name, type;
    bool required = false;
    std::string summary;
};
// Copies the rows in their given order, so the result does not depend on how long the schema rows
// live.
std::vector<MemberRow> memberRows(const std::vector<SchemaRow>& rows) {
    std::vector<MemberRow> out;
    for (const auto& r : rows) out.push_back({r.name, r.type, r.required, r.summary});
    return out;
}

// The words shown in the Type column for path and query members. Every kind listed returns from
// the switch; the last return covers a value outside the list, which is shown as a string.
std::string kindLabel(DiduzAutomationServer::ScalarKind kind) {
    using K = DiduzAutomationServer::ScalarKind;
    switch (kind) {
        case K::string: return "string";
        case K::integer: return "integer";
        case K::number: return "number";
        case K::boolean: return "boolean";
        case K::stringOrInteger: return "name or id";
    }
    return "string";
}

// Ends without a slash, because callers append paths that begin with one, such as "/v1/workbooks".
std::string baseAddress(const DiduzAPIHost::AutomationAPIService& service) {
    return "http://127.0.0.1:" + std::to_string(portOf(service));
}

// The guide pages are widgets, so that a screen reader meets each part: headings as headings, each
// paragraph, code block and table cell as text that can be selected and copied.
class GuidePage {
  public:
    // The column is borrowed, not owned, and must outlive this object. A GuidePage is needed only
    // while a page is being built; the widgets it adds live on in the column's parent.
    explicit GuidePage(QVBoxLayout* column) : column_(column) {}

    void heading(const QString& text) {
        auto* label = new DiduzUI::HeadingLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setFont(font(18, QFont::DemiBold));
        label->setStyleSheet(QString("color:%1").arg(css(P::textPrimary())));
        label->setWordWrap(true);
        column_->addWidget(label);
    }
    // With no layout given, the text goes straight into the page's column; a block passes its own
    // inner layout, so that the text lands under the block's title.
    QLabel* paragraph(const QString& text, QBoxLayout* into = nullptr) {
        auto* label = selectable(text, font(12.5), P::textSecondary());
        label->setWordWrap(true);
        (into ? into : column_)->addWidget(label);
        return label;
    }
    void code(const std::string& text, QBoxLayout* into = nullptr) {
        auto* frame = new QFrame;
        // The name limits the style below to this frame. QLabel is itself a QFrame, so a plain
        // QFrame selector would also draw a border and background around the label inside.
        frame->setObjectName("docs-code");
        frame->setStyleSheet(
            QString("QFrame#docs-code{background:%1; border:1px solid %2; border-radius:8px;}")
                .arg(css(P::surface()), css(P::hairline())));
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(10, 10, 10, 10);
        auto* label = selectable(q(text), mono(11.5), P::textPrimary());
        // setStyleSheet replaces the whole sheet, so the colour that selectable set is carried
        // over before the new rules are joined on.
        label->setStyleSheet(label->styleSheet() + ";background:transparent;border:none");
        // A line longer than the page is wide goes on under itself rather than widening the page past its
        // pane; the block's own line breaks stay.
        label->setWordWrap(true);
        inner->addWidget(label);
        (into ? into : column_)->addWidget(frame);
    }
    // A titled block; the builders called in `fill` add to it.
    void block(const QString& title, const std::function<void(QVBoxLayout*)>& fill) {
        auto* box = new QWidget;
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(6);
        // A heading, so that a reader moves from block to block.
        inner->addWidget(StudioWidgets::blockTitle(title));
        // fill runs here, before block returns, and is not kept. That is why the callers' lambdas
        // may capture page and local variables by reference.
        fill(inner);
        column_->addWidget(box);
    }
    void add(QWidget* widget) { column_->addWidget(widget); }

    // Takes fractional sizes such as 12.5, which the integer setPointSize could not hold. Family
    // and other traits come from the application's default font.
    static QFont font(double points, QFont::Weight weight = QFont::Normal) {
        QFont f;
        f.setPointSizeF(points);
        f.setWeight(weight);
        return f;
    }
    static QFont mono(double points) {
        auto f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(points);
        return f;
    }
    // Static, so that table cells can be made without a page to add them to. The text is always
    // set as plain text, so markup in route or schema texts is shown literally; a caller that
    // wants rich text must switch the format and escape the text itself, as memberTable does.
    static QLabel* selectable(const QString& text, const QFont& f, const DiduzUI::DynamicColor& colour) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setFont(f);
        label->setStyleSheet(QString("color:%1").arg(css(colour)));
        // Setting these flags also changes the label's focus policy, so the policy has to be set
        // after them.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Selectable, yet not a stop of the Tab key: the page would otherwise hold the keyboard for dozens of
        // presses.
        label->setFocusPolicy(Qt::ClickFocus);
        return label;
    }

  private:
    QVBoxLayout* column_;
};

// Labels and values are escaped because each chip is rich text. The server status comes last as a
// plain label without a box, coloured by its tone.
QWidget* chipRow(const std::vector<std::pair<QString, QString>>& metrics, const ServerStatusLook& look) {
    auto* row = new QWidget;
    row->setObjectName("docs-overview-chips");
    auto* line = new DiduzUI::FlowLayout(8, row);
    line->setContentsMargins(0, 0, 0, 0);
    for (const auto& [label, value] : metrics) {
        // One element a chip: "Version 1.0.0" is read as one.
        auto* chip =
            new QLabel(QString("<span style='color:%1; font-size:11px'>%2</span> <b>%3</b>")
                           .arg(css(P::textSecondary()), label.toHtmlEscaped(), value.toHtmlEscaped()));
        chip->setTextFormat(Qt::RichText);
        chip->setStyleSheet(
            QString("QLabel{background:%1; border:1px solid %2; border-radius:6px; padding:4px 8px;}")
                .arg(css(P::surface()), css(P::hairline())));
        line->addWidget(chip);
    }
    auto* status = new QLabel(q(look.text));
    status->setTextFormat(Qt::PlainText);
    status->setStyleSheet(QString("color:%1").arg(css(StudioWidgets::toneColor(look.tone))));
    line->addWidget(status);
    return row;
}

// Also the page shown for an id that names no other guide. It reads the API through service.api(),
// which must not be null here.
void overviewPage(GuidePage& page, const DiduzAPIHost::AutomationAPIService& service) {
    const auto& api = *service.api();
    const auto& table = api.table();
    const std::string base = baseAddress(service);
    page.heading(t("Zelk Vedur Automation API"));
    // The counts are taken from the route table and the command registry at the moment the page is
    // built; they change on screen only when the page is rebuilt.
    page.add(chipRow({{t("Version"), q(std::string(DiduzAutomationServer::DiduzAPI::apiVersion))},
                      {t("Endpoints"), QString::number(table.routes().size())},
                      {t("Commands"), QString::number(api.executor()->registry()->count())}},
                     serverStatusLook(service.status())));
    page.paragraph(
        t("The API is a projection of the app's commands onto HTTP: every workbook endpoint runs one "
          "registered command, with "
          "the same validation, permissions, preview and undo as the interface. This reference is generated "
          "from the routes "
          "and command descriptors of the running app, so it always matches what the server answers."));
    // Passing b sends the code into the block under its title; without it the frame would go into
    // the page's column, and so above the block, which is added only after this lambda returns.
    page.block(t("Base URL"), [&](QVBoxLayout* b) { page.code(base, b); });
    page.paragraph(
        t("The server listens on the loopback interface only and only while it is enabled in Settings \u25B8 "
          "Automation & API."));
    page.block(t("Authentication"), [&](QVBoxLayout* b) {
        page.code("Authorization: Bearer zelk_<id>_<secret>", b);
        page.paragraph(t("Create a token in Settings or under Clients. A token carries exact scopes: none "
                         "implies another. The secret is "
                         "shown once and only its fingerprint is stored."),
                       b);
    });
    page.block(t("Answers"), [&](QVBoxLayout* b) {
        page.code(
            "{\"requestId\": \"req_\u2026\", \"ok\": true,  \"result\": { \u2026 }, \"timing\": {\"ms\": "
            "1.2}, \"revision\": 12}\n"
            "{\"requestId\": \"req_\u2026\", \"ok\": false, \"error\": {\"code\": \"invalid_input\", "
            "\"message\": \"\u2026\", "
            "\"details\": { \u2026 }}}",
            b);
        page.paragraph(t("On command endpoints, result holds the command result: command, mode, output, "
                         "workbook, revisionBefore, "
                         "revisionAfter, changes and warnings."),
                       b);
    });
    page.block(t("Preview, revisions and long operations"), [&](QVBoxLayout* b) {
        page.paragraph(t("Add preview=true to a changing request to get the change set without changing "
                         "anything. Send If-Match with "
                         "the revision in quotes (or expectedRevision=<revision>) to fail instead of "
                         "overwriting a newer workbook. Add "
                         "async=true (or Prefer: respond-async) to get a job and follow it under /v1/jobs."),
                       b);
    });
    page.block(t("First request"), [&](QVBoxLayout* b) {
        // Uses the base address with the current port, and the same token variable as the fallback
        // example in endpointPage, so one export serves both.
        page.code("export ZELK_DIDUZ_TOKEN=zelk_\u2026\ncurl -sS " + base +
                      "/v1/workbooks \\\n  -H \"Authorization: Bearer $ZELK_DIDUZ_TOKEN\"",
                  b);
    });
    // Shown only when the table reports routes it skipped. All of them share one label, a line for
    // each route with its reason, so that the whole list can be selected and copied at once.
    if (!table.skipped().empty()) {
        page.block(t("Endpoints left out"), [&](QVBoxLayout* b) {
            QStringList lines;
            for (const auto& s : table.skipped()) lines << q(s.route + " \u2014 " + s.reason);
            auto* label = GuidePage::selectable(lines.join('\n'), GuidePage::mono(11.5), P::textSecondary());
            label->setObjectName("docs-left-out");
            b->addWidget(label);
        });
    }
    // Judged by the routes themselves, so the note below agrees with the sidebar's source. The
    // trailing slash matters: a route at exactly "/v1/ai" would not count.
    const bool hasAI = std::any_of(table.routes().begin(), table.routes().end(), [](const auto& r) { return r.path.starts_with("/v1/ai/"); });
    if (!hasAI)
        page.paragraph(
            t("The /v1/ai endpoints are not offered by this build of the app: they appear when the AI "
              "services are available."));
}

// The title of a column of a documentation table, as small tertiary text above its cells.
QLabel* columnHeading(const QString& text) {
    return StudioWidgets::tableHeading(text);
}

// One row of a guide's table: its cells at fixed widths, then a hairline under it.
QWidget* tableRow(const std::vector<std::pair<QLabel*, int>>& cells, int height, double lineOpacity) {
    // Every row is a widget with layouts of its own, so nothing lines up the columns of a table
    // except the widths the caller passes. The labels in cells become children of the row.
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    for (const auto& [label, width] : cells) {
        // A width of 0 marks the column that takes the space left over. With {chip, 150} and
        // {description, 0}, the chip stays 150 wide and the description gets the rest through its
        // stretch factor of 1.
        if (width > 0) label->setFixedWidth(width);
        line->addWidget(label, width > 0 ? 0 : 1);
    }
    // When the last column is fixed too, as with 200 and 90 in the error table, the spare width
    // goes into this stretch; otherwise it would be spread around the cells. cells must hold at
    // least one entry, since back() is read.
    if (cells.back().second > 0) line->addStretch(1);
    auto* cellsBox = new QWidget;
    cellsBox->setLayout(line);
    // A minimum, not a fixed height, so that a cell whose text wraps can make the row taller.
    // Passing 0 leaves the height to the contents.
    if (height > 0) cellsBox->setMinimumHeight(height);
    column->addWidget(cellsBox);
    auto* hair = StudioWidgets::hairline();
    // Heading rows pass 1 and keep the hairline's own look. Lower values need StudioWidgets::css,
    // because the css helper in this namespace ignores its opacity argument.
    if (lineOpacity < 1)
        hair->setStyleSheet(QString("background:%1").arg(StudioWidgets::css(P::hairline(), lineOpacity)));
    column->addWidget(hair);
    return row;
}

void scopesPage(GuidePage& page) {
    page.heading(t("Scopes"));
    page.paragraph(
        t("Each token holds an exact set of scopes. An endpoint lists the scopes it requires; a command may "
          "need workbook:write "
          "in addition when its input asks to write a result into a sheet."));
    auto* list = new QWidget;
    list->setObjectName("docs-scope-list");
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The display order decides both what is listed and in which sequence; endpointChips walks the
    // same order, so the two pages agree.
    for (const auto scope : DiduzAPIHost::scopeDisplayOrder()) {
        // Marked with a sign as well as a colour, so that the difference does not rest on colour
        // alone.
        const bool sensitive = DiduzAPIHost::isSensitive(scope);
        auto* chip = GuidePage::selectable(
            (sensitive ? QString("\u26A0 ") : QString()) + q(std::string(AutomationHTTP::toString(scope))),
            GuidePage::mono(11.5), sensitive ? P::warning() : P::textPrimary());
        auto* description = GuidePage::selectable(q(std::string(scopeDescription(scope))),
                                                  GuidePage::font(12), P::textSecondary());
        description->setWordWrap(true);
        auto* row = tableRow({{chip, 150}, {description, 0}}, 0, 0.6);
        // row->layout() is the outer column made by tableRow, so this puts the gap above the cells
        // and leaves the hairline tight under them.
        row->layout()->setContentsMargins(0, 6, 0, 0);
        rows->addWidget(row);
    }
    page.add(list);
    page.paragraph(
        t("Scopes marked with a warning sign are sensitive: they are never part of a preset and must be "
          "ticked one by one."));
}

void errorsPage(GuidePage& page) {
    using DiduzCommands::DiduzCommandError;
    page.heading(t("Errors"));
    page.paragraph(
        t("A failed request answers with ok: false and an error object. The code is stable and meant for "
          "programs; the message is "
          "meant for people; details carries the offending path, the expected and actual values, or the "
          "missing scopes."));
    auto* table = new QWidget;
    table->setObjectName("docs-error-table");
    auto* rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The widths here must equal those of the rows in the loop below, or the headings no longer
    // stand over their columns.
    rows->addWidget(
        tableRow({{columnHeading(t("Code")), 200}, {columnHeading(t("HTTP status")), 90}}, 22, 1));
    // Straight from the command layer's codes and the API's mapping, so a new code appears here by itself.
    for (const auto code : DiduzCommandError::allCodes()) {
        auto* name = GuidePage::selectable(q(std::string(DiduzCommandError::rawValue(code))),
                                           GuidePage::mono(11.5), P::textPrimary());
        auto* status =
            GuidePage::selectable(QString::number(DiduzAutomationServer::DiduzAPIErrors::status(code).code),
                                  GuidePage::mono(11.5), P::textSecondary());
        rows->addWidget(tableRow({{name, 200}, {status, 90}}, 22, 0.5));
    }
    page.add(table);
    // Unlike the table above, this list is fixed text: a transport code that is added or gets
    // another status has to be changed here by hand.
    page.paragraph(
        t("Other codes come from the transport: unauthorized and invalid_token (401), insufficient_scope "
          "(403), route_not_found "
          "(404), method_not_allowed (405), invalid_json (400), unsupported_media_type (415), rate_limited "
          "(429), "
          "request_timeout (503)."));
}

}  // namespace

// Writes the command id followed by name=value for the required inputs only, in schema order. A
// required "sheet" whose example is "Sheet 1" gives sheet="Sheet 1", while the number 3 for
// "count" gives count=3. A command without required inputs is just its id.
std::string consoleExample(const DiduzCommands::CommandDescriptor& descriptor) {
    std::string line = descriptor.id;
    for (const auto& p : descriptor.inputSchema.properties) {
        if (!p.isRequired) continue;
        const auto value = DocsExamples::value(p.schema, p.name);
        line += ' ' + p.name + '=';
        // Quotes go around a value with a space, which would otherwise read as two words, and
        // around an empty one, which would otherwise leave a bare "name=". Other strings are
        // written as they are; values that are not strings are written by text(false).
        if (const auto* s = value.stringValue())
            line += s->empty() || s->find(' ') != std::string::npos ? '"' + *s + '"' : *s;
        else
            line += value.text(false);
    }
    return line;
}

// The wording of the side-effect chip on endpoint pages. A value outside the enum gives an empty
// string.
std::string sideEffectLabel(DiduzCommands::CommandSideEffect effect) {
    using E = DiduzCommands::CommandSideEffect;
    switch (effect) {
        case E::readOnly: return AT("Read-only");
        case E::mutatesWorkbook: return AT("Changes the workbook");
        case E::writesFiles: return AT("Writes files");
        case E::executesCode: return AT("Runs code");
        case E::network: return AT("Uses the network");
    }
    return {};
}

// Returns pairs of text and symbol name, access first and then what the command can do. A route
// with one scope and an undoable, previewable command that changes the workbook gives, in order:
// the scope, the command id, the side effect, Preview and Undoable. Without a descriptor only the
// access part is returned.
std::vector<std::pair<std::string, std::string>> endpointChips(const DiduzAutomationServer::RouteSpec& route,
                                                               const DiduzCommands::CommandDescriptor* descriptor) {
    std::vector<std::pair<std::string, std::string>> out;
    // The order of these tests matters: an anonymous route shows just that, even if it lists
    // scopes, and an empty scope set means a token is needed but no particular scope. Named scopes
    // follow the display order; one missing from that order would get no chip.
    if (route.access.anonymous)
        out.emplace_back(AT("none (anonymous)"), "lock.open");
    else if (route.access.scopes.empty())
        out.emplace_back(AT("any valid token"), "key");
    else
        for (const auto scope : DiduzAPIHost::scopeDisplayOrder())
            if (route.access.scopes.contains(scope)) out.emplace_back(std::string(AutomationHTTP::toString(scope)), "scope");
    if (!descriptor) return out;
    using E = DiduzCommands::CommandSideEffect;
    out.emplace_back(descriptor->id, "command");
    out.emplace_back(sideEffectLabel(descriptor->sideEffect), descriptor->sideEffect == E::readOnly ? "eye" : "pencil");
    // A read-only command changes nothing that could be previewed, so it gets no Preview chip even
    // when it declares support.
    if (descriptor->supportsPreview && descriptor->sideEffect != E::readOnly) out.emplace_back(AT("Preview"), "eye");
    if (descriptor->supportsUndo) out.emplace_back(AT("Undoable"), "arrow.uturn.backward");
    if (descriptor->isCancellable) out.emplace_back(AT("Cancellable"), "stop.circle");
    if (descriptor->supportsTransaction) out.emplace_back(AT("Transaction step"), "square.stack.3d.down.right");
    return out;
}

namespace {

void consolePage(GuidePage& page) {
    page.heading(t("Console grammar"));
    page.paragraph(
        t("The Console and the Scripts tab run the same commands as the API, typed as lines. The grammar is "
          "the same in both."));
    // The same eleven lines as the console's grammar card, each a code block over its explanation.
    for (const auto& [example, explanation] : ConsoleTexts::grammar()) {
        // The wrapper keeps an example and its explanation 4 apart, while the page's column puts
        // 12 between one pair and the next.
        auto* pair = new QWidget;
        auto* column = new QVBoxLayout(pair);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        // The example is shown exactly as typed in the Console, so it does not go through AT; the
        // explanation does.
        page.code(example, column);
        page.paragraph(q(AT(explanation)), column);
        page.add(pair);
    }
}

// The member table of an endpoint page: a heading row, then a row a member, its name marked when the
// member is required.
QWidget* memberTable(const std::vector<MemberRow>& rows) {
    auto* table = new QWidget;
    table->setObjectName("docs-member-table");
    auto* column = new QVBoxLayout(table);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Same widths as the rows below: 210 and 170 fixed, and the description takes what is left.
    // Change them in both places together.
    column->addWidget(tableRow({{columnHeading(t("Member")), 210}, {columnHeading(t("Type")), 170},
                                {columnHeading(t("Description")), 0}},
                               22, 1));
    for (const auto& r : rows) {
        auto* name = GuidePage::selectable(q(r.name), GuidePage::mono(11.5), P::textPrimary());
        // The star needs rich text, so the name has to be escaped with h from here on. The
        // accessible name replaces the star with the word, giving for instance "range, required".
        if (r.required) {
            name->setTextFormat(Qt::RichText);
            name->setText(h(r.name) + QString(" <b style='color:%1'>*</b>").arg(css(P::danger())));
            name->setAccessibleName(q(r.name) + ", " + t("required"));
        }
        name->setWordWrap(true);
        auto* type = GuidePage::selectable(q(r.type), GuidePage::font(11), P::accentSecondary());
        type->setWordWrap(true);
        auto* summary = GuidePage::selectable(q(r.summary), GuidePage::font(11.5), P::textSecondary());
        summary->setWordWrap(true);
        auto* row = tableRow({{name, 210}, {type, 170}, {summary, 0}}, 22, 0.5);
        row->layout()->setContentsMargins(0, 4, 0, 0);
        column->addWidget(row);
    }
    return table;
}

// An endpoint's reference page, each part its own element: the method and path and the summary as
// headings, the details, the chips, the parameter, body and output tables, and the example's code.
void endpointPage(GuidePage& page, const DiduzAutomationServer::RouteSpec& r, const DiduzAPIHost::AutomationAPIService& service) {
    const auto& api = *service.api();
    // Both pointers may be null: the route may run no command, or the registry may not find it.
    // The page then leaves out the body, the output and the Console line. descriptor points into
    // command, so command has to stay in scope as long as descriptor is used.
    const auto command = r.commandID() ? api.executor()->registry()->command(*r.commandID()) : nullptr;
    const auto* descriptor = command ? &command->descriptor() : nullptr;
    // May be null, in which case the page has no path, query or body section.
    const auto* binding = r.binding();

    // The method's badge, then the path; a reader meets the two as one heading.
    auto* titleRow = new QWidget;
    auto* titleLine = new QHBoxLayout(titleRow);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(8);
    // Hidden from assistive technology because the title's accessible name already begins with the
    // method; otherwise it would be read twice.
    auto* badge = StudioWidgets::methodBadge(r.method.rawValue);
    DiduzUI::hideFromAccessibility(*badge);
    titleLine->addWidget(badge);
    auto* title = new DiduzUI::HeadingLabel(q(r.path));
    title->setObjectName("docs-endpoint-title");
    title->setTextFormat(Qt::PlainText);
    title->setAccessibleName(q(r.method.rawValue + " " + r.path));
    auto titleFont = GuidePage::mono(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QString("color:%1").arg(css(P::textPrimary())));
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    title->setFocusPolicy(Qt::ClickFocus);
    titleLine->addWidget(title, 1);
    page.add(titleRow);
    auto* summary = new DiduzUI::HeadingLabel(q(r.summary));
    summary->setTextFormat(Qt::PlainText);
    summary->setFont(GuidePage::font(14, QFont::DemiBold));
    summary->setStyleSheet(QString("color:%1").arg(css(P::textPrimary())));
    summary->setWordWrap(true);
    page.add(summary);
    // The other texts of the head are always added; an empty details text is skipped so that it
    // leaves no blank gap in the column.
    if (!r.details.empty()) page.paragraph(q(r.details));

    auto* chipBox = new QWidget;
    chipBox->setObjectName("docs-endpoint-chips");
    auto* flow = new DiduzUI::FlowLayout(6, chipBox);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto& [text, symbol] : endpointChips(r, descriptor)) {
        auto* chip = new QLabel(q(text));
        chip->setTextFormat(Qt::PlainText);
        chip->setProperty("zelk-symbol", q(symbol));
        chip->setStyleSheet(QString("QLabel{color:%1; border:1px solid %2; border-radius:5px; padding:2px 6px;}")
                                .arg(css(P::textSecondary()), css(P::hairline())));
        flow->addWidget(chip);
    }
    page.add(chipBox);

    if (binding && !binding->path.empty()) {
        std::vector<MemberRow> rows;
        // Path members are always required, since the address cannot be formed without them. The
        // braces match the way they are written in the route's path: "id" is listed as "{id}".
        for (const auto& m : binding->path) rows.push_back({"{" + m.name + "}", kindLabel(m.kind), true, m.summary.value_or("")});
        page.block(t("Path parameters"), [&](QVBoxLayout* b) { b->addWidget(memberTable(rows)); });
    }
    if (binding && !binding->query.empty()) {
        std::vector<MemberRow> rows;
        // A query parameter may be called something else than the command input it fills: name is
        // what the caller sends, member is the input. Whether it is required is known only to the
        // input schema, so it is looked up by member; with no descriptor or no match it counts as
        // optional.
        for (const auto& m : binding->query) {
            bool required = false;
            if (descriptor)
                for (const auto& p : descriptor->inputSchema.properties)
                    if (p.name == m.member) {
                        required = p.isRequired;
                        break;
                    }
            rows.push_back({m.name, kindLabel(m.kind), required, m.summary.value_or("")});
        }
        page.block(t("Query parameters"), [&](QVBoxLayout* b) { b->addWidget(memberTable(rows)); });
    }
    if (binding && binding->acceptsBody && descriptor) {
        std::vector<DiduzCommands::CommandSchema::Property> input;
        // Inputs already supplied by the path or the query are taken out, so that the table lists
        // only what goes in the body. With inputs workbook, range and values, and workbook bound
        // to the path, range and values remain.
        const auto bound = binding->boundMembers();
        for (const auto& p : descriptor->inputSchema.properties)
            if (!bound.contains(p.name)) input.push_back(p);
        const auto rows = SchemaRow::rows(input);
        page.block(t("Body"), [&](QVBoxLayout* b) {
            // Reached when the route accepts a body but every input is bound elsewhere; a sentence
            // then stands in for an empty table.
            if (rows.empty())
                page.paragraph(t("This endpoint takes no body."), b);
            else
                b->addWidget(memberTable(memberRows(rows)));
        });
    }
    // The title is the place of these members in the JSON answer, so it is not passed through t.
    if (descriptor && !descriptor->outputSchema.properties.empty())
        page.block("result.output", [&](QVBoxLayout* b) { b->addWidget(memberTable(memberRows(SchemaRow::rows(descriptor->outputSchema.properties)))); });

    // descriptor may be null here; the same call with the same arguments fills the explorer when
    // the button below the page is pressed, so both start from one example.
    const auto example = DocsExamples::request(r, descriptor);
    std::string curl;
    // Only RequestBuildError is handled; any other exception leaves the function. In the fallback
    // the path keeps its placeholders, so a route "/v1/jobs/{id}" is shown with "{id}" still in
    // the address.
    try {
        const auto prepared = DiduzAPIHost::APIRequestBuilder::prepare(r, example, *api.executor()->registry(), portOf(service));
        curl = DiduzAPIHost::APIRequestBuilder::curl(prepared);
    } catch (const DiduzAPIHost::RequestBuildError&) {
        // A request that cannot be filled in (a path parameter without an example) still shows its form.
        curl = "curl -sS -X " + r.method.rawValue + " '" + baseAddress(service) + r.path +
               "' \\\n  -H \"Authorization: Bearer $ZELK_DIDUZ_TOKEN\"";
    }
    page.block(t("Example"), [&](QVBoxLayout* b) {
        page.code(curl, b);
        // A route without a command has no Console line, so its block ends after the curl example.
        if (!descriptor) return;
        auto* caption = new QLabel(t("The same in the Console"));
        caption->setTextFormat(Qt::PlainText);
        caption->setFont(GuidePage::font(11));
        caption->setStyleSheet(QString("color:%1").arg(css(P::textTertiary())));
        b->addWidget(caption);
        page.code(consoleExample(*descriptor), b);
    });
}

// Any id not named here gives the overview, including "overview" itself. A new guide therefore
// needs a line here as well as an entry in docsGuides().
void guide(GuidePage& page, const std::string& id, const DiduzAPIHost::AutomationAPIService& service) {
    if (id == "scopes") return scopesPage(page);
    if (id == "errors") return errorsPage(page);
    if (id == "console") return consolePage(page);
    overviewPage(page, service);
}

}  // namespace

// model_ is read from the member studio_, because the parameter has been moved from by then;
// studio_ must thus be declared before model_ in the class. The body creates all widgets first,
// then registers the observers, then draws, since refillSidebar and showPage use the list, the
// labels, the scroll area and the button.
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
    search_->setPlaceholderText(t("Search the reference"));
    search_->setAccessibleName(t("Search the reference"));
    search_->setFixedHeight(32);
    search_->setFrame(false);
    // The lambda's parameter t hides the translation helper of the same name inside this body.
    // Setting the model is enough: the search observer below refills the list.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { model_->search.set(t.toStdString()); });
    column->addWidget(search_);
    column->addWidget(StudioWidgets::hairline());
    sidebar_ = new QListWidget;
    sidebar_->setObjectName("docs-sidebar");
    sidebar_->setStyleSheet(StudioWidgets::routeListStyle());
    DiduzUI::setAccessibleRowsPressable(*sidebar_);
    // A click, or the arrow keys moving to a row, shows its page; a group's title shows none.
    const auto open = [this](QListWidgetItem* item) {
        // Qt passes a null item when no row is current any longer; that and a group header both
        // end up as an empty id.
        const QString id = item ? item->data(pageRole).toString() : QString();
        // Comparing with the current selection also ends a loop: showPage calls markSelected,
        // which sets the current row, which calls this again with the id already selected.
        if (!id.isEmpty() && id.toStdString() != model_->selected.get())
            model_->selected.set(id.toStdString());
    };
    // Both signals are needed: the arrow keys move the current row without a click, and a click on
    // the row that is already current does not report a change.
    connect(sidebar_, &QListWidget::itemClicked, this, open);
    connect(sidebar_, &QListWidget::currentItemChanged, this, open);
    column->addWidget(sidebar_, 1);
    // Takes the list's place when a search finds nothing. Both have the same stretch, and
    // refillSidebar shows one and hides the other, so the notice and button below stay at the
    // bottom.
    nothing_ = new QLabel(t("Nothing matches."));
    nothing_->setObjectName("docs-nothing-matches");
    nothing_->setContentsMargins(10, 10, 10, 10);
    nothing_->setStyleSheet(QString("color:%1; font-size:12px").arg(css(P::textSecondary())));
    nothing_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    nothing_->hide();
    column->addWidget(nothing_, 1);
    notice_ = new QLabel;
    notice_->setObjectName("docs-notice");
    notice_->setWordWrap(true);
    notice_->setContentsMargins(10, 4, 10, 4);
    column->addWidget(notice_);
    auto* exportButton = new QPushButton(QString::fromUtf8("Export OpenAPI\xE2\x80\xA6"));
    exportButton->setObjectName("docs-export-openapi");
    exportButton->setToolTip(t("Save the OpenAPI 3.1 document of the API as it is now, generated from the live routes"));
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, t("Save the OpenAPI document of the running API."),
                                                          QDir::home().filePath("zelk-sheet-openapi.json"), "JSON (*.json)");
        // An empty path means the dialog was cancelled. The API is fetched after the dialog
        // closes, so the export reflects its state at that moment and not when the button was
        // pressed.
        if (!path.isEmpty()) model_->exportOpenAPI(*service_->api(), path.toStdString());
    });
    column->addWidget(exportButton);
    split->addWidget(side);

    auto* detail = new QWidget;
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    guide_ = new QScrollArea;
    guide_->setObjectName("docs-guide");
    // Lets the page follow the width of the pane, which is what makes its labels wrap. As there is
    // no horizontal scroll bar, anything wider than the pane would be cut off.
    guide_->setWidgetResizable(true);
    guide_->setFrameShape(QFrame::NoFrame);
    guide_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    guide_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The rules go by object name, so the colour does not spread to frames and chips on the page.
    // "docs-guide-column" is the name showPage gives every page it builds; the two must change
    // together.
    guide_->setStyleSheet(
        QString("QScrollArea#docs-guide, QWidget#docs-guide-column{background:%1;}").arg(css(P::canvas())));
    detailColumn->addWidget(guide_, 1);
    openInExplorer_ = new QPushButton("Open in API Explorer");
    openInExplorer_->setObjectName("docs-open-in-explorer");
    connect(openInExplorer_, &QPushButton::clicked, this, [this] {
        // Looked up at the click and not remembered, because the route belongs to a table that may
        // have been replaced since the page was drawn. A guide's id finds no route, and nothing
        // happens.
        const auto* r = DocsModel::route(service_->api()->table(), model_->selected.get());
        if (!r) return;
        const auto command = r->commandID() ? service_->api()->executor()->registry()->command(*r->commandID()) : nullptr;
        const auto example = DocsExamples::request(*r, command ? &command->descriptor() : nullptr);
        auto& explorer = *studio_->explorer;
        // A fresh request even when the explorer shows this route already (select keeps a selected route's).
        explorer.selected.set(std::nullopt);
        explorer.select(*r, *service_, studio_->workbookID());
        auto request = explorer.request.get();
        // try_emplace adds only keys that are missing, so values already put in by select win.
        // With {id: "A"} present and an example of {id: "B", sheet: "S"}, the result is {id: "A",
        // sheet: "S"}.
        for (const auto& [k, v] : example.pathValues) request.pathValues.try_emplace(k, v);
        explorer.request.set(std::move(request));
        // The raw text is set before the form is brought in line with it; with no example body,
        // both stay as select left them.
        if (!example.body.empty()) {
            explorer.raw.set(example.body);
            explorer.syncFormFromRaw(*service_);
        }
        // The example's values stand in for what the window knows: its own workbook goes in again.
        if (const auto workbook = studio_->workbookID()) explorer.fill(*workbook, *r);
        // Switches to the explorer last, when its request is already filled in.
        studio_->section.set(StudioSection::explorer);
    });
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 6, 12, 8);
    buttons->addStretch(1);
    buttons->addWidget(openInExplorer_);
    detailColumn->addLayout(buttons);
    split->addWidget(detail);
    split->setSizes({280, 900});

    // The observers capture this, so what observe returns is kept in a member and goes away with
    // the view. They are registered only now that every widget they touch exists.
    watches_.push_back(model_->search.observe([this](const auto&) { refillSidebar(); }));
    watches_.push_back(model_->selected.observe([this](const auto&) { showPage(); }));
    watches_.push_back(model_->notice.observe([this](const auto& n) { notice_->setText(q(n.value_or(""))); }));
    // Only created here; showEvent starts it and hideEvent stops it, so a hidden view does no
    // polling. Each tick costs one key comparison unless something changed.
    poll_ = new QTimer(this);
    poll_->setInterval(400);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (serviceKey() != shownKey_) showPage();
    });
    refillSidebar();
    showPage();
}

void DocsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches changes made while the view was hidden at once, instead of leaving the old page up
    // until the first tick 400 ms later.
    if (serviceKey() != shownKey_) showPage();
    poll_->start();
}

void DocsView::hideEvent(QHideEvent* event) {
    poll_->stop();
    QWidget::hideEvent(event);
}

// Joins the parts of the service's state that pages depend on into one string: status kind, port,
// table address and number of routes. If the port goes from 8080 to 8081, only the second part
// differs, yet that is enough to redraw the addresses in the examples.
std::string DocsView::serviceKey() const {
    const auto status = service_->status();
    // The route count is added to the address because a new table can be allocated where the old
    // one was; the count then still tells them apart if it differs.
    const auto& table = service_->api()->table();
    // The table's address changes with every rebuild of the API.
    return std::to_string(static_cast<int>(status.kind)) + ':' + std::to_string(portOf(*service_)) + ':' +
           std::to_string(reinterpret_cast<std::uintptr_t>(&table)) + ':' + std::to_string(table.routes().size());
}

namespace {

// A sidebar row's content: a 40-wide lead (a guide's symbol or a route's method badge), then its text.
QWidget* sidebarRow(QWidget* lead, const QString& text, const QFont& font, Qt::TextElideMode elide) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 0, 10, 0);
    line->setSpacing(7);
    line->addWidget(lead);
    auto* label = StudioWidgets::elidedLabel(text, elide);
    label->setFont(font);
    // Transparent, so that the background the list draws for a selected or hovered row shows
    // through the label.
    label->setStyleSheet(QString("color:%1;background:transparent;").arg(css(P::textPrimary())));
    line->addWidget(label, 1);
    return row;
}

}  // namespace

// Rebuilds the whole list from the current search text. Guides appear only while the search is
// empty; with any text, just the matching routes are listed under their groups.
void DocsView::refillSidebar() {
    sidebar_->clear();
    if (model_->search.get().empty()) {
        for (const auto& g : docsGuides()) {
            auto* symbol = new QLabel;
            symbol->setFixedWidth(40);
            symbol->setAlignment(Qt::AlignCenter);
            symbol->setPixmap(
                DiduzUI::chromeIcon(g.symbol, StudioWidgets::color(P::accent()), 11).pixmap(11, 11));
            auto* item = StudioWidgets::addListRow(
                *sidebar_,
                sidebarRow(symbol, t(g.title.c_str()), GuidePage::font(12, QFont::Medium), Qt::ElideRight),
                26, t(g.title.c_str()));
            item->setData(pageRole, q(g.id));
        }
    }
    const auto& center = service_->center();
    // Uses the command center's registry when there is a center, otherwise the one held by the
    // API's executor. The raw pointer is only for the call to filtered below and is not stored.
    const auto* registry = center ? center->registry().get() : service_->api()->executor()->registry().get();
    for (const auto& group :
         DocsModel::filtered(service_->api()->table().routes(), model_->search.get(), registry)) {
        // No page id is stored on the header, which is what makes open ignore it.
        StudioWidgets::addListHeader(*sidebar_, q(group.tag), std::nullopt);
        for (const auto* r : group.routes) {
            // A long path is shortened in its middle, where its parameters are, so both ends stay readable.
            auto* content = sidebarRow(StudioWidgets::methodBadge(r->method.rawValue),
                                       q(displayPath(r->path)), GuidePage::mono(11.5), Qt::ElideMiddle);
            auto* item =
                StudioWidgets::addListRow(*sidebar_, content, 26, q(r->method.rawValue + " " + r->path));
            // The signature is the form in which model_->selected names a route; DocsModel::route
            // and markSelected both compare against it, so another form here would leave the row
            // opening the wrong page.
            item->setData(pageRole, q(r->signature()));
            item->setToolTip(q(r->summary));
        }
    }
    // Headers count as rows as well, so zero means that neither a guide nor a group was added.
    const bool none = sidebar_->count() == 0;
    sidebar_->setVisible(!none);
    nothing_->setVisible(none);
    // The rows are all new and none is marked yet, so the highlight has to be restored after
    // filling.
    markSelected();
}

// Moves the highlight to the row of the selected page without changing the selection in the model.
void DocsView::markSelected() {
    const QString id = q(model_->selected.get());
    for (int i = 0; i < sidebar_->count(); ++i) {
        auto* item = sidebar_->item(i);
        if (item->data(pageRole).toString() != id) continue;
        // This makes the list report a change and call open, which stops there because the id
        // equals the selected one.
        if (sidebar_->currentItem() != item) sidebar_->setCurrentItem(item);
        return;
    }
    // The selected page has no row, for instance because the search filters it out. The highlight
    // goes, but the page on the right stays.
    sidebar_->clearSelection();
}

// Empty when a route is selected, otherwise the guide to show. An id that is neither, such as the
// signature of a route no longer in the table, falls back to "overview".
std::optional<std::string> DocsView::guideID() const {
    if (DocsModel::route(service_->api()->table(), model_->selected.get())) return std::nullopt;
    const bool isGuide = std::any_of(docsGuides().begin(), docsGuides().end(),
                                     [&](const auto& g) { return g.id == model_->selected.get(); });
    return isGuide ? model_->selected.get() : std::string("overview");
}

void DocsView::showPage() {
    // Stored at the start of each build; if it were left out, every tick of the timer would see a
    // difference and rebuild the page.
    shownKey_ = serviceKey();
    markSelected();
    // Points into the route table and is used only during this call; the button's handler looks
    // the route up again.
    const auto* route = DocsModel::route(service_->api()->table(), model_->selected.get());
    openInExplorer_->setVisible(route != nullptr);
    // A refresh of the same page keeps the reader's place.
    const bool samePage = guide_->property("zelk-page").toString() == q(model_->selected.get());
    guide_->setProperty("zelk-page", q(model_->selected.get()));
    // Must be read before the old page is taken out, since the scroll bar's range and value follow
    // the widget in the area.
    const int scrolled = guide_->verticalScrollBar()->value();
    // takeWidget hands the old page over to the caller, so it has to be deleted here, with all
    // labels and tables in it. On the first call there is no page and deleting null does nothing.
    delete guide_->takeWidget();
    auto* content = new QWidget;
    content->setObjectName("docs-guide-column");
    // The page keeps to the pane's width (its lines wrap) and to at most 860 wide, at the left.
    content->setMaximumWidth(860);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // Needed only until the page is filled; the widgets belong to content, which setWidget then
    // hands to the scroll area.
    GuidePage page(column);
    if (route)
        endpointPage(page, *route, *service_);
    else
        guide(page, *guideID(), *service_);
    // Takes up the spare height under a short page; without it the parts would be spread over the
    // height of the pane.
    column->addStretch(1);
    guide_->setWidget(content);
    // A different page starts at its top. For the same one, content is given its size first,
    // because setValue is limited to the scroll bar's range and that range depends on the height
    // of the page.
    if (samePage) {
        content->adjustSize();
        guide_->verticalScrollBar()->setValue(scrolled);
    }
}

}  // namespace FeatureAutomation

/*
 * Draws one connected client as a single line: symbol, name, peer, last route if there is one, and
 * request count. The constructor copies everything into labels and the row has no way to update
 * itself, so ClientsView builds new rows when a connection changes. The same texts are joined into
 * one accessible name for the whole row.
 */
#include "FeatureAutomation/Views/ConnectionRow.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"

namespace FeatureAutomation {

namespace {

namespace P = DiduzUI::ZELK::Palette;
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* styled(QLabel* label, const char* objectName, double points, bool mono,
               DiduzUI::ZELK::FontWeight weight, const DiduzUI::DynamicColor& color) {
    label->setObjectName(objectName);
    // Without this QLabel guesses the format, and a name that looks like markup would be laid out
    // as rich text instead of being shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(DiduzUI::chromeFont({points, weight, mono}));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, StudioWidgets::color(color));
    label->setPalette(palette);
    return label;
}

}  // namespace

const char* ConnectionRow::symbol(const AutomationHTTP::ConnectedClient& client) {
    return client.isStreaming ? "dot.radiowaves.left.and.right" : "link";
}

ConnectionRow::ConnectionRow(const AutomationHTTP::ConnectedClient& client, QWidget* parent)
    : DiduzUI::AccessibleElement(parent) {
    DiduzUI::AccessibleElement::install();
    setObjectName("connection-row");
    using W = DiduzUI::ZELK::FontWeight;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = new QLabel;
    icon->setObjectName("connection-symbol");
    icon->setPixmap(
        DiduzUI::chromeIcon(symbol(client), StudioWidgets::color(P::success()), 14).pixmap(14, 14));
    row->addWidget(icon);
    const QString name = q(client.clientName.value_or("Not authenticated"));
    // A long name gives up its end rather than push the peer and the count out of the row.
    row->addWidget(styled(StudioWidgets::shortenedLine(name, Qt::ElideRight), "connection-client", 12, false,
                          W::medium, P::textPrimary()));
    row->addWidget(
        styled(new QLabel(q(client.peer)), "connection-peer", 11, true, W::regular, P::textSecondary()));
    row->addSpacing(4);
    // Takes the spare width, which keeps the route and the count at the trailing end; the route is
    // added with stretch 0 so that it does not compete for it.
    row->addStretch(1);
    // Collected in the order of the labels. A client without a route gives three parts, such as
    // its name, its peer and "3 request(s)"; with one, the route comes before the count.
    QStringList spoken{name, q(client.peer)};
    if (client.lastRoute) {
        auto* route = styled(StudioWidgets::shortenedLine(q(*client.lastRoute), Qt::ElideMiddle),
                             "connection-route", 10.5, true, W::regular, P::textSecondary());
        route->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(route, 0);
        spoken << route->text();
    }
    // Liberation Sans draws its digits at one width, so the count does not jitter as it grows.
    const QString count = QString("%1 request(s)").arg(client.requestCount);
    row->addWidget(
        styled(new QLabel(count), "connection-requests", 11, false, W::regular, P::textSecondary()));
    spoken << count;
    setAccessibleName(spoken.join(", "));
}

}  // namespace FeatureAutomation

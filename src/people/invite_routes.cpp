/*
 * Ties three route names to functions that build a new page each time they run. Only "/invite"
 * reads its argument: QVariant's value() gives a default-constructed InvitePageArgs when the
 * argument holds no such type, so the page is still built.
 */
#include "people/invite_routes.h"

#include "domain/people/invite_acceptance.h"
#include "people/invite_link_page.h"
#include "people/invite_page.h"
#include "people/profile_page.h"
#include "shell/route_pages.h"

namespace tarvio {

void registerInviteRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/profile"),
              [](AppContext &context, const RouteSettings &) -> QWidget * { return new ProfilePage(context); });
    pages.add(QStringLiteral("/whatsapp-invite"),
              [](AppContext &context, const RouteSettings &) -> QWidget * { return new InviteLinkPage(context); });
    pages.add(QStringLiteral("/invite"), [](AppContext &context, const RouteSettings &settings) -> QWidget * {
        return new InvitePage(context, settings.argument.value<InvitePageArgs>());
    });
}

} // namespace tarvio

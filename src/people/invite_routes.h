#pragma once

namespace tarvio {

class RoutePages;

// "/profile", "/whatsapp-invite" and "/invite" (whose argument is an InvitePageArgs).
void registerInviteRoutes(RoutePages &pages);

} // namespace tarvio

#pragma once

namespace tarvio {

class AppContext;

// The app-wide state holders of the company context every page may ask for: logo, theme,
// language, settings, roles, colours, feature flags, map preferences, the guided tours, the
// session addresses and the map page's drawing. Each is built the first time it is asked for. Page tests register the
// same ones without the program's window, its feature libraries or their holders.
void registerAppHolders(AppContext &context);

} // namespace tarvio

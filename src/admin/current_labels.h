#pragma once

namespace tarvio {

class AppContext;
class AppLocalizations;

// The translated labels of the language the user chose; pages show them again when the
// LanguageProvider holder emits changed().
const AppLocalizations &currentLabels(AppContext &context);

} // namespace tarvio

#pragma once

#include <QString>

namespace tarvio {

class AppPaths
{
public:
    // Folder holding the embedded backend and the few local preferences. TARVIO_DATA_DIR
    // overrides the per-user location so that several profiles (or tests) can live side by side.
    // The folder is created, readable by its owner only, when missing.
    static QString dataDirectory();
};

} // namespace tarvio

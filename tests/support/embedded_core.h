#pragma once

#include "backend/backend.h"

namespace tarvio {

// The in-process server core of an embedded backend (nullptr for a remote one), for tests and
// benchmarks that set up accounts, claims and documents behind the client API. The program's
// libraries have no need of it.
inline ServerCore *embeddedCore(const Backend &backend)
{
    return backend.embeddedCore();
}

} // namespace tarvio

#pragma once

#include "backend/backend.h"

namespace tarvio {

namespace test {
// The one friend of Backend's private server core.
struct EmbeddedCoreAccess {
    static ServerCore *core(const Backend &backend) { return backend.m_core.get(); }
};
} // namespace test

// The in-process server core of an embedded backend (nullptr for a remote one), for tests and
// benchmarks that set up accounts, claims and documents behind the client API. The program's
// libraries have no way to it: the include check refuses this header under src/.
inline ServerCore *embeddedCore(const Backend &backend)
{
    return test::EmbeddedCoreAccess::core(backend);
}

} // namespace tarvio

#include "shell/shell_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the generated initialiser, which lives in the global namespace.
static void registerShellResources()
{
    Q_INIT_RESOURCE(shell_resources);
}

namespace tarvio {

void initShellResources()
{
    registerShellResources();
}

} // namespace tarvio

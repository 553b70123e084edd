#pragma once

namespace tarvio {

// Resources compiled into a static library are registered only when asked for: call this once
// before loading ":/assets/..." (the program and every test that shows the logo do).
void initShellResources();

} // namespace tarvio

#pragma once

class QUrl;
class QWidget;

namespace tarvio {

class SystemBrowser;

// Hands `url` to the desktop. When no program takes it, a message bar in the window of `context`
// says so and shows the address (a local file's path) as text to select and copy. False then.
bool openLinkOrShowAddress(SystemBrowser &browser, QWidget *context, const QUrl &url);

} // namespace tarvio

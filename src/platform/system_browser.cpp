/*
 * Hands an address to the desktop, which opens it in its default application.
 */
#include "platform/system_browser.h"

#include <QDesktopServices>
#include <QUrl>

namespace tarvio {

SystemBrowser::~SystemBrowser() = default;

bool SystemBrowser::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace tarvio

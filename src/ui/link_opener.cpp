/*
 * Tries the browser first and falls back to a selectable message, so a failed open still leaves
 * the user the address.
 */
#include "ui/link_opener.h"

#include "platform/system_browser.h"
#include "ui/snack_bar.h"

#include <QUrl>

namespace tarvio {

bool openLinkOrShowAddress(SystemBrowser &browser, QWidget *context, const QUrl &url)
{
    if (browser.openUrl(url))
        return true;
    // toDisplayString() drops a password held in the URL, keeping it off the screen.
    const QString address = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    showSnackBar(context,
                 QStringLiteral("Nessun programma disponibile per aprire il collegamento. Indirizzo da copiare: ")
                     + address,
                 SnackBarStyle::Selectable);
    return false;
}

} // namespace tarvio

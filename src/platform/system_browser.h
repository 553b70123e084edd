#pragma once

class QUrl;

namespace tarvio {

// Opens web addresses in the user's own browser. Virtual so that tests can follow the address
// themselves instead of starting a browser.
class SystemBrowser {
public:
    virtual ~SystemBrowser();
    // False when no browser could be started for the address.
    virtual bool openUrl(const QUrl &url);
};

} // namespace tarvio

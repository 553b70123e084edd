#pragma once

#include "platform/system_browser.h"

#include <QList>
#include <QUrl>

namespace tarvio::test {

// Follows the addresses a page hands to the browser instead of starting one.
class RecordingBrowser : public SystemBrowser {
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

} // namespace tarvio::test

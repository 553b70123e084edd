#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace tarvio {

class SystemBrowser;

// The desktop's stand-in for a share sheet: a dialog showing `text`, selectable, from which the
// user copies it or hands it to the e-mail program. Completes when the dialog closes.
QCoro::Task<void> shareText(QWidget *context, SystemBrowser &browser, QString text);

} // namespace tarvio

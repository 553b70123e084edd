/*
 * Builds the content of a share dialog, connects its three buttons and then waits for the dialog.
 * Each button ends in closeAppDialog; copying and mailing do their work just before it.
 */
#include "ui/share_text.h"

#include "platform/system_browser.h"
#include "ui/app_dialog.h"
#include "ui/page_parts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

// `text` is taken by value so that the coroutine has its own copy once it is suspended. `browser`
// is only referenced, so it must outlive the dialog.
QCoro::Task<void> shareText(QWidget *context, SystemBrowser &browser, QString text)
{
    auto *content = new QWidget;
    content->setObjectName(u"shareTextDialog"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(headingLabel(u"Condividi"_s, 14, content));
    auto *shown = new QLabel(text, content);
    shown->setObjectName(u"sharedText"_s);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(shown);
    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(u"Copia testo"_s, content);
    auto *mail = new QPushButton(u"Invia per email"_s, content);
    auto *close = new QPushButton(u"Chiudi"_s, content);
    buttons->addWidget(copy);
    buttons->addWidget(mail);
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // With `content` as the context object, the connection ends when the content is destroyed, so
    // the lambda cannot run with a dangling pointer.
    QObject::connect(copy, &QPushButton::clicked, content, [content, text] {
        QGuiApplication::clipboard()->setText(text);
        closeAppDialog(content);
    });
    QObject::connect(mail, &QPushButton::clicked, content, [content, text, &browser] {
        QUrl url(u"mailto:"_s);
        QUrlQuery query;
        // Encoded beforehand because a bare & in the text would start a new query item: "a & b"
        // becomes "a%20%26%20b". The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
        query.addQueryItem(u"body"_s, QString::fromLatin1(QUrl::toPercentEncoding(text)));
        url.setQuery(query);
        browser.openUrl(url);
        closeAppDialog(content);
    });
    QObject::connect(close, &QPushButton::clicked, content, [content] { closeAppDialog(content); });
    co_await showAppDialog(context, content);
}

} // namespace tarvio

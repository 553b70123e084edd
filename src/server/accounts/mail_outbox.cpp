/*
 * Builds a plain-text e-mail and hands it over by one of two routes, chosen in send() by whether
 * an SMTP host is set. Both routes take their text from composeMessage, so headers and line
 * endings are treated alike. The SMTP route opens one SmtpSession per message and runs the whole
 * conversation in deliver(), blocking the calling thread while it waits for the server. Failures
 * on either route surface as BackendError(Unavailable).
 */
#include "server/accounts/mail_outbox.h"

#include "protocol/backend_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSslSocket>

namespace tarvio {

namespace {
constexpr int kSmtpTimeoutMs = 15000;

// Header values never carry line breaks, so a name or subject cannot add headers of its own.
QString headerSafe(const QString &value)
{
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    return clean.trimmed();
}

// ASCII text goes out as it is; one character beyond it turns the whole value into a Base64
// encoded word. "Perché" becomes =?UTF-8?B?UGVyY2jDqQ==?=.
QByteArray encodedHeader(const QString &value)
{
    const QString clean = headerSafe(value);
    bool ascii = true;
    for (QChar c : clean)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return clean.toLatin1();
    return "=?UTF-8?B?" + clean.toUtf8().toBase64() + "?=";
}

QByteArray composeMessage(const MailMessage &message, const QString &from)
{
    // The C locale keeps day and month names English whatever the system's language, and the fixed
    // +0000 holds only because the time is taken in UTC.
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000"));
    QByteArray body = message.body.toUtf8();
    // CRLF is first reduced to LF so that the second step does not turn it into CR CR LF.
    body.replace("\r\n", "\n").replace("\n", "\r\n");
    // Lines starting with a dot would end an SMTP message early.
    body.replace("\r\n.", "\r\n..");
    // The first line has no line break before it, so the replacement above misses it: ".x" becomes
    // "..x" here.
    if (body.startsWith('.'))
        body.prepend('.');
    return "From: " + encodedHeader(from) + "\r\nTo: " + encodedHeader(message.to)
           + "\r\nSubject: " + encodedHeader(message.subject) + "\r\nDate: " + date.toLatin1()
           + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
             "Content-Transfer-Encoding: 8bit\r\n\r\n"
           + body + "\r\n";
}

QByteArray addressOnly(const QString &mailbox)
{
    const QString clean = headerSafe(mailbox);
    const qsizetype open = clean.indexOf(u'<');
    const qsizetype close = clean.indexOf(u'>', open);
    if (open >= 0 && close > open)
        return clean.mid(open + 1, close - open - 1).toUtf8();
    return clean.toUtf8();
}

class SmtpSession {
public:
    explicit SmtpSession(const BackendSettings &settings) : m_settings(settings) {}

    void deliver(const QByteArray &from, const QByteArray &to, const QByteArray &data)
    {
        m_socket.connectToHost(m_settings.smtpHost, quint16(m_settings.smtpPort));
        if (!m_socket.waitForConnected(kSmtpTimeoutMs))
            fail(QStringLiteral("connessione non riuscita"));
        expect(220);
        command("EHLO tarvio", 250);
        if (m_settings.smtpStartTls) {
            command("STARTTLS", 220);
            m_socket.startClientEncryption();
            if (!m_socket.waitForEncrypted(kSmtpTimeoutMs))
                fail(QStringLiteral("cifratura non riuscita"));
            // The greeting is repeated because an SMTP server forgets what it learned before
            // encryption started.
            command("EHLO tarvio", 250);
        }
        if (!m_settings.smtpUser.isEmpty()) {
            // PLAIN wants an empty identity, the user and the password, separated by zero bytes.
            // They are added as single characters because a "\0" literal would count as an empty
            // string.
            const QByteArray credentials = '\0' + m_settings.smtpUser.toUtf8() + '\0'
                                           + m_settings.smtpPassword.toUtf8();
            command("AUTH PLAIN " + credentials.toBase64(), 235);
        }
        command("MAIL FROM:<" + from + ">", 250);
        command("RCPT TO:<" + to + ">", 250);
        command("DATA", 354);
        // With the line break command() adds, this ends in a dot on a line of its own, which
        // closes the message.
        command(data + "\r\n.", 250);
        command("QUIT", 221);
    }

private:
    [[noreturn]] void fail(const QString &what)
    {
        throw BackendError(ErrorCode::Unavailable, u"Invio e-mail non riuscito: " % what);
    }

    void command(const QByteArray &line, int expectedCode)
    {
        m_socket.write(line + "\r\n");
        if (!m_socket.waitForBytesWritten(kSmtpTimeoutMs))
            fail(QStringLiteral("il server non risponde"));
        expect(expectedCode);
    }

    void expect(int code)
    {
        // Multi-line replies use "250-" on all but the last line.
        for (;;) {
            // A reply may arrive in pieces, so this waits until a whole line is there; the time
            // limit applies to each wait, not to the whole reply.
            while (!m_socket.canReadLine())
                if (!m_socket.waitForReadyRead(kSmtpTimeoutMs))
                    fail(QStringLiteral("il server non risponde"));
            const QByteArray reply = m_socket.readLine();
            // The length check also guards at(3) below. "250-SIZE" keeps the loop going and "250
            // OK" ends it, while a line with another code fails at once.
            if (reply.size() < 4 || reply.left(3).toInt() != code)
                fail(u"risposta inattesa " % QString::number(reply.left(3).toInt()));
            if (reply.at(3) != '-')
                return;
        }
    }

    const BackendSettings &m_settings;
    QSslSocket m_socket;
};
} // namespace

MailOutbox::MailOutbox(const QString &dataDirectory, const BackendSettings &settings)
    : m_dataDirectory(dataDirectory), m_settings(settings)
{
}

QString MailOutbox::outboxDirectory() const
{
    return QDir(m_dataDirectory).filePath(QStringLiteral("outbox"));
}

void MailOutbox::send(const MailMessage &message)
{
    if (m_settings.smtpHost.isEmpty())
        writeToOutbox(message);
    else
        sendBySmtp(message);
}

void MailOutbox::writeToOutbox(const MailMessage &message)
{
    QDir().mkpath(outboxDirectory());
    // The random number keeps two messages of the same millisecond apart.
    const QString name = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
                         + u'-' + QString::number(QRandomGenerator::system()->generate(), 16)
                         + QStringLiteral(".eml");
    QSaveFile file(QDir(outboxDirectory()).filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Impossibile scrivere il messaggio"));
    // Messages hold one-time links: only the owner of the data folder may read them.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(composeMessage(message, m_settings.mailFrom));
    // commit() renames the temporary file into place and also reports an earlier failed write, so
    // a message appears under its final name only when it is whole.
    if (!file.commit())
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Impossibile salvare il messaggio"));
}

void MailOutbox::sendBySmtp(const MailMessage &message)
{
    SmtpSession session(m_settings);
    session.deliver(addressOnly(m_settings.mailFrom), addressOnly(message.to),
                    composeMessage(message, m_settings.mailFrom));
}

} // namespace tarvio

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tarvio {

// One person of an address book file, with addresses and numbers in the order they are stored.
struct VCardContact {
    QString formattedName;
    QString givenName;
    QString familyName;
    QString organization;
    QStringList emails;
    QStringList phones;

    // The formatted name; else given and family name; else the organisation; else empty.
    QString displayName() const;

    bool operator==(const VCardContact &other) const = default;
};

// The file cannot be read or holds no vCard; the message is Italian and meant for the user.
class ContactsFileError : public std::runtime_error {
public:
    explicit ContactsFileError(const QString &message);
    QString message() const;
};

// Reads every vCard (2.1, 3.0, 4.0) of `data`: folded lines, quoted-printable values, CHARSET
// parameters (UTF-8 otherwise, Latin-1 when the bytes are not UTF-8), UTF-8 and UTF-16 byte order
// marks. Lines that are not properties are skipped, as are cards with neither a name, an e-mail
// address nor a phone number. Throws ContactsFileError when `data` holds no vCard at all.
QList<VCardContact> parseVCards(const QByteArray &data);

// parseVCards of the file at `path`; throws ContactsFileError when it cannot be read.
QList<VCardContact> readContactsFile(const QString &path);

} // namespace tarvio

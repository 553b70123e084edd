/*
 * Turns the bytes of an address book file into contacts, in stages that depend on their order.
 * readContactsFile() checks and loads the file, then parseVCards() brings the text to UTF-8, joins
 * broken lines and cuts each one into name, parameters and raw value. Only then is the value
 * decoded, first from quoted-printable, then from its charset, and last split at its separators. A
 * line that fails to parse is dropped without ending the run; exceptions are kept for an
 * unreadable or oversized file and for data without a card.
 */
#include "platform/contacts_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

namespace tarvio {

namespace {

// Far beyond any real address book; keeps a wrong choice (a video, a disk image) out of memory.
constexpr qint64 maxFileSize = 64 * 1024 * 1024;

// One line taken apart. The name is upper case and has no group prefix; the value stays undecoded
// because the encoding and charset beside it decide how to read it.
struct Property {
    QByteArray name;
    QByteArray encoding;
    QByteArray charset;
    QByteArray rawValue;
};

bool isQuotedPrintable(const QByteArray &line)
{
    // Looks only before the first colon, so a value that happens to mention the encoding does not
    // count.
    const qsizetype colon = line.indexOf(':');
    const QByteArray head = colon < 0 ? line : line.left(colon);
    return head.toUpper().contains("QUOTED-PRINTABLE");
}

QByteArray toUtf8Text(const QByteArray &data)
{
    // Left in place, the mark would stick to the first BEGIN, isValidName() would reject that line
    // and the first card would be lost.
    if (data.startsWith("\xEF\xBB\xBF"))
        return data.mid(3);
    // UTF-16 must be converted before the splitting, which works on single bytes.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(data.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE);
        const QString text = decoder.decode(data.mid(2));
        return text.toUtf8();
    }
    return data;
}

QList<QByteArray> physicalLines(const QByteArray &data)
{
    QByteArray normalised = data;
    // The pair goes first. Otherwise each CRLF would become two line ends, and the empty line
    // between would use up a soft break and cut the value short.
    normalised.replace("\r\n", "\n");
    normalised.replace('\r', '\n');
    return normalised.split('\n');
}

// Joins folded lines (a leading blank or tab continues the line before) and the soft line
// breaks of quoted-printable values (a trailing "=").
QList<QByteArray> logicalLines(const QByteArray &data)
{
    QList<QByteArray> lines;
    bool softBreak = false;
    for (const QByteArray &raw : physicalLines(data)) {
        // Tested before folding, so a leading blank in the continuation stays part of the value.
        // "N;QUOTED-PRINTABLE:Ros=" followed by "si" becomes "N;QUOTED-PRINTABLE:Rossi".
        if (softBreak && !lines.isEmpty()) {
            lines.last().chop(1);
            lines.last() += raw;
        } else if ((raw.startsWith(' ') || raw.startsWith('\t')) && !lines.isEmpty()) {
            // Removes just the one folding character; further blanks belong to the text.
            lines.last() += raw.mid(1);
        } else if (!raw.trimmed().isEmpty()) {
            lines.append(raw);
        } else {
            continue;
        }
        // Worked out anew after each join, so a value can run over many lines. The encoding is
        // checked too, because base64 padding also ends in "=".
        softBreak = lines.last().endsWith('=') && isQuotedPrintable(lines.last());
    }
    return lines;
}

// Splits at `separator` outside double quotes.
QList<QByteArray> splitOutsideQuotes(const QByteArray &text, char separator)
{
    // Starts with one empty part, so the result is never empty and callers may use first() on it.
    QList<QByteArray> parts(1);
    bool quoted = false;
    for (const char c : text) {
        // The quotes themselves stay in the parts; parseProperty() relies on this when it computes
        // an offset from a part's length.
        if (c == '"')
            quoted = !quoted;
        if (c == separator && !quoted)
            parts.append(QByteArray());
        else
            parts.last() += c;
    }
    return parts;
}

// Expects a name already in upper case; lower-case letters are rejected.
bool isValidName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

void applyParameter(Property &property, const QByteArray &parameter)
{
    const qsizetype equals = parameter.indexOf('=');
    const QByteArray key = (equals < 0 ? parameter : parameter.left(equals)).trimmed().toUpper();
    QByteArray value = equals < 0 ? QByteArray() : parameter.mid(equals + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    // Version 2.1 cards may write the encoding without a key, as in "TEL;QUOTED-PRINTABLE:", hence
    // the last branch. Other parameters, such as TYPE, are ignored.
    if (key == "ENCODING")
        property.encoding = value.toUpper();
    else if (key == "CHARSET")
        property.charset = value;
    else if (equals < 0 && (key == "QUOTED-PRINTABLE" || key == "BASE64" || key == "8BIT"))
        property.encoding = key;
}

std::optional<Property> parseProperty(const QByteArray &line)
{
    const QList<QByteArray> headAndValue = splitOutsideQuotes(line, ':');
    if (headAndValue.size() < 2)
        return std::nullopt;
    // In TEL;TYPE="a:b":123 the head has 14 characters, so the value starts at 15. It is cut from
    // the line, not taken from the second part, because a value may contain colons itself.
    const qsizetype valueStart = headAndValue.first().size() + 1;
    const QList<QByteArray> head = splitOutsideQuotes(headAndValue.first(), ';');
    QByteArray name = head.first().trimmed().toUpper();
    // "item1.EMAIL" becomes "EMAIL". Without a dot lastIndexOf() gives -1, and the whole name is
    // kept.
    name = name.mid(name.lastIndexOf('.') + 1);
    if (!isValidName(name))
        return std::nullopt;
    Property property{name, {}, {}, line.mid(valueStart)};
    for (qsizetype i = 1; i < head.size(); ++i)
        applyParameter(property, head.at(i));
    return property;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Returns bytes, not text, since one character may take several escapes: "=C3=A8" gives two bytes
// that form a single "è" in UTF-8.
QByteArray decodeQuotedPrintable(const QByteArray &encoded)
{
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        // Both digits must exist and be hexadecimal. Otherwise the "=" is copied as it stands, so
        // a trailing "=4" survives unchanged.
        const int high = c == '=' && i + 2 < encoded.size() ? hexValue(encoded.at(i + 1)) : -1;
        const int low = high >= 0 ? hexValue(encoded.at(i + 2)) : -1;
        if (low >= 0) {
            decoded += char(high * 16 + low);
            i += 2;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

QString decodeCharset(const QByteArray &bytes, const QByteArray &charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.constData());
        // An unknown charset name falls through to the UTF-8 attempt. There a lone byte E8 is an
        // error, and the bytes are read as Latin-1, giving "è".
        if (named.isValid())
            return named.decode(bytes);
    }
    // Stateless, so a cut-off sequence at the end counts as an error instead of waiting for more.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QString valueText(const Property &property)
{
    const QByteArray bytes = property.encoding == "QUOTED-PRINTABLE"
                                 ? decodeQuotedPrintable(property.rawValue)
                                 : property.rawValue;
    return decodeCharset(bytes, property.charset);
}

// Splits a structured value at unescaped ';' and resolves the backslash escapes.
QStringList components(const QString &value)
{
    QStringList parts(1);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // The escaped character is consumed here, so it cannot act as a separator:
        // "Rossi;Anna\;Maria" gives "Rossi" and "Anna;Maria". A backslash at the very end is kept.
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            parts.last() += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
        } else if (c == u';') {
            parts.append(QString());
        } else {
            parts.last() += c;
        }
    }
    for (QString &part : parts)
        part = part.trimmed();
    return parts;
}

QString singleText(const QString &value)
{
    // Unescaped semicolons in a value meant as one text turn into blanks instead of cutting it
    // off.
    return components(value).join(u' ').trimmed();
}

QString withoutScheme(const QString &value, QLatin1StringView scheme)
{
    return value.startsWith(scheme, Qt::CaseInsensitive) ? value.mid(scheme.size()).trimmed() : value;
}

void applyProperty(VCardContact &contact, const Property &property)
{
    const QString text = valueText(property);
    if (property.name == "FN") {
        contact.formattedName = singleText(text);
    } else if (property.name == "N") {
        const QStringList parts = components(text);
        // value() returns an empty string for a missing part, so "N:Rossi" leaves the given name
        // empty. When FN, N or ORG is repeated, the last one wins, whereas e-mail addresses and
        // numbers add up.
        contact.familyName = parts.value(0);
        contact.givenName = parts.value(1);
    } else if (property.name == "ORG") {
        contact.organization = components(text).value(0);
    } else if (property.name == "EMAIL") {
        const QString email = withoutScheme(singleText(text), QLatin1StringView("mailto:"));
        if (!email.isEmpty())
            contact.emails.append(email);
    } else if (property.name == "TEL") {
        const QString phone = withoutScheme(singleText(text), QLatin1StringView("tel:"));
        if (!phone.isEmpty())
            contact.phones.append(phone);
    }
}

bool isWorthListing(const VCardContact &contact)
{
    return !contact.displayName().isEmpty() || !contact.emails.isEmpty() || !contact.phones.isEmpty();
}

bool isCardBoundary(const Property &property, const char *name)
{
    return property.name == name && property.rawValue.trimmed().toUpper() == "VCARD";
}

} // namespace

QString VCardContact::displayName() const
{
    if (!formattedName.trimmed().isEmpty())
        return formattedName.trimmed();
    // The outer trim removes the blank left over when one of the two names is missing.
    const QString joined = givenName.trimmed() + u' ' + familyName.trimmed();
    const QString fullName = joined.trimmed();
    return fullName.isEmpty() ? organization.trimmed() : fullName;
}

ContactsFileError::ContactsFileError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString ContactsFileError::message() const
{
    // Reverses the constructor's toStdString(); both use UTF-8, so accented letters survive the
    // trip through what().
    return QString::fromStdString(what());
}

QList<VCardContact> parseVCards(const QByteArray &data)
{
    QList<VCardContact> contacts;
    VCardContact current;
    // Counts open cards, so a card nested in another does not end or alter the outer one: depth
    // goes 1, 2, 1, 0, and properties are applied only at 1. An END without a BEGIN is ignored,
    // which keeps the count from going negative.
    int depth = 0;
    bool sawCard = false;
    for (const QByteArray &line : logicalLines(toUtf8Text(data))) {
        const std::optional<Property> property = parseProperty(line);
        if (!property)
            continue;
        if (isCardBoundary(*property, "BEGIN")) {
            sawCard = true;
            if (depth++ == 0)
                current = VCardContact();
        } else if (isCardBoundary(*property, "END") && depth > 0) {
            if (--depth == 0 && isWorthListing(current))
                contacts.append(current);
        } else if (depth == 1) {
            applyProperty(current, *property);
        }
    }
    // Cards that were found but are not worth listing do not raise this error; the result is then
    // an empty list.
    if (!sawCard)
        throw ContactsFileError(QStringLiteral("Il file scelto non è una rubrica vCard (.vcf)."));
    // A last card cut short by the end of the file still counts.
    if (depth > 0 && isWorthListing(current))
        contacts.append(current);
    return contacts;
}

QList<VCardContact> readContactsFile(const QString &path)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        throw ContactsFileError(QStringLiteral("Impossibile aprire il file \"%1\": %2")
                                    .arg(name, file.errorString()));
    // Checked before readAll(), which would load the whole file into memory. A file of exactly the
    // limit still passes.
    if (file.size() > maxFileSize)
        throw ContactsFileError(
            QStringLiteral("Il file \"%1\" è troppo grande per essere una rubrica.").arg(name));
    const QByteArray data = file.readAll();
    // readAll() has no way to report a failure in its result, so a read that broke off shows only
    // here.
    if (file.error() != QFileDevice::NoError)
        throw ContactsFileError(QStringLiteral("Impossibile leggere il file \"%1\": %2")
                                    .arg(name, file.errorString()));
    return parseVCards(data);
}

} // namespace tarvio

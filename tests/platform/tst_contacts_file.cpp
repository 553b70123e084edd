/*
 * Byte strings holding whole vCard files go through parseVCards, and the contacts that come back
 * are flattened to text lines so that a whole list can be compared at once. Input that holds no
 * vCard must end in a ContactsFileError, whose message errorOf turns into a plain string. The last
 * test goes through the disk with readsFiles, covering a UTF-16 file and a path that does not
 * exist. The tables give the input as raw bytes because encodings, line ends and folding are part
 * of what is checked.
 */
#include "platform/contacts_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// One line per contact: display name | given | family | organisation | e-mails | phones.
QStringList describe(const QList<VCardContact> &contacts)
{
    // Empty fields still get their bar, so a contact with just a display name reads as the name
    // and five bars, for example "Zoë Lê|||||". Several e-mails or phones share one field with
    // commas between them, in the order the parser kept.
    QStringList lines;
    for (const VCardContact &c : contacts) {
        lines.append(QStringList{c.displayName(), c.givenName, c.familyName, c.organization,
                                 c.emails.join(u','), c.phones.join(u',')}
                         .join(u'|'));
    }
    return lines;
}

QString errorOf(const QByteArray &data)
{
    // A parse that succeeds gives a null string, which cannot equal the expected message and so
    // fails the comparison. Exceptions of other types pass through to Qt Test.
    try {
        parseVCards(data);
    } catch (const ContactsFileError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

class TestContactsFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot with the _data suffix first to fill the table, then its namesake once
    // per row, so the two names must stay in step.
    void parsesCards_data();
    void parsesCards();
    void rejectsWhatIsNotAnAddressBook_data();
    void rejectsWhatIsNotAnAddressBook();
    void readsFiles();
};

void TestContactsFile::parsesCards_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("contacts");

    // N lists the family name first, so ";Giulia" leaves the family field empty and sets the given
    // name.
    QTest::newRow("3.0, several numbers and addresses in stored order")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Giulia;;;\r\nFN:Giulia\r\n"
                      "EMAIL;TYPE=WORK:giulia@lavoro.it\r\nEMAIL;TYPE=HOME:giulia@casa.it\r\n"
                      "TEL;TYPE=CELL:+39 333 123 4567\r\nTEL;TYPE=WORK:02 1234\r\nEND:VCARD\r\n")
        << QStringList{u"Giulia|Giulia|||giulia@lavoro.it,giulia@casa.it|+39 333 123 4567,02 1234"_s};

    // Unfolding removes the line break and one white-space character: the second space after
    // "Mario" survives as the gap before "Rossi", while the tab inside the number vanishes and
    // gives "+39-333-1234". The escaped comma stays in the company name, and the unit after the
    // semicolon is left out.
    QTest::newRow("4.0 folded lines, escapes, tel and mailto URIs, groups")
        << QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN:Mario\n  Rossi\nN:Rossi;Mario;;Dott.;\n"
                      "ORG:Rossi\\, Bianchi & C.;Vendite\n"
                      "item1.EMAIL;TYPE=\"work,voice\":mailto:mario@example.com\n"
                      "TEL;VALUE=uri;TYPE=cell:tel:+39-333-1\n\t234\nEND:VCARD\n")
        << QStringList{u"Mario Rossi|Mario|Rossi|Rossi, Bianchi & C.|mario@example.com|+39-333-1234"_s};

    // The "=" at the end of a line joins "Ren=C3=A9" and "e" into "Renée". The same letter is two
    // bytes in the UTF-8 property and the single byte E9 in the ISO-8859-1 one, so the charset
    // must be applied per property.
    QTest::newRow("2.1 quoted-printable with soft line breaks and charset")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\n"
                      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Nicol=C3=B2;Ren=C3=A9=\r\n"
                      "e;;;\r\n"
                      "FN;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Ren=E9e Nicol=F2\r\n"
                      "TEL;CELL;PREF:3331112222\r\nEND:VCARD\r\n")
        << QStringList{u"Renée Nicolò|Renée|Nicolò|||3331112222"_s};

    // The literal is split after the mark because a hex escape takes in all hex digits that
    // follow, and the B and E of BEGIN are such digits.
    QTest::newRow("UTF-8 with byte order mark, two cards")
        << QByteArray("\xEF\xBB\xBF" "BEGIN:VCARD\nVERSION:3.0\nFN:Zoë Lê\nEND:VCARD\n"
                      "BEGIN:VCARD\nVERSION:3.0\nFN:Ålvaro\nEND:VCARD\n")
        << QStringList{u"Zoë Lê|||||"_s, u"Ålvaro|||||"_s};

    // E9 followed by a line break is not valid UTF-8, so the expected "é" needs a fallback to
    // Latin-1.
    QTest::newRow("Latin-1 bytes without charset")
        << QByteArray("BEGIN:VCARD\nVERSION:2.1\nFN:Andr\xE9\nEND:VCARD\n")
        << QStringList{u"André|||||"_s};

    // An N of bare separators and an empty FN count as no name; the first ORG component then
    // serves as display name as well as organisation.
    QTest::newRow("only a company name")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:\nORG:Officina Srl;Ricambi\n"
                      "TEL:0444 123\nEND:VCARD\n")
        << QStringList{u"Officina Srl|||Officina Srl||0444 123"_s};

    QTest::newRow("missing name keeps the numbers")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nEMAIL:anonimo@example.com\nEND:VCARD\n")
        << QStringList{u"||||anonimo@example.com|"_s};

    // Lines without a colon, without a name or with a bad name must not cost the card its good
    // lines. The empty TEL adds no phone, and a card with just a NOTE gives no contact.
    QTest::newRow("malformed lines skipped, empty card dropped")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nquesta riga non vale\nFN:Anna\n:senza nome\n"
                      "X_BAD NAME:valore\nTEL;TYPE=CELL:\nEMAIL:anna@example.com\nEND:VCARD\n"
                      "BEGIN:VCARD\nVERSION:3.0\nNOTE:nessun dato utile\nEND:VCARD\n"
                      "fuori da ogni scheda\n")
        << QStringList{u"Anna||||anna@example.com|"_s};

    // The inner END closes the inner card, so 222 still belongs to Capo while 111 is dropped with
    // the agent.
    QTest::newRow("nested card of an agent is not a contact")
        << QByteArray("BEGIN:VCARD\nVERSION:2.1\nFN:Capo\nAGENT:\nBEGIN:VCARD\nFN:Segretaria\n"
                      "TEL:111\nEND:VCARD\nTEL:222\nEND:VCARD\n")
        << QStringList{u"Capo|||||222"_s};

    // Neither END:VCARD nor a final line break is there, and the contact must still be delivered
    // with its number.
    QTest::newRow("last card cut short")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:Luca\nTEL:555")
        << QStringList{u"Luca|||||555"_s};

    QTest::newRow("lower-case names, old Mac line ends")
        << QByteArray("begin:vcard\rversion:3.0\rfn:Sara\rtel:123\rend:vcard\r")
        << QStringList{u"Sara|||||123"_s};

    // An empty card is still a vCard: the result is an empty list and not the error that foreign
    // input gets.
    QTest::newRow("a vCard with no contacts") << QByteArray("BEGIN:VCARD\nEND:VCARD\n")
                                              << QStringList();
}

void TestContactsFile::parsesCards()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, contacts);
    QCOMPARE(describe(parseVCards(data)), contacts);
}

void TestContactsFile::rejectsWhatIsNotAnAddressBook_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain text") << QByteArray("Nome,Telefono\nAnna,123\n");
    // The length is given because the data ends in zero bytes, at which a plain C string would
    // stop: 8 bytes of signature and 3 zeros make 11.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0", 11);
    // A BEGIN line alone is not enough to be accepted; its value has to be VCARD.
    QTest::newRow("begin of something else") << QByteArray("BEGIN:VCALENDAR\nEND:VCALENDAR\n");
}

void TestContactsFile::rejectsWhatIsNotAnAddressBook()
{
    QFETCH(QByteArray, data);
    QCOMPARE(errorOf(data), u"Il file scelto non è una rubrica vCard (.vcf)."_s);
}

void TestContactsFile::readsFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"rubrica.vcf"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // UTF-16 as some address books export it.
    const QString text = u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Élodie\r\nEND:VCARD\r\n"_s;
    // FF FE marks little-endian UTF-16. The units written next are in the byte order of the host,
    // which agrees with the mark on a little-endian machine.
    file.write("\xFF\xFE");
    // size() counts 16-bit units, hence two bytes for each.
    file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // Closing flushes the buffered bytes, so the reader finds the complete file.
    file.close();
    QCOMPARE(describe(readContactsFile(path)), QStringList{u"Élodie|||||"_s});

    try {
        readContactsFile(dir.filePath(u"manca.vcf"_s));
        QFAIL("a missing file was read");
    } catch (const ContactsFileError &error) {
        // The full path was passed in, but the message must name the bare file. The text after the
        // name is left unchecked.
        QVERIFY2(error.message().startsWith(u"Impossibile aprire il file \"manca.vcf\""_s),
                 qPrintable(error.message()));
    }
}

QTEST_GUILESS_MAIN(TestContactsFile)

#include "tst_contacts_file.moc"

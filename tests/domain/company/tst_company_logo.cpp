/*
 * Drives CompanyLogoProvider through picking, storing, replacing and caching a logo, and checks
 * the outcome behind its back in the company document, on disk and in the preferences. Qt Test
 * calls init before and cleanup after each test function, so a case starts with its own fixture,
 * preferences and picker. A typical case signs a member in, puts an answer into the picker, awaits
 * the upload and compares what was stored. The provider is built on its first use, which lets a
 * case prepare documents or preferences beforehand; from then on it is shared by the rest of that
 * case.
 */
#include "platform/preferences.h"
#include "domain/company/company_logo_provider.h"
#include "server/file_store.h"
#include "support/app_fixture.h"
#include "support/test_file_picker.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kCompanyPath = u"companies/c1"_s;
// Has to match the key the provider itself uses: the tests read the cached address under it and
// also plant one there.
const QString kPreference = u"company_logo_url"_s;
// Begins the messages expected for a refused file and a refused role, but not the one for a
// refused document write, which is compared without it.
const QString kPrefix = u"Errore durante il caricamento del logo: "_s;

// Turns the result of errorOf into text for comparison. A missing error yields a phrase of its
// own, so a case that expected a failure shows a readable mismatch.
QString messageOf(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so a missing error has to be
    // answered before the try.
    if (!error)
        return u"(nessun errore)"_s;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
    return {};
}

// A real picture of 4 x 4 pixels, padded at its end to `size` bytes when it is shorter:
// readers stop at the picture's end, so the padding only makes the file as large as wanted.
QByteArray pictureOf(qsizetype size)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor(0x21, 0x96, 0xF3));
    QByteArray bytes = test::TestFilePicker::encoded(image);
    // The size is a lower bound: pictureOf(10485760) is filled up to exactly that length, while a
    // small request such as pictureOf(10) gets the encoded picture uncut if that is already
    // longer.
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Reads the file from the fixture's directory instead of asking the provider, so the check does
// not depend on the code under test. An unopenable file or one that is no JPEG gives a null image,
// whose 0 x 0 size then fails the callers' comparisons.
QImage storedImage(test::AppFixture &fixture, const QString &url)
{
    const QString path = fixture.backend->files().refFromUrl(url).path;
    QFile file(fixture.dir.filePath(u"files/"_s + path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // These three bytes open a JPEG. Testing them catches a file that merely carries a .jpg name
    // or an image/jpeg type while holding another format.
    return bytes.startsWith("\xFF\xD8\xFF") ? QImage::fromData(bytes, "JPEG") : QImage();
}

} // namespace

class TestCompanyLogo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pickedFileIsChecked_data();
    void pickedFileIsChecked();
    void aCameraPhotoOverTheBoundIsStoredScaled();
    void newLogoReplacesOwnOldOne();
    void logoIsStoredAsJpegFitting1024();
    void failedDocumentWriteKeepsOldLogo();
    void foreignAddressIsNeverDeleted();
    void onlyAdministratorsUpload();
    void cancelledPickerChangesNothing();
    void addressIsCachedAndClearedOnSignOut();

private:
    void signIn(const QString &role = u"admin"_s);
    CompanyLogoProvider &provider();
    bool fileExists(const QString &url);
    QStringList storedLogoFiles() const;
    QString uploadAs(const QString &name, qsizetype size, const QString &contentType);

    // Ordered by dependence: the provider is built from the three objects above it, and members
    // are destroyed in reverse order, so it also goes first when the test object itself is
    // destroyed.
    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<test::TestFilePicker> m_picker;
    std::unique_ptr<CompanyLogoProvider> m_provider;
};

void TestCompanyLogo::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_preferences = std::make_unique<Preferences>(m_fixture->dir.filePath(u"prefs.ini"_s));
    m_picker = std::make_unique<test::TestFilePicker>();
}

void TestCompanyLogo::cleanup()
{
    // The provider was given the backend, the preferences and the picker, so it has to go before
    // them. The preferences file lies in the fixture's directory, hence the fixture goes last. The
    // picker stays until the next init replaces it, when no provider points to it.
    m_provider.reset();
    m_preferences.reset();
    m_fixture.reset();
}

// The role also forms the e-mail address, so members of different roles get different accounts.
// The member has to exist before the sign-in that uses its address.
void TestCompanyLogo::signIn(const QString &role)
{
    const QString email = role + u"@c1.it"_s;
    m_fixture->createMember(u"c1"_s, email, QVariantMap{{u"role"_s, role}});
    m_fixture->signIn(email);
}

// Creates the provider on the first call and returns the same one until cleanup. Whatever a test
// wants it to find at its start must be in place before that call.
CompanyLogoProvider &TestCompanyLogo::provider()
{
    if (!m_provider)
        m_provider = std::make_unique<CompanyLogoProvider>(*m_fixture->backend, *m_preferences, m_picker.get());
    return *m_provider;
}

// Takes a BackendError as "no such file", so a different backend failure would read as absence
// too; other exceptions pass through to the test.
bool TestCompanyLogo::fileExists(const QString &url)
{
    try {
        m_fixture->core().files().metadata(m_fixture->backend->files().refFromUrl(url).path);
        return true;
    } catch (const BackendError &) {
        return false;
    }
}

// Lists the directory itself, which also reveals leftovers that no document points to. Sorting by
// name makes two lists comparable, and a directory that does not exist yet gives an empty list.
QStringList TestCompanyLogo::storedLogoFiles() const
{
    return QDir(m_fixture->dir.filePath(u"files/companies/c1/logo"_s)).entryList(QDir::Files, QDir::Name);
}

// The name and content type are mere labels here: the bytes come from pictureOf and are encoded
// the same way whatever the labels say. An absent address is returned as an empty string.
QString TestCompanyLogo::uploadAs(const QString &name, qsizetype size, const QString &contentType)
{
    m_picker->next = test::TestFilePicker::file(name, pictureOf(size), contentType);
    test::await(provider().pickAndUploadLogo());
    return provider().logoUrl().value_or(QString());
}

// An empty message marks a row that must succeed. The refused rows expect the shared prefix, the
// file access text and then the reason, nested in that order.
void TestCompanyLogo::pickedFileIsChecked_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("message");
    const QString access = kPrefix + u"Exception: Errore nell'accesso al file immagine: Exception: "_s;
    QTest::newRow("exactly 10 MiB") << qsizetype(10485760) << u"image/png"_s << QString();
    QTest::newRow("empty file") << qsizetype(0) << u"image/png"_s << access + u"File immagine non trovato."_s;
    QTest::newRow("not an image") << qsizetype(10) << u"application/pdf"_s
                                  << access + u"Il file scelto non è un'immagine."_s;
}

void TestCompanyLogo::pickedFileIsChecked()
{
    QFETCH(qsizetype, size);
    QFETCH(QString, contentType);
    QFETCH(QString, message);
    signIn();
    // The empty file has to bypass pictureOf, which would return a whole picture for size 0. The
    // PDF row gets ten 'x' bytes.
    const bool picture = contentType.startsWith(u"image/"_s) && size > 0;
    m_picker->next =
        test::TestFilePicker::file(u"logo.png"_s, picture ? pictureOf(size) : QByteArray(size, 'x'), contentType);

    // The error is captured rather than thrown, so that the uploading flag can be checked after
    // success and failure alike.
    const std::exception_ptr error = test::errorOf(provider().pickAndUploadLogo());
    QVERIFY(!provider().isUploading());
    if (!message.isEmpty()) {
        QCOMPARE(messageOf(error), message);
        QVERIFY(storedLogoFiles().isEmpty());
        QVERIFY(!m_fixture->readAsServer(kCompanyPath)->contains(u"logoUrl"_s));
        return;
    }
    QVERIFY2(!error, qPrintable(messageOf(error)));
    const QString url = *provider().logoUrl();
    QCOMPARE(m_fixture->readAsServer(kCompanyPath)->value(u"logoUrl"_s).toString(), url);
    QVERIFY(m_fixture->readAsServer(kCompanyPath)->value(u"updatedAt"_s).isValid());
    const StoredFile stored = m_fixture->core().files().metadata(m_fixture->backend->files().refFromUrl(url).path);
    QCOMPARE(stored.contentType, u"image/jpeg"_s);
    // The picked file is called logo.png, yet the stored name is a generated one with 13 digits
    // and the extension of the new format.
    QVERIFY(QRegularExpression(u"^companies/c1/logo/logo_\\d{13}\\.jpg$"_s).match(stored.path).hasMatch());
    // A picture already inside the bound keeps its size; it is not enlarged to 1024.
    QCOMPARE(storedImage(*m_fixture, url).size(), QSize(4, 4));
    QCOMPARE(m_preferences->text(kPreference), std::optional<QString>(url));
}

// The 10 MiB bound is the stored logo's: a picked photo larger than that is scaled to 1024 pixels
// and stored, not refused.
void TestCompanyLogo::aCameraPhotoOverTheBoundIsStoredScaled()
{
    signIn();
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(0x4C, 0xAF, 0x50));
    QByteArray bytes = test::TestFilePicker::encoded(photo);
    // The padding is computed from the encoded length, so the file ends up exactly one byte over
    // the bound.
    bytes.append(QByteArray(CompanyLogoProvider::kMaxLogoBytes + 1 - bytes.size(), '\0'));
    m_picker->next = test::TestFilePicker::file(u"IMG_0001.png"_s, bytes, u"image/png"_s);
    const std::exception_ptr error = test::errorOf(provider().pickAndUploadLogo());
    QVERIFY2(!error, qPrintable(messageOf(error)));
    // The longer side sets the factor: 1024 / 4000 = 0.256, and 3000 x 0.256 = 768.
    QCOMPARE(storedImage(*m_fixture, *provider().logoUrl()).size(), QSize(1024, 768));
}

void TestCompanyLogo::newLogoReplacesOwnOldOne()
{
    signIn();
    const QString first = uploadAs(u"primo.png"_s, 100, u"image/png"_s);
    QVERIFY(fileExists(first));

    const QString second = uploadAs(u"secondo.WEBP"_s, 200, u"image/webp"_s);
    QVERIFY(second != first);
    // The replaced file has to be gone, and the directory count below shows that nothing else
    // stayed behind either.
    QVERIFY(!fileExists(first));
    QVERIFY(fileExists(second));
    const StoredFile stored = m_fixture->core().files().metadata(m_fixture->backend->files().refFromUrl(second).path);
    QCOMPARE(stored.contentType, u"image/jpeg"_s);
    QVERIFY(stored.path.endsWith(u".jpg"_s));
    QCOMPARE(storedLogoFiles().size(), 1);
    QCOMPARE(m_fixture->readAsServer(kCompanyPath)->value(u"logoUrl"_s).toString(), second);
}

// Whatever is picked, the stored logo is a JPEG inside 1024 x 1024 with its proportions, and a
// transparent background turns white rather than black.
void TestCompanyLogo::logoIsStoredAsJpegFitting1024()
{
    signIn();
    QImage transparent(3000, 1500, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha and JPEG has no alpha channel, so merely dropping
    // the alpha would leave a black picture.
    transparent.fill(Qt::transparent);
    m_picker->next =
        test::TestFilePicker::file(u"logo.png"_s, test::TestFilePicker::encoded(transparent), u"image/png"_s);
    test::await(provider().pickAndUploadLogo());
    const QImage stored = storedImage(*m_fixture, provider().logoUrl().value_or(QString()));
    // The factor 1024 / 3000 turns a height of 1500 into 512, which makes (512, 256) the middle of
    // the stored picture. The grey limit of 240 instead of 255 leaves room for JPEG losses.
    QCOMPARE(stored.size(), QSize(1024, 512));
    QVERIFY(qGray(stored.pixel(512, 256)) > 240);
}

void TestCompanyLogo::failedDocumentWriteKeepsOldLogo()
{
    signIn();
    const QString first = uploadAs(u"primo.png"_s, 100, u"image/png"_s);
    const QStringList filesBefore = storedLogoFiles();

    // The company document goes away while the user is choosing: the write of the new address is
    // refused (only the server may create a company), after the upload itself succeeded.
    m_picker->beforeAnswer = [this] { m_fixture->removeAsServer(kCompanyPath); };
    m_picker->next = test::TestFilePicker::file(u"secondo.png"_s, pictureOf(50), u"image/png"_s);
    const std::exception_ptr error = test::errorOf(provider().pickAndUploadLogo());

    QCOMPARE(messageOf(error),
             u"Permesso negato. Controlla le regole di sicurezza di Firebase Storage. Assicurati che gli "
             "amministratori abbiano il permesso di scrittura sul percorso 'companies/{companyId}/logo'."_s);
    QVERIFY(fileExists(first));
    // The same names as before the attempt mean that the second file, already uploaded, was
    // removed again and the first was left alone.
    QCOMPARE(storedLogoFiles(), filesBefore);
    QVERIFY(!m_fixture->readAsServer(kCompanyPath));
    QVERIFY(!provider().isUploading());
}

void TestCompanyLogo::foreignAddressIsNeverDeleted()
{
    signIn();
    // This file lies in the company's own logo folder, so its location alone would not protect it;
    // what differs is its address, which does not begin with the backend's base URL.
    m_fixture->core().files().put(Caller::server(), u"companies/c1/logo/old.png"_s, "old", u"image/png"_s);
    const QString foreign = u"gs://bucket/companies/c1/logo/old.png"_s;
    m_fixture->mergeAsServer(kCompanyPath, QVariantMap{{u"logoUrl"_s, foreign}});
    // The provider must have received the old address before the upload starts, or there would be
    // no replaced logo to decide about.
    QTRY_COMPARE(provider().logoUrl(), std::optional<QString>(foreign));

    const QString uploaded = uploadAs(u"nuovo.jpg"_s, 10, u"image/jpeg"_s);
    QVERIFY(uploaded.startsWith(m_fixture->backend->connector().filesBaseUrl()));
    QCOMPARE(storedLogoFiles().size(), 2);
    QVERIFY(storedLogoFiles().contains(u"old.png"_s));
}

void TestCompanyLogo::onlyAdministratorsUpload()
{
    signIn(u"dipendente"_s);
    // An answer is ready although none should be asked for: the call count of 0 below shows that
    // the role is checked before the picker opens.
    m_picker->next = test::TestFilePicker::file(u"logo.png"_s, "png", u"image/png"_s);
    const std::exception_ptr error = test::errorOf(provider().pickAndUploadLogo());
    QCOMPARE(messageOf(error),
             kPrefix + u"Exception: Solo gli amministratori possono caricare o aggiornare il logo aziendale."_s);
    QCOMPARE(m_picker->calls, 0);
    QVERIFY(!provider().isUploading());
}

void TestCompanyLogo::cancelledPickerChangesNothing()
{
    signIn();
    QTRY_VERIFY(!provider().logoUrl());
    // Keeps changes of the flag rather than notifications, since changed may be emitted for other
    // reasons. [true, false] and [false, true, false] both have their first true at size - 2;
    // [true, false, true, false] has it at 0 instead of 2 and fails.
    QList<bool> uploadingSeen;
    connect(&provider(), &CompanyLogoProvider::changed, this,
            [&] {
                if (uploadingSeen.isEmpty() || uploadingSeen.last() != provider().isUploading())
                    uploadingSeen << provider().isUploading();
            });

    test::await(provider().pickAndUploadLogo());

    QCOMPARE(m_picker->calls, 1);
    // The holder's own first notification may come in between; what matters is up, then down.
    QCOMPARE(uploadingSeen.indexOf(true), uploadingSeen.size() - 2);
    QCOMPARE(uploadingSeen.last(), false);
    QVERIFY(!provider().logoUrl());
    QVERIFY(!m_fixture->readAsServer(kCompanyPath)->contains(u"logoUrl"_s));
    QVERIFY(storedLogoFiles().isEmpty());
}

void TestCompanyLogo::addressIsCachedAndClearedOnSignOut()
{
    m_fixture->createMember(u"c1"_s, u"anna@c1.it"_s);
    m_fixture->createMember(u"c2"_s, u"bruno@c2.it"_s);
    m_fixture->mergeAsServer(kCompanyPath, QVariantMap{{u"logoUrl"_s, u"https://example.com/c1.png"_s}});
    m_fixture->mergeAsServer(u"companies/c2"_s, QVariantMap{{u"logoUrl"_s, u"https://example.com/c2.png"_s}});
    // Planted before the first provider() call, so that the new provider finds it.
    m_preferences->setText(kPreference, u"https://example.com/last.png"_s);

    // The last known logo shows at once, before anybody is signed in.
    QCOMPARE(provider().logoUrl(), std::optional<QString>(u"https://example.com/last.png"_s));
    m_fixture->signIn(u"anna@c1.it"_s);
    QTRY_COMPARE(provider().logoUrl(), std::optional<QString>(u"https://example.com/c1.png"_s));
    QCOMPARE(m_preferences->text(kPreference), provider().logoUrl());

    // No reload is asked for: the provider has to follow the document on its own.
    m_fixture->mergeAsServer(kCompanyPath, QVariantMap{{u"logoUrl"_s, u"https://example.com/c1-new.png"_s}});
    QTRY_COMPARE(provider().logoUrl(), std::optional<QString>(u"https://example.com/c1-new.png"_s));

    test::await(m_fixture->accounts().signOut());
    // Both the shown address and the cached one must go, or the next member, here of another
    // company, would start with the wrong logo.
    QTRY_VERIFY(!provider().logoUrl());
    QVERIFY(!m_preferences->text(kPreference));

    m_fixture->signIn(u"bruno@c2.it"_s);
    QTRY_COMPARE(provider().logoUrl(), std::optional<QString>(u"https://example.com/c2.png"_s));
    // The first company's document changes as well after the switch; the provider has to end on
    // the second company's address.
    m_fixture->mergeAsServer(kCompanyPath, QVariantMap{{u"logoUrl"_s, u"https://example.com/c1-later.png"_s}});
    m_fixture->mergeAsServer(u"companies/c2"_s, QVariantMap{{u"logoUrl"_s, u"https://example.com/c2-later.png"_s}});
    QTRY_COMPARE(provider().logoUrl(), std::optional<QString>(u"https://example.com/c2-later.png"_s));
}

// The Q_OBJECT class is defined in this .cpp, so its generated moc code is included here, after
// the class.
QTEST_MAIN(TestCompanyLogo)
#include "tst_company_logo.moc"

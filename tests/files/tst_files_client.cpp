/*
 * Stores, reads and removes files through the client `Files` API, backed by an in-process server
 * core that writes to a temporary folder. A call travels from `Files` through the connector to the
 * core, and the tests look at what comes back: the bytes, the address, or the error code.
 * Addresses are the link between calls, since `put` returns one and `bytes` and `refFromUrl` take
 * it. Each test gets its own store, so no stored file carries over.
 */
#include "../backend/document_fixture.h"

#include "backend/files.h"
#include "server/file_store.h"

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Open access: these tests are about the client API and its routing, not the storage rules.
struct FilesStore {
    // Declaration order matters: the core needs the folder's path, the connector points at the
    // core and `files` at the connector. Destruction runs in reverse, so no member outlives what
    // it points to.
    QTemporaryDir dir;
    ServerCore core{ServerCore::Options{dir.path(), /*openAccess*/ true}};
    EmbeddedConnector connector{&core};
    Files files{&connector};
};

// Catches only `BackendError`; another exception type escapes and fails the test. `Ok` means the
// call threw nothing.
ErrorCode syncErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const BackendError &error) {
        return error.code();
    }
    return ErrorCode::Ok;
}

} // namespace

class TestFilesClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each data row too, so rows do not share stored files.
    void init() { m_store = std::make_unique<FilesStore>(); }
    void cleanup() { m_store.reset(); }

    void uploadedFileReadsBack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("logo") << QStringLiteral("companies/A/logo/logo_1700000000.png")
                              << QStringLiteral("logo_1700000000.png");
        QTest::newRow("accents and spaces") << QStringLiteral("foto/caffè e città ☕.jpg")
                                            << QStringLiteral("caffè e città ☕.jpg");
        // These characters have a meaning inside an address, so they must survive the round trip
        // as plain text. The `%2F` must not turn into a slash, or the name would shrink to `.txt`.
        QTest::newRow("url characters") << QStringLiteral("a/b?token=x#y%2F.txt")
                                        << QStringLiteral("b?token=x#y%2F.txt");
    }
    void uploadedFileReadsBack()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        // The length is given because the data holds a zero byte, where a plain C string would end
        // after 8 of the 13 bytes.
        const QByteArray bytes("\x89PNG\r\n\x1a\n\0dati", 13);
        Files &files = m_store->files;
        const QString url = await(files.put(path, bytes, QStringLiteral("image/png")));

        QVERIFY2(url.startsWith(QStringLiteral("tarvio-file:/o/")), qPrintable(url));
        QVERIFY(files.isOwnUrl(url));
        const FileRef ref = files.refFromUrl(url);
        QCOMPARE(ref.path, path);
        QCOMPARE(ref.name, name);
        QCOMPARE(await(files.bytes(url)), bytes);
        QCOMPARE(m_store->core.files().metadata(path).contentType, QStringLiteral("image/png"));
    }

    void reuploadAndRemoveEndEarlierAddresses()
    {
        Files &files = m_store->files;
        const QString path = QStringLiteral("companies/A/logo.png");
        const QString first = await(files.put(path, "uno", QStringLiteral("image/png")));
        const QString second = await(files.put(path, "due", QStringLiteral("image/png")));
        QVERIFY(first != second);
        expectError(files.bytes(first), ErrorCode::NotFound);
        QCOMPARE(await(files.bytes(second)), QByteArray("due"));

        await(files.remove(path));
        expectError(files.bytes(second), ErrorCode::NotFound);
        // Removing a path that is already gone must succeed.
        await(files.remove(path));
    }

    void refusalsOfTheStoreReachTheCaller()
    {
        Files &files = m_store->files;
        expectError(files.put(QStringLiteral("../fuori.txt"), "x", {}), ErrorCode::InvalidArgument);
        expectError(files.remove(QStringLiteral("a//b")), ErrorCode::InvalidArgument);
        // One byte over the limit, the smallest size that must be refused.
        const QByteArray tooLarge(FileStore::kMaxFileBytes + 1, 'x');
        expectError(files.put(QStringLiteral("grande.bin"), tooLarge, {}),
                    ErrorCode::InvalidArgument);
    }

    void foreignAddressIsRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("own");
        QTest::newRow("web") << QStringLiteral("https://example.com/o/logo.png?token=x") << false;
        QTest::newRow("other folder") << QStringLiteral("tarvio-file:/x/logo.png") << false;
        // Shares the text `tarvio-file` with the real scheme, so a prefix test that left out the
        // colon would accept it.
        QTest::newRow("longer scheme") << QStringLiteral("tarvio-files:/o/logo.png") << false;
        QTest::newRow("empty") << QString() << false;
        // The prefix alone makes an address "own", yet without a path it still cannot be resolved.
        QTest::newRow("no path") << QStringLiteral("tarvio-file:/o/?token=x") << true;
    }
    void foreignAddressIsRefused()
    {
        QFETCH(QString, url);
        QFETCH(bool, own);
        Files &files = m_store->files;
        QCOMPARE(files.isOwnUrl(url), own);
        // `refFromUrl` throws straight from the call, whereas `bytes` reports the same code
        // through its result.
        QCOMPARE(syncErrorOf([&] { files.refFromUrl(url); }), ErrorCode::InvalidArgument);
        expectError(files.bytes(url), ErrorCode::InvalidArgument);
    }

    void withoutABackendCallsFail()
    {
        Files files(nullptr);
        QVERIFY(!files.isOwnUrl(QStringLiteral("tarvio-file:/o/a?token=x")));
        expectError(files.put(QStringLiteral("a"), "x", {}), ErrorCode::Unavailable);
        expectError(files.remove(QStringLiteral("a")), ErrorCode::Unavailable);
    }

private:
    std::unique_ptr<FilesStore> m_store;
};

QTEST_GUILESS_MAIN(TestFilesClient)
#include "tst_files_client.moc"

/*
 * Exercises FileStore against a real temporary folder and document engine: uploading, downloading
 * by address, reading metadata and removing. An upload returns an address that carries the encoded
 * path and a token, and later steps use that address to fetch the bytes. Many tests also look at
 * the disk, so that a refused call is shown to leave nothing behind. Each test row gets its own
 * Store, so no files or tokens carry over between rows.
 */
#include "server/engine/document_engine.h"
#include "server/file_store.h"
#include "protocol/backend_error.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

using namespace tarvio;

namespace {

// Start of each address the store hands out. It is followed by "/o/", the encoded path and the
// token. The rows of foreignAddressIsInvalid spell this prefix out and must change with it.
const QString kBase = QStringLiteral("tarvio-file:");

// The data folder sits one level below the temporary folder, so that a file written next to it
// (or next to the files root) would be seen.
struct Store {
    // The members below are initialised in the order they are declared, and each uses earlier
    // ones: folder, data path, engine, store. Destruction runs the other way, so the temporary
    // folder goes last. Keep this order.
    QTemporaryDir dir;
    QString dataDirectory = dir.filePath(QStringLiteral("data"));
    // Held as a member so that the folder is created at this point, before the engine is given a
    // database path inside it.
    bool dataDirectoryMade = QDir().mkpath(dataDirectory);
    DocumentEngine engine{DocumentEngine::Options{
        dataDirectory + QStringLiteral("/documents.sqlite"), 200}};
    FileStore files{dataDirectory, kBase, engine};

    QString filesRoot() const { return dataDirectory + QStringLiteral("/files"); }
    // Mirrors the layout on disk, where an object path is used unchanged below the files root.
    QString localPath(const QString &objectPath) const { return filesRoot() + u'/' + objectPath; }

    // Every file under the temporary folder except the database's own.
    QStringList storedFiles() const
    {
        QStringList found;
        // Hidden and system entries are included so that a leftover with a leading dot would be
        // found too.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Compares the beginning of the name because SQLite can keep journal files beside the
            // database, named after it with a suffix.
            if (!QFileInfo(file).fileName().startsWith(QStringLiteral("documents.sqlite")))
                found << file;
        }
        // The order of the entries is not defined, so the tests compare this list only when they
        // expect no file or a single one.
        return found;
    }
};

// Records what it was asked and refuses when told to.
class RecordingPolicy : public StoragePolicy {
public:
    bool refuse = false;
    // Mutable because the policy's methods are const, yet the recorder has to note each call.
    mutable QStringList calls;

    void authorizeUpload(const Caller &caller, const QString &path, qint64 size,
                         const QString &contentType, const QString &) const override
    {
        // Recorded before the refusal, so refused requests appear in the list as well. Passing all
        // the values to one arg() call keeps a path that contains "%1" from being filled in again.
        calls << QStringLiteral("upload %1 %2 %3 %4")
                     .arg(caller.uid, path, QString::number(size), contentType);
        if (refuse)
            throw BackendError(ErrorCode::PermissionDenied, QStringLiteral("Non consentito"));
    }
    void authorizeDelete(const Caller &caller, const QString &path) const override
    {
        calls << QStringLiteral("delete %1 %2").arg(caller.uid, path);
        if (refuse)
            throw BackendError(ErrorCode::PermissionDenied, QStringLiteral("Non consentito"));
    }
};

// Turns the outcome of a call into a code that can be compared. Ok means that nothing was thrown;
// exceptions other than BackendError pass through and fail the test.
ErrorCode errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const BackendError &error) {
        return error.code();
    }
    return ErrorCode::Ok;
}

// Swaps the token and keeps the rest of the address. Cutting at the first question mark works
// because one inside a path is encoded.
QString withToken(const QString &url, const QString &token)
{
    return url.section(u'?', 0, 0) + QStringLiteral("?token=") + token;
}

QString tokenOf(const QString &url)
{
    return QUrlQuery(url.section(u'?', 1)).queryItemValue(QStringLiteral("token"));
}

const Caller kUser = Caller::user(QStringLiteral("u1"));

} // namespace

namespace tarvio {
// Lets QCOMPARE print the code's name when a check fails. It is found through the namespace of
// ErrorCode, so it cannot move into the unnamed namespace above. The caller frees the returned
// text.
inline char *toString(const ErrorCode &code)
{
    return QTest::toString(errorCodeName(code));
}
} // namespace tarvio

class TestFileStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each row, not just once per test function, so every row begins with an empty
    // store.
    void init() { m_store = std::make_unique<Store>(); }
    void cleanup() { m_store.reset(); }

    // A path is refused if it is empty, starts or ends with a slash, has an empty, "." or ".."
    // segment, contains a backslash, a control character or half a surrogate pair, or takes more
    // than 1024 bytes in UTF-8.
    void invalidPathIsRefusedAndNothingWritten_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << QStringLiteral("../x");
        QTest::newRow("parent after a folder") << QStringLiteral("a/../../b");
        // This path would stay inside the root if it were resolved. It is refused anyway, because
        // the segment itself is forbidden.
        QTest::newRow("parent at the end") << QStringLiteral("a/..");
        QTest::newRow("current folder") << QStringLiteral("a/./b");
        QTest::newRow("dot alone") << QStringLiteral(".");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        QTest::newRow("empty") << QString();
        QTest::newRow("empty segment") << QStringLiteral("a//b");
        QTest::newRow("trailing slash") << QStringLiteral("a/b/");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
        QTest::newRow("backslash parent") << QStringLiteral("..\\..\\x");
        // The NUL sits in the middle of the string. Code working on C strings would see only "a".
        QTest::newRow("nul") << (QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
        QTest::newRow("newline") << QStringLiteral("a\nb");
        QTest::newRow("tab") << QStringLiteral("a\tb");
        QTest::newRow("delete character") << (QStringLiteral("a") + QChar(0x7f));
        // Half of a surrogate pair has no valid UTF-8 form, so it could not come back unchanged.
        QTest::newRow("lone surrogate") << (QStringLiteral("a") + QChar(0xd800));
        // One byte over the limit; the longest accepted path is among the rows of
        // validPathRoundTrips.
        QTest::newRow("1025 bytes") << QString(1025, u'a');
        // 513 characters of two UTF-8 bytes each: few characters, too many bytes.
        QTest::newRow("1026 bytes in 513 characters") << QString(513, QChar(0xe8));
    }
    void invalidPathIsRefusedAndNothingWritten()
    {
        QFETCH(QString, path);
        // The rule is checked by itself and then through upload and removal. Removal matters here
        // because it accepts unknown paths without an error, so only the path check can refuse
        // these.
        QCOMPARE(errorOf([&] { FileStore::requireValidObjectPath(path); }),
                 ErrorCode::InvalidArgument);
        QCOMPARE(errorOf([&] { m_store->files.put(kUser, path, "x", QStringLiteral("text/plain")); }),
                 ErrorCode::InvalidArgument);
        QCOMPARE(errorOf([&] { m_store->files.remove(kUser, path); }), ErrorCode::InvalidArgument);
        QCOMPARE(m_store->storedFiles(), QStringList());
    }

    void validPathRoundTrips_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("logo") << QStringLiteral("companies/A/logo/logo.png");
        QTest::newRow("single segment") << QStringLiteral("logo.png");
        QTest::newRow("accents and emoji") << QStringLiteral("foto/città è bella/caffè ☕.jpg");
        QTest::newRow("spaces") << QStringLiteral("cartella con spazi/nota finale.txt");
        // These characters have a meaning in an address and must be encoded. The literal "%2F" in
        // the name must come back as three characters and not as a slash.
        QTest::newRow("url characters") << QStringLiteral("a?token=x/b#c/%2F&d=e+f");
        // Only whole segments of one or two dots are forbidden, so dots elsewhere in a name are
        // accepted.
        QTest::newRow("dots inside names") << QStringLiteral("a.b/..c/d..");
        // Four segments of 200, four slashes and one of 220: no segment too long for a file name.
        QTest::newRow("1024 bytes")
            << (QStringList(4, QString(200, u'b')).join(u'/') + u'/' + QString(220, u'c'));
    }
    void validPathRoundTrips()
    {
        QFETCH(QString, path);
        // The check returns the path unchanged; it does not normalise it.
        QCOMPARE(FileStore::requireValidObjectPath(path), path);
        const QByteArray bytes = "contenuto di " + path.toUtf8();
        const StoredFile stored = m_store->files.put(kUser, path, bytes, QStringLiteral("text/plain"));
        QCOMPARE(stored.path, path);
        QVERIFY(m_store->files.isOwnUrl(stored.downloadUrl));
        // Skips the base and the three characters "/o/", then looks at everything up to the query.
        // The path must form a single segment, with its own slashes encoded.
        QVERIFY2(!stored.downloadUrl.mid(kBase.size() + 3).section(u'?', 0, 0).contains(u'/'),
                 qPrintable(stored.downloadUrl));
        QCOMPARE(m_store->files.pathFromUrl(stored.downloadUrl), path);
        QCOMPARE(m_store->files.download(stored.downloadUrl).first, bytes);
        // Reads the file directly, which shows that the bytes lie on disk under the object path
        // itself.
        QFile onDisk(m_store->localPath(path));
        QVERIFY(onDisk.open(QIODevice::ReadOnly));
        QCOMPARE(onDisk.readAll(), bytes);
    }

    void downloadGivesBytesAndContentType_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("expectedType");
        QTest::newRow("png") << QStringLiteral("image/png") << QStringLiteral("image/png");
        QTest::newRow("parameters kept")
            << QStringLiteral("text/plain; charset=utf-8") << QStringLiteral("text/plain; charset=utf-8");
        // An upload without a content type is stored under the general binary type.
        QTest::newRow("none given") << QString() << QStringLiteral("application/octet-stream");
    }
    void downloadGivesBytesAndContentType()
    {
        QFETCH(QString, contentType);
        QFETCH(QString, expectedType);
        // The length is given because the data contains a NUL byte, where a plain C string would
        // end after eight bytes.
        QByteArray bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
        const StoredFile stored =
            m_store->files.put(kUser, QStringLiteral("companies/A/logo.png"), bytes, contentType);
        QCOMPARE(stored.contentType, expectedType);
        QCOMPARE(stored.size, 10);

        const auto [downloaded, downloadedType] = m_store->files.download(stored.downloadUrl);
        QCOMPARE(downloaded, bytes);
        QCOMPARE(downloadedType, expectedType);

        // Asking for metadata returns the same address, so it does not issue a new token.
        const StoredFile metadata = m_store->files.metadata(QStringLiteral("companies/A/logo.png"));
        QCOMPARE(metadata.contentType, expectedType);
        QCOMPARE(metadata.size, 10);
        QCOMPARE(metadata.downloadUrl, stored.downloadUrl);
    }

    void emptyFileIsStored()
    {
        // Zero bytes are a valid content: the file exists with size 0 and is not reported as
        // absent.
        const StoredFile stored = m_store->files.put(kUser, QStringLiteral("vuoto"), {}, {});
        QCOMPARE(m_store->files.download(stored.downloadUrl).first, QByteArray());
        QCOMPARE(m_store->files.metadata(QStringLiteral("vuoto")).size, 0);
    }

    void addressWithoutTheCurrentTokenIsNotFound()
    {
        const QString path = QStringLiteral("companies/A/logo.png");
        // The order of the uploads matters. The same path is uploaded again further down, which
        // makes this first address stale, and the file in between supplies a token that is genuine
        // but belongs elsewhere.
        const QString first = m_store->files.put(kUser, path, "uno", {}).downloadUrl;
        const QString other = m_store->files.put(kUser, QStringLiteral("altro"), "x", {}).downloadUrl;
        const QString current = m_store->files.put(kUser, path, "due", {}).downloadUrl;
        const QString token = tokenOf(current);
        // 256 bits at six bits per character need 43 characters when no padding is added.
        QCOMPARE(token.size(), 43); // 32 bytes in base64url

        QString flipped = token;
        // Chooses a letter that is sure to differ from the present one. A fixed letter would
        // sometimes equal it and leave the token unchanged.
        flipped[5] = flipped[5] == u'A' ? u'B' : u'A';
        // The descriptions are plain C strings because QVERIFY2 prints them as its message.
        const QList<std::pair<const char *, QString>> refused{
            {"stale token of an earlier upload", first},
            {"token of another file", withToken(current, tokenOf(other))},
            {"one character changed", withToken(current, flipped)},
            {"token cut short", withToken(current, token.chopped(1))},
            {"token too long", withToken(current, token + u'A')},
            {"empty token", withToken(current, {})},
            {"no token", current.section(u'?', 0, 0)},
            {"never stored", withToken(kBase + QStringLiteral("/o/nessuno"), token)},
        };
        // All cases must give the same code and the same message, so the answer does not reveal
        // whether the path exists or only the token is wrong.
        for (const auto &[what, url] : refused) {
            QVERIFY2(errorOf([&] { m_store->files.download(url); }) == ErrorCode::NotFound, what);
            try {
                m_store->files.download(url);
            } catch (const BackendError &error) {
                QCOMPARE(error.message(), QStringLiteral("File inesistente"));
            }
        }
        // The failed attempts above have not used up or changed the current token.
        QCOMPARE(m_store->files.download(current).first, QByteArray("due"));
    }

    void reuploadReplacesBytesAndToken()
    {
        const QString path = QStringLiteral("a/b.txt");
        const StoredFile first = m_store->files.put(kUser, path, "prima versione", {});
        const StoredFile second =
            m_store->files.put(kUser, path, "seconda", QStringLiteral("text/plain"));
        // Each upload issues a new token, so an address handed out for the earlier bytes no longer
        // works.
        QVERIFY(tokenOf(first.downloadUrl) != tokenOf(second.downloadUrl));
        QCOMPARE(m_store->files.download(second.downloadUrl),
                 std::make_pair(QByteArray("seconda"), QStringLiteral("text/plain")));
        // The size follows the new content: "seconda" has 7 bytes, while the text it replaces has
        // 14.
        QCOMPARE(m_store->files.metadata(path).size, 7);
        // Nothing is left beside the file from writing it.
        QCOMPARE(m_store->storedFiles(), QStringList{m_store->localPath(path)});
    }

    void removeDeletesBytesAndAddress()
    {
        const QString path = QStringLiteral("companies/A/logo.png");
        const StoredFile stored = m_store->files.put(kUser, path, "logo", {});
        // A neighbour in the same folder, to show that removal takes only the named file.
        const StoredFile kept = m_store->files.put(kUser, QStringLiteral("companies/A/x"), "x", {});

        m_store->files.remove(kUser, path);
        QCOMPARE(errorOf([&] { m_store->files.download(stored.downloadUrl); }), ErrorCode::NotFound);
        // Both halves have to go: the record behind the metadata, checked here, and the file on
        // disk, checked next.
        QCOMPARE(errorOf([&] { m_store->files.metadata(path); }), ErrorCode::NotFound);
        QVERIFY(!QFile::exists(m_store->localPath(path)));
        QCOMPARE(m_store->files.download(kept.downloadUrl).first, QByteArray("x"));

        // Removing what is not there is not an error.
        m_store->files.remove(kUser, path);
        m_store->files.remove(kUser, QStringLiteral("mai/caricato"));
    }

    void fileOverTheLimitIsRefused()
    {
        // The limit is inclusive: a file of exactly this size is accepted, and one more byte is
        // refused.
        const QByteArray largest(FileStore::kMaxFileBytes, 'x');
        const StoredFile stored = m_store->files.put(kUser, QStringLiteral("grande"), largest, {});
        QCOMPARE(stored.size, FileStore::kMaxFileBytes);

        const QByteArray tooLarge(FileStore::kMaxFileBytes + 1, 'y');
        QCOMPARE(errorOf([&] { m_store->files.put(kUser, QStringLiteral("troppo"), tooLarge, {}); }),
                 ErrorCode::InvalidArgument);
        // A refused upload must leave no record either, so the path stays unknown.
        QCOMPARE(errorOf([&] { m_store->files.metadata(QStringLiteral("troppo")); }),
                 ErrorCode::NotFound);
        // A refused replacement leaves the stored file as it was.
        QCOMPARE(errorOf([&] { m_store->files.put(kUser, QStringLiteral("grande"), tooLarge, {}); }),
                 ErrorCode::InvalidArgument);
        // The address from the first upload still works, so the refusal changed neither the bytes
        // nor the token.
        QCOMPARE(m_store->files.download(stored.downloadUrl).first.size(), FileStore::kMaxFileBytes);
        QCOMPARE(m_store->storedFiles(), QStringList{m_store->localPath(QStringLiteral("grande"))});
    }

    void policyIsAskedAndItsRefusalStoresNothing()
    {
        RecordingPolicy policy;
        // The store receives a pointer to a local object that it does not own, so calls that ask
        // the policy must end with this function.
        m_store->files.setPolicy(&policy);
        const QString path = QStringLiteral("companies/A/logo.png");
        const StoredFile stored = m_store->files.put(kUser, path, "abc", {});
        // The upload gave no content type, yet the policy sees the default one, so it judges the
        // values that will be stored.
        QCOMPARE(policy.calls,
                 QStringList{QStringLiteral("upload u1 %1 3 application/octet-stream").arg(path)});

        policy.refuse = true;
        // With refusal on, three cases follow: replacing a file, creating one and removing one.
        QCOMPARE(errorOf([&] { m_store->files.put(kUser, path, "nuovo", {}); }),
                 ErrorCode::PermissionDenied);
        QCOMPARE(errorOf([&] { m_store->files.put(kUser, QStringLiteral("b"), "b", {}); }),
                 ErrorCode::PermissionDenied);
        QCOMPARE(errorOf([&] { m_store->files.remove(kUser, path); }), ErrorCode::PermissionDenied);
        QCOMPARE(policy.calls.last(), QStringLiteral("delete u1 %1").arg(path));

        // The first address still returns the old bytes, and the new path has no record and no
        // file.
        QCOMPARE(m_store->files.download(stored.downloadUrl).first, QByteArray("abc"));
        QCOMPARE(errorOf([&] { m_store->files.metadata(QStringLiteral("b")); }), ErrorCode::NotFound);
        QCOMPARE(m_store->storedFiles(), QStringList{m_store->localPath(path)});
    }

    // Addresses that the store could not have issued, because of a different prefix or because the
    // path inside breaks the path rules once decoded.
    void foreignAddressIsInvalid_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("web") << QStringLiteral("https://example.com/o/logo.png?token=x");
        QTest::newRow("other folder") << QStringLiteral("tarvio-file:/x/logo.png?token=x");
        // Begins with the same letters but lacks the colon, so the whole prefix has to match.
        QTest::newRow("longer scheme") << QStringLiteral("tarvio-filex/o/logo.png?token=x");
        QTest::newRow("empty") << QString();
        // Decodes to "../../documents.sqlite". The path rules must therefore be applied after
        // decoding, since the encoded form has no ".." segment.
        QTest::newRow("encoded parent") << QStringLiteral("tarvio-file:/o/..%2F..%2Fdocuments.sqlite?token=x");
        QTest::newRow("encoded absolute") << QStringLiteral("tarvio-file:/o/%2Fetc%2Fpasswd?token=x");
        QTest::newRow("encoded nul") << QStringLiteral("tarvio-file:/o/a%00b?token=x");
        QTest::newRow("no path") << QStringLiteral("tarvio-file:/o/?token=x");
    }
    void foreignAddressIsInvalid()
    {
        QFETCH(QString, url);
        // The tokens in these rows are not valid either, yet the answer is InvalidArgument and not
        // NotFound, so the form of the address is judged first.
        QCOMPARE(errorOf([&] { m_store->files.pathFromUrl(url); }), ErrorCode::InvalidArgument);
        QCOMPARE(errorOf([&] { m_store->files.download(url); }), ErrorCode::InvalidArgument);
    }

    void pathTakenByAFolderOrFileIsRefused()
    {
        // Makes "a/b" a folder and "a/b/c" a file. The first refusal below needs a file where the
        // folder is, the second a folder where the file is.
        m_store->files.put(kUser, QStringLiteral("a/b/c"), "c", {});
        QCOMPARE(errorOf([&] { m_store->files.put(kUser, QStringLiteral("a/b"), "b", {}); }),
                 ErrorCode::FailedPrecondition);
        QCOMPARE(errorOf([&] { m_store->files.put(kUser, QStringLiteral("a/b/c/d"), "d", {}); }),
                 ErrorCode::FailedPrecondition);
        // Neither refused upload leaves a file behind or disturbs the existing one.
        QCOMPARE(m_store->storedFiles(), QStringList{m_store->localPath(QStringLiteral("a/b/c"))});
    }

private:
    // Held by pointer because one test object serves all rows, and the store has to be rebuilt for
    // each of them.
    std::unique_ptr<Store> m_store;
};

QTEST_GUILESS_MAIN(TestFileStore)
#include "tst_file_store.moc"

/*
 * Checks the folder that dataDirectory returns: the one named by TARVIO_DATA_DIR or, without it,
 * the standard per-user location. A missing folder must be created for its owner alone, while an
 * existing one keeps its permissions. The environment is shared by the whole process, so cleanup,
 * which Qt Test runs after each test, resets both variables.
 */
#include "platform/app_paths.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using tarvio::AppPaths;

class TestAppPaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void createsMissingFolderOwnerOnly();
    void keepsExistingFolderAsItIs();
    void fallsBackToPerUserLocation();

private:
    QTemporaryDir *m_root = nullptr;
    QByteArray m_savedDataHome;
};

void TestAppPaths::init()
{
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
}

void TestAppPaths::cleanup()
{
    qunsetenv("TARVIO_DATA_DIR");
    // A null array means the variable was not set at all, whereas an empty one means it was set to
    // nothing; each state is restored as it was.
    if (m_savedDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    delete m_root;
    m_root = nullptr;
}

void TestAppPaths::createsMissingFolderOwnerOnly()
{
    // Neither "nested" nor "profile" exists yet, so the parent has to be created too.
    const QString wanted = m_root->filePath(QStringLiteral("nested/profile"));
    qputenv("TARVIO_DATA_DIR", wanted.toLocal8Bit());

    QCOMPARE(AppPaths::dataDirectory(), wanted);

    const QFileInfo info(wanted);
    QVERIFY(info.isDir());
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(info.permissions() & ownerOnly, ownerOnly);
    QCOMPARE(info.permissions() & others, QFile::Permissions());
}

void TestAppPaths::keepsExistingFolderAsItIs()
{
    const QString existing = m_root->path();
    const auto before = QFileInfo(existing).permissions();
    qputenv("TARVIO_DATA_DIR", existing.toLocal8Bit());

    QCOMPARE(AppPaths::dataDirectory(), existing);
    QCOMPARE(QFileInfo(existing).permissions(), before);
}

void TestAppPaths::fallsBackToPerUserLocation()
{
    // Points the per-user location into the temporary folder so the real home stays untouched.
    qputenv("XDG_DATA_HOME", m_root->path().toLocal8Bit());
    qunsetenv("TARVIO_DATA_DIR");

    const QString path = AppPaths::dataDirectory();
    QCOMPARE(path, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The added slash demands a place inside the temporary folder, not a sibling whose name merely
    // begins alike.
    QVERIFY(path.startsWith(m_root->path() + QLatin1Char('/')));
    QVERIFY(QFileInfo(path).isDir());
}

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_app_paths.moc"

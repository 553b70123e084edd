/*
 * Runs MapPreferencesProvider against a Preferences store on a temporary file. A provider starts
 * as not loaded with the type Normal, reads map_preference.type from the event loop and then sends
 * changed once. The tests wait for that signal before they call setMapType(), and check that the
 * new name is stored by the time the next signal arrives. With a failing store the load leaves the
 * provider not loaded, and the setter throws without a signal.
 */
#include "platform/preferences.h"
#include "domain/company/map_preferences_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using tarvio::MapPreferencesProvider;
using tarvio::MapType;
using tarvio::Preferences;
using tarvio::PreferencesError;

// Lets QTest::addColumn and QFETCH carry a MapType through the meta-type system.
Q_DECLARE_METATYPE(MapType)

class TestMapPreferencesProvider : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadsStoredType_data();
    void loadsStoredType();
    void setMapTypeStoresBeforeNotifying_data();
    void setMapTypeStoresBeforeNotifying();
    void unreadableStoreStaysNotLoaded();
    void unwritableStoreMakesSetterThrow();

private:
    QString fileName() const { return m_dir->filePath(QStringLiteral("prefs.ini")); }

    QTemporaryDir *m_dir = nullptr;
    Preferences *m_prefs = nullptr;
};

// Called again for each data row, so each one starts with an empty store of its own.
void TestMapPreferencesProvider::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_prefs = new Preferences(fileName());
}

void TestMapPreferencesProvider::cleanup()
{
    // Deleted before the directory that holds its file.
    delete m_prefs;
    delete m_dir;
}

void TestMapPreferencesProvider::loadsStoredType_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<MapType>("expected");
    QTest::newRow("absent") << QString() << MapType::Normal;
    QTest::newRow("satellite") << QStringLiteral("satellite") << MapType::Satellite;
    QTest::newRow("terrain") << QStringLiteral("terrain") << MapType::Terrain;
    QTest::newRow("hybrid") << QStringLiteral("hybrid") << MapType::Hybrid;
    QTest::newRow("normal") << QStringLiteral("normal") << MapType::Normal;
    // The stored name none loads as Normal although MapType::None exists. Names also have to match
    // in case, so "Satellite" in the next row falls back to Normal.
    QTest::newRow("none") << QStringLiteral("none") << MapType::Normal;
    QTest::newRow("other case") << QStringLiteral("Satellite") << MapType::Normal;
    QTest::newRow("empty") << QStringLiteral("") << MapType::Normal;
}

void TestMapPreferencesProvider::loadsStoredType()
{
    QFETCH(QString, stored);
    QFETCH(MapType, expected);
    if (!stored.isNull())
        m_prefs->setText(QStringLiteral("map_preference.type"), stored);

    MapPreferencesProvider provider(*m_prefs);
    QSignalSpy changed(&provider, &MapPreferencesProvider::changed);
    // Before the event loop has run, Normal is only a starting value; isLoaded() tells it apart
    // from a Normal that was read.
    QVERIFY(!provider.isLoaded());
    QCOMPARE(provider.mapType(), MapType::Normal);
    QVERIFY(changed.wait(2000));
    QCOMPARE(changed.count(), 1);
    QVERIFY(provider.isLoaded());
    QCOMPARE(provider.mapType(), expected);
}

void TestMapPreferencesProvider::setMapTypeStoresBeforeNotifying_data()
{
    QTest::addColumn<MapType>("type");
    QTest::addColumn<QString>("storedName");
    // None has no stored name of its own and is written as normal.
    QTest::newRow("none") << MapType::None << QStringLiteral("normal");
    QTest::newRow("normal") << MapType::Normal << QStringLiteral("normal");
    QTest::newRow("satellite") << MapType::Satellite << QStringLiteral("satellite");
    QTest::newRow("terrain") << MapType::Terrain << QStringLiteral("terrain");
    QTest::newRow("hybrid") << MapType::Hybrid << QStringLiteral("hybrid");
}

void TestMapPreferencesProvider::setMapTypeStoresBeforeNotifying()
{
    QFETCH(MapType, type);
    QFETCH(QString, storedName);
    // In the terrain row the chosen type is already the current one, and a signal is still
    // expected: without it storedWhenNotified would stay empty. This setter does not skip an
    // unchanged value as LanguageProvider::setLocale() does.
    m_prefs->setText(QStringLiteral("map_preference.type"), QStringLiteral("terrain"));
    MapPreferencesProvider provider(*m_prefs);
    QSignalSpy loaded(&provider, &MapPreferencesProvider::changed);
    QVERIFY(loaded.wait(2000));

    std::optional<QString> storedWhenNotified;
    // Connected after the load, so the value captured is the one in the store while setMapType()
    // notifies.
    connect(&provider, &MapPreferencesProvider::changed, this,
            [&] { storedWhenNotified = m_prefs->text(QStringLiteral("map_preference.type")); });
    provider.setMapType(type);
    QCOMPARE(storedWhenNotified, storedName);
    QCOMPARE(provider.mapType(), type);

    MapPreferencesProvider reloaded(*m_prefs);
    QSignalSpy reloadedChanged(&reloaded, &MapPreferencesProvider::changed);
    QVERIFY(reloadedChanged.wait(2000));
    // None lasts only as long as the provider that was given it: stored as normal, it is Normal
    // for the next one that loads.
    QCOMPARE(reloaded.mapType(), type == MapType::None ? MapType::Normal : type);
}

void TestMapPreferencesProvider::unreadableStoreStaysNotLoaded()
{
    m_prefs->setText(QStringLiteral("map_preference.type"), QStringLiteral("hybrid"));
    m_prefs->setFailing(true);
    MapPreferencesProvider provider(*m_prefs);
    QSignalSpy changed(&provider, &MapPreferencesProvider::changed);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("preferenze non leggibili")));
    bool reached = false;
    // Queued after the provider's own load, so once this has run the load has been tried. No
    // signal will come to wait for.
    QTimer::singleShot(0, this, [&reached] { reached = true; });
    QTRY_VERIFY(reached);
    QCOMPARE(changed.count(), 0);
    // A failed read differs from an absent key here: with an absent key the provider does count as
    // loaded.
    QVERIFY(!provider.isLoaded());
    QCOMPARE(provider.mapType(), MapType::Normal);
}

void TestMapPreferencesProvider::unwritableStoreMakesSetterThrow()
{
    MapPreferencesProvider provider(*m_prefs);
    QSignalSpy changed(&provider, &MapPreferencesProvider::changed);
    QVERIFY(changed.wait(2000));
    m_prefs->setFailing(true);
    QVERIFY_THROWS_EXCEPTION(PreferencesError, provider.setMapType(MapType::Satellite));
    // The one signal is that of the load; the failed write adds none.
    QCOMPARE(changed.count(), 1);
}

QTEST_MAIN(TestMapPreferencesProvider)
#include "tst_map_preferences_provider.moc"

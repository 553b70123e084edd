/*
 * A Preferences object keeps texts, flags and integers in an ini file, and these tests check what
 * survives on disk and what happens when the store cannot be used. Most of them write through one
 * object and read through another on the same file, so that values held in memory cannot hide a
 * missing write. Reads give an optional, empty when the key is absent or holds another type, and
 * failures come as PreferencesError. Each test starts with a fresh folder.
 */
#include "platform/preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using tarvio::Preferences;
using tarvio::PreferencesError;

class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test, and around each row of a table.
    void init();
    void cleanup();
    void valuesSurviveReopening();
    void valueOfAnotherTypeReadsAsAbsent_data();
    void valueOfAnotherTypeReadsAsAbsent();
    void rewritingWithAnotherTypeReplacesTheValue();
    void removeForgetsEveryType();
    void emptyKeyIsRefusedWithoutLosingValues();
    void readOnlyFileMakesWritesThrow();
    void unwritableLocationMakesWritesThrow();
    void failingStoreThrowsOnReadsAndWrites();

private:
    // Usable only between init and cleanup, while m_dir points to a folder.
    QString fileName() const { return m_dir->filePath(QStringLiteral("prefs.ini")); }

    QTemporaryDir *m_dir = nullptr;
};

void TestPreferences::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestPreferences::cleanup()
{
    // Deleting the object also removes the folder and the ini file in it.
    delete m_dir;
    m_dir = nullptr;
}

void TestPreferences::valuesSurviveReopening()
{
    {
        // The block ends the life of the writing object before the file is opened again.
        Preferences prefs(fileName());
        // Quotes, "=", ";" and brackets have a meaning in ini files, so this text checks the
        // escaping along with the non-ASCII letter.
        prefs.setText(QStringLiteral("language_code"), QStringLiteral("Français = \"fr\"; [x]"));
        prefs.setFlag(QStringLiteral("remember_me"), false);
        prefs.setInteger(QStringLiteral("dark_start_hour"), -7);
        prefs.setText(QStringLiteral("map_preference.type"), QString());
    }
    const Preferences reopened(fileName());
    QCOMPARE(reopened.text(QStringLiteral("language_code")), QStringLiteral("Français = \"fr\"; [x]"));
    // A stored false must come back as a value and not as an empty optional. The same goes for the
    // empty text below, in contrast to the key that was never written.
    QCOMPARE(reopened.flag(QStringLiteral("remember_me")), false);
    QCOMPARE(reopened.integer(QStringLiteral("dark_start_hour")), -7);
    QCOMPARE(reopened.text(QStringLiteral("map_preference.type")), QString());
    QCOMPARE(reopened.text(QStringLiteral("never_written")), std::nullopt);
}

void TestPreferences::valueOfAnotherTypeReadsAsAbsent_data()
{
    QTest::addColumn<QString>("writtenAs");
    QTest::newRow("text \"true\"") << QStringLiteral("text");
    QTest::newRow("flag true") << QStringLiteral("flag");
    QTest::newRow("integer 1") << QStringLiteral("integer");
}

// Reopening matters: the file itself keeps no types, so a "1" or "true" must not come back as
// something else once the values are read from disk.
void TestPreferences::valueOfAnotherTypeReadsAsAbsent()
{
    QFETCH(QString, writtenAs);
    const QString key = QStringLiteral("k");
    {
        Preferences prefs(fileName());
        // The values are chosen to be confusable: a flag may look like the text "true", and the
        // integer 1 like a flag.
        if (writtenAs == u"text")
            prefs.setText(key, QStringLiteral("true"));
        else if (writtenAs == u"flag")
            prefs.setFlag(key, true);
        else
            prefs.setInteger(key, 1);
    }
    const Preferences reopened(fileName());
    // Just the getter of the type that was written may find a value; the other two must come back
    // empty.
    QCOMPARE(reopened.text(key).has_value(), writtenAs == u"text");
    QCOMPARE(reopened.flag(key).has_value(), writtenAs == u"flag");
    QCOMPARE(reopened.integer(key).has_value(), writtenAs == u"integer");
}

void TestPreferences::rewritingWithAnotherTypeReplacesTheValue()
{
    Preferences prefs(fileName());
    prefs.setInteger(QStringLiteral("k"), 3);
    prefs.setText(QStringLiteral("k"), QStringLiteral("tre"));
    // One key holds one value, so writing the text must drop the integer.
    QCOMPARE(prefs.integer(QStringLiteral("k")), std::nullopt);
    // The second object reads while the first is still open, so the write cannot wait for the
    // destructor.
    QCOMPARE(Preferences(fileName()).text(QStringLiteral("k")), QStringLiteral("tre"));
}

void TestPreferences::removeForgetsEveryType()
{
    Preferences prefs(fileName());
    prefs.setFlag(QStringLiteral("remember_me"), true);
    prefs.setText(QStringLiteral("saved_email"), QStringLiteral("a@b.it"));
    prefs.remove(QStringLiteral("remember_me"));
    // Removing a key that is not there is no error and leaves the others alone.
    prefs.remove(QStringLiteral("not_there"));
    const Preferences reopened(fileName());
    QCOMPARE(reopened.flag(QStringLiteral("remember_me")), std::nullopt);
    QCOMPARE(reopened.text(QStringLiteral("saved_email")), QStringLiteral("a@b.it"));
}

void TestPreferences::emptyKeyIsRefusedWithoutLosingValues()
{
    Preferences prefs(fileName());
    prefs.setText(QStringLiteral("saved_email"), QStringLiteral("a@b.it"));
    QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.remove(QString()));
    QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.setText(QString(), QStringLiteral("x")));
    // Reading with an empty key finds nothing, whereas writing and removing with one throw.
    QCOMPARE(prefs.text(QString()), std::nullopt);
    // The refused calls must not disturb what was saved before them.
    QCOMPARE(Preferences(fileName()).text(QStringLiteral("saved_email")), QStringLiteral("a@b.it"));
}

void TestPreferences::readOnlyFileMakesWritesThrow()
{
    if (geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");
    {
        // The file has to exist with a value before it is made read-only.
        Preferences prefs(fileName());
        prefs.setText(QStringLiteral("theme_mode"), QStringLiteral("dark"));
    }
    QVERIFY(QFile::setPermissions(fileName(), QFile::ReadOwner));
    Preferences prefs(fileName());
    try {
        prefs.setText(QStringLiteral("theme_mode"), QStringLiteral("light"));
        QFAIL("the write went through");
    } catch (const PreferencesError &error) {
        QCOMPARE(error.message(), QStringLiteral("Impossibile salvare le preferenze: il file non è scrivibile"));
    }
    // The refused value must not linger in memory: the object still answers with what the file
    // holds.
    QCOMPARE(prefs.text(QStringLiteral("theme_mode")), QStringLiteral("dark"));
}

// Also holds for the superuser: no file can be made below a plain file.
void TestPreferences::unwritableLocationMakesWritesThrow()
{
    const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Creating the object on an impossible path does not throw; the error comes with the first
    // write.
    Preferences prefs(blocker + QStringLiteral("/prefs.ini"));
    try {
        prefs.setFlag(QStringLiteral("remember_me"), true);
        QFAIL("the write went through");
    } catch (const PreferencesError &error) {
        // Only the common start is compared; the reason after it is left open.
        QVERIFY2(error.message().startsWith(QStringLiteral("Impossibile salvare le preferenze: ")),
                 qPrintable(error.message()));
    }
    // Removing throws here although the key was never stored, unlike on a working store.
    QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.remove(QStringLiteral("remember_me")));
    // The flag from the failed write is not kept either.
    QCOMPARE(prefs.flag(QStringLiteral("remember_me")), std::nullopt);
}

void TestPreferences::failingStoreThrowsOnReadsAndWrites()
{
    Preferences prefs(fileName());
    prefs.setText(QStringLiteral("theme_mode"), QStringLiteral("dark"));
    // Switches the store into a state where reads throw too, so a failure can be told from a
    // missing value.
    prefs.setFailing(true);
    QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.text(QStringLiteral("theme_mode")));
    // The key "x" was never written, and it must still throw instead of reading as absent.
    QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.flag(QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.integer(QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.setText(QStringLiteral("theme_mode"), QStringLiteral("light")));
    QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.remove(QStringLiteral("theme_mode")));
    prefs.setFailing(false);
    // Back in working order, the old value shows that neither the failed write nor the failed
    // remove took effect.
    QCOMPARE(prefs.text(QStringLiteral("theme_mode")), QStringLiteral("dark"));
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"

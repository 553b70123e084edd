/*
 * Checks the holder of the theme choice against a preferences file in a temporary folder, made
 * anew for each test and data row. The holder starts with the system choice and reads the stored
 * one later from the event loop, announcing it through changed(), so tests store their values
 * first, build the holder and then wait for that signal. For the schedule choice the mode is
 * worked out from a stored dark period and a clock that the tests replace. Other tests make the
 * store fail on purpose, or compare the light and dark themes with their base colours.
 */
#include "platform/preferences.h"
#include "domain/company/theme_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using tarvio::AppTheme;
using tarvio::Preferences;
using tarvio::PreferencesError;
using tarvio::ThemeMode;
using tarvio::ThemeModeOption;
using tarvio::ThemeProvider;

// Both enums are columns of the data tables, whose cells are stored and fetched by meta-type.
Q_DECLARE_METATYPE(ThemeModeOption)
Q_DECLARE_METATYPE(ThemeMode)

class TestThemeProvider : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadsStoredChoice_data();
    void loadsStoredChoice();
    void scheduleFollowsDarkPeriod_data();
    void scheduleFollowsDarkPeriod();
    void scheduleIsReadAgainOnEveryCall();
    void setThemeModeStoresBeforeNotifying_data();
    void setThemeModeStoresBeforeNotifying();
    void unreadableStoreKeepsStartingChoice();
    void unwritableStoreMakesSetterThrow();
    void baseThemesComeFromTheSeedScheme();

private:
    static void runQueuedWork();
    // Builds the holder and lets its load run, as the window does on its first frame.
    std::unique_ptr<ThemeProvider> loadedProvider();
    void storeDarkPeriod(int startHour, int startMinute, int endHour, int endMinute);

    // Owned by hand: init() creates both and cleanup() deletes them, so they are valid only while
    // a test runs.
    QTemporaryDir *m_dir = nullptr;
    Preferences *m_prefs = nullptr;
};

void TestThemeProvider::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_prefs = new Preferences(m_dir->filePath(QStringLiteral("prefs.ini")));
}

void TestThemeProvider::cleanup()
{
    // The preferences go first, because their file lives in the folder that the next line removes.
    delete m_prefs;
    delete m_dir;
}

// Work queued before this call has run once a marker queued after it has.
void TestThemeProvider::runQueuedWork()
{
    bool reached = false;
    // A zero timer fires from the event loop, which the line after it keeps running until the
    // marker is set.
    QTimer::singleShot(0, [&reached] { reached = true; });
    QTRY_VERIFY(reached);
}

std::unique_ptr<ThemeProvider> TestThemeProvider::loadedProvider()
{
    auto provider = std::make_unique<ThemeProvider>(*m_prefs);
    // Attaching the spy after construction is early enough, because the load waits for the event
    // loop and has not run yet.
    QSignalSpy changed(provider.get(), &ThemeProvider::changed);
    // Only a warning: QVERIFY returns without a value and cannot be used in a function that has to
    // return the holder.
    if (!changed.wait(2000))
        qWarning("the theme holder never announced its load");
    return provider;
}

// Writes the four keys that make up a dark period; a test that needs an incomplete one removes a
// key afterwards.
void TestThemeProvider::storeDarkPeriod(int startHour, int startMinute, int endHour, int endMinute)
{
    m_prefs->setInteger(QStringLiteral("dark_start_hour"), startHour);
    m_prefs->setInteger(QStringLiteral("dark_start_minute"), startMinute);
    m_prefs->setInteger(QStringLiteral("dark_end_hour"), endHour);
    m_prefs->setInteger(QStringLiteral("dark_end_minute"), endMinute);
}

void TestThemeProvider::loadsStoredChoice_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<ThemeModeOption>("expected");
    // A null text means the key is not stored at all.
    QTest::newRow("absent") << QString() << ThemeModeOption::System;
    QTest::newRow("light") << QStringLiteral("light") << ThemeModeOption::Light;
    QTest::newRow("dark") << QStringLiteral("dark") << ThemeModeOption::Dark;
    QTest::newRow("schedule") << QStringLiteral("schedule") << ThemeModeOption::Schedule;
    QTest::newRow("system") << QStringLiteral("system") << ThemeModeOption::System;
    QTest::newRow("unexpected text") << QStringLiteral("midnight") << ThemeModeOption::System;
    // Names are matched with their case, so Dark is as unknown as midnight and falls back to the
    // system choice.
    QTest::newRow("other case") << QStringLiteral("Dark") << ThemeModeOption::System;
    QTest::newRow("empty") << QStringLiteral("") << ThemeModeOption::System;
}

void TestThemeProvider::loadsStoredChoice()
{
    QFETCH(QString, stored);
    QFETCH(ThemeModeOption, expected);
    if (!stored.isNull())
        m_prefs->setText(QStringLiteral("theme_mode"), stored);

    ThemeProvider provider(*m_prefs);
    QSignalSpy changed(&provider, &ThemeProvider::changed);
    // Still the starting choice, whatever is stored, as the event loop has not run since
    // construction.
    QCOMPARE(provider.option(), ThemeModeOption::System);
    QVERIFY(changed.wait(2000));
    QCOMPARE(provider.option(), expected);
    // The load is announced exactly once, even in the rows where the choice stays at System.
    QCOMPARE(changed.count(), 1);
}

void TestThemeProvider::scheduleFollowsDarkPeriod_data()
{
    QTest::addColumn<QList<int>>("period"); // start hour, start minute, end hour, end minute; empty: not stored
    QTest::addColumn<QTime>("now");
    QTest::addColumn<ThemeMode>("expected");

    // The start is later than the end, so the period runs over midnight: dark from 22:00 on or up
    // to 06:30.
    const QList<int> overnight = {22, 0, 6, 30};
    QTest::newRow("22-06:30 at start") << overnight << QTime(22, 0) << ThemeMode::Dark;
    QTest::newRow("22-06:30 before midnight") << overnight << QTime(23, 59, 59) << ThemeMode::Dark;
    QTest::newRow("22-06:30 at midnight") << overnight << QTime(0, 0) << ThemeMode::Dark;
    // Whole minutes are compared and the end minute is included: 06:30:59 still counts as 06:30
    // and is dark, while 06:31 is light.
    QTest::newRow("22-06:30 at end") << overnight << QTime(6, 30, 59) << ThemeMode::Dark;
    QTest::newRow("22-06:30 after end") << overnight << QTime(6, 31) << ThemeMode::Light;
    QTest::newRow("22-06:30 before start") << overnight << QTime(21, 59, 59) << ThemeMode::Light;
    QTest::newRow("22-06:30 at noon") << overnight << QTime(12, 0) << ThemeMode::Light;

    // Equal start and end mean that single minute, not a whole day: 08:00:59 is dark, 08:01 is
    // light.
    const QList<int> oneMinute = {8, 0, 8, 0};
    QTest::newRow("08-08 at 08:00") << oneMinute << QTime(8, 0) << ThemeMode::Dark;
    QTest::newRow("08-08 late in 08:00") << oneMinute << QTime(8, 0, 59) << ThemeMode::Dark;
    QTest::newRow("08-08 at 07:59") << oneMinute << QTime(7, 59) << ThemeMode::Light;
    QTest::newRow("08-08 at 08:01") << oneMinute << QTime(8, 1) << ThemeMode::Light;
    QTest::newRow("08-08 at 20:00") << oneMinute << QTime(20, 0) << ThemeMode::Light;

    // Start before end is a plain range: 09:15 is minute 555 and 17:45 minute 1065, so noon at 720
    // is inside, while 554 and 1066 fall just outside.
    const QList<int> daytime = {9, 15, 17, 45};
    QTest::newRow("daytime inside") << daytime << QTime(12, 0) << ThemeMode::Dark;
    QTest::newRow("daytime before") << daytime << QTime(9, 14) << ThemeMode::Light;
    QTest::newRow("daytime after") << daytime << QTime(17, 46) << ThemeMode::Light;

    // Without a stored period the schedule is light at any of these hours; no default night is
    // assumed.
    QTest::newRow("no period at night") << QList<int>() << QTime(23, 0) << ThemeMode::Light;
    QTest::newRow("no period at midnight") << QList<int>() << QTime(0, 0) << ThemeMode::Light;
}

void TestThemeProvider::scheduleFollowsDarkPeriod()
{
    QFETCH(QList<int>, period);
    QFETCH(QTime, now);
    QFETCH(ThemeMode, expected);
    // Stored before the holder is built, because the choice is read when it loads.
    m_prefs->setText(QStringLiteral("theme_mode"), QStringLiteral("schedule"));
    if (!period.isEmpty())
        storeDarkPeriod(period[0], period[1], period[2], period[3]);

    const auto provider = loadedProvider();
    // The clock is needed only when the mode is asked for, so it can be replaced after the load.
    provider->setClock([now] { return now; });
    QCOMPARE(provider->option(), ThemeModeOption::Schedule);
    QCOMPARE(provider->themeMode(), expected);
}

// A half-stored end counts as no period at all, and the clock is asked again on every read.
void TestThemeProvider::scheduleIsReadAgainOnEveryCall()
{
    m_prefs->setText(QStringLiteral("theme_mode"), QStringLiteral("schedule"));
    storeDarkPeriod(22, 0, 6, 30);
    m_prefs->remove(QStringLiteral("dark_end_minute"));
    auto halfStored = loadedProvider();
    // 23:00 lies inside the period as first stored, so a light answer shows that the missing
    // minute was not taken as zero.
    halfStored->setClock([] { return QTime(23, 0); });
    QCOMPARE(halfStored->themeMode(), ThemeMode::Light);

    m_prefs->setInteger(QStringLiteral("dark_end_minute"), 30);
    const auto provider = loadedProvider();
    QTime now(21, 0);
    // Captures the variable by reference, so assigning to it below moves the clock of the same
    // holder without another setClock().
    provider->setClock([&now] { return now; });
    QCOMPARE(provider->themeMode(), ThemeMode::Light);
    now = QTime(22, 0);
    QCOMPARE(provider->themeMode(), ThemeMode::Dark);
}

void TestThemeProvider::setThemeModeStoresBeforeNotifying_data()
{
    QTest::addColumn<ThemeModeOption>("option");
    QTest::addColumn<QString>("name");
    QTest::addColumn<ThemeMode>("mode");
    QTest::newRow("light") << ThemeModeOption::Light << QStringLiteral("light") << ThemeMode::Light;
    QTest::newRow("dark") << ThemeModeOption::Dark << QStringLiteral("dark") << ThemeMode::Dark;
    QTest::newRow("system") << ThemeModeOption::System << QStringLiteral("system") << ThemeMode::System;
    // No dark period is stored in this test, hence the light mode.
    QTest::newRow("schedule") << ThemeModeOption::Schedule << QStringLiteral("schedule") << ThemeMode::Light;
}

void TestThemeProvider::setThemeModeStoresBeforeNotifying()
{
    QFETCH(ThemeModeOption, option);
    QFETCH(QString, name);
    QFETCH(ThemeMode, mode);
    // A name that no option has: the holder loads as System, and any valid name found later must
    // have been written by the setter. The system row also shows that choosing the current option
    // again still stores and notifies.
    m_prefs->setText(QStringLiteral("theme_mode"), QStringLiteral("midnight"));
    const auto provider = loadedProvider();

    // Stays empty if no notification comes, which makes the comparison below fail as well.
    std::optional<QString> storedWhenNotified;
    // Connected after the load, so only the setter's signal is seen. The lambda runs during the
    // emission and reads what is stored at that very moment.
    connect(provider.get(), &ThemeProvider::changed, this,
            [&] { storedWhenNotified = m_prefs->text(QStringLiteral("theme_mode")); });
    provider->setThemeMode(option);
    QCOMPARE(storedWhenNotified, name);
    QCOMPARE(provider->option(), option);
    QCOMPARE(provider->themeMode(), mode);
    QCOMPARE(ThemeProvider::optionName(option), name);
    // A second Preferences on the same file must see the name too, so it cannot be held in m_prefs
    // alone.
    QCOMPARE(Preferences(m_dir->filePath(QStringLiteral("prefs.ini"))).text(QStringLiteral("theme_mode")), name);
}

void TestThemeProvider::unreadableStoreKeepsStartingChoice()
{
    // Dark is stored so that a load which somehow succeeded would show; System then proves that
    // the choice was left alone.
    m_prefs->setText(QStringLiteral("theme_mode"), QStringLiteral("dark"));
    m_prefs->setFailing(true);
    ThemeProvider provider(*m_prefs);
    QSignalSpy changed(&provider, &ThemeProvider::changed);
    // Has to be registered before the queued load runs, and the test fails if the message is not
    // logged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("preferenze non leggibili")));
    // No signal is expected, so there is nothing to wait for; the marker queued after the load
    // tells when it is over.
    runQueuedWork();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(provider.option(), ThemeModeOption::System);
    QCOMPARE(provider.themeMode(), ThemeMode::System);
}

void TestThemeProvider::unwritableStoreMakesSetterThrow()
{
    const auto provider = loadedProvider();
    QSignalSpy changed(provider.get(), &ThemeProvider::changed);
    // Set after a normal load, so that the write is what fails.
    m_prefs->setFailing(true);
    QVERIFY_THROWS_EXCEPTION(PreferencesError, provider->setThemeMode(ThemeModeOption::Dark));
    // Storing comes before notifying, so an exception from the store means that listeners hear
    // nothing.
    QCOMPARE(changed.count(), 0);
}

void TestThemeProvider::baseThemesComeFromTheSeedScheme()
{
    const auto provider = loadedProvider();
    const AppTheme light = provider->lightTheme();
    const AppTheme dark = provider->darkTheme();
    QCOMPARE(light, tarvio::lightBaseTheme());
    QCOMPARE(dark, tarvio::darkBaseTheme());

    QVERIFY(!light.colors.dark);
    QCOMPARE(light.colors.primary, QColor(0x00, 0x61, 0xA4));
    QCOMPARE(light.appBarBackground, light.colors.surface);
    QCOMPARE(light.appBarForeground, QColor(0x1A, 0x1C, 0x1E));
    QVERIFY(dark.colors.dark);
    QCOMPARE(dark.colors.primary, QColor(0x9E, 0xCA, 0xFF));
    // The same dark grey that serves as the app bar's foreground in the light theme is its
    // background here.
    QCOMPARE(dark.appBarBackground, QColor(0x1A, 0x1C, 0x1E));
    QCOMPARE(dark.appBarForeground, dark.colors.onSurface);

    const QPalette palette = dark.palette();
    QCOMPARE(palette.color(QPalette::Window), dark.colors.background);
    QCOMPARE(palette.color(QPalette::WindowText), dark.colors.onBackground);
    QCOMPARE(palette.color(QPalette::Highlight), dark.colors.primary);
    QCOMPARE(palette.color(QPalette::HighlightedText), dark.colors.onPrimary);
    // Disabled text must look different from active text, whichever colours are chosen for the
    // two.
    QVERIFY(palette.color(QPalette::Disabled, QPalette::Text) != palette.color(QPalette::Active, QPalette::Text));
}

QTEST_MAIN(TestThemeProvider)
#include "tst_theme_provider.moc"

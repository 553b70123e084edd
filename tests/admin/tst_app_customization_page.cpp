// The app customisation page in a window of the program, on the embedded backend with its
// access rules: which colours are stored, and that success is said only when the write worked.
#include "admin/app_customization_page.h"
#include "admin_window.h"
#include "domain/company/company_theme_provider.h"
#include "protocol/value.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/color_picker_tile.h"
#include "ui/snack_bar.h"

#include <QPushButton>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// A saved theme holds exactly these six keys, with null for a colour that was not picked. The list
// is not in alphabetical order, so a comparison with the sorted keys of a QVariantMap needs a
// sorted copy.
const QStringList kThemeKeys{u"primaryColor"_s,  u"secondaryColor"_s, u"backgroundColor"_s,
                             u"surfaceColor"_s,  u"onSurfaceColor"_s, u"onPrimaryColor"_s};

} // namespace

// Qt Test runs init() and cleanup() around each test function and each of its data rows, so no row
// sees the theme another row stored. A test seeds or changes the backend through m_app, opens the
// page with openAs(), works its tiles and buttons, and then checks both the snack bar and the
// stored company document.
class TestAppCustomizationPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void storesOnlyTheConfirmedColours_data();
    void storesOnlyTheConfirmedColours();
    void restoreRemovesTheThemeAndClearsTheChoice();
    void failedWritesSayNoSuccess_data();
    void failedWritesSayNoSuccess();
    void employeeCannotStore();

private:
    void openAs(const QVariantMap &userFields);
    // Usable only after openAs(), since m_window is null until then.
    AppCustomizationPage *page() const { return m_window->page<AppCustomizationPage>(); }
    // Opens the tile's wheel, moves it off the start colour and leaves it as `how` says.
    void pickOn(ColorPickerTile *tile, const QString &how);
    QVariantMap storedTheme() const;
    QString snackText() const;

    std::unique_ptr<AppFixture> m_app;
    // Declared after m_app, so that it is destroyed first even without cleanup(): the window
    // refers to the backend that m_app owns.
    std::unique_ptr<AdminWindow> m_window;
};

void TestAppCustomizationPage::init()
{
    m_app = std::make_unique<AppFixture>();
}

void TestAppCustomizationPage::cleanup()
{
    // The window goes before the backend it was built on.
    m_window.reset();
    m_app.reset();
}

// Signs in a member of company A with the given fields and opens the page. A failed check in here
// returns from this helper only, so the calling test goes on to its next line.
void TestAppCustomizationPage::openAs(const QVariantMap &userFields)
{
    m_app->createMember(u"A"_s, u"capo@alfa.example"_s, userFields);
    m_app->signIn(u"capo@alfa.example"_s);
    m_window = std::make_unique<AdminWindow>(*m_app->backend, m_app->dir.filePath(u"prefs.ini"_s),
                                             u"/app-customization"_s, [](AppContext &context) -> QWidget * {
                                                 return new AppCustomizationPage(context);
                                             });
    // The answer has no value until the page knows the user's role. Waiting for it keeps the tests
    // from reading the buttons while that is still undecided.
    QTRY_VERIFY(page()->companyAdmin().has_value());
}

void TestAppCustomizationPage::pickOn(ColorPickerTile *tile, const QString &how)
{
    QTest::mouseClick(tile->findChild<QPushButton *>(u"colorSwatch"_s), Qt::LeftButton);
    QWidget *dialog = nullptr;
    // The macro evaluates the assignment again until a dialog is there, so `dialog` is set once
    // the wait ends.
    QTRY_VERIFY((dialog = currentAppDialog(page())));
    auto *wheel = dialog->findChild<ColorWheel *>();
    // A wheel not yet laid out could be so small that the offset below would hardly leave the
    // centre.
    QTRY_VERIFY(wheel->isVisible() && wheel->width() > 100);
    // A quarter of the width to the right of the centre: on a wheel 200 wide, 50 pixels.
    QTest::mouseClick(wheel, Qt::LeftButton, {}, wheel->rect().center() + QPoint(wheel->width() / 4, 0));
    // Without a colour that really differs, the cancelled and dismissed rows would pass even if
    // the page took the colour over.
    QVERIFY(wheel->color() != tile->color());
    const QColor before = tile->color();
    if (how == u"confirm")
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"confirmButton"_s), Qt::LeftButton);
    else if (how == u"cancel")
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
    else
        closeAppDialog(dialog);
    QTRY_VERIFY(!currentAppDialog(page()));
    // The answer reaches the tile with the next turn of the event loop.
    if (how == u"confirm")
        QTRY_VERIFY(tile->color() != before);
    else
        QCoreApplication::processEvents();
}

// The company document has to exist, because the optional is dereferenced unchecked. A document
// without a theme gives an empty map.
QVariantMap TestAppCustomizationPage::storedTheme() const
{
    return m_app->readAsServer(u"companies/A"_s)->value(u"theme"_s).toMap();
}

// Empty while no bar shows, so that the tests can poll it until the expected text appears.
QString TestAppCustomizationPage::snackText() const
{
    QWidget *bar = currentSnackBar(&m_window->navigator);
    return bar ? labelTexts(bar).join(u' ') : QString();
}

void TestAppCustomizationPage::storesOnlyTheConfirmedColours_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stored");
    QTest::newRow("confirmed") << u"confirm"_s << true;
    QTest::newRow("cancelled") << u"cancel"_s << false;
    QTest::newRow("dismissed") << u"dismiss"_s << false;
}

void TestAppCustomizationPage::storesOnlyTheConfirmedColours()
{
    QFETCH(QString, how);
    QFETCH(bool, stored);
    openAs({{u"role"_s, u"admin"_s}});
    QVERIFY(page()->saveButton()->isEnabled());
    QCOMPARE(page()->tiles().size(), 6);
    ColorPickerTile *secondary = page()->tiles().at(1);
    const QColor shown = secondary->color();
    // With no theme stored, the tile starts from a colour of the page's palette, which is only
    // shown and not yet chosen.
    QCOMPARE(shown, page()->palette().color(QPalette::LinkVisited));
    pickOn(secondary, how);
    QCOMPARE(secondary->color() != shown, stored);
    // The choice stays empty after a cancelled or dismissed dialog, which is what makes the save
    // below write null for this key.
    QCOMPARE(page()->chosen().secondaryColor.has_value(), stored);

    page()->saveButton()->click();
    QTRY_COMPARE(snackText(), u"Tema salvato con successo!"_s);
    const QVariantMap theme = storedTheme();
    // All six keys are written, picked or not. A QVariantMap returns its keys in ascending order,
    // hence the sorted copy.
    QCOMPARE(theme.keys(), [] { QStringList keys = kThemeKeys; keys.sort(); return keys; }());
    for (const QString &key : kThemeKeys) {
        if (key == u"secondaryColor" && stored) {
            // Opaque colours exceed the signed 32-bit range: they travel as 64-bit integers.
            QCOMPARE(valueKind(theme.value(key)), ValueKind::Integer);
            // rgba() is unsigned with the alpha in the top byte: 0xFF00796B is 4278221163, while a
            // signed 32-bit integer ends at 2147483647. Widening to qint64 keeps it positive.
            QCOMPARE(theme.value(key).toLongLong(), qint64(secondary->color().rgba()));
            QVERIFY(theme.value(key).toLongLong() > 0x7FFFFFFF);
        } else {
            QCOMPARE(valueKind(theme.value(key)), ValueKind::Null);
        }
    }
}

void TestAppCustomizationPage::restoreRemovesTheThemeAndClearsTheChoice()
{
    m_app->mergeAsServer(u"companies/A"_s, {{u"theme"_s, QVariantMap{{u"primaryColor"_s, qint64(0xFF00796B)}}}});
    openAs({{u"role"_s, u"admin"_s}});
    // The stored theme must have reached the window before it is reset, or the test would start
    // from a page that shows no theme.
    QTRY_VERIFY(m_window->context.holder<CompanyThemeProvider>().hasTheme());
    page()->resetButton()->click();
    // Checked without a wait: the button is disabled within the click itself, while the write is
    // still under way.
    QVERIFY(!page()->resetButton()->isEnabled());
    QTRY_COMPARE(snackText(), u"Tema ripristinato ai valori predefiniti."_s);
    // The field itself is removed, unlike after a save without choices, which leaves a map of
    // nulls.
    QVERIFY(!m_app->readAsServer(u"companies/A"_s)->contains(u"theme"_s));
    QCOMPARE(page()->chosen(), CompanyTheme());
    QVERIFY(page()->resetButton()->isEnabled());

    // Saving straight after the restore shows that no earlier colour lingers in the page: a
    // leftover choice would be stored as an integer instead of null.
    page()->saveButton()->click();
    QTRY_COMPARE(snackText(), u"Tema salvato con successo!"_s);
    const QVariantMap theme = storedTheme();
    QCOMPARE(theme.size(), 6);
    for (const QVariant &value : theme)
        QCOMPARE(valueKind(value), ValueKind::Null);
}

// Only the start of the message is fixed here; the text of the error that follows it is not
// compared.
void TestAppCustomizationPage::failedWritesSayNoSuccess_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("save") << u"save"_s << u"Errore salvataggio tema: "_s;
    QTest::newRow("restore") << u"restore"_s << u"Errore ripristino tema: "_s;
}

void TestAppCustomizationPage::failedWritesSayNoSuccess()
{
    QFETCH(QString, button);
    QFETCH(QString, prefix);
    openAs({{u"role"_s, u"admin"_s}});
    // The company document is gone: an administrator may neither create it nor remove a field of it.
    m_app->removeAsServer(u"companies/A"_s);
    BusyButton *pressed = button == u"save" ? page()->saveButton() : page()->resetButton();
    pressed->click();
    QTRY_VERIFY(snackText().startsWith(prefix));
    // The refused write has not brought the company document back.
    QVERIFY(!m_app->readAsServer(u"companies/A"_s));
    // The button is released after a failure too, so the user can try again.
    QVERIFY(pressed->isEnabled());
}

void TestAppCustomizationPage::employeeCannotStore()
{
    openAs({});
    QCOMPARE(page()->companyAdmin(), std::optional<bool>(false));
    QVERIFY(!page()->saveButton()->isEnabled());
    QVERIFY(!page()->resetButton()->isEnabled());
    // An employee may still try out colours on the tiles; only storing them is barred.
    pickOn(page()->tiles().first(), u"confirm"_s);
    QVERIFY(page()->chosen().primaryColor.has_value());
    // click() does nothing on a disabled button, so this line checks the button and the direct
    // call below checks the method behind it.
    page()->saveButton()->click();
    // Awaited to its end, so that the two checks below do not run before a write or a message
    // could have come.
    await(page()->saveTheme());
    QVERIFY(!currentSnackBar(page()));
    QVERIFY(!m_app->readAsServer(u"companies/A"_s)->contains(u"theme"_s));
}

QTEST_MAIN(TestAppCustomizationPage)
#include "tst_app_customization_page.moc"

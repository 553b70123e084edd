// The super administrator's feature-flag page in a window of the program, on the embedded
// backend with its access rules.
#include "admin/feature_flags_page.h"
#include "admin_window.h"
#include "backend/backend.h"
#include "shell/responsive_app_bar.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kSuperEmail = u"gestore@tarvio.example"_s;

} // namespace

// init() fills two companies, and the tests then open the page either as a plain user, who is
// refused, or through openAsSuperAdmin(). openEditor() clicks a company's row and returns the
// sheet that opens. What a save did is read from the feature_flags document named after the
// company, and from the snack bar.
class TestFeatureFlagsPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void refusedWithoutTheVerifiedClaim_data();
    void refusedWithoutTheVerifiedClaim();
    void listsEveryCompanyWithItsUsers();
    void savesTheEditedFlagsOfACompanyWithoutDocument();
    void legacySampleProductsShowsAndStays();
    void closingTheSheetStoresNothing();
    void refusedSaveKeepsTheEdits();
    void aSwitchReadsInOneColour_data();
    void aSwitchReadsInOneColour();

private:
    void openAsSuperAdmin();
    FeatureFlagsManagementPage *page() const { return m_window->page<FeatureFlagsManagementPage>(); }
    QWidget *rowOf(const QString &companyId) const;
    FeatureFlagsEditor *openEditor(const QString &companyId);
    QString snackText() const;

    std::unique_ptr<AppFixture> m_app;
    // Declared after m_app, and so destroyed before the backend it refers to.
    std::unique_ptr<AdminWindow> m_window;
};

// Two members in A and one in B. The user counts expected in listsEveryCompanyWithItsUsers() rest
// on these.
void TestFeatureFlagsPage::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->createMember(u"A"_s, u"anna@alfa.example"_s);
    m_app->createMember(u"A"_s, u"luca@alfa.example"_s);
    m_app->createMember(u"B"_s, u"bruno@beta.example"_s);
}

void TestFeatureFlagsPage::cleanup()
{
    m_window.reset();
    m_app.reset();
}

// Returns once the claim is confirmed and the rows are there, so that a test may call openEditor()
// at once.
void TestFeatureFlagsPage::openAsSuperAdmin()
{
    // This account is a member of A as well and counts among its users.
    const QString uid = m_app->createMember(u"A"_s, kSuperEmail, {{u"onboardingFlags"_s, QVariantList()}});
    // The claim is set before signing in, so that the session starts with it. Changed later, it
    // would need a forced token refresh, as in refusedSaveKeepsTheEdits().
    m_app->core().accounts().setCustomClaims(uid, {{u"isSuperAdmin"_s, true}});
    m_app->signIn(kSuperEmail);
    m_window = std::make_unique<AdminWindow>(*m_app->backend, m_app->dir.filePath(u"prefs.ini"_s), u"/feature-flags"_s,
                                             [](AppContext &context) -> QWidget * {
                                                 return new FeatureFlagsManagementPage(context);
                                             });
    QTRY_COMPARE(page()->superAdmin(), std::optional<bool>(true));
    // The rows arrive after the claim is known, so they need a wait of their own.
    QTRY_VERIFY(rowOf(u"B"_s));
}

// Finds a row by the company id it carries as a property, since names may be blank. Returns null
// while there is no such row, which lets the tests poll it.
QWidget *TestFeatureFlagsPage::rowOf(const QString &companyId) const
{
    for (QWidget *row : page()->companyRows())
        if (row->property("companyId").toString() == companyId)
            return row;
    return nullptr;
}

// Returns null if the row is missing or no editor opens in time, so callers check the result
// before using it.
FeatureFlagsEditor *TestFeatureFlagsPage::openEditor(const QString &companyId)
{
    QWidget *row = rowOf(companyId);
    if (!row)
        return nullptr;
    QTest::mouseClick(row, Qt::LeftButton);
    FeatureFlagsEditor *editor = nullptr;
    // qWaitFor() is used because the QTRY macros leave a function with a plain return, which one
    // that returns a pointer cannot compile.
    const bool opened = QTest::qWaitFor([&] {
        // The cast gives null for a dialog of another type, so the wait goes on until the open one
        // is a flags editor.
        editor = qobject_cast<FeatureFlagsEditor *>(currentAppDialog(page()));
        return editor != nullptr;
    });
    return opened ? editor : nullptr;
}

QString TestFeatureFlagsPage::snackText() const
{
    QWidget *bar = currentSnackBar(&m_window->navigator);
    return bar ? labelTexts(bar).join(u' ') : QString();
}

void TestFeatureFlagsPage::refusedWithoutTheVerifiedClaim_data()
{
    // None of these users carries the isSuperAdmin claim, so all three must meet the same refusal.
    QTest::addColumn<QVariantMap>("userFields");
    QTest::newRow("employee") << QVariantMap();
    QTest::newRow("company administrator") << QVariantMap{{u"role"_s, u"admin"_s}};
    // A role in the users document alone is not what the backend trusts.
    QTest::newRow("stored super role") << QVariantMap{{u"role"_s, u"super_admin"_s}};
}

void TestFeatureFlagsPage::refusedWithoutTheVerifiedClaim()
{
    QFETCH(QVariantMap, userFields);
    m_app->createMember(u"A"_s, u"capo@alfa.example"_s, userFields);
    m_app->signIn(u"capo@alfa.example"_s);
    m_window = std::make_unique<AdminWindow>(*m_app->backend, m_app->dir.filePath(u"prefs.ini"_s), u"/feature-flags"_s,
                                             [](AppContext &context) -> QWidget * {
                                                 return new FeatureFlagsManagementPage(context);
                                             });
    // Right after opening, the claim is still unchecked: the optional is empty, neither true nor
    // false, and the app bar is hidden already. The page thus shows no controls before it knows
    // the user.
    QVERIFY(!page()->superAdmin());
    QVERIFY(page()->appBar()->isHidden());
    // Only now is the refusal settled; the checks below would be too early before this.
    QTRY_COMPARE(page()->superAdmin(), std::optional<bool>(false));
    QCOMPARE(page()->messageLabel()->text(), u"Sezione riservata ai super amministratori."_s);
    QVERIFY(page()->messageLabel()->isVisible());
    QVERIFY(page()->appBar()->isHidden());
    QVERIFY(!page()->hasDrawer());
    QVERIFY(page()->companyRows().isEmpty());
}

void TestFeatureFlagsPage::listsEveryCompanyWithItsUsers()
{
    // A name made only of spaces must be shown like a missing one. Nobody belongs to C, which also
    // covers a count of zero.
    m_app->setAsServer(u"companies/C"_s, {{u"name"_s, u"  "_s}});
    openAsSuperAdmin();
    QVERIFY(page()->appBar()->isVisible());
    // A and B come from init(), C from the line above.
    QTRY_COMPARE(page()->companyRows().size(), 3);
    const QStringList rowA = labelTexts(rowOf(u"A"_s));
    QVERIFY(rowA.contains(u"Azienda A"_s));
    // Anna, Luca and the super administrator, whose account was made in A.
    QVERIFY(rowA.contains(u"Dipendenti attivi: 3"_s));
    QVERIFY(rowA.contains(u"ID: A"_s));
    QVERIFY(labelTexts(rowOf(u"C"_s)).contains(u"Azienda senza nome"_s));
    QVERIFY(labelTexts(rowOf(u"C"_s)).contains(u"Dipendenti attivi: 0"_s));

    // The list is live: a new company shows without a reload.
    m_app->setAsServer(u"companies/D"_s, {{u"name"_s, u"Delta"_s}});
    QTRY_VERIFY(rowOf(u"D"_s));
}

void TestFeatureFlagsPage::savesTheEditedFlagsOfACompanyWithoutDocument()
{
    openAsSuperAdmin();
    // B has no flags document, so the editor has to start from defaults.
    QVERIFY(!m_app->readAsServer(u"feature_flags/B"_s));
    FeatureFlagsEditor *editor = openEditor(u"B"_s);
    QVERIFY(editor);
    QCOMPARE(editor->state().flags().size(), 16);
    QVERIFY(!editor->notifyBox()->isChecked());
    // The defaults differ from flag to flag: this one is on, fuelManagement is off.
    QVERIFY(editor->switchFor(u"employees"_s)->isChecked());
    QVERIFY(!editor->switchFor(u"fuelManagement"_s)->isChecked());
    // sampleProducts has no switch of its own, yet the save below still writes it.
    QVERIFY(!editor->switchFor(u"sampleProducts"_s));
    // One flag goes from off to on and the next from on to off, so the save is tested in both
    // directions.
    QTest::mouseClick(editor->switchFor(u"fuelManagement"_s), Qt::LeftButton);
    QTest::mouseClick(editor->switchFor(u"calendar"_s), Qt::LeftButton);
    editor->notifyBox()->setChecked(true);

    editor->saveButton()->click();
    // Disabled within the click itself, so that a second click cannot start another save during
    // the first.
    QVERIFY(!editor->saveButton()->isEnabled());
    QTRY_COMPARE(snackText(), u"Impostazioni aggiornate correttamente."_s);
    QVERIFY(!currentAppDialog(page()));
    const std::optional<QVariantMap> stored = m_app->readAsServer(u"feature_flags/B"_s);
    QVERIFY(stored);
    const QVariantMap flags = stored->value(u"flags"_s).toMap();
    // The whole set is stored, not only the two flags that were changed.
    QCOMPARE(flags.size(), 16);
    QCOMPARE(flags.value(u"fuelManagement"_s), QVariant(true));
    QCOMPARE(flags.value(u"calendar"_s), QVariant(false));
    // A missing key would give an invalid QVariant, which is not equal to false. This shows that
    // the flag without a switch was written too.
    QCOMPARE(flags.value(u"sampleProducts"_s), QVariant(false));
    QCOMPARE(stored->value(u"notifyUsers"_s), QVariant(true));

    // Opening the row again reads what was stored, the notify box included.
    editor = openEditor(u"B"_s);
    QVERIFY(editor);
    QVERIFY(editor->switchFor(u"fuelManagement"_s)->isChecked());
    QVERIFY(editor->notifyBox()->isChecked());
}

void TestFeatureFlagsPage::legacySampleProductsShowsAndStays()
{
    // Only the older key is stored, without rappresentanza, and before the page opens.
    m_app->setAsServer(u"feature_flags/A"_s, {{u"flags"_s, QVariantMap{{u"sampleProducts"_s, true}}}});
    openAsSuperAdmin();
    FeatureFlagsEditor *editor = openEditor(u"A"_s);
    QVERIFY(editor);
    // The switch is on although its own key is missing: the value comes from sampleProducts.
    QVERIFY(editor->switchFor(u"rappresentanza"_s)->isChecked());
    // Saved without touching a switch. The older key must keep its value, and rappresentanza must
    // now be stored beside it.
    editor->saveButton()->click();
    QTRY_COMPARE(snackText(), u"Impostazioni aggiornate correttamente."_s);
    const QVariantMap flags = m_app->readAsServer(u"feature_flags/A"_s)->value(u"flags"_s).toMap();
    QCOMPARE(flags.value(u"sampleProducts"_s), QVariant(true));
    QCOMPARE(flags.value(u"rappresentanza"_s), QVariant(true));
}

void TestFeatureFlagsPage::closingTheSheetStoresNothing()
{
    openAsSuperAdmin();
    FeatureFlagsEditor *editor = openEditor(u"B"_s);
    QVERIFY(editor);
    QTest::mouseClick(editor->switchFor(u"studioModule"_s), Qt::LeftButton);
    // The editor's state follows the switch at once, before any save, so there really is an edit
    // to throw away.
    QVERIFY(editor->state().isOn(u"studioModule"_s));
    // Set up before the key press, so that the signal cannot be missed.
    QSignalSpy closed(page(), &FeatureFlagsManagementPage::editorClosed);
    // The key is sent to a switch inside the sheet, so Escape has to work while the focus is on
    // one of its controls.
    QTest::keyClick(editor->switchFor(u"studioModule"_s), Qt::Key_Escape);
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY(!currentAppDialog(page()));
    QVERIFY(!currentSnackBar(page()));
    QVERIFY(!m_app->readAsServer(u"feature_flags/B"_s));
    // A second editor must start from what is stored, not from the discarded edit.
    editor = openEditor(u"B"_s);
    QVERIFY(editor);
    QVERIFY(!editor->switchFor(u"studioModule"_s)->isChecked());
}

void TestFeatureFlagsPage::refusedSaveKeepsTheEdits()
{
    openAsSuperAdmin();
    FeatureFlagsEditor *editor = openEditor(u"B"_s);
    QVERIFY(editor);
    QTest::mouseClick(editor->switchFor(u"mapSelection"_s), Qt::LeftButton);
    // The claim is withdrawn while the sheet is open: the backend refuses the write.
    const QString uid = m_app->backend->accounts().currentUser()->uid;
    // An empty map takes away all claims of the account, but a token already issued still carries
    // the old one.
    m_app->core().accounts().setCustomClaims(uid, {});
    // The forced refresh gives the session a token without the claim. It has to finish before the
    // save, or the write could still go through with the old token.
    await(m_app->backend->accounts().idTokenResult(true));
    QSignalSpy failed(editor, &FeatureFlagsEditor::saveFailed);
    editor->saveButton()->click();
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY(snackText().startsWith(u"Errore salvataggio feature flags: "_s));
    // It is the same editor, not a new one opened after the failure.
    QCOMPARE(currentAppDialog(page()), editor);
    QVERIFY(editor->switchFor(u"mapSelection"_s)->isChecked());
    // The button is released again, so the save can be repeated without redoing the edits.
    QVERIFY(editor->saveButton()->isEnabled());
    QVERIFY(!m_app->readAsServer(u"feature_flags/B"_s));
}

// The colour for on is the same under both themes, so the two rows for it differ only in the
// background.
void TestFeatureFlagsPage::aSwitchReadsInOneColour_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("on, light") << true << false << QColor(0xFF8FC436);
    QTest::newRow("on, dark") << true << true << QColor(0xFF8FC436);
    QTest::newRow("off, dark") << false << true << QColor(0xFFF44336);
}

// Thumb and track read as one switch of the state's colour on either theme's card: the thumb in
// that colour, the far end of the track in a weaker tone of it.
void TestFeatureFlagsPage::aSwitchReadsInOneColour()
{
    QFETCH(bool, on);
    QFETCH(bool, dark);
    QFETCH(QColor, colour);
    FlagSwitch toggle;
    QPalette palette = toggle.palette();
    // The background is set on the switch's own palette, so the test needs neither a window nor
    // the program's theme.
    palette.setColor(QPalette::Window, dark ? QColor(0x1E, 0x1F, 0x22) : QColor(Qt::white));
    toggle.setPalette(palette);
    // The widget stands in no layout, so it gets its size here; the sample points below are
    // derived from it.
    toggle.resize(toggle.sizeHint());
    toggle.setChecked(on);
    const QImage image = toggle.grab().toImage();
    const int middle = image.height() / 2;
    // The thumb's centre lies half a height from its end. In an image 52 wide and 32 high that is
    // x = 36 when on and x = 16 when off.
    const int thumbX = on ? image.width() - image.height() / 2 : image.height() / 2;
    // Six pixels from the end opposite the thumb: x = 6 when on, and x = 46 when off in that same
    // image.
    const int trackX = on ? 6 : image.width() - 6;
    const QColor thumb = image.pixelColor(thumbX, middle);
    const QColor track = image.pixelColor(trackX, middle);
    QCOMPARE(thumb.name(), colour.name());
    // Hue is in degrees and saturation runs to 255, so the track may be paler or darker than the
    // thumb but neither grey nor of another colour.
    QVERIFY2(std::abs(track.hsvHue() - colour.hsvHue()) <= 12 && track.hsvSaturation() > 60,
             qPrintable(track.name()));
    // The track must still differ from the thumb, or the thumb's position could not be seen.
    QVERIFY2(track != thumb, qPrintable(track.name()));
}

QTEST_MAIN(TestFeatureFlagsPage)
#include "tst_feature_flags_page.moc"

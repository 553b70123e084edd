// The certificate editor's form rules and colour swatches, the flag editor's switches and
// defaults, and the super-administrator claim that opens the flag page.
#include "domain/admin/certificate_form.h"
#include "domain/admin/feature_flag_editor.h"
#include "domain/admin/theme_color_slots.h"
#include "support/app_fixture.h"

#include <QSet>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

using OptionalYears = std::optional<int>;

// Most tests here feed plain values to the form and flag logic and need no backend. Only
// superAdminClaim() builds a fixture, since it depends on who is signed in.
class TestCatalogueAndFlags : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validity_data();
    void validity();
    void formChecksInOrder_data();
    void formChecksInOrder();
    void editKeepsAnUnknownIconKey();
    void swatchOrder_data();
    void swatchOrder();
    void switchesCoverEveryFlagButTheLegacyOne();
    void editorStartsFromWhatWasRead_data();
    void editorStartsFromWhatWasRead();
    void superAdminClaim_data();
    void superAdminClaim();
    void themeSlotsNameEachColourOnce();
};

void TestCatalogueAndFlags::validity_data()
{
    // An empty text is valid and gives no years, so "valid" and "years" are separate columns:
    // missing years alone do not tell a blank field from a wrong one.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<OptionalYears>("years");
    QTest::newRow("blank") << u""_s << true << OptionalYears();
    QTest::newRow("spaces only") << u"   "_s << true << OptionalYears();
    QTest::newRow("one") << u"1"_s << true << OptionalYears(1);
    QTest::newRow("trimmed") << u" 5 "_s << true << OptionalYears(5);
    QTest::newRow("zero") << u"0"_s << false << OptionalYears();
    QTest::newRow("negative") << u"-3"_s << false << OptionalYears();
    QTest::newRow("word") << u"tre"_s << false << OptionalYears();
    QTest::newRow("decimal") << u"2.5"_s << false << OptionalYears();
    // Only whole numbers written as plain digits pass. "3.0" and "+3" are refused although their
    // value would be 3.
    QTest::newRow("whole decimal") << u"3.0"_s << false << OptionalYears();
    QTest::newRow("plus sign") << u"+3"_s << false << OptionalYears();
    QTest::newRow("inner blank") << u"1 0"_s << false << OptionalYears();
    // This does not fit a 32-bit int and has to be refused, not cut down to some other number.
    QTest::newRow("too large") << u"99999999999"_s << false << OptionalYears();
}

void TestCatalogueAndFlags::validity()
{
    QFETCH(QString, text);
    const certificate_form::ValidityInput parsed = certificate_form::parseValidity(text);
    QTEST(parsed.valid, "valid");
    // Checked on the refused rows too: a refused text must not leave a number behind.
    QTEST(parsed.years, "years");
}

void TestCatalogueAndFlags::formChecksInOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("iconKey");
    QTest::addColumn<QString>("validity");
    QTest::addColumn<QString>("message");
    // All three fields are wrong here and each later row mends one, so the message shows which
    // check comes first.
    QTest::newRow("blank name first") << u"  "_s << u""_s << u"tre"_s << u"Inserisci il nome dell'attestato."_s;
    QTest::newRow("then the icon") << u"Corso"_s << u""_s << u"tre"_s << u"Seleziona un'icona per l'attestato."_s;
    QTest::newRow("then the validity") << u"Corso"_s << u"fireExtinguisher"_s << u"0"_s
                                       << u"Inserisci un numero di anni valido (maggiore di zero)."_s;
    QTest::newRow("valid") << u" Corso "_s << u"fireExtinguisher"_s << u"2"_s << u""_s;
}

void TestCatalogueAndFlags::formChecksInOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, iconKey);
    QFETCH(QString, validity);
    CertificateForm form;
    // An empty key in the row means that no icon was chosen, so the form is left untouched instead
    // of being given an empty key.
    if (!iconKey.isEmpty())
        form.setIconKey(iconKey);
    const CertificateForm::Check check = form.check(name, validity);
    QTEST(check.message, "message");
    // An empty message means that the input is accepted. Only then are the results compared: "
    // Corso " comes back trimmed and "2" as a number.
    if (check.isValid()) {
        QCOMPARE(check.name, u"Corso"_s);
        QCOMPARE(check.validityYears, OptionalYears(2));
    }
}

void TestCatalogueAndFlags::editKeepsAnUnknownIconKey()
{
    CertificateForm form;
    QCOMPARE(form.colorHex(), u"#2196F3"_s);
    // The icon key is one the form is not expected to know. It must be kept, so that editing an
    // old certificate does not force a new icon.
    form.startEdit({u"c1"_s, u"Vecchio"_s, u"retiredIcon"_s, u"#43A047"_s, 3});
    QVERIFY(form.isEditing());
    QCOMPARE(form.iconKey(), std::optional<QString>(u"retiredIcon"_s));
    // The validity comes from the text passed in, not from the record: blank is accepted although
    // the certificate being edited had three years.
    QVERIFY(form.check(u"Vecchio"_s, u""_s).isValid());
    // Reset ends the edit and brings back the starting colour, so the next certificate does not
    // inherit anything.
    form.reset();
    QVERIFY(!form.isEditing());
    QVERIFY(!form.iconKey());
    QCOMPARE(form.colorHex(), u"#2196F3"_s);
}

void TestCatalogueAndFlags::swatchOrder_data()
{
    // The palette has 19 colours. A chosen colour outside it is put in front, giving 20 with the
    // choice at 0; one inside it adds nothing and is found at its own position.
    QTest::addColumn<quint32>("chosen");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("chosenAt");
    QTest::newRow("default blue goes first") << quint32(0xFF2196F3) << 20 << 0;
    QTest::newRow("first palette colour") << quint32(0xFFF44336) << 19 << 0;
    QTest::newRow("a palette colour keeps its place") << quint32(0xFF00ACC1) << 19 << 13;
    QTest::newRow("last palette colour") << quint32(0xFF616161) << 19 << 18;
    // A translucent red is not the palette's opaque one.
    QTest::newRow("same rgb other alpha") << quint32(0x80F44336) << 20 << 0;
}

void TestCatalogueAndFlags::swatchOrder()
{
    QFETCH(quint32, chosen);
    const QList<QRgb> swatches = certificate_form::swatches(chosen);
    QTEST(int(swatches.size()), "count");
    // The sizes and positions are cast because QTEST needs the same type as the column, which is
    // int.
    QTEST(int(swatches.indexOf(chosen)), "chosenAt");
    QCOMPARE(swatches.count(chosen), 1);
    // The last 19 entries are the palette in its own order either way: with 20 swatches the slice
    // starts at 1, with 19 at 0.
    QCOMPARE(swatches.mid(swatches.size() - 19), certificate_form::palette());
    // A set drops duplicates, so equal sizes mean that no colour is offered twice.
    QCOMPARE(QSet<QRgb>(swatches.begin(), swatches.end()).size(), swatches.size());
}

void TestCatalogueAndFlags::switchesCoverEveryFlagButTheLegacyOne()
{
    QStringList keys;
    // The keys are gathered in display order, which the checks on the first and last key depend
    // on.
    for (const FlagCategory &category : flagCategories())
        for (const FlagConfig &flag : category.flags)
            keys << flag.key;
    QCOMPARE(flagCategories().size(), 6);
    QCOMPARE(keys.size(), 15);
    QCOMPARE(keys.first(), u"employees"_s);
    QCOMPARE(keys.last(), u"appCustomization"_s);
    QStringList known = FeatureFlagsService::featureKeys();
    // The legacy flag has no switch of its own; without it the service's sixteen keys become the
    // fifteen shown.
    known.removeOne(u"sampleProducts"_s);
    std::sort(known.begin(), known.end());
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // Sorted lists are compared and not sets, so a flag listed under two categories would fail as
    // well.
    QCOMPARE(sorted, known);
}

void TestCatalogueAndFlags::editorStartsFromWhatWasRead_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("rappresentanza");
    QTest::addColumn<bool>("sampleProducts");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<int>("keys");
    // Without a document the state still holds all sixteen known flags at their defaults.
    QTest::newRow("no document") << QVariantMap() << false << false << false << 16;
    // The legacy key alone also switches on the newer one, so companies stored before keep the
    // feature.
    QTest::newRow("legacy key alone") << QVariantMap{{u"flags"_s, QVariantMap{{u"sampleProducts"_s, true}}}}
                                      << true << true << false << 16;
    // Once the newer key is stored it decides, even when it is false and the legacy one is true.
    QTest::newRow("new key wins") << QVariantMap{{u"flags"_s, QVariantMap{{u"sampleProducts"_s, true},
                                                                          {u"rappresentanza"_s, false}}},
                                                 {u"notifyUsers"_s, true}}
                                  << false << true << true << 16;
    // An unknown flag is carried along, making 16 + 1 = 17 keys. The text "yes" is not a boolean
    // and leaves notifications off.
    QTest::newRow("unknown key kept") << QVariantMap{{u"flags"_s, QVariantMap{{u"betaReports"_s, true}}},
                                                     {u"notifyUsers"_s, u"yes"_s}}
                                      << false << false << false << 17;
}

void TestCatalogueAndFlags::editorStartsFromWhatWasRead()
{
    QFETCH(QVariantMap, stored);
    const FlagEditorState state(u"c1"_s, u"Alfa"_s, FeatureFlagsService::fromData(stored));
    QTEST(state.isOn(u"rappresentanza"_s), "rappresentanza");
    QTEST(state.flags().value(u"sampleProducts"_s), "sampleProducts");
    QTEST(state.notifyUsers(), "notify");
    QTEST(int(state.flags().size()), "keys");
    // None of the rows stores these flags, so this shows the defaults: one on, one off. A key that
    // is no flag reads as off instead of failing.
    QVERIFY(state.isOn(u"employees"_s));
    QVERIFY(!state.isOn(u"appCustomization"_s));
    QVERIFY(!state.isOn(u"notAFlag"_s));
}

void TestCatalogueAndFlags::superAdminClaim_data()
{
    QTest::addColumn<QVariantMap>("claims");
    QTest::addColumn<QVariantMap>("userFields");
    QTest::addColumn<bool>("expected");
    QTest::newRow("flag claim") << QVariantMap{{u"isSuperAdmin"_s, true}} << QVariantMap() << true;
    // The role is compared without regard to case and surrounding blanks.
    QTest::newRow("role claim") << QVariantMap{{u"role"_s, u" Super_Admin "_s}} << QVariantMap() << true;
    // The flag has to be a real boolean; the text "true" grants nothing.
    QTest::newRow("flag as text") << QVariantMap{{u"isSuperAdmin"_s, u"true"_s}} << QVariantMap() << false;
    QTest::newRow("admin claim") << QVariantMap{{u"role"_s, u"admin"_s}} << QVariantMap() << false;
    // What the users document says is not what the backend decides by.
    QTest::newRow("stored role only") << QVariantMap() << QVariantMap{{u"role"_s, u"super_admin"_s}} << false;
}

void TestCatalogueAndFlags::superAdminClaim()
{
    QFETCH(QVariantMap, claims);
    QFETCH(QVariantMap, userFields);
    AppFixture app;
    const QString uid = app.createMember(u"c1"_s, u"capo@alfa.example"_s, userFields);
    // The claims are set before the sign-in, so that the session begins with them.
    if (!claims.isEmpty())
        app.core().accounts().setCustomClaims(uid, claims);
    // With nobody signed in the answer is no, whatever claims the account holds.
    QVERIFY(!await(hasSuperAdminClaim(*app.backend)));
    app.signIn(u"capo@alfa.example"_s);
    QTEST(await(hasSuperAdminClaim(*app.backend)), "expected");
}

void TestCatalogueAndFlags::themeSlotsNameEachColourOnce()
{
    // Each tile writes one key of the stored theme, and no two tiles the same.
    QSet<QString> written;
    // A slot points to one colour member of the theme. Setting just that member in an otherwise
    // empty theme shows which key it is stored under.
    for (const ThemeColorSlot &slot : themeColorSlots()) {
        CompanyTheme theme;
        theme.*(slot.color) = QColor(0xFF123456);
        const QVariantMap stored = theme.toMap();
        QStringList set;
        // Colours that are not set may still appear as keys with an invalid value, so only valid
        // ones count as written.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            if (it.value().isValid())
                set << it.key();
        QCOMPARE(set.size(), 1);
        // The colour is stored as a 64-bit integer: with full opacity it is 4279383126, more than
        // a signed 32-bit number can hold.
        QCOMPARE(stored.value(set.first()), QVariant(qint64(0xFF123456)));
        written.insert(set.first());
    }
    // Each slot added one key, so two slots sharing a key would leave fewer than six.
    QCOMPARE(written.size(), 6);
}

QTEST_MAIN(TestCatalogueAndFlags)
#include "tst_catalogue_and_flags.moc"

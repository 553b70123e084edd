// The own profile page's state without widgets: reading the users document, the checks and the
// update map of a save, the group-name queries, and on the embedded backend the refusal to save
// or upload after a load that did not succeed, and the photo's type and size.
#include "domain/people/own_profile.h"
#include "backend/files.h"
#include "protocol/field_value.h"
#include "support/app_fixture.h"

#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Folds any outcome into one string, so that a data row can state the expected result as plain
// text: "(done)" when the task ends without an error, the refusal's own message for an
// OwnProfileRefusal, and describeException's text for anything else. An error of an unexpected
// kind then shows up as a readable mismatch in QCOMPARE.
QString refusalOf(QCoro::Task<void> task)
{
    const std::exception_ptr error = errorOf(std::move(task));
    if (!error)
        return u"(done)"_s;
    try {
        // Rethrowing is the way to get at the type inside an exception_ptr. The specific handler
        // has to stay ahead of the catch-all, or refusals would be reported in describeException's
        // wording.
        std::rethrow_exception(error);
    } catch (const OwnProfileRefusal &refusal) {
        return refusal.message();
    } catch (...) {
        return detail::describeException(error);
    }
}

// Awaiting the call as a statement drops whatever it yields and gives the Task<void> that
// refusalOf takes. The image is a by-value parameter, so it lives in the coroutine frame until the
// upload ends; the state is a reference and must outlive the task.
QCoro::Task<void> uploadOnly(OwnProfileState &state, PickedImage image)
{
    co_await state.uploadPhoto(std::move(image));
}

QCoro::Task<void> loadOnly(OwnProfileState &state)
{
    co_await state.load();
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data", so each pair must
// be renamed together. Slots that need the backend build their own AppFixture, which keeps
// accounts and documents of one row out of the next.
class TestOwnProfile : public QObject {
    Q_OBJECT

private slots:
    void readsTheStoredProfile()
    {
        // Each odd entry here has its check below: surname and hasCar are absent and read as empty
        // and false, a null photoUrl reads as no value, the second "ps" is dropped with the first
        // order kept, and the blank group id disappears.
        const QVariantMap user{{u"name"_s, u"Anna"_s},
                               {u"phone"_s, u"+39 333"_s},
                               {u"photoUrl"_s, QVariant::fromValue(nullptr)},
                               {u"hasDriverLicense"_s, true},
                               {u"licenseType"_s, u"B"_s},
                               {u"certificates"_s, QVariantList{u"ps"_s, u"fg"_s, u"ps"_s}},
                               {u"groups"_s, QVariantList{u"nord"_s, u"  "_s, u"sud"_s}}};
        const OwnProfileValues values = ownProfileFromUser(user);
        QCOMPARE(values.name, u"Anna"_s);
        QCOMPARE(values.surname, QString());
        QCOMPARE(values.photoUrl, std::nullopt);
        QVERIFY(values.hasDriverLicense);
        QVERIFY(!values.hasCar);
        QCOMPARE(values.certificates, (QStringList{u"ps"_s, u"fg"_s}));
        QCOMPARE(values.groupIds, (QStringList{u"nord"_s, u"sud"_s}));
    }

    void wronglyTypedFields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("number as phone") << "phone" << QVariant(333);
        QTest::newRow("text as car flag") << "hasCar" << QVariant(u"si"_s);
        // One element of the wrong type rejects the whole list, whereas blanks and duplicates are
        // quietly removed.
        QTest::newRow("number among certificates") << "certificates" << QVariant(QVariantList{u"ps"_s, 3});
        QTest::newRow("number among groups") << "groups" << QVariant(QVariantList{7});
    }
    void wronglyTypedFields()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // The map holds just the one field under test. Absent fields are accepted, as the test
        // above shows, so the exception can come only from the wrong type.
        QVERIFY_THROWS_EXCEPTION(FieldTypeError, ownProfileFromUser({{key, value}}));
    }

    void fieldChecks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name") << "name" << "Nome" << "Il nome è obbligatorio";
        QTest::newRow("blank surname") << "surname" << "Cognome" << "Il cognome è obbligatorio";
        QTest::newRow("no e-mail") << "email" << "Email" << "L'email è obbligatoria";
        QTest::newRow("e-mail without @") << "at" << "Email" << "Inserisci un indirizzo email valido";
        QTest::newRow("licence without class") << "licence" << "Tipo di patente" << "Seleziona il tipo di patente";
    }
    void fieldChecks()
    {
        QFETCH(QString, change);
        QFETCH(QString, field);
        QFETCH(QString, message);
        // The starting form must pass all checks, which the next line confirms. Each row then
        // breaks one thing, so the single error found afterwards belongs to that change.
        OwnProfileValues values{u"Anna"_s, u"Rossi"_s, u"anna@alfa.example"_s};
        QVERIFY(ownProfileFieldErrors(values).isEmpty());
        if (change == u"name")
            values.name = u"  "_s;
        else if (change == u"surname")
            values.surname.clear();
        else if (change == u"email")
            values.email = u" "_s;
        else if (change == u"at")
            values.email = u"anna.alfa.example"_s;
        else if (change == u"licence")
            values.hasDriverLicense = true;
        const QMap<QString, QString> errors = ownProfileFieldErrors(values);
        // Errors are keyed by the Italian field label. The size check shows that one fault raises
        // no second message under another label: "anna.alfa.example" gives an entry for "Email"
        // and nothing else.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.value(field), message);
    }

    void updateMap_data()
    {
        QTest::addColumn<bool>("licence");
        QTest::addColumn<QVariant>("licenseType");
        QTest::newRow("with licence") << true << QVariant(u"C"_s);
        // The form holds class C in both rows. With the licence switched off the update must carry
        // null, so that a class stored earlier does not survive the save.
        QTest::newRow("licence switched off") << false << QVariant::fromValue(nullptr);
    }
    void updateMap()
    {
        QFETCH(bool, licence);
        QFETCH(QVariant, licenseType);
        // The padding around name, e-mail and phone is there to be trimmed. Blanks inside a value
        // stay, so " 333 12 " becomes "333 12".
        OwnProfileValues values{u" Anna "_s, u"Rossi"_s, u"anna@alfa.example "_s, u" 333 12 "_s};
        values.city = u"  "_s;
        values.hasDriverLicense = licence;
        values.licenseType = u"C"_s;
        values.certificates = {u"ps"_s};
        values.groupIds = {u"nord"_s};
        const QVariantMap update = ownProfileUpdate(values);
        const QStringList keys{u"name"_s, u"surname"_s, u"email"_s, u"phone"_s, u"street"_s, u"streetNumber"_s,
                               u"zipCode"_s, u"city"_s, u"province"_s, u"birthDate"_s, u"hasDriverLicense"_s,
                               u"licenseType"_s, u"hasCar"_s, u"certificates"_s, u"photoUrl"_s, u"updatedAt"_s};
        // Equal size together with the loop below proves that the key set is exactly this one. The
        // form also has groupIds, so a "groups" key slipping into the update would make 17 keys
        // instead of 16 and fail here.
        QCOMPARE(QStringList(update.keys()).size(), keys.size());
        for (const QString &key : keys)
            QVERIFY2(update.contains(key), qPrintable(key));
        QCOMPARE(update.value(u"name"_s).toString(), u"Anna"_s);
        QCOMPARE(update.value(u"phone"_s).toString(), u"333 12"_s);
        QCOMPARE(update.value(u"city"_s).toString(), QString());
        QCOMPARE(update.value(u"licenseType"_s), licenseType);
        // Checks the type, since an invalid QVariant would also count as null. The update has to
        // name photoUrl with an explicit null.
        QVERIFY(update.value(u"photoUrl"_s).metaType().id() == QMetaType::Nullptr);
        QVERIFY(FieldValue::isSentinel(update.value(u"updatedAt"_s)));
    }

    void savesOnlyAfterALoadThatSucceeded_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("loadRefusal");
        QTest::newRow("with a company") << "member" << "(done)";
        QTest::newRow("without a company") << "loner" << "Il tuo account non è associato a nessuna azienda.";
        QTest::newRow("wrongly typed profile") << "broken" << "BackendError invalid-argument: il campo phone ha un tipo non valido";
    }
    void savesOnlyAfterALoadThatSucceeded()
    {
        QFETCH(QString, account);
        QFETCH(QString, loadRefusal);
        AppFixture app;
        const QString email = account % u"@alfa.example"_s;
        if (account == u"loner") {
            const QString uid = app.createAccount(email);
            app.setAsServer(u"users/"_s % uid, {{u"name"_s, u"Solo"_s}});
        } else {
            app.createMember(u"alfa"_s, email, {{u"name"_s, u"Anna"_s}, {u"surname"_s, u"Rossi"_s},
                                                {u"phone"_s, account == u"broken" ? QVariant(333) : QVariant(u"+39 1"_s)}});
        }
        const QString uid = app.signIn(email).uid;
        // Taken before the load, so the comparison at the end covers the load as well as the
        // refused save and upload.
        const QVariantMap before = *app.readAsServer(u"users/"_s % uid);
        OwnProfileState state(*app.backend);
        QCOMPARE(refusalOf(loadOnly(state)), loadRefusal);
        QCOMPARE(state.isLoaded(), account == u"member");

        // Despite its name this form passes the field checks: name, surname and an e-mail with "@"
        // are filled in. A refusal can therefore come only from the failed load. The ten-byte PNG
        // below is likewise acceptable in type and size.
        OwnProfileValues emptyForm;
        emptyForm.name = u"X"_s;
        emptyForm.surname = u"Y"_s;
        emptyForm.email = u"x@y.z"_s;
        const QString saved = refusalOf(state.save(emptyForm));
        const QString uploaded = refusalOf(uploadOnly(state, PickedImage{QByteArray(10, 'x'), u"a.png"_s, u"image/png"_s}));
        if (account == u"member") {
            QCOMPARE(saved, u"(done)"_s);
            QCOMPARE(app.readAsServer(u"users/"_s % uid)->value(u"name"_s).toString(), u"X"_s);
            return;
        }
        QCOMPARE(saved, u"Il profilo non è stato caricato: impossibile salvare."_s);
        QCOMPARE(uploaded, saved);
        // Comparing the whole document also catches a partial write, such as a changed updatedAt
        // alone.
        QCOMPARE(*app.readAsServer(u"users/"_s % uid), before);
    }

    void photos_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("PNG stays PNG") << qint64(2048) << "image/png" << "(done)";
        // The limit is inclusive: kMaxProfilePhotoBytes itself passes and one byte more is
        // refused.
        QTest::newRow("exactly 10 MiB") << kMaxProfilePhotoBytes << "image/jpeg" << "(done)";
        QTest::newRow("over 10 MiB") << kMaxProfilePhotoBytes + 1 << "image/jpeg"
                                     << "L'immagine supera i 10 MB: scegline una più piccola.";
        // Ten bytes are far below the limit, so this refusal is about the content type.
        QTest::newRow("not a picture") << qint64(10) << "application/pdf" << "Il file scelto non è un'immagine.";
    }
    void photos()
    {
        QFETCH(qint64, size);
        QFETCH(QString, contentType);
        QFETCH(QString, refusal);
        AppFixture app;
        app.createMember(u"alfa"_s, u"anna@alfa.example"_s, {{u"name"_s, u"Anna"_s}});
        const QString uid = app.signIn(u"anna@alfa.example"_s).uid;
        OwnProfileState state(*app.backend);
        // uploadPhoto refuses until a load has succeeded, so without this step every row would end
        // in that refusal.
        await(loadOnly(state));
        // Takes the part after the slash: "image/jpeg" gives "jpeg", and the stored name must then
        // end in ".jpeg".
        const QString suffix = contentType.section(u'/', 1);
        // The bytes are plain "x" in the accepted rows too, so acceptance rests on the declared
        // type and the size, not on the content.
        const PickedImage image{QByteArray(size, 'x'), u"foto."_s % suffix, contentType};
        const int filesBefore = app.storedFileCount();
        QCOMPARE(refusalOf(uploadOnly(state, image)), refusal);
        const QString url = app.readAsServer(u"users/"_s % uid)->value(u"photoUrl"_s).toString();
        // A refused photo must leave neither a URL in the profile nor a stored file behind.
        if (refusal != u"(done)") {
            QVERIFY(url.isEmpty());
            QCOMPARE(app.storedFileCount(), filesBefore);
            return;
        }
        const FileRef stored = app.backend->files().refFromUrl(url);
        QVERIFY(stored.name.startsWith(uid % u"_profile_"_s));
        QVERIFY(stored.name.endsWith(u'.' % suffix));
    }

    void groupNamesOfTheCompany()
    {
        AppFixture app;
        app.createMember(u"alfa"_s, u"anna@alfa.example"_s, {{u"name"_s, u"Anna"_s}});
        QStringList ids;
        // Creates g00 to g22. Group g03 has a blank name and must come back as "Gruppo"; the other
        // 22 share one name, so the expected 23 also shows that equal names are not merged.
        for (int i = 0; i < 23; ++i) {
            const QString id = u"g"_s % QString::number(i).rightJustified(2, u'0');
            ids << id;
            app.setAsServer(u"groups/"_s % id, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, i == 3 ? u" "_s : u"Squadra"_s}});
        }
        app.setAsServer(u"groups/estranea"_s, {{u"companyId"_s, u"beta"_s}, {u"name"_s, u"Altra"_s}});
        // Of the 25 ids asked for, "estranea" belongs to another company and "mancante" has no
        // document. Both are left out of the answer without failing the call.
        ids << u"estranea"_s << u"mancante"_s;
        app.signIn(u"anna@alfa.example"_s);
        OwnProfileState state(*app.backend);
        const QStringList names = await(state.groupNames(u"alfa"_s, ids));
        QCOMPARE(names.size(), 23);
        QCOMPARE(names.count(u"Gruppo"_s), 1);
        QVERIFY(!names.contains(u"Altra"_s));
    }
};

QTEST_MAIN(TestOwnProfile)
#include "tst_own_profile.moc"

// The employee list and the employee's page in a window of the program on the embedded backend:
// what the list shows of the company, its search, sort and tile kinds, the actions of a tile and
// what the employee's page shows.
#include "people_rig.h"

#include "support/remote_page_window.h"

#include "domain/people/employee_profile_page_args.h"
#include "domain/company/language_provider.h"
#include "shell/responsive_app_bar.h"
#include "people/employee_profile_page.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QToolTip>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Joins the texts of all labels on the bar with blanks. No bar gives an empty string, so a waiting
// check can call this again and again until a message appears.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    if (!bar)
        return {};
    return labelTexts(bar).join(u' ');
}

// Gives null for no dialog and for a dialog of another name alike, so a test can wait on the
// result without taking one dialog for another.
QWidget *openedDialog(QWidget *page, const QString &name)
{
    QWidget *dialog = currentAppDialog(page);
    return dialog && dialog->objectName() == name ? dialog : nullptr;
}

// The most saturated colour drawn in the widget: the ink of its text.
QColor inkOf(QWidget *widget)
{
    // Greys, black and white have a saturation of 0, and the softened edges of letters are paler
    // than their core: (255, 128, 0) half mixed with white gives about 128 of 255 instead of 255.
    // The strongest pixel is therefore the text's own colour. A widget drawn in greys alone gives
    // black.
    const QImage image = widget->grab().toImage();
    QColor ink = Qt::black;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.hsvSaturation() > ink.hsvSaturation())
                ink = pixel;
    return ink;
}

// The tooltip Qt shows for `widget`, as drawn.
QImage tooltipOf(QWidget *widget)
{
    // The widget is passed along because Qt applies the style sheet of that widget to the tip, and
    // that influence is what the test compares.
    QToolTip::showText(widget->mapToGlobal(widget->rect().center()), widget->toolTip(), widget);
    QWidget *tip = nullptr;
    // Qt's tooltip window is a private class, so it can be found only by its class name among the
    // top-level windows. Hidden ones are passed over, and if none is showing the caller gets a
    // null image.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qstrcmp(top->metaObject()->className(), "QTipLabel") == 0 && top->isVisible())
            tip = top;
    if (!tip)
        return {};
    const QImage image = tip->grab().toImage();
    // Hidden after the picture is taken, so that the next call asks for its own tip.
    QToolTip::hideText();
    return image;
}

// The rows share one object name and are told apart by their "label" property. The null for a
// missing row is a result in itself: a test uses it to show that an empty detail is left out.
QWidget *detailRowNamed(QWidget *page, const QString &label)
{
    for (QWidget *row : page->findChildren<QWidget *>(u"detailRow"_s))
        if (row->property("label").toString() == label)
            return row;
    return nullptr;
}

// Carla's window over a shared server, showing the employee list.
struct RemoteAcme : RemotePageWindow {
    // The route factory is made from the context it is handed, so the pages belong to the window
    // that opens them.
    RemoteAcme()
        : RemotePageWindow([](AppContext &context, const RouteSettings &settings) {
              return RouteTable::factory(context)(settings);
          })
    {
        // Runs after the base class has built the window, whose context it needs, and before
        // openEmployees pushes the first route.
        registerProgram(window->context);
    }

    // Waits up to 10 seconds for the page to be created and returns null after that. The page
    // alone is awaited, not its content, so it can be opened with the server away.
    EmployeesPage *openEmployees()
    {
        window->navigator.pushNamed(u"/employees"_s);
        EmployeesPage *page = nullptr;
        return QTest::qWaitFor([&] { return (page = window->navigator.findChild<EmployeesPage *>()) != nullptr; }, 10000)
                   ? page
                   : nullptr;
    }
};

} // namespace

// Each test starts from its own rig and signs in or connects anew, so what one deletes or renames
// is not seen by another. Employees, roles and pages arrive through the event loop, so the first
// check on new content waits, and checks that something is absent follow a wait that proves the
// content has come.
class TestEmployeesPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Everybody of the company and nobody else, the signed-in administrator too; role names,
    // the incomplete profile's note and only the catalogue's certificates.
    void listsTheCompany()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        QVERIFY(page);
        // The checks for an absent name and a hidden sort row come after this wait; on a list
        // still empty the first of them would pass without proof.
        QTRY_COMPARE(tileNames(page).size(), 2);
        QVERIFY(!tileNames(page).contains(u"Estraneo"_s));
        // Being an administrator is not enough for the sort row: Carla's document lacks the
        // permission that another test adds.
        QVERIFY(!page->sortRow()->isVisible());

        EmployeeTile *anna = tileOf(page, u"Anna"_s);
        QVERIFY(anna);
        // Role names are read apart from the employees, so a tile can be there before its role is.
        QTRY_VERIFY(labelTexts(anna).contains(u"Ruolo: Capo squadra"_s));
        const QStringList texts = labelTexts(anna);
        QVERIFY(texts.contains(u"Profilo incompleto"_s));
        // The phone is listed as missing although Anna's document holds one made of blanks.
        QVERIFY(texts.contains(u"Mancano: telefono, via, cap."_s));
        const QList<QWidget *> badges = anna->findChildren<QWidget *>(u"certificateBadge"_s);
        // Anna's badges are limited to the types the catalogue knows, which leaves one.
        QCOMPARE(badges.size(), 1);
        QCOMPARE(badges.first()->toolTip(), u"Primo soccorso"_s);
        QVERIFY(anna->findChild<QWidget *>(u"carBadge"_s));

        EmployeeTile *carla = tileOf(page, u"Carla"_s);
        QVERIFY(labelTexts(carla).contains(u"Ruolo: Amministratore"_s));
        QVERIFY(!labelTexts(carla).contains(u"Profilo incompleto"_s));
        QVERIFY(carla->findChildren<QWidget *>(u"certificateBadge"_s).isEmpty());
    }

    // The tile's notes read in their colours: the incomplete profile's in orange, and a certificate
    // badge's tooltip as any other tooltip (the badge's own background once painted it too).
    void tileNotesReadInTheirColours()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        EmployeeTile *anna = nullptr;
        // Waiting for the role matters for the pointer too: the list is rebuilt while roles come
        // in, and a tile taken earlier would be gone.
        QTRY_VERIFY((anna = tileOf(page, u"Anna"_s)) != nullptr && labelTexts(anna).contains(u"Ruolo: Capo squadra"_s));
        const QColor ink = inkOf(anna->findChild<QLabel *>(u"profileIncomplete"_s));
        // Hues run from 0 to 359, and 15 to 40 is the orange part. The bound of 150 out of 255 on
        // the saturation rejects a text drawn in grey, whose hue means nothing.
        QVERIFY2(ink.hsvSaturation() > 150 && ink.hsvHue() >= 15 && ink.hsvHue() <= 40, qPrintable(ink.name()));

        auto *badge = anna->findChild<QWidget *>(u"certificateBadge"_s);
        QVERIFY(badge);
        // A plain label with the same text serves as the measure, so the test holds under any
        // theme. It lives on the stack but has the page as its parent; being destroyed first, it
        // leaves the page's children in time.
        QLabel plain(u"Pianura"_s, page);
        plain.setToolTip(badge->toolTip());
        plain.show();
        const QImage badgeTip = tooltipOf(badge);
        const QImage plainTip = tooltipOf(&plain);
        QVERIFY(!badgeTip.isNull() && !plainTip.isNull());
        // A point 2 pixels below the top edge, halfway across, meets the background above the
        // text. Both tips carry the same text, so one point serves for both.
        const QPoint inside(badgeTip.width() / 2, 2);
        QCOMPARE(badgeTip.pixelColor(inside).name(), plainTip.pixelColor(inside).name());
    }

    // A document the reader refuses shows as one row with its note; the others stay.
    void unreadableDocumentIsOneRow()
    {
        PeopleRig rig;
        // The phone is a number where a text belongs, which is what the reader refuses; the
        // company is right, so the document still belongs to the list.
        rig.app.setAsServer(u"users/rotto"_s, {{u"companyId"_s, kAcme}, {u"name"_s, u"Rotto"_s}, {u"phone"_s, 3}});
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        // The broken document is not among the tiles counted here; it has a row of its own kind.
        QTRY_COMPARE(tileNames(page).size(), 2);
        QWidget *broken = nullptr;
        QTRY_VERIFY((broken = page->findChild<QWidget *>(u"unreadableEmployeeTile"_s)) != nullptr);
        // The note begins with the document's id, "rotto" in small letters, not with the name
        // "Rotto" stored in it.
        QVERIFY(broken->findChild<QLabel *>(u"unreadableNote"_s)->text().startsWith(u"rotto: "_s));
    }

    // The rows fix the rules of the search: blanks around the query and capitals do not matter,
    // part of a field is enough, and a query that runs across name and surname matches nobody.
    void searchFiltersTheTiles_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("surname in capitals") << u"  BIANCHI "_s << QStringList{u"Anna"_s};
        QTest::newRow("e-mail part") << u"capo@"_s << QStringList{u"Carla"_s};
        QTest::newRow("full name finds nobody") << u"Anna Bianchi"_s << QStringList{};
    }
    void searchFiltersTheTiles()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        // Both tiles must be in before the query is set, or a list still loading could look like a
        // filtered one.
        QTRY_COMPARE(tileNames(page).size(), 2);
        page->searchField()->setText(query);
        QTRY_COMPARE(tileNames(page), names);
        // The label exists exactly when no name is left, so this line checks both directions.
        QCOMPARE(page->findChild<QLabel *>(u"emptyText"_s) != nullptr, names.isEmpty());
        if (names.isEmpty())
            QCOMPARE(page->findChild<QLabel *>(u"emptyText"_s)->text(), u"Nessun dipendente trovato."_s);
    }

    // "employees.filter" brings the sort row; the orders apply to the live list.
    void sortWithThePermission()
    {
        PeopleRig rig;
        // The permission is put in the administrator's own document before the sign-in; without it
        // the sort row stays hidden.
        rig.app.mergeAsServer(u"users/"_s + rig.admin, {{u"permissions"_s, QStringList{u"employees.filter"_s}}});
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        QTRY_VERIFY(page->sortRow()->isVisible());
        QTRY_COMPARE(tileNames(page), (QStringList{u"Anna"_s, u"Carla"_s}));
        QCOMPARE(page->sortBox()->count(), 4);
        // Index 3 is the last of the four orders. activated is sent by hand because
        // setCurrentIndex does not emit it.
        page->sortBox()->setCurrentIndex(3);
        Q_EMIT page->sortBox()->activated(3);
        // The number changes after the order was chosen, so Carla can move to the front only if
        // the list sorts again on a live change.
        rig.app.mergeAsServer(u"users/"_s + rig.admin, {{u"servicesCompleted"_s, 30}});
        QTRY_COMPARE(tileNames(page), (QStringList{u"Carla"_s, u"Anna"_s}));
    }

    // One width on each side of the point where the tiles change their layout.
    void tileKindFollowsTheWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<EmployeeTileKind>("kind");
        QTest::newRow("narrow window") << 560 << EmployeeTileKind::Narrow;
        QTest::newRow("wide window") << 1024 << EmployeeTileKind::Wide;
    }
    void tileKindFollowsTheWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(EmployeeTileKind, kind);
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        QTRY_COMPARE(tileNames(page).size(), 2);
        // Resized with the tiles already shown, so the change of kind is tested and not just the
        // first layout. The tile is fetched anew on each try, since a rebuild would replace it.
        rig.navigator.resize(windowWidth, 760);
        QTRY_COMPARE(page->tiles().first()->kind(), kind);
    }

    // A click on a wide tile opens the employee's page, which follows the document live.
    void wideTileOpensTheEmployee()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        EmployeeTile *anna = nullptr;
        // Once the roles are in, the list stops being rebuilt and the tile is laid out.
        QTRY_VERIFY((anna = tileOf(page, u"Anna"_s)) != nullptr && labelTexts(anna).contains(u"Ruolo: Capo squadra"_s)
                    && anna->width() > 600);
        // The click goes to a label inside the tile, away from its buttons.
        QTest::mouseClick(anna->findChild<QLabel *>(u"employeeEmail"_s), Qt::LeftButton);
        EmployeeProfilePage *profile = nullptr;
        // The cast gives null as long as the list is still the current page, so this waits for the
        // change of page.
        QTRY_VERIFY((profile = qobject_cast<EmployeeProfilePage *>(rig.currentPage())) != nullptr);
        QCOMPARE(profile->userId(), rig.anna);
        // The page exists before its document has been read.
        QTRY_VERIFY(profile->employee().has_value());
        // Changed while the page is open and without any action on it, so the new name can come
        // only from the live document.
        rig.app.mergeAsServer(u"users/"_s + rig.anna, {{u"name"_s, u"Annalisa"_s}});
        QTRY_VERIFY(labelTexts(profile).contains(u"Annalisa Bianchi"_s));
        // Its title follows a change of language.
        rig.context.holder<LanguageProvider>().setLocale(u"en"_s);
        QTRY_COMPARE(profile->appBar()->title(), u"Employees"_s);
    }

    // Three attempts on one list, in an order that matters: the refused and the cancelled one must
    // leave both employees in place before the last one removes Anna.
    void deletion()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        QTRY_COMPARE(tileNames(page).size(), 2);

        // Nobody removes themselves: the server refuses, the tile stays and the error shows.
        QTest::mouseClick(tileOf(page, u"Carla"_s)->deleteButton(), Qt::LeftButton);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = openedDialog(page, u"confirmDialog"_s)) != nullptr);
        QVERIFY(labelTexts(dialog).contains(u"Sei sicuro di voler eliminare questo dipendente?"_s));
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"confirmButton"_s), Qt::LeftButton);
        QTRY_VERIFY(snackText(page).startsWith(u"Errore: "_s));
        QCOMPARE(tileNames(page).size(), 2);

        // Cancelled: nothing happens.
        QTest::mouseClick(tileOf(page, u"Anna"_s)->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY((dialog = openedDialog(page, u"confirmDialog"_s)) != nullptr);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
        // Waits for the dialog to go. Otherwise the next search for a confirmDialog could return
        // this cancelled one.
        QTRY_VERIFY(!currentAppDialog(page));
        // Read from the server, since an unchanged tile would not prove that the document is still
        // there.
        QVERIFY(rig.app.readAsServer(u"users/"_s + rig.anna));

        QTest::mouseClick(tileOf(page, u"Anna"_s)->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY((dialog = openedDialog(page, u"confirmDialog"_s)) != nullptr);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"confirmButton"_s), Qt::LeftButton);
        // The tile goes without a reload of the page, and the next line confirms that the document
        // went with it.
        QTRY_COMPARE(tileNames(page), QStringList{u"Carla"_s});
        QVERIFY(!rig.app.readAsServer(u"users/"_s + rig.anna));
    }

    void roleAssignment()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        EmployeesPage *page = rig.openEmployees();
        QTRY_VERIFY(tileOf(page, u"Anna"_s) && labelTexts(tileOf(page, u"Anna"_s)).contains(u"Ruolo: Capo squadra"_s));
        // Added after the page has loaded its roles, so it reaches the dialog through a live
        // update.
        rig.app.setAsServer(u"roles/magazzino"_s, {{u"companyId"_s, kAcme}, {u"name"_s, u"Magazziniere"_s},
                                                   {u"permissions"_s, QStringList()}});
        QTest::mouseClick(tileOf(page, u"Anna"_s)->assignRoleButton(), Qt::LeftButton);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = openedDialog(page, u"assignRoleDialog"_s)) != nullptr);
        QVERIFY(labelTexts(dialog).contains(u"Assegna ruolo a Anna Bianchi"_s));
        auto *roles = dialog->findChild<QListWidget *>(u"roleList"_s);
        // The dialog follows the roles holder: the role added meanwhile shows up.
        QListWidgetItem *warehouse = nullptr;
        // An entry's text is the name and, if there is one, the description on a second line, as
        // in "Capo squadra\nGuida una squadra". Matching the start finds the role with or without
        // one.
        QTRY_VERIFY(!(roles->findItems(u"Magazziniere"_s, Qt::MatchStartsWith)).isEmpty());
        warehouse = roles->findItems(u"Magazziniere"_s, Qt::MatchStartsWith).first();
        QVERIFY(!roles->findItems(u"Capo squadra\nGuida una squadra"_s, Qt::MatchExactly).isEmpty());
        // The signal is sent directly, which avoids working out where the entry lies in a list
        // that may need scrolling.
        Q_EMIT roles->itemClicked(warehouse);
        QTRY_COMPARE(snackText(page), u"Ruolo \"Magazziniere\" assegnato con successo"_s);
        // The tile is looked up again on each try, because the change rebuilds the list and would
        // leave an older pointer behind.
        QTRY_VERIFY(labelTexts(tileOf(page, u"Anna"_s)).contains(u"Ruolo: Magazziniere"_s));
        // The employee's document stores the id of the role, "magazzino", and not the name on
        // display.
        QCOMPARE(rig.app.readAsServer(u"users/"_s + rig.anna)->value(u"roleId"_s).toString(), u"magazzino"_s);
    }

    // The employee's page: header, role chip, certificate chips and the details card.
    void employeeDetails()
    {
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        // Opens the page by its route and arguments, without going through the list.
        rig.navigator.pushNamed(u"/employee-profile"_s, QVariant::fromValue(EmployeeProfilePageArgs{rig.anna}));
        EmployeeProfilePage *page = nullptr;
        QTRY_VERIFY((page = qobject_cast<EmployeeProfilePage *>(rig.currentPage())) != nullptr);
        QLabel *role = nullptr;
        // The chip waits for the role's document, which is read apart from the employee's.
        QTRY_VERIFY((role = page->findChild<QLabel *>(u"roleChip"_s)) != nullptr);
        QCOMPARE(role->text(), u"Capo squadra"_s);
        // A role's name is read once while the page is open.
        rig.app.mergeAsServer(u"roles/capo"_s, {{u"name"_s, u"Caposquadra"_s}});
        rig.app.mergeAsServer(u"users/"_s + rig.anna, {{u"surname"_s, u"Bianchi Rossi"_s}});
        // The new surname is the sign that the page has been redrawn after both changes. Only then
        // does the old role name below prove that the role was not read again.
        QTRY_VERIFY(labelTexts(page).contains(u"Anna Bianchi Rossi"_s));
        QCOMPARE(page->findChild<QLabel *>(u"roleChip"_s)->text(), u"Capo squadra"_s);

        const QList<QToolButton *> chips = page->findChildren<QToolButton *>(u"certificateChip"_s);
        QCOMPARE(chips.size(), 1);
        QCOMPARE(chips.first()->text().trimmed(), u"Primo soccorso"_s);
        // A year after 29/02/2024 would be 29/02/2025, which does not exist. The page moves on to
        // 1 March, whereas QDate::addYears would go back to 28 February.
        QCOMPARE(chips.first()->toolTip(), u"Ultimo rinnovo: 29/02/2024\nScadenza: 01/03/2025"_s);
        // A phone of blanks: not in the header, but in the details.
        QVERIFY(!page->findChild<QWidget *>(u"headerPhone"_s));
        QVERIFY(detailRowNamed(page, u"Telefono"_s));
        // Street and postcode are missing from Anna's document, so the city stands alone with no
        // separators left over.
        QCOMPARE(detailRowNamed(page, u"Indirizzo"_s)->property("value").toString(), u"Milano"_s);
        QCOMPARE(detailRowNamed(page, u"Patente di guida"_s)->property("value").toString(), u"Presente"_s);
        QCOMPARE(detailRowNamed(page, u"Automunito/a"_s)->property("value").toString(), u"Sì"_s);
        // A detail without a value gets no row at all.
        QVERIFY(!detailRowNamed(page, u"Data di nascita"_s));

        // Removed while the page is open: the page must replace the details by its note and not
        // keep the last known ones.
        rig.app.removeAsServer(u"users/"_s + rig.anna);
        QTRY_VERIFY(labelTexts(page).contains(u"Utente non trovato."_s));
    }

    // With the shared server gone, the edit pencil says that the server cannot be reached, not
    // that the company is unknown, and opens no form.
    void editWithTheServerAwaySaysSo()
    {
        RemoteAcme acme;
        EmployeesPage *page = acme.openEmployees();
        EmployeeTile *carla = nullptr;
        QTRY_VERIFY((carla = tileOf(page, u"Carla"_s)));

        // The connection is cut after Carla's tile has appeared, so the list still shows her and
        // the pencil can be pressed.
        QVERIFY(acme.cutOff());
        carla->editButton()->click();
        QTRY_VERIFY(!snackText(page).isEmpty());
        // Compared in full, since a message about an unknown company could begin with the same
        // "Errore: ".
        QCOMPARE(snackText(page), u"Errore: Server non raggiungibile"_s);
        QVERIFY(!currentAppDialog(page));
    }

    // A list opened while the server is away says so instead of "no employees", and fills once
    // the server is back.
    void listOpenedWithTheServerAwayFillsWhenItReturns()
    {
        RemoteAcme acme;
        // Cut off before the page opens, so the list has nothing loaded earlier to fall back on.
        QVERIFY(acme.cutOff());
        EmployeesPage *page = acme.openEmployees();
        QTRY_COMPARE(page->state().error(), u"Server non raggiungibile"_s);
        QTRY_VERIFY(labelTexts(page).contains(u"Errore: Server non raggiungibile"_s));
        QVERIFY(!labelTexts(page).contains(u"Nessun dipendente trovato."_s));

        acme.server.restart();
        // Waits up to 15 seconds, longer than the usual 5 of QTRY_VERIFY, because the client has
        // to reconnect before the list can load.
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(page, u"Carla"_s), 15000);
        // The error has to go once data arrives, or the page would hold a filled list and an old
        // failure together.
        QCOMPARE(page->state().error(), QString());
    }

    // Three ways to arrive without a user: no argument, a text with nothing in it, and a value of
    // a type that names no employee.
    void employeeRouteWithoutUser_data()
    {
        QTest::addColumn<QVariant>("argument");
        QTest::newRow("none") << QVariant();
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("another kind") << QVariant(42);
    }
    void employeeRouteWithoutUser()
    {
        QFETCH(QVariant, argument);
        PeopleRig rig;
        rig.signIn(u"capo@acme.it"_s);
        rig.navigator.pushNamed(u"/employee-profile"_s, argument);
        QTRY_VERIFY(rig.currentPage() && rig.currentPage()->objectName() == u"noEmployeePage");
        // The whole list of labels is compared, so the page may show this one sentence and nothing
        // else.
        QCOMPARE(labelTexts(rig.currentPage()), QStringList{u"Utente non selezionato."_s});
    }
};

// Runs the slots under a QApplication; the .moc line that follows is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestEmployeesPage)
#include "tst_employees_page.moc"

#pragma once

// A window of the program on the embedded backend, with the route table, showing the people
// pages of company "acme": the administrator Carla, the employee Anna with an incomplete
// profile, two groups, a role of the company and a catalogue of two certificate types. A member
// of another company must never show.
#include "app/my_app.h"
#include "app/route_table.h"
#include "domain/company/company_settings_provider.h"
#include "people/employee_tile.h"
#include "people/employees_page.h"
#include "protocol/timestamp.h"
#include "support/app_fixture.h"
#include "support/page_window.h"
#include "support/test_file_picker.h"
#include "ui/app_dialog.h"

#include <QLabel>
#include <QTest>

namespace tarvio::test {

using namespace Qt::StringLiterals;

inline const QString kAcme = u"acme"_s;

struct PeopleRig {
    PeopleRig()
        : window(
              *app.backend, app.dir.filePath(u"prefs.ini"_s),
              [](AppContext &context, const RouteSettings &settings) { return RouteTable::factory(context)(settings); },
              PageWindowServices{&picker, nullptr, {}}, 760)
    {
        // The route table builds the pages the feature libraries register.
        registerProgram(window.context);
        app.setAsServer(u"companies/acme"_s,
                        {{u"name"_s, u"Acme Impianti"_s},
                         {u"certificates"_s,
                          QVariantList{QVariantMap{{u"id"_s, u"ps"_s}, {u"name"_s, u"Primo soccorso"_s},
                                                   {u"iconKey"_s, u"kitMedical"_s}, {u"colorHex"_s, u"#E53935"_s},
                                                   {u"validityYears"_s, 1}},
                                       QVariantMap{{u"id"_s, u"fire"_s}, {u"name"_s, u"Antincendio"_s},
                                                   {u"iconKey"_s, u"fireExtinguisher"_s}}}}});
        app.setAsServer(u"roles/capo"_s, {{u"companyId"_s, kAcme},
                                          {u"name"_s, u"Capo squadra"_s},
                                          {u"description"_s, u"Guida una squadra"_s},
                                          {u"permissions"_s, QStringList{u"employees.view"_s}}});
        admin = app.createMember(kAcme, u"capo@acme.it"_s,
                                 {{u"role"_s, u"admin"_s}, {u"roleId"_s, u"admin"_s}, {u"name"_s, u"Carla"_s},
                                  {u"surname"_s, u"Conti"_s}, {u"profileCompleted"_s, true},
                                  {u"onboardingFlags"_s, QStringList{u"pageTours.employees"_s}}});
        anna = app.createMember(
            kAcme, u"anna@acme.it"_s,
            {{u"name"_s, u"Anna"_s}, {u"surname"_s, u"Bianchi"_s}, {u"roleId"_s, u"capo"_s},
             {u"phone"_s, u"   "_s}, {u"city"_s, u"Milano"_s}, {u"hasDriverLicense"_s, true}, {u"hasCar"_s, true},
             {u"certificates"_s, QStringList{u"ps"_s, u"gone"_s}},
             {u"certificateRenewals"_s, QVariantMap{{u"ps"_s, u"2024-02-29T10:00:00"_s}}},
             {u"certificateValidityYears"_s, QVariantMap{{u"ps"_s, 9}}},
             {u"missingProfileFields"_s, QStringList{u"telefono"_s, u"via"_s, u"cap"_s, u"provincia"_s, u"data"_s}},
             {u"createdAt"_s, QVariant::fromValue(Timestamp::fromMicros(qint64(1700000000) * 1000000))},
             {u"servicesCompleted"_s, 7}});
        outsider = app.createMember(u"other"_s, u"altro@other.it"_s, {{u"name"_s, u"Estraneo"_s}});
        app.setAsServer(u"groups/nord"_s, {{u"companyId"_s, kAcme}, {u"name"_s, u"Squadra nord"_s}});
        app.setAsServer(u"groups/alfa"_s, {{u"companyId"_s, kAcme}, {u"name"_s, u"Alfa"_s}});
    }

    // Signs in and loads the company's settings, as the start gate does.
    void signIn(const QString &email)
    {
        app.signIn(email);
        await(context.holder<CompanySettingsProvider>().loadCompanySettings());
    }

    // Opens "/employees" through the route table and waits for its first list.
    EmployeesPage *openEmployees()
    {
        navigator.pushNamed(u"/employees"_s);
        EmployeesPage *page = nullptr;
        // A page that never shows its first list is no page to test: the caller sees null.
        if (!QTest::qWaitFor([&] { return (page = navigator.findChild<EmployeesPage *>()) != nullptr; }, 10000))
            return nullptr;
        if (!QTest::qWaitFor([page] { return page->state().isStarted() && !page->state().isWaiting(); }, 10000))
            return nullptr;
        return page;
    }

    QWidget *currentPage() const { return navigator.currentPage(); }

    AppFixture app;
    TestFilePicker picker;
    PageWindow window;
    AppContext &context = window.context;
    Navigator &navigator = window.navigator;
    QString admin;
    QString anna;
    QString outsider;
};

inline QStringList tileNames(EmployeesPage *page)
{
    QStringList names;
    for (EmployeeTile *tile : page->tiles())
        names << tile->employee().name;
    return names;
}

inline EmployeeTile *tileOf(EmployeesPage *page, const QString &name)
{
    for (EmployeeTile *tile : page->tiles())
        if (tile->employee().name == name)
            return tile;
    return nullptr;
}

} // namespace tarvio::test

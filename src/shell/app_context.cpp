/*
 * Hands pages their shared services and builds state holders on demand. holderFor() looks for an
 * existing holder, otherwise runs the registered factory, numbers the result and stores it; the
 * destructor uses those numbers to delete in reverse. Factories must therefore be registered
 * before the first read of their type.
 */
#include "shell/app_context.h"

#include "shell/navigator.h"
#include "shell/route_pages.h"
#include "platform/file_picker.h"
#include "platform/file_saver.h"

#include <QDebug>

namespace tarvio {

AppContext::AppContext(const Services &services, QObject *parent)
    : QObject(parent), m_services(services), m_routePages(std::make_unique<RoutePages>())
{
}

AppContext::~AppContext()
{
    // Later holders may use earlier ones while they go: delete in reverse order of creation.
    std::vector<QObject *> created;
    for (const auto &[type, holder] : m_holders)
        created.push_back(holder);
    // The map is ordered by type, which says nothing about age, so the creation number stored on
    // each holder decides.
    std::sort(created.begin(), created.end(), [](QObject *a, QObject *b) {
        return a->property("tarvioHolderIndex").toInt() > b->property("tarvioHolderIndex").toInt();
    });
    for (QObject *holder : created)
        delete holder;
}

// The system picker is a function static, shared by all contexts and used only when no picker was
// supplied.
FilePicker &AppContext::filePicker() const
{
    static SystemFilePicker systemPicker;
    return m_services.filePicker ? *m_services.filePicker : systemPicker;
}

FileSaver &AppContext::fileSaver() const
{
    static SystemFileSaver systemSaver;
    return m_services.fileSaver ? *m_services.fileSaver : systemSaver;
}

// Requires a navigator that is set and still alive; hasNavigator() tells. The QPointer becomes
// null when the navigator is destroyed.
Navigator &AppContext::navigator() const
{
    return *m_navigator;
}

void AppContext::setNavigator(Navigator *navigator)
{
    m_navigator = navigator;
}

void AppContext::setSignInInProgress(bool inProgress)
{
    if (m_signInInProgress == inProgress)
        return;
    m_signInInProgress = inProgress;
    Q_EMIT signInProgressChanged();
}

QObject *AppContext::holderFor(std::type_index type)
{
    if (const auto found = m_holders.find(type); found != m_holders.end())
        return found->second;
    const auto factory = m_factories.find(type);
    if (factory == m_factories.end())
        qFatal("no state holder registered for %s", type.name());
    // The factory may itself ask for other holders, which are then stored first. The index is
    // taken after it returns, so a dependency gets 0 and its user 1, and the user is deleted
    // first. A factory must not ask for its own type, directly or in a circle, as nothing is
    // stored yet and the calls would not end.
    QObject *holder = factory->second(*this);
    holder->setProperty("tarvioHolderIndex", int(m_holders.size()));
    m_holders.emplace(type, holder);
    return holder;
}

} // namespace tarvio

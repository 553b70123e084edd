#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>

namespace tarvio {

class Backend;
class DeviceInfo;
class FilePicker;
class FileSaver;
class Navigator;
class Preferences;
class RoutePages;
class SystemBrowser;

// What every page receives: the backend, the page stack, the machine's services and the app-wide
// state holders. Holders are registered by the composition root with a factory, built the first
// time somebody reads them and kept for the life of the program.
class AppContext : public QObject {
    Q_OBJECT
public:
    struct Services {
        Backend *backend = nullptr;
        Preferences *preferences = nullptr;
        DeviceInfo *deviceInfo = nullptr;
        SystemBrowser *browser = nullptr;
        // Left null, the system's own dialogs are used.
        FilePicker *filePicker = nullptr;
        FileSaver *fileSaver = nullptr;
    };

    explicit AppContext(const Services &services, QObject *parent = nullptr);
    ~AppContext() override;

    Backend &backend() const { return *m_services.backend; }
    Preferences &preferences() const { return *m_services.preferences; }
    DeviceInfo &deviceInfo() const { return *m_services.deviceInfo; }
    SystemBrowser &browser() const { return *m_services.browser; }
    FilePicker &filePicker() const;
    FileSaver &fileSaver() const;

    // The pages the feature libraries registered for their routes.
    RoutePages &routePages() const { return *m_routePages; }

    Navigator &navigator() const;
    bool hasNavigator() const { return !m_navigator.isNull(); }
    void setNavigator(Navigator *navigator);

    template<class Holder>
    void registerHolder(std::function<Holder *(AppContext &)> factory)
    {
        m_factories[std::type_index(typeid(Holder))] = [factory](AppContext &context) -> QObject * {
            return factory(context);
        };
    }

    template<class Holder>
    Holder &holder()
    {
        return *static_cast<Holder *>(holderFor(std::type_index(typeid(Holder))));
    }

    template<class Holder>
    bool hasHolder() const
    {
        return m_holders.count(std::type_index(typeid(Holder))) > 0;
    }

    // The sign-in page marks the span from the password check to the end of the device check, so
    // that the start gate does not show the signed-in pages of a device that is not yet allowed.
    bool isSignInInProgress() const { return m_signInInProgress; }
    void setSignInInProgress(bool inProgress);

Q_SIGNALS:
    void signInProgressChanged();

private:
    QObject *holderFor(std::type_index type);

    Services m_services;
    QPointer<Navigator> m_navigator;
    std::unique_ptr<RoutePages> m_routePages;
    std::map<std::type_index, std::function<QObject *(AppContext &)>> m_factories;
    std::map<std::type_index, QObject *> m_holders;
    bool m_signInInProgress = false;
};

} // namespace tarvio

#pragma once

#include <QObject>

namespace tarvio {

class Backend;

// The company's own colours, laid over the application themes. None until the company sets some.
class CompanyThemeProvider : public QObject {
    Q_OBJECT
public:
    explicit CompanyThemeProvider(Backend &backend, QObject *parent = nullptr);
    bool hasTheme() const { return false; }

Q_SIGNALS:
    void changed();

private:
    Backend &m_backend;
};

} // namespace tarvio

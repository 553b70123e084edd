#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tarvio {

class AppContext;

// Puts a page that a company may switch off behind its feature flag: a spinner while the flags
// load, the page when the flag is on, otherwise a page telling that the section is switched off.
// The page is built only when the flag is on, and dropped again when it goes off.
class FeatureGate : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Enabled, Disabled };

    FeatureGate(AppContext &context, QString featureKey, std::function<QWidget *()> childFactory,
                QWidget *parent = nullptr);

    // The title of the switched-off page for a flag key.
    static QString featureTitle(const QString &featureKey);

    QString featureKey() const { return m_featureKey; }
    State state() const { return m_state; }
    // The gated page while it is shown, else nullptr.
    QWidget *child() const { return m_state == State::Enabled ? m_content.data() : nullptr; }

private:
    void showCurrentState();
    QWidget *buildContent(State state);
    QWidget *buildDisabledPage();
    QWidget *buildAppBar(const QString &title);

    AppContext &m_context;
    QString m_featureKey;
    std::function<QWidget *()> m_childFactory;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
    State m_state = State::Loading;
    bool m_hasContent = false;
};

} // namespace tarvio

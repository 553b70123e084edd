#pragma once

#include <QWidget>

namespace tarvio {

class AppContext;

// Stands for a page that is not in the program yet: it shows only the page's title. Given the
// context of a window, it sits in the signed-in frame (app bar and drawer), so that the user can
// always move on from it.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &title, AppContext *context = nullptr, QWidget *parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};

} // namespace tarvio

#pragma once

#include <QWidget>

namespace tarvio {

// Stands for a page that is not in the program yet: it shows only the page's title.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};

} // namespace tarvio

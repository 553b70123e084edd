/*
 * Declares a main window that takes the data directory to display and exposes its page stack,
 * which the window keeps owning.
 */
#pragma once

#include <QMainWindow>

class QStackedWidget;

namespace tarvio {

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(const QString &dataDirectory, QWidget *parent = nullptr);

    QStackedWidget *pages() const { return m_pages; }

private:
    QWidget *createPlaceholderPage(const QString &dataDirectory);

    QStackedWidget *m_pages = nullptr;
};

} // namespace tarvio

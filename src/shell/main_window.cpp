/*
 * Builds a window whose central area is a stack of pages, filled at construction with one
 * placeholder page that shows the title and the data directory. The constructor creates the stack
 * first, since the page is built as its child, then hands the stack to the window. Two file-local
 * helpers make the labels, and Qt's parent links own the widgets.
 */
#include "shell/main_window.h"

#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvio {

namespace {

QLabel *createTitleLabel(QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("Tarvio"), parent);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 3);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *createDataDirectoryLabel(const QString &dataDirectory, QWidget *parent)
{
    // A free function has no tr() of its own, so the text uses the MainWindow translation context.
    auto *label = new QLabel(MainWindow::tr("Cartella dei dati: %1")
                                 .arg(QDir::toNativeSeparators(dataDirectory)),
                             parent);
    label->setObjectName(QStringLiteral("dataDirectoryLabel"));
    label->setAlignment(Qt::AlignCenter);
    // People copy this path when they back up or move their data.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    // The colour comes from the palette, not from a fixed value, so it fits the theme in force
    // when the label is built.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

MainWindow::MainWindow(const QString &dataDirectory, QWidget *parent)
    : QMainWindow(parent)
    , m_pages(new QStackedWidget(this))
{
    setWindowTitle(QStringLiteral("Tarvio"));
    setMinimumSize(1024, 700);
    m_pages->addWidget(createPlaceholderPage(dataDirectory));
    setCentralWidget(m_pages);
}

QWidget *MainWindow::createPlaceholderPage(const QString &dataDirectory)
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("placeholderPage"));
    auto *layout = new QVBoxLayout(page);
    // Equal stretches above and below keep the two labels vertically centred at any window height.
    layout->addStretch();
    layout->addWidget(createTitleLabel(page));
    layout->addSpacing(12);
    layout->addWidget(createDataDirectoryLabel(dataDirectory, page));
    layout->addStretch();
    return page;
}

} // namespace tarvio

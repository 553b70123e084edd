#pragma once

#include "domain/company/app_theme.h"

#include <QPalette>
#include <QTest>
#include <QWidget>

namespace tarvio::test {

// The rows of a test that reads a page in the theme switched to: each theme as the page was
// built in, and each one after the other.
inline void addThemeSwitchRows()
{
    QTest::addColumn<bool>("firstDark");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false << false;
    QTest::newRow("dark") << true << true;
    QTest::newRow("dark after light") << false << true;
    QTest::newRow("light after dark") << true << false;
}

// Gives `page` the palette of the first theme, then that of the second, as a switch between
// themes does; returns the second.
inline QPalette switchThemes(QWidget *page, bool firstDark, bool dark)
{
    page->setPalette((firstDark ? darkBaseTheme() : lightBaseTheme()).palette());
    const QPalette shown = (dark ? darkBaseTheme() : lightBaseTheme()).palette();
    page->setPalette(shown);
    return shown;
}

} // namespace tarvio::test

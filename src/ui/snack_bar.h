#pragma once

#include <QString>

#include <chrono>

class QWidget;

namespace tarvio {

enum class SnackBarStyle {
    // The usual dark message bar.
    Plain,
    // Grey, with text that can be selected and copied through its context menu.
    Selectable,
};

inline constexpr std::chrono::milliseconds snackBarDuration{4000};

// Shows `message` in a bar at the bottom of the window holding `context` (across a narrow
// window, centred at most 672 pixels wide in a wider one) for
// snackBarDuration. One bar at a time: a new one replaces the one still shown. The bar stays
// under any dialog opened above `context`, as the page it belongs to does; a bar of a dialog's
// own content shows above that dialog.
void showSnackBar(QWidget *context, const QString &message,
                  SnackBarStyle style = SnackBarStyle::Plain);

// The bar shown now in the window holding `widget`, or nullptr; a test seam.
QWidget *currentSnackBar(QWidget *widget);

} // namespace tarvio

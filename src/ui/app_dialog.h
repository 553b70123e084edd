#pragma once

#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tarvio {

// Shows `content` modally inside the window that holds `context`: a dark barrier over the whole
// window and a framed dialog centred on it (16 pixels from the window's left and right edges,
// 24 from the top and bottom, at most maxDialogWidth(window width) wide; taller content scrolls).
// The frame brings its own 24-pixel padding. Completes with the value given to closeAppDialog,
// or an invalid QVariant when the dialog is dismissed (a click on the barrier, Escape) or its
// window goes away. The content is reparented into the frame and deleted after the dialog closes,
// so read what it holds before closing and pass it as the result. Every label in it is
// selectable. Completes at once with an invalid QVariant when `context` is null.
QCoro::Task<QVariant> showAppDialog(QWidget *context, QWidget *content);

// The same, as a sheet risen from the bottom edge of the window: as wide as a dialog may be,
// 85 % of the window's height whatever the content's, its content scrolling inside.
QCoro::Task<QVariant> showAppBottomSheet(QWidget *context, QWidget *content);

// Closes the dialog that holds `contentOrChild` with `result`; does nothing outside a dialog.
void closeAppDialog(QWidget *contentOrChild, const QVariant &result = {});

// Makes a click outside and Escape ask first while `unsaved` says that the dialog holding `content`
// holds choices not yet saved: "Modifiche non salvate" with "Annulla", which keeps the dialog open
// with every choice, and "Chiudi senza salvare", which dismisses it. A dialog closed by
// closeAppDialog (its own buttons, a save that succeeded) is not asked about.
void guardDismissal(QWidget *content, std::function<bool()> unsaved);

// With W the width available: W - 32 clamped to [0, 900]; when that is 0, the smaller of W and 900.
int maxDialogWidth(int availableWidth);

// A dialog titled "Errore" showing `message` as selectable text with one "OK" button; completes
// when it is closed by the button, a click outside or Escape.
QCoro::Task<void> showSelectableErrorDialog(QWidget *context, QString message);

// `title` in bold above `text`, with "Annulla" and `confirmLabel`; true only when the latter is
// pressed. The content is named "confirmDialog", its buttons "cancelButton" and "confirmButton".
QCoro::Task<bool> showConfirmDialog(QWidget *context, QString title, QString text, QString confirmLabel);

// The content of the dialog opened last and still open in the window holding `context`, or
// nullptr; tests use it to reach the dialog a page opened.
QWidget *currentAppDialog(const QWidget *context);

} // namespace tarvio

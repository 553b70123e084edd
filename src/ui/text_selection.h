#pragma once

class QApplication;
class QWidget;

namespace tarvio {

// Makes every QLabel of the application selectable with the mouse and copyable through its
// context menu, as if the whole window sat in one selection area. Calling it again does nothing.
//
// A label inside a clickable parent still passes a plain click (press and release without
// dragging) on to that parent; dragging across it selects text instead. Clickable parents are
// QAbstractButtons and widgets with the dynamic property "tarvioClickable" set to true.
// A label with the dynamic property "tarvioSelectable" set to false is left as it is.
void installTextSelection(QApplication &app);

// Makes the labels under `root` (and `root` itself, when it is one) selectable at once, for views
// such as dialogs that promise selectable text whether or not installTextSelection ran.
void makeTextSelectable(QWidget *root);

} // namespace tarvio

/*
 * Keeps long names from widening a combo box and makes long lists searchable by typing.
 * fitChoiceBox works on the entries present when it is called, so the box must be filled first.
 */
#include "ui/choice_combo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>

namespace tarvio {

namespace {

constexpr int kShortenedNameCharacters = 40;

} // namespace

QString shortenedChoiceName(const QString &name)
{
    if (name.size() <= kShortenedNameCharacters)
        return name;
    // The ellipsis counts towards the limit: 41 characters become 39 plus the ellipsis, 40 in all.
    return name.left(kShortenedNameCharacters - 1) + QChar(0x2026);
}

void fitChoiceBox(QComboBox *box)
{
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(16);
    box->setSizePolicy(QSizePolicy::Expanding, box->sizePolicy().verticalPolicy());
    box->view()->setTextElideMode(Qt::ElideRight);
    for (int index = 0; index < box->count(); ++index) {
        const QString text = box->itemText(index);
        if (text.size() <= kChoiceBoxShownCharacters)
            continue;
        // The full text is saved as the tooltip before the entry itself is cut.
        box->setItemData(index, text, Qt::ToolTipRole);
        box->setItemText(index, text.left(kChoiceBoxShownCharacters - 1) + QChar(0x2026));
    }
    box->setMaxVisibleItems(kChoiceBoxRows);
    if (box->count() <= kChoiceBoxRows)
        return;
    // Typing finds an entry; what is typed never becomes one.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // The completer and the line edit exist only once the box is editable, so setEditable has to
    // come before these calls.
    box->completer()->setFilterMode(Qt::MatchContains);
    box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    box->completer()->setCompletionMode(QCompleter::PopupCompletion);
    box->completer()->setMaxVisibleItems(kChoiceBoxRows);
    QObject::connect(box->lineEdit(), &QLineEdit::editingFinished, box, [box] {
        // Text that names no entry gives way to the chosen entry again.
        if (box->findText(box->currentText()) < 0)
            box->setEditText(box->itemText(box->currentIndex()));
    });
}

} // namespace tarvio

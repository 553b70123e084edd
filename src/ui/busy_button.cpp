/*
 * Swaps a button's label for a spinner while work runs, keeping the label aside so it can return
 * afterwards.
 */
#include "ui/busy_button.h"

#include "ui/loading_widget.h"

#include <QHBoxLayout>

namespace tarvio {

BusyButton::BusyButton(const QString &label, QWidget *parent)
    : QPushButton(label, parent), m_label(label), m_spinner(new LoadingWidget(this))
{
    m_spinner->setObjectName(QStringLiteral("busySpinner"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_spinner);
    m_spinner->hide();
    setMinimumWidth(96);
}

void BusyButton::setLabel(const QString &label)
{
    // While busy the new label is only stored; setBusy(false) puts it on the button.
    m_label = label;
    if (!m_busy)
        setText(label);
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : m_label);
    m_spinner->setVisible(busy);
}

} // namespace tarvio

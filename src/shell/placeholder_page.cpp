#include "placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarvio {

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent)
    : QWidget(parent), m_title(title)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(28);
    font.setBold(true);
    label->setFont(font);
    layout->addWidget(label, 1);
}

} // namespace tarvio

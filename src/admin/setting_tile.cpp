/*
 * Builds a settings row from two stacked labels and a two-page trailing stack, and turns a left
 * release inside it into the clicked signal. The busy state is not stored apart: it is the index
 * of the stack's current page. The active flag is separate from it, so a busy tile still emits
 * clicks unless its owner also calls setActive(false).
 */
#include "admin/setting_tile.h"

#include "ui/loading_widget.h"
#include "ui/palette_glyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvio {

SettingTile::SettingTile(char32_t icon, QWidget *parent)
    : QFrame(parent),
      m_icon(icon),
      m_iconLabel(nullptr),
      m_title(new QLabel(this)),
      m_subtitle(new QLabel(this)),
      m_trailing(new QStackedWidget(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_subtitle);
    layout->addLayout(texts, 1);
    m_iconLabel = new QLabel(m_trailing);
    // Drawn in the text colour, so that it follows a change between light and dark.
    PaletteGlyph::onLabel(m_iconLabel, m_icon);
    m_trailing->addWidget(m_iconLabel);
    // The order of the two addWidget calls fixes the page numbers: the icon is 0 and the spinner
    // 1, as setBusy and isBusy expect.
    m_trailing->addWidget(new LoadingWidget(m_trailing));
    m_trailing->setFixedSize(28, 28);
    layout->addWidget(m_trailing);
    setActive(true);
}

void SettingTile::setTitle(const QString &title) { m_title->setText(title); }
void SettingTile::setSubtitle(const QString &subtitle) { m_subtitle->setText(subtitle); }
void SettingTile::setBusy(bool busy) { m_trailing->setCurrentIndex(busy ? 1 : 0); }
QString SettingTile::title() const { return m_title->text(); }
QString SettingTile::subtitle() const { return m_subtitle->text(); }
bool SettingTile::isBusy() const { return m_trailing->currentIndex() == 1; }

void SettingTile::setActive(bool active)
{
    m_active = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SettingTile::click()
{
    if (m_active)
        Q_EMIT clicked();
}

void SettingTile::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // The position is relative to the tile, so on a tile 300 wide a release at x = 310 is dropped:
    // dragging off before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

} // namespace tarvio

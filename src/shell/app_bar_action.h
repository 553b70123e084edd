#pragma once

#include <QToolButton>

namespace tarvio {

// An icon button at the right end of the app bar. Its glyph is drawn in the bar's foreground
// colour and drawn again whenever the palette changes, so a theme switch never leaves it in the
// previous theme's colour; disabled, it shows a faded glyph.
class AppBarAction : public QToolButton {
    Q_OBJECT
public:
    AppBarAction(char32_t glyph, const QString &toolTip, const QString &objectName, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintGlyph();

    char32_t m_glyph;
};

} // namespace tarvio

#pragma once

#include "ui/icon_catalogue.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tarvio {

// Opens the icon picker for a certificate type.
class FontAwesomeIconPicker {
public:
    // Completes with the key of the tapped icon, or nothing when the dialog is cancelled or
    // dismissed. `currentKey` is highlighted when it is in the catalogue.
    static QCoro::Task<std::optional<QString>> show(QWidget *context,
                                                    std::optional<QString> currentKey);
};

// One square of the grid: the icon in a rounded box, the label as tooltip.
class IconPickerCell : public QAbstractButton {
    Q_OBJECT
public:
    IconPickerCell(const FontAwesomeIconOption &option, bool current, QWidget *parent);

    QString key() const { return m_option.key; }
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FontAwesomeIconOption m_option;
    bool m_current;
};

// Lays the cells out five to a row, square, twelve pixels apart; its height follows its width.
class IconPickerGrid : public QWidget {
    Q_OBJECT
public:
    explicit IconPickerGrid(QWidget *parent = nullptr);

    void setCells(const QList<IconPickerCell *> &cells);
    QList<IconPickerCell *> cells() const { return m_cells; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCells();

    QList<IconPickerCell *> m_cells;
};

// The dialog body: title, search field, grid (or "Nessuna icona trovata") and "Annulla".
// Closes its dialog with the chosen key as a QString, or with nothing.
class IconPickerView : public QWidget {
    Q_OBJECT
public:
    explicit IconPickerView(std::optional<QString> currentKey, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QList<FontAwesomeIconOption> visibleOptions() const { return m_visibleOptions; }
    QList<IconPickerCell *> cells() const { return m_grid->cells(); }
    bool showsNoResults() const;

private:
    QWidget *buildBody();
    QWidget *buildActions();
    void setSearchText(const QString &text);
    void rebuildGrid();

    std::optional<QString> m_currentKey;
    QList<FontAwesomeIconOption> m_visibleOptions;
    QLineEdit *m_search = nullptr;
    QStackedWidget *m_pages = nullptr;
    IconPickerGrid *m_grid = nullptr;
    QLabel *m_noResults = nullptr;
};

} // namespace tarvio

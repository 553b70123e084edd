#pragma once

#include "domain/territory/assigned_area_state.h"

#include <QWidget>

#include <functional>

namespace tarvio {

class BusyButton;

// The house numbers of the status sheet with their four status chips, drawn by one widget: a
// street may offer a hundred numbers, and four hundred buttons take longer to open than the
// sheet may. A click on a chip (or Space on the one with the focus frame, moved with the arrow
// keys) chooses it in the draft; nothing is written here.
class HouseStatusRows : public QWidget {
    Q_OBJECT
public:
    HouseStatusRows(StreetStatusDraft &draft, QWidget *parent = nullptr);

    // Where the chip of `status` for `houseNumber` is drawn; empty when there is no such chip.
    QRect chipRect(const QString &houseNumber, const QString &status) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRect rowRect(int row) const;
    QRect chipRectAt(int row, int chip) const;
    void choose(int row, int chip);
    int chipWidth() const;
    int labelWidth() const;

    StreetStatusDraft &m_draft;
    int m_focusRow = 0;
    int m_focusChip = 0;
};

// The content of a street's status sheet: the street's name, the house numbers with their
// chips, and "Salva". Saving goes through `saveStatuses`; the sheet closes only when it succeeded, and a
// failure is said in a bar with the choices kept for another try.
class StreetStatusSheet : public QWidget {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<Outcome>(HouseStatuses)>;

    StreetStatusSheet(StreetStatusDraft draft, Save saveStatuses, QWidget *parent = nullptr);

    const StreetStatusDraft &draft() const { return m_draft; }
    HouseStatusRows *rows() const { return m_rows; }
    BusyButton *saveButton() const { return m_saveButton; }
    QCoro::Task<void> save();

private:
    StreetStatusDraft m_draft;
    Save m_save;
    HouseStatusRows *m_rows = nullptr;
    BusyButton *m_saveButton = nullptr;
};

} // namespace tarvio

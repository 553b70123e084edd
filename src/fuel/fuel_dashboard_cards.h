#pragma once

#include <QFrame>
#include <QPushButton>
#include <QStyledItemDelegate>

class QLabel;

namespace tarvio {

// A raised card with rounded corners; the fuel page's figures, days and cards sit in them.
class FuelCardFrame : public QFrame {
    Q_OBJECT
public:
    explicit FuelCardFrame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One figure of the dashboard: its icon in the primary colour, the label, the value in large bold
// type and, for the price card, a note on where the prices come from.
class FuelKpiCard : public FuelCardFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;

    FuelKpiCard(char32_t icon, const QString &label, const QString &value, const QString &note,
                QWidget *parent = nullptr);
};

// A card row: a leading icon, a title, a subtitle of one or more lines and a bold figure at the end.
QWidget *fuelRowCard(char32_t icon, const QString &title, const QString &subtitle, const QString &trailing,
                     QWidget *parent);

// The extended floating button at the bottom right of a tab: an icon and a label.
class FuelFloatingButton : public QPushButton {
    Q_OBJECT
public:
    FuelFloatingButton(char32_t icon, const QString &label, QWidget *parent);
    // Keeps itself 16 pixels from its parent's bottom right corner.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
};

// Paints the rows of the entries list as cards, 8 pixels apart.
class FuelEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

namespace fuel_icons {
inline constexpr char32_t kFuelPump = 0xE546;
inline constexpr char32_t kReceipt = 0xE8B0;
inline constexpr char32_t kRoute = 0xE52E;
inline constexpr char32_t kCar = 0xE531;
inline constexpr char32_t kPriceChange = 0xE8E5;
inline constexpr char32_t kCalendar = 0xE935;
inline constexpr char32_t kCreditCard = 0xE870;
inline constexpr char32_t kAdd = 0xE145;
inline constexpr char32_t kSave = 0xE161;
inline constexpr char32_t kMenu = 0xE5D2;
} // namespace fuel_icons

} // namespace tarvio

/*
 * Lays the dates around the focused month out as a table of weeks. Only the dates are cached;
 * selection, month membership and highlight are asked of the state whenever a cell is read. On
 * each change of the state, reload() swaps the dates and reports the cells as changed without a
 * reset, so indexes held by views stay valid. The state is held by reference and must outlive the
 * model's use of it.
 */
#include "domain/calendar/calendar_month_model.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kColumns = 7;

} // namespace

CalendarMonthModel::CalendarMonthModel(CalendarState &state, QObject *parent)
    : QAbstractTableModel(parent), m_state(state), m_days(calendar_month::gridDays(state.focusedMonth()))
{
    connect(&state, &CalendarState::changed, this, &CalendarMonthModel::reload);
}

int CalendarMonthModel::rowCount(const QModelIndex &parent) const
{
    // 42 cells over 7 columns make 6 rows. A valid parent gets 0 because cells have no children.
    return parent.isValid() ? 0 : calendar_month::kGridCells / kColumns;
}

int CalendarMonthModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QDate CalendarMonthModel::dateAt(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QDate();
    // Cells run row by row: row 2, column 3 is 2 * 7 + 3 = 17.
    return m_days.value(index.row() * kColumns + index.column());
}

QModelIndex CalendarMonthModel::indexOf(const QDate &day) const
{
    // The reverse of dateAt(): cell 17 gives row 17 / 7 = 2 and column 17 % 7 = 3. A day outside
    // the grid gives an invalid index.
    const qsizetype cell = m_days.indexOf(day);
    return cell < 0 ? QModelIndex() : index(int(cell / kColumns), int(cell % kColumns));
}

QVariant CalendarMonthModel::data(const QModelIndex &index, int role) const
{
    const QDate day = dateAt(index);
    // An index that dateAt() refuses comes back as an invalid date and ends here.
    if (!day.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole: return QString::number(day.day());
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case DateRole: return day;
    // False for the leading and trailing days that the grid borrows from the neighbouring months.
    case InMonthRole: return calendar_month::isSameMonth(day, m_state.focusedMonth());
    case SelectedRole: return day == m_state.selectedDay();
    case TodayRole: return day == QDate::currentDate();
    case HighlightRole: return int(m_state.highlightOf(day));
    default: return {};
    }
}

QVariant CalendarMonthModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList weekdays{u"Lun"_s, u"Mar"_s, u"Mer"_s, u"Gio"_s, u"Ven"_s, u"Sab"_s, u"Dom"_s};
    // The range test protects the list access below; row headers and other roles go to the base
    // class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    return weekdays.at(section);
}

QHash<int, QByteArray> CalendarMonthModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert({{DateRole, "date"}, {InMonthRole, "inMonth"}, {SelectedRole, "selected"},
                  {TodayRole, "today"}, {HighlightRole, "highlight"}});
    return names;
}

void CalendarMonthModel::reload()
{
    // The grid always has 42 cells: a new month changes what they hold, never their number.
    m_days = calendar_month::gridDays(m_state.focusedMonth());
    // Without a list of roles the signal covers them all, which is needed because a change may
    // touch the selection or a highlight while the dates stay the same.
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

} // namespace tarvio

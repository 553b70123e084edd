#pragma once

#include <QCoroTask>
#include <QStringList>
#include <optional>

class QWidget;

namespace tarvio::punch_clock_dialogs {

inline constexpr int kMinRadiusMeters = 200;
inline constexpr int kMaxRadiusMeters = 3000;
inline constexpr int kRadiusStepMeters = 200;
inline constexpr int kDefaultRadiusMeters = 1500;
inline constexpr int kStreetListMaxHeight = 320;

// "1500 m (1.50 km)".
QString radiusText(int meters);

// Asks how wide the area around the target is; none when the user cancels or dismisses.
QCoro::Task<std::optional<int>> selectAreaRadiusMeters(QWidget *context);
// Lists the streets found (or says that there are none) until the user closes it.
QCoro::Task<void> showStreetResults(QWidget *context, QStringList streets);

} // namespace tarvio::punch_clock_dialogs

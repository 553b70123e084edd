#pragma once

#include <cmath>

// What one refuelling can amount to. The entry form refuses more, and the server's access rules
// refuse an entry whose amounts are not finite numbers within these bounds, so that one entry
// can never turn every total into an infinite or meaningless figure.
namespace tarvio::fuel_bounds {

inline constexpr double kMaxLiters = 2'000;
inline constexpr double kMaxPricePerLiter = 50;
inline constexpr double kMaxDistanceKm = 10'000;
inline constexpr double kMaxTollCost = 2'000;
// The total of the largest entry the form lets through, rounding included.
inline constexpr double kMaxTotalCost = kMaxLiters * kMaxPricePerLiter + kMaxTollCost + 1;

inline bool isWithin(double value, double max)
{
    return std::isfinite(value) && value >= 0 && value <= max;
}

} // namespace tarvio::fuel_bounds

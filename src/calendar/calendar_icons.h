#pragma once

// The Material Icons glyphs of the calendar pages.
namespace tarvio::calendar_icons {

inline constexpr char32_t kChevronLeft = 0xE5CB;
inline constexpr char32_t kChevronRight = 0xE5CC;
inline constexpr char32_t kPlace = 0xE55F;
inline constexpr char32_t kCar = 0xE531;
inline constexpr char32_t kMap = 0xE55B;
inline constexpr char32_t kAddLocation = 0xE567;
inline constexpr char32_t kEventAvailable = 0xE614;
inline constexpr char32_t kClock = 0xE192;

} // namespace tarvio::calendar_icons

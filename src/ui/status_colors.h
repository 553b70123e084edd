#pragma once

#include <QColor>

// The fixed colours that say how something stands (saved, failed, waiting, off), named by their
// shade of the Material palette so that a page says which one it means.
namespace tarvio::statusColors {

inline const QColor red500(0xF4, 0x43, 0x36);
inline const QColor red700(0xD3, 0x2F, 0x2F);
inline const QColor red800(0xC6, 0x28, 0x28);
inline const QColor red900(0xB7, 0x1C, 0x1C);
inline const QColor green500(0x4C, 0xAF, 0x50);
inline const QColor green600(0x43, 0xA0, 0x47);
inline const QColor green700(0x38, 0x8E, 0x3C);
inline const QColor green800(0x2E, 0x7D, 0x32);
inline const QColor orange500(0xFF, 0x98, 0x00);
inline const QColor orange600(0xFB, 0x8C, 0x00);
inline const QColor orange700(0xF5, 0x7C, 0x00);
inline const QColor orange800(0xEF, 0x6C, 0x00);
inline const QColor amber500(0xFF, 0xC1, 0x07);
inline const QColor blue500(0x21, 0x96, 0xF3);
inline const QColor blue700(0x19, 0x76, 0xD2);
inline const QColor blueGrey500(0x60, 0x7D, 0x8B);
inline const QColor grey500(0x9E, 0x9E, 0x9E);
inline const QColor grey600(0x75, 0x75, 0x75);
inline const QColor grey700(0x61, 0x61, 0x61);

} // namespace tarvio::statusColors

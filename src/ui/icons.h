/*
 * Maps readable names to single Unicode code points as compile-time constants, with no state and
 * nothing to initialise. A constant is just a number and carries no font, so the caller has to
 * pair it with the font it was taken from. The first and longer group belongs to the Material set,
 * the closing fa entry to Font Awesome. Both sets use the private use area U+E000 to U+F8FF, where
 * a number can mean a different picture in another font; a wrong pairing still compiles, then
 * draws a wrong or missing glyph.
 */
#pragma once

// The icons the pages draw, by name: code points of the outlined Material glyph set (drawn with
// materialIcon(installedMaterialGlyph(…))), named after the glyph, so that one picture used for
// two purposes keeps one name.
namespace tarvio::icons {

// The Material names stand in alphabetical order, not in code point order, so a new glyph goes in
// at its name's place. inline constexpr lets many sources include the header and still share one
// definition, and char32_t suits QString::fromUcs4(), which map_markers.cpp uses to turn a code
// point into text.
inline constexpr char32_t accessTime = 0xE192;
inline constexpr char32_t add = 0xE145;
inline constexpr char32_t addLocation = 0xE567;
inline constexpr char32_t addRoad = 0xEF3B;
inline constexpr char32_t apartment = 0xEA40;
inline constexpr char32_t arrowBack = 0xE5C4;
inline constexpr char32_t brokenImage = 0xE3AD;
inline constexpr char32_t build = 0xE869;
inline constexpr char32_t business = 0xE0AF;
inline constexpr char32_t cake = 0xE7E9;
inline constexpr char32_t calendarToday = 0xE935;
inline constexpr char32_t cameraAlt = 0xE3B0;
inline constexpr char32_t cardMembership = 0xE8F7;
inline constexpr char32_t chat = 0xE0CB;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t checkCircle = 0xE92D;
inline constexpr char32_t chevronLeft = 0xE5CB;
inline constexpr char32_t chevronRight = 0xE5CC;
inline constexpr char32_t close = 0xE5CD;
inline constexpr char32_t cloudOff = 0xE2C1;
inline constexpr char32_t cloudUpload = 0xE2C3;
inline constexpr char32_t contactMail = 0xE0D0;
inline constexpr char32_t contactPhone = 0xE0CF;
inline constexpr char32_t contacts = 0xE0BA;
inline constexpr char32_t contentCopy = 0xE14D;
inline constexpr char32_t creditCard = 0xE870;
inline constexpr char32_t dashboard = 0xE871;
// Plain delete is a C++ keyword and can't name a constant. This and deleteOutline are two glyphs,
// so swapping one for the other changes the picture.
inline constexpr char32_t deleteBin = 0xE872;
inline constexpr char32_t deleteOutline = 0xE92E;
inline constexpr char32_t description = 0xE873;
inline constexpr char32_t directions = 0xE52E;
inline constexpr char32_t directionsCar = 0xE531;
// A separate glyph from fileDownload below (0xF090 against 0xE2C4), so the two names aren't
// interchangeable.
inline constexpr char32_t download = 0xF090;
inline constexpr char32_t edit = 0xE3C9;
inline constexpr char32_t emojiEvents = 0xEA23;
// The first code point of the private use area, so a range check on these values has to include
// 0xE000 itself.
inline constexpr char32_t error = 0xE000;
inline constexpr char32_t errorOutline = 0xE001;
inline constexpr char32_t event = 0xE878;
inline constexpr char32_t eventAvailable = 0xE614;
inline constexpr char32_t expandLess = 0xE5CE;
inline constexpr char32_t expandMore = 0xE5CF;
inline constexpr char32_t fileDownload = 0xE2C4;
inline constexpr char32_t fileUpload = 0xE2C6;
inline constexpr char32_t filterList = 0xE152;
inline constexpr char32_t flag = 0xE153;
inline constexpr char32_t group = 0xE7EF;
inline constexpr char32_t groupAdd = 0xE7F0;
inline constexpr char32_t history = 0xE889;
inline constexpr char32_t image = 0xE3F4;
inline constexpr char32_t info = 0xE88E;
inline constexpr char32_t insights = 0xF092;
inline constexpr char32_t inventory = 0xE1A1;
inline constexpr char32_t language = 0xE894;
inline constexpr char32_t localGasStation = 0xE546;
inline constexpr char32_t locationOn = 0xE0C8;
inline constexpr char32_t locationSearching = 0xE1B7;
inline constexpr char32_t lock = 0xE897;
inline constexpr char32_t lockOpen = 0xE898;
inline constexpr char32_t login = 0xEA77;
inline constexpr char32_t logout = 0xE9BA;
inline constexpr char32_t mail = 0xE158;
inline constexpr char32_t manageAccounts = 0xF02E;
inline constexpr char32_t map = 0xE55B;
inline constexpr char32_t menu = 0xE5D2;
inline constexpr char32_t message = 0xE0C9;
inline constexpr char32_t person = 0xE7FD;
inline constexpr char32_t personAdd = 0xE7FE;
inline constexpr char32_t personOff = 0xE510;
inline constexpr char32_t phone = 0xE0CD;
inline constexpr char32_t pictureAsPdf = 0xE415;
inline constexpr char32_t place = 0xE55F;
inline constexpr char32_t playArrow = 0xE037;
inline constexpr char32_t receipt = 0xE8B0;
inline constexpr char32_t refresh = 0xE5D5;
inline constexpr char32_t remove = 0xE15B;
inline constexpr char32_t save = 0xE161;
inline constexpr char32_t schedule = 0xE8B5;
inline constexpr char32_t school = 0xE80C;
inline constexpr char32_t search = 0xE8B6;
inline constexpr char32_t share = 0xE80D;
inline constexpr char32_t star = 0xE838;
inline constexpr char32_t stop = 0xE047;
inline constexpr char32_t storage = 0xE1DB;
inline constexpr char32_t swapHoriz = 0xE8D4;
inline constexpr char32_t tableChart = 0xE265;
inline constexpr char32_t timer = 0xE425;
inline constexpr char32_t trendingUp = 0xE8E5;
inline constexpr char32_t verifiedUser = 0xE8E8;
inline constexpr char32_t warehouse = 0xEBB8;

// Font Awesome (solid) glyphs, drawn with fontAwesomeFont.
inline constexpr char32_t faMapMarker = 0xF3C5;

} // namespace tarvio::icons

#pragma once

#include "shell/signed_in_page.h"

#include <QString>
#include <functional>

class QFrame;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tarvio {

class AppContext;

// The working pages of the studio module: the app bar's title, no drawer, and the bar's back
// action replacing the page with the hub. The body is a stack of a spinner, a
// centred message and the page's content.
class StudioWorkingPage : public SignedInPage {
    Q_OBJECT
public:
    StudioWorkingPage(AppContext &context, const QString &title, QWidget *parent = nullptr);

    // What the centred message says while it is shown, else "".
    QString messageText() const;

protected:
    void showLoading();
    void showMessage(const QString &text);
    void showContent();
    void setContent(QWidget *content);

private:
    QStackedLayout *m_stack = nullptr;
    QLabel *m_message = nullptr;
};

// The page built only while the company's flag `flagKey` is on.
QWidget *gatedStudioPage(AppContext &context, const QString &flagKey, std::function<QWidget *()> build);

// A rounded card with a column inside, 16 pixels of padding.
struct StudioCard {
    QFrame *frame;
    QVBoxLayout *column;
};
StudioCard studioCard(const QString &name, QWidget *parent);
// A card of a list: title, grey subtitle lines, and an optional button at the end; a click on
// the card's text runs `onClick`.
QFrame *listCard(const QString &name, char32_t icon, const QString &title, const QString &subtitle,
                 QWidget *endButton, std::function<void()> onClick, QWidget *parent);

// Material glyphs of the studio pages (outlined code points).
namespace studio_icons {
inline constexpr char32_t kDownload = 0xF090;
inline constexpr char32_t kSwap = 0xE8D4;
inline constexpr char32_t kStorage = 0xE1DB;
inline constexpr char32_t kDelete = 0xE872;
inline constexpr char32_t kBuild = 0xE869;
inline constexpr char32_t kLockOpen = 0xE898;
inline constexpr char32_t kFile = 0xE873;
inline constexpr char32_t kBack = 0xE5C4;
inline constexpr char32_t kAdd = 0xE145;
inline constexpr char32_t kPersonAdd = 0xE7FE;
inline constexpr char32_t kGroup = 0xE7EF;
inline constexpr char32_t kTemplate = 0xE265;
inline constexpr char32_t kHistory = 0xE889;
inline constexpr char32_t kInfo = 0xE88E;
inline constexpr char32_t kPerson = 0xE7FD;
} // namespace studio_icons

} // namespace tarvio

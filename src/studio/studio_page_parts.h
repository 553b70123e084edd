#pragma once

#include "domain/studio/studio_lists.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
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
    // A scrolling column of cards as the content; answers the widget that holds the cards.
    QWidget *setListContent(QVBoxLayout *&column);
    // The spinner, "Nessuno studio associato all'utente corrente." or `errorText` for `view`;
    // true when the list is ready to be drawn.
    bool showListState(StudioListView view, const QString &errorText);

private:
    QStackedLayout *m_stack = nullptr;
    QLabel *m_message = nullptr;
};

// The page built only while the company's flag `flagKey` is on.
QWidget *gatedStudioPage(AppContext &context, const QString &flagKey, std::function<QWidget *()> build);

// The save of a studio page's dialog: `problem` (the form's own check) or the failure `write`
// answers shows in the dialog's error line (until a field is changed), and the dialog stays open with its
// values; else it closes. Nothing is written once `page` is gone.
QCoro::Task<void> saveFromDialog(QPointer<QWidget> page, std::optional<QString> problem,
                                 std::function<QCoro::Task<std::optional<QString>>()> write, QPointer<QWidget> dialog,
                                 QPointer<QLabel> error, QPointer<QPushButton> save);

// Fetches the exported file behind `url` and hands it to the desktop's file saver (the desktop's
// form of a download link), then tells on `page` where it went or why it could not.
QCoro::Task<void> saveExportFile(AppContext &context, QPointer<QWidget> page, QString url);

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

} // namespace tarvio

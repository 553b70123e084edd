/*
 * Builds what the studio pages share: a page whose body switches between spinner, message and
 * content, the cards drawn in it, and the coroutines behind a dialog's save button and an export
 * download. A derived page sets its content once, lets `showListState` decide what is seen, and
 * calls `showContent` after drawing. The coroutines hold their widgets through `QPointer`, since a
 * page or dialog can be closed while they wait, and check them again after each wait.
 */
#include "studio/studio_page_parts.h"

#include "domain/company/user_message.h"
#include "domain/studio/studio_export_state.h"
#include "platform/file_saver.h"
#include "shell/app_context.h"
#include "shell/feature_gate.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "ui/app_dialog.h"
#include "ui/icon_button.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Has to stay the route under which the hub is registered, as the back action of the working pages
// goes there by this name.
const QString kHub = u"/studio-module"_s;

// A card whose text area reacts to clicks, as a list tile does.
class ClickableArea : public QWidget {
public:
    ClickableArea(std::function<void()> onClick, QWidget *parent) : QWidget(parent), m_onClick(std::move(onClick))
    {
        // Without a handler the area keeps the normal cursor and lets presses through to its
        // parent, so a card that does nothing doesn't look clickable.
        if (m_onClick) {
            setCursor(Qt::PointingHandCursor);
            // The program's selectable labels pass a plain click on to such a parent.
            setProperty("tarvioClickable", true);
        }
    }

protected:
    // Taken, so that the release comes back here.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (m_onClick && event->button() == Qt::LeftButton)
            event->accept();
        else
            QWidget::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release has to fall inside the area: pressing, dragging out and letting go elsewhere
        // runs nothing.
        if (m_onClick && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

StudioWorkingPage::StudioWorkingPage(AppContext &context, const QString &title, QWidget *parent)
    : SignedInPage(context, title, parent)
{
    // No window is as wide as the largest int, so the width at which the drawer would appear is
    // never reached.
    setDrawerMinimumWidth(std::numeric_limits<int>::max());
    // Holds a reference to the context, not to the page, so the context has to outlive the app
    // bar.
    const auto toHub = [&context] { context.navigator().pushReplacementNamed(kHub); };
    appBar()->setOnBack(toHub);

    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    // The order of adding fixes the indexes that `showLoading` and `showContent` use: 0 spinner, 1
    // message, 2 content. The first widget added becomes the current one, so a new page opens on
    // the spinner.
    m_stack->addWidget(new LoadingWidget(body));
    m_message = new QLabel(body);
    m_message->setObjectName(u"centredMessage"_s);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setContentsMargins(24, 24, 24, 24);
    m_stack->addWidget(m_message);
    setBody(body);
}

QString StudioWorkingPage::messageText() const
{
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

void StudioWorkingPage::showLoading()
{
    m_stack->setCurrentIndex(0);
}

void StudioWorkingPage::showMessage(const QString &text)
{
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
}

// To be called once, after the constructor: the content then gets index 2. A second widget would
// land at index 3, where `showContent` doesn't look. Adding leaves the current widget as it is.
void StudioWorkingPage::setContent(QWidget *content)
{
    m_stack->addWidget(content);
}

QWidget *StudioWorkingPage::setListContent(QVBoxLayout *&column)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the width of the viewport, which the word-wrapped labels in the cards
    // need.
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    scroll->setWidget(list);
    setContent(scroll);
    showLoading();
    return list;
}

// For `Ready` the stack is left untouched, so what was shown before stays until the caller has
// drawn its cards and calls `showContent`.
bool StudioWorkingPage::showListState(StudioListView view, const QString &errorText)
{
    switch (view) {
    case StudioListView::Loading:
    case StudioListView::Waiting:
        showLoading();
        return false;
    case StudioListView::NoStudio:
        showMessage(u"Nessuno studio associato all'utente corrente."_s);
        return false;
    case StudioListView::Failed:
        showMessage(errorText);
        return false;
    case StudioListView::Ready:
        break;
    }
    return true;
}

void StudioWorkingPage::showContent()
{
    m_stack->setCurrentIndex(2);
}

QWidget *gatedStudioPage(AppContext &context, const QString &flagKey, std::function<QWidget *()> build)
{
    // The studio pages check their flag themselves: the page holds its gate, the route table adds
    // none.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The gate receives the function, not a finished page: nothing of the page is constructed
    // here.
    layout->addWidget(new FeatureGate(context, flagKey, std::move(build)));
    return page;
}

// Three endings: an exception gives the failure text, a returned path is told to the user, and an
// answer without a path says nothing. `context` is held by reference across the waits and has to
// outlive them.
QCoro::Task<void> saveExportFile(AppContext &context, QPointer<QWidget> page, QString url)
{
    FileSaver &saver = context.fileSaver();
    std::optional<QString> saved;
    QString failure;
    try {
        // If the page is closed during the download, the coroutine ends before the saver is asked
        // for anything.
        DownloadedFile file = co_await downloadExportFile(context.backend(), url);
        if (!page)
            co_return;
        QWidget *parent = page.data();
        const QString name = file.name;
        const QString extension = file.extension;
        const QString mimeType = file.mimeType;
        saved = co_await saver.saveFile(parent, name, std::move(file.bytes), extension, mimeType);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    // Reached after the saver's wait or from the catch block, and in both cases the page may have
    // gone in the meantime.
    if (!page)
        co_return;
    if (!failure.isEmpty())
        showSnackBar(page, u"Download non riuscito: "_s + failure);
    else if (saved)
        showSnackBar(page, u"File salvato in "_s + *saved);
}

// Shows the text and hooks every line edit and combo box of the dialog to hide it. Both signals
// come from the user's own input, so a value set by code leaves the error standing. Each hook
// disconnects after firing once.
static void showDialogError(QWidget *dialog, QLabel *error, const QString &text)
{
    error->setText(text);
    error->show();
    // Said once, above the buttons; the next change to a field makes it go.
    const auto hide = [error = QPointer<QLabel>(error)] {
        if (error)
            error->hide();
    };
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
        QObject::connect(edit, &QLineEdit::textEdited, error, hide, Qt::SingleShotConnection);
    for (QComboBox *box : dialog->findChildren<QComboBox *>())
        QObject::connect(box, &QComboBox::activated, error, hide, Qt::SingleShotConnection);
}

// `write` is a parameter held in the coroutine's frame, so its captures live until the write has
// finished, even when the caller doesn't wait for the task.
QCoro::Task<void> saveFromDialog(QPointer<QWidget> page, std::optional<QString> problem,
                                 std::function<QCoro::Task<std::optional<QString>>()> write, QPointer<QWidget> dialog,
                                 QPointer<QLabel> error, QPointer<QPushButton> save)
{
    // The form's own problem comes first, so an invalid form never reaches `write` and the save
    // button stays enabled.
    if (problem) {
        showDialogError(dialog, error, *problem);
        co_return;
    }
    if (!page)
        co_return;
    // Disabled for the length of the write, so that a second click can't start another one.
    save->setEnabled(false);
    const std::optional<QString> failure = co_await write();
    // The dialog can be closed while the write runs; its result is then dropped. This one check
    // also covers `error` and `save`, which therefore have to live as long as the dialog.
    if (!dialog)
        co_return;
    if (failure) {
        save->setEnabled(true);
        showDialogError(dialog, error, *failure);
        co_return;
    }
    closeAppDialog(dialog, true);
}

// The frame belongs to `parent` but is in no layout yet: the caller places it and fills the
// column.
StudioCard studioCard(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    return {frame, column};
}

// An empty `onClick` gives a card that doesn't react, an empty subtitle adds no label, and a null
// `endButton` leaves the end free.
QFrame *listCard(const QString &name, char32_t icon, const QString &title, const QString &subtitle,
                 QWidget *endButton, std::function<void()> onClick, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);
    auto *area = new ClickableArea(std::move(onClick), frame);
    auto *inner = new QHBoxLayout(area);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(12);
    auto *glyph = new QLabel(area);
    glyph->setPixmap(materialIconPixmap(icon, 24, frame->palette().color(QPalette::Highlight)));
    inner->addWidget(glyph, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, area);
    titleLabel->setObjectName(u"cardTitle"_s);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *subtitleLabel = new QLabel(subtitle, area);
        subtitleLabel->setObjectName(u"cardSubtitle"_s);
        subtitleLabel->setWordWrap(true);
        subtitleLabel->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(subtitleLabel);
    }
    inner->addLayout(texts, 1);
    // The area takes all the spare width, so the blank space beside the text is clickable too and
    // the button sits at the far end.
    row->addWidget(area, 1);
    if (endButton) {
        // The button becomes a child of the frame, not of the clickable area, so pressing it
        // doesn't run `onClick`.
        endButton->setParent(frame);
        row->addWidget(endButton, 0, Qt::AlignVCenter);
    }
    return frame;
}

} // namespace tarvio

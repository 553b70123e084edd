/*
 * Contains two pages: one requests an export, the other lists the exports already logged. On the
 * first, the constructor builds the form and prefills company and period; runExport then sends the
 * fields to the state object and shows its answer, with a download button if there is an address.
 * The second redraws its list whenever its state reports a change. Both hand the address to
 * saveExportFile, the log page after asking its state for it.
 */
#include "studio/studio_export_page.h"

#include "studio/studio_dialog_parts.h"

#include "domain/company/user_message.h"
#include "shell/app_context.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

StudioExportPage::StudioExportPage(AppContext &context, QWidget *parent)
    : StudioWorkingPage(context, u"Export paghe"_s, parent), m_state(std::make_unique<StudioExportState>(context.backend()))
{
    setObjectName(u"studioExportPage"_s);
    // The form has to be built first, because the coroutine below writes into its fields.
    setContent(buildContent());
    showLoading();
    QPointer<StudioExportPage> self(this);
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine
    // frame, while captures would be gone with the temporary lambda once the first wait suspends
    // it.
    [](QPointer<StudioExportPage> page) -> QCoro::Task<void> {
        const QString companyId = co_await page->m_state->loadCompanyId();
        // The page may have been closed during the wait; the guarded pointer is then null and no
        // field may be touched.
        if (!page)
            co_return;
        page->m_companyId->setText(companyId);
        page->m_period->setText(StudioExportState::periodOf(QDate::currentDate()));
        page->showContent();
    }(self);
}

QWidget *StudioExportPage::buildContent()
{
    const ScrollingColumn body = buildScrollingColumn(kMaxContentWidth, QMargins(16, 16, 16, 16), 12);
    QWidget *content = body.content;
    QVBoxLayout *column = body.column;

    StudioCard request = studioCard(u"requestCard"_s, content);
    request.column->addWidget(headingLabel(u"Richiedi export"_s, 12, request.frame));
    m_studioId = dialogField(u"studioIdField"_s, QString(), request.frame);
    request.column->addWidget(labelledField(u"Studio ID"_s, m_studioId, request.frame));
    m_companyId = dialogField(u"companyIdField"_s, QString(), request.frame);
    request.column->addWidget(labelledField(u"Company ID"_s, m_companyId, request.frame));
    m_period = dialogField(u"periodField"_s, QString(), request.frame);
    request.column->addWidget(labelledField(u"Periodo (YYYY-MM)"_s, m_period, request.frame));
    m_format = choiceBox(u"formatField"_s, softwareChoices(), u"csv"_s, request.frame);
    request.column->addWidget(labelledField(u"Formato"_s, m_format, request.frame));
    auto *run = new QPushButton(u"Genera export"_s, request.frame);
    run->setObjectName(u"runExportButton"_s);
    run->setDefault(true);
    connect(run, &QPushButton::clicked, this, [this] { runExport(); });
    request.column->addWidget(run, 0, Qt::AlignLeft);
    m_result = new QLabel(request.frame);
    m_result->setObjectName(u"exportResult"_s);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont semiBold = m_result->font();
    semiBold.setWeight(QFont::DemiBold);
    m_result->setFont(semiBold);
    m_result->hide();
    request.column->addWidget(m_result);
    m_download = new QPushButton(u"Scarica il file"_s, request.frame);
    m_download->setObjectName(u"downloadExportButton"_s);
    m_download->hide();
    // The address is read at the time of the click, so one connection serves each later export.
    connect(m_download, &QPushButton::clicked, this, [this] { saveExportFile(context(), this, m_fileUrl); });
    request.column->addWidget(m_download, 0, Qt::AlignLeft);
    column->addWidget(request.frame);

    StudioCard note = studioCard(u"noteCard"_s, content);
    auto *text = new QLabel(u"Il server genera il file dell'export, lo conserva tra i file dello studio e lo "
                            u"registra nel log esportazioni, da cui si può scaricare di nuovo."_s,
                            note.frame);
    text->setWordWrap(true);
    note.column->addWidget(text);
    column->addWidget(note.frame);
    column->addStretch(1);

    return body.scroll;
}

QString StudioExportPage::resultText() const
{
    // isHidden tells whether the label itself was hidden, so the text is still returned when only
    // a parent, such as the form behind the spinner, is out of sight.
    return m_result->isHidden() ? QString() : m_result->text();
}

QCoro::Task<void> StudioExportPage::runExport()
{
    QPointer<StudioExportPage> self(this);
    // The fields are copied before the wait, so the request carries what the form held when it was
    // started.
    const QString studioId = m_studioId->text();
    const QString companyId = m_companyId->text();
    const QString period = m_period->text();
    const QString format = m_format->currentData().toString();
    // Text made only of blanks counts as empty here. The check comes before anything is hidden, so
    // a refused request leaves the previous result on screen.
    if (studioId.trimmed().isEmpty() || companyId.trimmed().isEmpty() || period.trimmed().isEmpty()) {
        showSnackBar(this, u"Compila Studio ID, Company ID e periodo."_s);
        co_return;
    }
    // The previous answer and its button go first, so that they cannot be taken for the result of
    // this run.
    m_result->hide();
    m_download->hide();
    showLoading();
    const Outcome outcome = co_await m_state->run(studioId, companyId, period, format);
    if (!self)
        co_return;
    // Label and button follow their own optional values: a missing answer empties and hides the
    // label, and a missing address clears m_fileUrl and hides the button. The form returns whether
    // or not the run succeeded.
    const std::optional<QString> &answer = m_state->answerText();
    m_result->setText(answer.value_or(QString()));
    m_result->setVisible(answer.has_value());
    m_fileUrl = m_state->downloadUrl().value_or(QString());
    m_download->setVisible(m_state->downloadUrl().has_value());
    showContent();
    showSnackBar(this, outcome.message);
}

StudioLogsPage::StudioLogsPage(AppContext &context, QWidget *parent)
    : StudioWorkingPage(context, u"Log esportazioni"_s, parent), m_state(std::make_unique<StudioLogsState>(context.backend()))
{
    setObjectName(u"studioLogsPage"_s);
    // Yields both the list widget and, through the argument, the column that showState fills, so
    // it must precede the connection and the start of the state.
    m_list = setListContent(m_column);
    // Connected before start, so that a change reported during start is not missed.
    connect(m_state.get(), &StudioLogsState::changed, this, &StudioLogsPage::showState);
    m_state->start();
}

QList<QWidget *> StudioLogsPage::logRows() const
{
    // Only direct children are searched, which is where showState puts the cards by giving them
    // m_list as parent.
    return m_list->findChildren<QWidget *>(u"logRow"_s, Qt::FindDirectChildrenOnly);
}

// The log is taken by value because the coroutine can outlive the button and the lambda that
// started it.
QCoro::Task<void> StudioLogsPage::saveLoggedFile(ExportLog log)
{
    QPointer<QWidget> self(this);
    QString url;
    // A failed lookup ends here with a message, so saving begins only once an address has been
    // obtained.
    try {
        url = co_await m_state->fileUrlOf(std::move(log));
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(this, u"Download non riuscito: "_s + userMessage(error));
        co_return;
    }
    if (self)
        co_await saveExportFile(context(), self, url);
}

void StudioLogsPage::showState()
{
    if (!showListState(m_state->view(), m_state->errorText()))
        return;
    const QAbstractItemModel &logs = m_state->model();
    if (logs.rowCount() == 0) {
        showMessage(u"Nessun log disponibile."_s);
        return;
    }
    // The rows are rebuilt from the model each time; the closing stretch is cleared with them and
    // added again below.
    clearLayout(m_column);
    for (int row = 0; row < logs.rowCount(); ++row) {
        const QModelIndex index = logs.index(row, 0);
        const ExportLog log = index.data(studio_list_roles::kRecord).value<ExportLog>();
        QToolButton *download = nullptr;
        // A log with no file path keeps a null button, so its row offers no download.
        if (!log.filePath.isEmpty()) {
            download = iconToolButton(u"downloadLog"_s, icons::download, palette().color(QPalette::ButtonText),
                                      u"Scarica"_s, nullptr);
            // The lambda holds its own copy of the log, so a click does not depend on the model
            // still having that row.
            connect(download, &QToolButton::clicked, this, [this, log] { saveLoggedFile(log); });
        }
        m_column->addWidget(
            listCard(u"logRow"_s, icons::description, index.data(studio_list_roles::kTitle).toString(),
                     index.data(studio_list_roles::kSubtitle).toString(), download, {}, m_list));
    }
    m_column->addStretch(1);
    showContent();
}

} // namespace tarvio

/*
 * Runs one upload at a time from a click: pick a file, store its bytes through the backend, hand
 * the resulting address to the callback and report the outcome in a snack bar. chooseAndUpload
 * drives this as a coroutine, while setUploading and refreshLook keep the button's look in step
 * with m_uploading. The button can be destroyed during either wait, so its members are used after
 * one only when the guarded pointer is still set.
 */
#include "ui/upload_button.h"

#include "domain/company/user_message.h"
#include "backend/backend.h"
#include "platform/file_picker.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"

#include <QPainter>
#include <QPointer>
#include <QUuid>

namespace tarvio {

namespace {

constexpr int kIconSize = 16;
constexpr int kSpinnerSteps = 12;

} // namespace

// m_ownPicker is declared before m_picker and so is initialised first, which lets m_picker take
// its pointer. A picker passed in stays the caller's and must outlive its use here.
UploadButton::UploadButton(Backend &backend, QString label, QString storagePath,
                           std::function<void(const QString &)> onUploaded, FilePicker *picker,
                           QWidget *parent)
    : QPushButton(parent), m_backend(backend), m_label(std::move(label)),
      m_storagePath(std::move(storagePath)), m_onUploaded(std::move(onUploaded)),
      m_ownPicker(picker ? nullptr : new SystemFilePicker), m_picker(picker ? picker : m_ownPicker.get())
{
    setIconSize(QSize(kIconSize, kIconSize));
    m_spinnerTimer.setInterval(80);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % kSpinnerSteps;
        setIcon(spinnerIcon());
    });
    connect(this, &QPushButton::clicked, this, [this] { chooseAndUpload(); });
    refreshLook();
}

UploadButton::~UploadButton() = default;

QString UploadButton::objectPathFor(const QString &storagePath, const QString &fileName)
{
    // "a.tar.gz" gives "gz" and "README" gives "README"; a name ending in a dot gives an empty
    // extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? fileName : fileName.mid(dot + 1);
    return storagePath + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + extension;
}

QCoro::Task<void> UploadButton::chooseAndUpload()
{
    // m_picking covers the time the file dialog is open, when the button is still enabled and
    // m_uploading is false.
    if (m_uploading || m_picking)
        co_return;
    QPointer<UploadButton> self(this);
    // The backend reference and a copy of the callback live in the coroutine, so a finished upload
    // still reports its address after the button is gone.
    Backend &backend = m_backend;
    const std::function<void(const QString &)> onUploaded = m_onUploaded;
    std::optional<PickedFile> picked;
    m_picking = true;
    try {
        picked = co_await m_picker->pickFile(this, QStringLiteral("Scegli un file"), QStringList());
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(this, QStringLiteral("Upload fallito: ") + userMessage(error, OtherErrorWords::Plain));
    }
    if (!self)
        co_return;
    m_picking = false;
    if (!picked)
        co_return;
    // The label names the file only once it is stored; a refused file leaves the one before.
    const std::optional<QString> before = m_fileName;
    m_fileName = picked->name;
    setUploading(true);
    std::optional<QString> failure;
    try {
        const QString path = objectPathFor(m_storagePath, picked->name);
        const QString url = co_await backend.files().put(path, picked->bytes, picked->contentType);
        if (onUploaded)
            onUploaded(url);
        // The callback may itself have destroyed the button, hence a check of its own here.
        if (self)
            showSnackBar(this, QStringLiteral("File caricato: ") + picked->name);
    } catch (const std::exception &error) {
        failure = userMessage(error, OtherErrorWords::Plain);
    }
    if (!self)
        co_return;
    if (failure) {
        // Restored before setUploading(false), whose refreshLook writes the text; after a failed
        // first upload that is m_label again.
        m_fileName = before;
        showSnackBar(this, QStringLiteral("Upload fallito: ") + *failure);
    }
    setUploading(false);
}

void UploadButton::setUploading(bool uploading)
{
    m_uploading = uploading;
    if (uploading)
        m_spinnerTimer.start();
    else
        m_spinnerTimer.stop();
    refreshLook();
}

void UploadButton::refreshLook()
{
    setEnabled(!m_uploading);
    if (m_uploading) {
        setIcon(spinnerIcon());
        setText(QStringLiteral("Caricamento..."));
        return;
    }
    setIcon(materialIcon(icons::cloudUpload, palette().color(QPalette::ButtonText), kIconSize));
    setText(m_fileName ? QStringLiteral("Caricato: ") + *m_fileName : m_label);
}

QIcon UploadButton::spinnerIcon() const
{
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts sixteenths of a degree anticlockwise, so the minus turns the arc clockwise:
    // step 3 gives -3 * 30 * 16 = -1440, a quarter turn. Twelve steps of 80 ms make one turn in
    // 960 ms.
    const int startAngle = -m_spinnerStep * (360 / kSpinnerSteps) * 16;
    painter.drawArc(QRectF(2, 2, kIconSize - 4, kIconSize - 4), startAngle, 270 * 16);
    return QIcon(pixmap);
}

} // namespace tarvio

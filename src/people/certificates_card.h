#pragma once

#include "domain/company/company_certificate.h"
#include "domain/people/profile_form_values.h"

#include <QFrame>
#include <QList>
#include <QMap>

#include <QCoroTask>
#include <QPointer>
#include <optional>

class QVBoxLayout;

namespace tarvio {

class FilePicker;
class NetworkImageLoader;

// The card of the profile form in which the company's certificates are ticked, each with its
// issue and renewal dates, its validity in years and a photo of the document.
class CertificatesCard : public QFrame {
    Q_OBJECT
public:
    struct Start {
        std::optional<Employee> employee;
        QList<CertificateDetails> ticked;
        QMap<QString, QString> photoUrls;
    };

    CertificatesCard(Start start, FilePicker &picker, NetworkImageLoader &images, QWidget *parent = nullptr);

    // `loading` while the company settings load and the catalogue is still empty.
    void setCatalogue(const QList<CompanyCertificate> &catalogue, bool loading);

    QList<CertificateDetails> certificates() const { return m_ticked; }
    QMap<QString, QString> photoUrls() const { return m_photoUrls; }
    // Picked and not yet uploaded, in the order they were picked.
    QList<std::pair<QString, PickedImage>> pickedPhotos() const { return m_picked; }
    // After the upload: the stored addresses replace the picks.
    void setStoredPhotos(const QMap<QString, QString> &photoUrls);

    static QString formatDate(const std::optional<QDate> &date);
    static std::optional<QDate> parseDate(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class DateKind { Issue, Renewal };

    void rebuild();
    QWidget *buildRow(const CompanyCertificate &entry);
    QWidget *buildDetails(const CompanyCertificate &entry);
    QWidget *buildDateRow(const QString &id, DateKind kind, QWidget *parent);
    QWidget *buildPhotoRow(const QString &id, QWidget *parent);
    CompanyCertificate entryFor(const QString &id) const;
    CertificateDetails *details(const QString &id);
    void tick(const QString &id);
    void untick(const QString &id);
    QCoro::Task<void> chooseDate(QString id, DateKind kind);
    QCoro::Task<void> pickPhoto(QString id);
    void removePhoto(const QString &id);
    QCoro::Task<void> showStoredPhoto(QPointer<QWidget> preview, QString url);

    std::optional<Employee> m_employee;
    FilePicker &m_picker;
    NetworkImageLoader &m_images;
    QList<CompanyCertificate> m_catalogue;
    bool m_loading = false;
    QList<CertificateDetails> m_ticked;
    QMap<QString, QString> m_photoUrls;
    QList<std::pair<QString, PickedImage>> m_picked;
    QVBoxLayout *m_content;
};

} // namespace tarvio

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace tarvio {

class Backend;

// The receipts a new-entry form uploaded. They are stored under the company
// ("fuel-receipts/{companyId}", "toll-receipts/{companyId}"); the files of a form that is
// closed without saving, and a file replaced by another upload, are deleted again.
class FuelReceipts : public QObject {
    Q_OBJECT
public:
    enum class Kind { Fuel, Toll };

    FuelReceipts(Backend &backend, QString companyId, QObject *parent = nullptr);
    // Deletes what was neither kept nor discarded yet.
    ~FuelReceipts() override;

    static QString folderFor(Kind kind, const QString &companyId);
    QString folder(Kind kind) const { return folderFor(kind, m_companyId); }

    // The new upload of one kind; the one it replaces is deleted.
    void uploaded(Kind kind, const QString &url);
    // The form was saved: the files stay.
    void keep();
    // The form was closed without saving: the files go.
    void discard();

    // Removes stored files by download address; failures are only logged.
    static QCoro::Task<void> removeFiles(QPointer<Backend> backend, QStringList urls);

private:
    Backend &m_backend;
    QString m_companyId;
    QString m_fuelUrl;
    QString m_tollUrl;
};

} // namespace tarvio

#pragma once

#include "domain/studio/studio_mapping_state.h"
#include "studio/studio_page_parts.h"

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace tarvio {

// "/studio-mapping": one studio's mapping of a company's internal reason codes to its payroll
// software's codes. The rows are the page's and keep what the user typed until a new state of
// the loaded mapping arrives; saving to another pair than the loaded one asks first.
class StudioMappingPage : public StudioWorkingPage {
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 980;

    explicit StudioMappingPage(AppContext &context, QWidget *parent = nullptr);

    StudioMappingState &state() const { return *m_state; }
    QLineEdit *studioField() const { return m_studioId; }
    QLineEdit *companyField() const { return m_companyId; }
    // The rows as they stand in the fields.
    QList<MappingEntry> rows() const;
    QString watchText() const;
    void addRow(const QString &internalCode = {}, const QString &softwareCode = {});
    void startWatch();
    QCoro::Task<void> save();

private:
    QWidget *buildContent();
    void applyMapping(const QList<MappingEntry> &entries);
    void showWatch();

    struct Row {
        QWidget *line;
        QLineEdit *internalCode;
        QLineEdit *softwareCode;
    };

    std::unique_ptr<StudioMappingState> m_state;
    QLineEdit *m_studioId = nullptr;
    QLineEdit *m_companyId = nullptr;
    QLabel *m_watchText = nullptr;
    QProgressBar *m_watchProgress = nullptr;
    QVBoxLayout *m_rowsColumn = nullptr;
    QList<Row> m_rows;
};

} // namespace tarvio

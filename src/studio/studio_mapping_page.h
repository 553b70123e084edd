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
// software's codes. The rows are the page's: the first state after a load replaces them all;
// later states (another user's save, the echo of one's own) replace only the rows the user has
// not touched, and a change made elsewhere is said. Saving to another pair than the loaded one
// asks first.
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
    // A row the user adds: it counts as touched.
    void addRow(const QString &internalCode = {}, const QString &softwareCode = {});
    void startWatch();
    QCoro::Task<void> save();

private:
    QWidget *buildContent();
    void applyMapping(const QList<MappingEntry> &entries);
    void showWatch();
    void addRowOf(const QString &internalCode, const QString &softwareCode, bool touched);
    void placeRows();

    struct Row {
        QWidget *line;
        QLineEdit *internalCode;
        QLineEdit *softwareCode;
        bool touched = false;
    };

    std::unique_ptr<StudioMappingState> m_state;
    QLineEdit *m_studioId = nullptr;
    QLineEdit *m_companyId = nullptr;
    QLabel *m_watchText = nullptr;
    QProgressBar *m_watchProgress = nullptr;
    QVBoxLayout *m_rowsColumn = nullptr;
    QList<Row> m_rows;
    // The next delivered state is the first of a load: it replaces every row.
    bool m_replaceAll = true;
    // What the last save of the loaded pair stored, so that its echo is not told as a change
    // made elsewhere.
    std::optional<QList<MappingEntry>> m_savedMapping;
    bool m_changedElsewhere = false;
};

} // namespace tarvio

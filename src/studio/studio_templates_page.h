#pragma once

#include "domain/studio/studio_templates_state.h"
#include "studio/studio_page_parts.h"

#include <QCoroTask>

class QVBoxLayout;

namespace tarvio {

// "/studio-templates": the payroll export templates the user's studio may see, global ones
// read-only (open lock) and its own editable (tool); removing one asks first.
class StudioTemplatesPage : public StudioWorkingPage {
    Q_OBJECT
public:
    explicit StudioTemplatesPage(AppContext &context, QWidget *parent = nullptr);

    StudioTemplatesState &state() const { return *m_state; }
    QList<QWidget *> templateCards() const;
    QCoro::Task<void> openTemplateDialog(TemplateForm form);
    QCoro::Task<void> removeTemplate(QString templateId, QString title);

private:
    void showState();

    std::unique_ptr<StudioTemplatesState> m_state;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace tarvio

#pragma once

#include "backend/documents.h"
#include "domain/people/employee.h"

#include <QObject>

#include <optional>

namespace tarvio {

// The employee page's data: one users document followed live and read as an Employee.
class EmployeeProfileState : public QObject {
    Q_OBJECT
public:
    enum class Status { Waiting, Failed, Missing, Shown };

    EmployeeProfileState(Documents &documents, const QString &userId, QObject *parent = nullptr);

    Status status() const { return m_status; }
    // The employee read last; none while waiting, after an error or for a missing document.
    const std::optional<Employee> &employee() const { return m_employee; }

Q_SIGNALS:
    void changed();

private:
    void take(const DocumentSnapshot &snapshot);

    Status m_status = Status::Waiting;
    std::optional<Employee> m_employee;
    Subscription m_subscription;
};

} // namespace tarvio

#pragma once

#include "domain/company/company_certificate.h"
#include "domain/people/employee.h"
#include "domain/people/employee_list.h"

#include <QCoroTask>
#include <QFrame>

class QLabel;
class QToolButton;

namespace tarvio {

class NetworkImageLoader;
class RoundAvatar;

// A round photo of `radius` (the initials or a person glyph without one) with a car badge on its
// lower right corner when the person has a car. Passes mouse clicks on to what holds it.
class EmployeeAvatar : public QWidget {
    Q_OBJECT
public:
    enum class Fallback { PersonGlyph, Initials };
    EmployeeAvatar(const Employee &employee, int radius, Fallback fallback, NetworkImageLoader &images,
                   QWidget *parent = nullptr);

    RoundAvatar *circle() const { return m_circle; }
    bool hasCarBadge() const { return m_carBadge != nullptr; }

private:
    QCoro::Task<void> loadPhoto(QString url, NetworkImageLoader &images);

    RoundAvatar *m_circle;
    QWidget *m_carBadge = nullptr;
};

// One certificate of the catalogue as a small tinted box holding its icon, its name as tooltip.
QWidget *certificateBadge(const CompanyCertificate &certificate, QWidget *parent);

// One employee of the list: the avatar, the name, the subtitle (e-mail, role, certificates, the
// profile's completeness) and the actions. The wide kind opens the employee's page on a click.
class EmployeeTile : public QFrame {
    Q_OBJECT
public:
    EmployeeTile(const Employee &employee, EmployeeTileKind kind, const QString &roleName,
                 const QList<CompanyCertificate> &certificates, NetworkImageLoader &images,
                 QWidget *parent = nullptr);

    const Employee &employee() const { return m_employee; }
    EmployeeTileKind kind() const { return m_kind; }
    QToolButton *assignRoleButton() const { return m_assignRole; }
    QToolButton *editButton() const { return m_edit; }
    QToolButton *deleteButton() const { return m_delete; }

Q_SIGNALS:
    void opened(const QString &userId);
    void assignRoleRequested(const Employee &employee);
    void editRequested(const Employee &employee);
    void deleteRequested(const QString &userId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *buildTexts(const QString &roleName, const QList<CompanyCertificate> &certificates);
    QWidget *buildActions();

    Employee m_employee;
    EmployeeTileKind m_kind;
    QToolButton *m_assignRole = nullptr;
    QToolButton *m_edit = nullptr;
    QToolButton *m_delete = nullptr;
};

// A document of the company's users that could not be read: its id and why.
QFrame *unreadableEmployeeTile(const EmployeeRow &row, QWidget *parent);

} // namespace tarvio

#pragma once

#include "domain/calendar/add_event_form.h"
#include "domain/calendar/add_event_state.h"

#include <QCoroTask>
#include <QDate>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tarvio {

class Backend;
class BusyButton;
class FormField;

// "Aggiungi Evento": a new event on the given day, with its title, its place (a work place or a
// name typed in), its start and optional end time and the groups and colleagues it is for. Its
// state (`AddEventState`) follows the company's work places, groups and colleagues while the
// dialog is open, and writes the event.
class AddEventDialog : public QWidget {
    Q_OBJECT
public:
    AddEventDialog(Backend &backend, QDate day, QWidget *parent = nullptr);
    ~AddEventDialog() override;

    // Shows the dialog over `context`; true once an event was added.
    static QCoro::Task<bool> open(QWidget *context, Backend &backend, QDate day);

    const AddEventForm &form() const { return m_form; }
    FormField *titleField() const { return m_title; }
    QComboBox *placeBox() const { return m_placeBox; }
    QComboBox *groupBox() const { return m_groupBox; }
    QComboBox *userBox() const { return m_userBox; }
    BusyButton *saveButton() const { return m_save; }
    QString placeError() const;
    QString timesError() const;
    // The chips' labels, in the order chosen.
    QStringList groupChips() const;
    QStringList userChips() const;
    bool isLoading() const;

    void setStartTime(const QTime &time);
    void setEndTime(const QTime &time);
    // Opens "Inserisci Luogo" for a place of one's own.
    QCoro::Task<void> enterCustomPlace();
    void save();

Q_SIGNALS:
    void eventAdded();
    void listsChanged();

private:
    QWidget *buildTimeRow(const QString &label, bool start);
    QWidget *buildChooser(const QString &caption, const QString &placeholder, QComboBox *&box, QVBoxLayout *&chips);
    void showPlaces();
    void showGroups();
    void showUsers();
    void showChips(QVBoxLayout *layout, const QStringList &ids, const QList<FormChoice> &choices, bool groups);
    void showTimes();
    // An error shown under a field goes as soon as its cause does (and stays while it holds).
    void refreshShownErrors();
    QCoro::Task<void> pickTimeFor(bool start);
    QCoro::Task<void> addEvent();

    AddEventForm m_form;
    AddEventState m_state;
    FormField *m_title;
    QComboBox *m_placeBox = nullptr;
    QLabel *m_placeError = nullptr;
    QWidget *m_placesSpinner = nullptr;
    QLabel *m_startText = nullptr;
    QLabel *m_endText = nullptr;
    QLabel *m_timesError = nullptr;
    QComboBox *m_groupBox = nullptr;
    QComboBox *m_userBox = nullptr;
    QVBoxLayout *m_groupChips = nullptr;
    QVBoxLayout *m_userChips = nullptr;
    BusyButton *m_save = nullptr;
};

} // namespace tarvio

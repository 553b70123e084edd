#pragma once

#include "domain/worktime/work_session.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <functional>

class QWidget;

namespace tarvio {

class FileSaver;

// What a page resolved for one row of the sessions file.
struct SessionRowData {
    QString userName;
    QString startAddress;
    QString endAddress;
};

// The sessions file both session pages download: ten ";"-separated columns, CRLF between rows,
// UTF-8 without a byte order mark.
namespace sessions_csv {

QString header();
QString row(const WorkSession &session, const SessionRowData &data);
QString text(const QList<std::pair<WorkSession, SessionRowData>> &rows);
// prefix + yyyyMMdd + ".csv": zero-padded, so two days never share a name.
QString fileName(const QString &prefix, const QDate &today = QDate::currentDate());

using RowResolver = std::function<QCoro::Task<SessionRowData>(WorkSession)>;
// Resolves the rows one after another, builds the file and hands it to the saver. Throws what
// the resolver or the saver throws; returns the path written (none when the user cancelled).
QCoro::Task<std::optional<QString>> download(QList<WorkSession> sessions, RowResolver resolve,
                                             QString prefix, FileSaver *saver, QWidget *parent);

} // namespace sessions_csv
} // namespace tarvio

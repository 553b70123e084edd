#pragma once

#include "domain/worktime/session_row_data.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <functional>

class QWidget;

namespace tarvio {

class FileSaver;

// The sessions file both session pages download: ten ";"-separated columns, CRLF between rows,
// UTF-8 without a byte order mark.
namespace sessions_csv {

QString header();
QString row(const WorkSession &session, const SessionRowData &data);
QString text(const QList<std::pair<WorkSession, SessionRowData>> &rows);
// prefix + yyyyMMdd + ".csv": zero-padded, so two days never share a name.
QString fileName(const QString &prefix, const QDate &today = QDate::currentDate());

using RowResolver = SessionRowResolver;
// Resolves the rows one after another (those `known` has at hand without waiting), builds the
// file and hands it to the saver. Throws what the resolver or the saver throws; returns the path
// written (none when the user cancelled).
QCoro::Task<std::optional<QString>> download(QList<WorkSession> sessions, RowResolver resolve,
                                             QString prefix, FileSaver *saver, QWidget *parent,
                                             KnownSessionRow known = {});

} // namespace sessions_csv
} // namespace tarvio

#pragma once

#include <QDateTime>
#include <QString>

// ISO 8601 local time to the millisecond with its UTC offset spelt out ("+05:30"), as files and
// JSON lines that other tools read carry it. Qt writes "Z" or nothing for some local times.
QString isoTimeWithOffset(const QDateTime& time);

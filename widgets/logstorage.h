#pragma once

// What the traffic log's models share: time stamps formatted only when shown (a second's text
// is kept, since rows come many to a second), and handing freed row storage back to the system.

#include <QByteArray>
#include <QString>

class LogTime
{
public:
    // "yyyy.MM.dd hh:mm:ss" in local time.
    QString seconds(qint64 msecs) const;
    // The same with milliseconds: "yyyy.MM.dd hh:mm:ss.zzz".
    QString milliseconds(qint64 msecs) const;
    // milliseconds() in UTF-8, added to `out`: what an export of a million rows writes.
    void appendMilliseconds(qint64 msecs, QByteArray& out) const;
    // ISO 8601 in local time with milliseconds and the offset spelt out, for files other tools
    // read: "2026-03-01T14:05:09.120+01:00".
    static QString iso(qint64 msecs);

private:
    mutable qint64 m_second = -1;
    mutable QString m_text;
    mutable QByteArray m_utf8; // m_text in UTF-8, made when first asked for
};

// Returns the heap's free memory to the system, so that clearing a long log shrinks the process.
void releaseFreedMemory();

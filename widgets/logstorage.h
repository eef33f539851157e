#pragma once

// What the traffic log's models share: time stamps formatted only when shown (a second's text
// is kept, since rows come many to a second), and handing freed row storage back to the system.

#include <QString>

class LogTime
{
public:
    // "yyyy.MM.dd hh:mm:ss" in local time.
    QString seconds(qint64 msecs) const;
    // The same with milliseconds: "yyyy.MM.dd hh:mm:ss.zzz".
    QString milliseconds(qint64 msecs) const;

private:
    mutable qint64 m_second = -1;
    mutable QString m_text;
};

// Returns the heap's free memory to the system, so that clearing a long log shrinks the process.
void releaseFreedMemory();

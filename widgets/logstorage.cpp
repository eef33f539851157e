/*
 * Makes time texts from milliseconds since the epoch, and returns freed heap memory where glibc is
 * in use. The text of the last second asked for is kept in mutable members, so even the const
 * methods write to the object, and threads must not share one without a lock.
 */
#include "widgets/logstorage.h"

#include "files/isotime.h"

#include <QDateTime>

#ifdef __GLIBC__
#include <malloc.h>
#endif

QString LogTime::seconds(qint64 msecs) const
{
    // Rounds down before the epoch too: -1500 gives second -2, which leaves 500 milliseconds
    // rather than a negative number.
    const qint64 second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
    if (second != m_second) {
        m_second = second;
        m_text = QDateTime::fromMSecsSinceEpoch(second * 1000)
                     .toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
        m_utf8.clear();
    }
    return m_text;
}

QString LogTime::milliseconds(qint64 msecs) const
{
    const qint64 millis = msecs - (msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000) * 1000;
    return seconds(msecs) + QLatin1Char('.') +
           QStringLiteral("%1").arg(millis, 3, 10, QLatin1Char('0'));
}

QString LogTime::iso(qint64 msecs)
{
    return isoTimeWithOffset(QDateTime::fromMSecsSinceEpoch(msecs));
}

void LogTime::appendMilliseconds(qint64 msecs, QByteArray& out) const
{
    const qint64 second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
    // Called for its effect: it brings m_text to this second and empties m_utf8 if the second
    // changed.
    seconds(msecs);
    if (m_utf8.isEmpty())
        m_utf8 = m_text.toUtf8();
    const int millis = int(msecs - second * 1000);
    out += m_utf8;
    out += '.';
    out += char('0' + millis / 100);
    out += char('0' + millis / 10 % 10);
    out += char('0' + millis % 10);
}

void releaseFreedMemory()
{
#ifdef __GLIBC__
    // glibc keeps freed heap pages for later allocations; a cleared log may never need them.
    malloc_trim(0);
#endif
}

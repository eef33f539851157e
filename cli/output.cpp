/*
 * Turns texts and JSON objects into bytes and writes them to the standard output or the standard
 * error. Text is converted to the local 8-bit encoding, gets the port's prefix and goes through
 * one writer under a process-wide lock, so the buses' threads can write at the same time. Errors
 * are also collected in order, and the JSON object that ends a failed run is built from that list.
 */
#include "cli/output.h"

#include "files/isotime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <cstdio>

namespace Cli {

namespace {

// Every bus's output, one write at a time.
QMutex outputMutex;

void put(FILE* stream, const QByteArray& bytes)
{
    const QMutexLocker locker(&outputMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QByteArray Output::prefixed(const QByteArray& lines) const
{
    if (m_port.isEmpty())
        return lines;
    const QByteArray prefix = (QLatin1Char('[') + m_port + QStringLiteral("] ")).toLocal8Bit();
    QByteArray result;
    int start = 0;
    // With the port COM3, the lines "a" and "b" (4 bytes with their breaks) are cut at end 1, next
    // 2, then at end 3, next 4, and each piece gets its prefix. A last piece without a line break
    // runs to the end of the bytes; empty input gives empty output.
    while (start < lines.size()) {
        const int end = lines.indexOf('\n', start);
        const int next = end < 0 ? lines.size() : end + 1;
        result += prefix + lines.mid(start, next - start);
        start = next;
    }
    return result;
}

void Output::line(const QString& text) const
{
    if (!m_json)
        put(stdout, prefixed((text + QLatin1Char('\n')).toLocal8Bit()));
}

void Output::object(const QJsonObject& object) const
{
    if (!m_json)
        return;
    // The caller's object stays untouched; the tags go into a copy.
    QJsonObject tagged = object;
    if (!m_port.isEmpty())
        tagged.insert(QStringLiteral("port"), m_port);
    if (m_timeStamped)
        tagged.insert(QStringLiteral("time"), timeStamp(QDateTime::currentDateTime()));
    // JSON text is UTF-8 whatever the terminal's locale.
    put(stdout, QJsonDocument(tagged).toJson(QJsonDocument::Compact) + '\n');
}

QString Output::timeStamp(const QDateTime& time)
{
    return isoTimeWithOffset(time);
}

void Output::raw(const QByteArray& bytes) const
{
    put(stdout, prefixed(bytes));
}

void Output::note(const QString& text) const
{
    if (!m_quiet)
        put(stderr, prefixed((text + QLatin1Char('\n')).toLocal8Bit()));
}

void Output::trace(const QString& text) const
{
    put(stderr, prefixed((text + QLatin1Char('\n')).toLocal8Bit()));
}

void Output::addErrors(QJsonObject* object) const
{
    if (m_errors.isEmpty())
        return;
    object->insert(QStringLiteral("error"), m_errors.first());
    if (m_errors.size() > 1)
        object->insert(QStringLiteral("details"), QJsonArray::fromStringList(m_errors.mid(1)));
}

void Output::errorObject(int code) const
{
    if (m_errors.isEmpty())
        return;
    QJsonObject object;
    addErrors(&object);
    object.insert(QStringLiteral("exit"), code);
    this->object(object);
}

void Output::error(const QString& text) const
{
    m_errors << text;
    put(stderr,
        prefixed((QStringLiteral("zoduvaziru-cli: ") + text + QLatin1Char('\n')).toLocal8Bit()));
}

} // namespace Cli

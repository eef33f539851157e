#include "cli/output.h"

#include <QJsonDocument>

#include <cstdio>

namespace Cli {

namespace {

void put(FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void Output::line(const QString& text) const
{
    if (!m_json)
        put(stdout, (text + QLatin1Char('\n')).toLocal8Bit());
}

void Output::object(const QJsonObject& object) const
{
    // JSON text is UTF-8 whatever the terminal's locale.
    if (m_json)
        put(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void Output::raw(const QByteArray& bytes) const
{
    put(stdout, bytes);
}

void Output::note(const QString& text) const
{
    put(stderr, (text + QLatin1Char('\n')).toLocal8Bit());
}

void Output::error(const QString& text) const
{
    put(stderr, (QStringLiteral("zoduvaziru-cli: ") + text + QLatin1Char('\n')).toLocal8Bit());
}

} // namespace Cli

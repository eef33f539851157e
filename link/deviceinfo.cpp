/*
 * Boils a reader's raw reply down to one line of text and pairs such a line with the address for
 * the device choice.
 */
#include "link/deviceinfo.h"

QString parseDevInfo(const QByteArray& reply)
{
    // A reply without a NUL is used whole.
    const int nul = reply.indexOf('\0');
    QString text = QString::fromLatin1(nul < 0 ? reply : reply.left(nul));
    text.remove(QStringLiteral("\r\nOK\r\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return text.trimmed();
}

QString deviceChoiceItem(int address, const QString& description)
{
    return QStringLiteral("0x%1: %2").arg(address, 2, 16, QLatin1Char('0')).arg(description);
}

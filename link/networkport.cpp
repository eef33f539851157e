#include "link/networkport.h"

#include <QCoreApplication>

namespace NetworkPort {

bool isNetwork(const QString& name)
{
    return name.trimmed().startsWith(QLatin1String(Scheme), Qt::CaseInsensitive);
}

bool parse(const QString& name, Address* address, QString* error)
{
    const auto refuse = [&](const QString& reason) {
        // Both out pointers may be null, so a caller can use parse() just to check a name.
        if (error)
            *error = reason;
        return false;
    };
    if (!isNetwork(name))
        return refuse(QCoreApplication::translate("NetworkPort", "%1 is not a network port "
                                                                 "(tcp://HOST:PORT)")
                          .arg(name));
    // Trimmed as in isNetwork(), so the scheme's length cuts at the right place.
    QString rest = name.trimmed().mid(int(qstrlen(Scheme)));
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    QString host = rest;
    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        // An IPv6 address in brackets, the port after them.
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(
                QCoreApplication::translate("NetworkPort", "%1: the ']' is missing").arg(name));
        // For "[::1]:502" close is 4, which gives the host "::1" and the port text "502".
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return refuse(
                QCoreApplication::translate("NetworkPort", "%1: unexpected text after the address")
                    .arg(name));
        hasPort = !after.isEmpty();
        portText = after.mid(1);
    } else {
        // Split at the last colon, an unbracketed "::1:502" leaves "::1", whose colons get it
        // refused below.
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            host = rest.left(colon);
            hasPort = true;
            portText = rest.mid(colon + 1);
            if (host.contains(QLatin1Char(':')))
                return refuse(
                    QCoreApplication::translate(
                        "NetworkPort", "%1: write an IPv6 address in brackets, as tcp://[::1]:502")
                        .arg(name));
        }
    }
    if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char(' ')))
        return refuse(QCoreApplication::translate("NetworkPort", "%1: no host name").arg(name));
    int port = DefaultPort;
    // A colon with nothing after it is refused, not given the default port.
    if (hasPort) {
        bool ok = false;
        port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return refuse(QCoreApplication::translate(
                              "NetworkPort", "%1: the port must be a number from 1 to 65535")
                              .arg(name));
    }
    // Written only after every check, so a refused name leaves the caller's address unchanged.
    if (address) {
        address->host = host;
        address->port = port;
    }
    return true;
}

} // namespace NetworkPort

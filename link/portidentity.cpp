#include "link/portidentity.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The major numbers of pseudo-terminal slaves (UNIX98_PTY_SLAVE_MAJOR and the seven after it).
constexpr unsigned FirstPtySlaveMajor = 136;
constexpr unsigned LastPtySlaveMajor = 143;

} // namespace

bool PortIdentity::Node::operator==(const Node& other) const
{
    return device == other.device && inode == other.inode && rdev == other.rdev &&
           changedSec == other.changedSec && changedNsec == other.changedNsec;
}

bool PortIdentity::Node::sameNode(const Node& other) const
{
    return device == other.device && inode == other.inode && rdev == other.rdev;
}

QString PortIdentity::locationOf(const QString& portName)
{
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}

PortIdentity PortIdentity::of(const QString& location)
{
    PortIdentity identity;
    const QByteArray path = QFile::encodeName(location);
    const auto node = [](const struct stat& s) {
        Node n;
        n.device = quint64(s.st_dev);
        n.inode = quint64(s.st_ino);
        n.rdev = quint64(s.st_rdev);
        n.changedSec = qint64(s.st_ctim.tv_sec);
        n.changedNsec = qint64(s.st_ctim.tv_nsec);
        return n;
    };
    struct stat status;
    if (path.isEmpty() || lstat(path.constData(), &status) != 0)
        return identity;
    if (S_ISLNK(status.st_mode)) {
        identity.isLink = true;
        identity.link = node(status);
        if (stat(path.constData(), &status) != 0)
            return identity;
    }
    identity.exists = true;
    identity.target = node(status);
    identity.pseudoTerminal = S_ISCHR(status.st_mode) &&
                              major(status.st_rdev) >= FirstPtySlaveMajor &&
                              major(status.st_rdev) <= LastPtySlaveMajor;
    return identity;
}

bool PortIdentity::sameDevice(const PortIdentity& now) const
{
    if (!exists || !now.exists)
        return false;
    // A recycled pseudo-terminal is told apart only by its change time. An adapter's node may
    // have its owner or mode set again by the device manager while it stays the same device.
    return pseudoTerminal ? target == now.target : target.sameNode(now.target);
}

bool PortIdentity::mayTakeUp(const PortIdentity& now) const
{
    if (!now.exists)
        return false;
    if (!now.pseudoTerminal)
        return true;
    return now.isLink && !(isLink && link == now.link);
}

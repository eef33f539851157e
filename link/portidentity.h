#pragma once

// What a port's name led to at one moment, so that a later look can tell the device the program
// opened from another that took its place. A pseudo-terminal's number goes to whoever opens the
// next one: the node that comes back under the same path has the same inode and device number,
// and only its change time tells it apart. A link (a /dev/serial/by-id name, a virtual reader's
// link) keeps leading to that number after its owner is gone, so through a link a
// pseudo-terminal counts as come back only when the link itself was made again.

#include <QString>
#include <QtGlobal>

struct PortIdentity
{
    // The device file a port name stands for, as the serial port opens it: a path as it is, a
    // short name (ttyUSB0) in /dev. Worked out from the name alone; enumerating the ports to
    // find it costs a bus enumeration each time.
    static QString locationOf(const QString& portName);

    // Looks at `location` (a device path or a link to one) now; one lstat and one stat.
    static PortIdentity of(const QString& location);

    bool exists = false; // the name leads to something (a dangling link does not)
    bool pseudoTerminal = false;
    bool isLink = false;

    // Whether `now` is the very device this identity saw.
    bool sameDevice(const PortIdentity& now) const;
    // Whether the device `now` sees may be taken up in place of this one: anything that is not
    // a pseudo-terminal; a pseudo-terminal only through a link that was made again since (a
    // pseudo-terminal named by its own path, never).
    bool mayTakeUp(const PortIdentity& now) const;

private:
    struct Node
    {
        quint64 device = 0;
        quint64 inode = 0;
        quint64 rdev = 0;
        qint64 changedSec = 0;
        qint64 changedNsec = 0;
        bool operator==(const Node& other) const;
        bool sameNode(const Node& other) const; // all but the change time
    };
    Node link;   // the link itself, when the name is one
    Node target; // what the name leads to
};

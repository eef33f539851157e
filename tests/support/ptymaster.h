#pragma once

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// The master side of a fresh pseudo-terminal: the code under test opens the slave device by its
// path, and the test plays the other end of the line on the master.
class PtyMaster
{
public:
    PtyMaster()
    {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128];
        if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0 ||
            ptsname_r(m_fd, name, sizeof name) != 0 ||
            fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK) != 0) {
            closeMaster();
            return;
        }
        m_slavePath = QString::fromLocal8Bit(name);
    }
    ~PtyMaster() { closeMaster(); }
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;

    bool isValid() const { return m_fd >= 0; }
    const QString& slavePath() const { return m_slavePath; }

    bool write(const QByteArray& bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Up to `count` bytes; gives up after `timeoutMs` without new bytes, so a missing byte fails
    // the comparison instead of hanging the test.
    QByteArray read(int count, int timeoutMs = 2000)
    {
        QByteArray bytes;
        while (bytes.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                break;
            char buffer[512];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, int(n));
        }
        return bytes;
    }

    void closeMaster()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    QString m_slavePath;
};

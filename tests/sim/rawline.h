#pragma once

// The client end of the virtual line as plain bytes, for exact frames and for noise.

#include <QByteArray>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

class RawLine
{
public:
    explicit RawLine(const std::string& device)
        : m_fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        termios modes{};
        if (m_fd >= 0 && tcgetattr(m_fd, &modes) == 0) {
            cfmakeraw(&modes);
            tcsetattr(m_fd, TCSANOW, &modes);
        }
    }
    ~RawLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Sets the port as a client sets a serial line: the rate, and parity 'N', 'E', 'O' or
    // 'S' (space).
    bool setLine(speed_t speed, char parity)
    {
        termios modes{};
        if (tcgetattr(m_fd, &modes) != 0)
            return false;
        cfsetspeed(&modes, speed);
        modes.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        if (parity == 'E')
            modes.c_cflag |= PARENB;
        else if (parity == 'O')
            modes.c_cflag |= PARENB | PARODD;
        else if (parity == 'S')
            modes.c_cflag |= PARENB | CMSPAR;
        return tcsetattr(m_fd, TCSANOW, &modes) == 0;
    }

    bool send(const QByteArray& bytes)
    {
        return ::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // Whatever arrives until `count` bytes are there or the time is up.
    QByteArray receive(int count, int timeoutMs = 1000)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (bytes.size() < count) {
            const int left = timeoutMs - static_cast<int>(clock.elapsed());
            if (left <= 0)
                break;
            pollfd readable = {m_fd, POLLIN, 0};
            if (poll(&readable, 1, left) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, static_cast<int>(n));
        }
        return bytes;
    }

    // True when nothing arrives for that long.
    bool staysQuiet(int ms) { return receive(1, ms).isEmpty(); }

private:
    int m_fd = -1;
};

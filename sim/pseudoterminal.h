#pragma once

#include <string>

namespace sim {

// A pseudo-terminal in raw mode. One descriptor of the slave side stays open inside, so the
// master keeps working (no EIO, no hang-up) while clients open and close the device.
class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool open(std::string* error);
    void close();
    // Closes the slave descriptor kept inside: the master then sees a hang-up (POLLHUP) while
    // nobody has the device open, and bytes are only written to it while someone does.
    void releaseSlave();
    // True while some process has the slave side open.
    bool hasListener() const;

    bool isOpen() const { return m_master >= 0; }
    // Non-blocking master descriptor.
    int masterFd() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

} // namespace sim

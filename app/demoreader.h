#pragma once

#include <QString>

#include <memory>

namespace sim {
class VirtualBus;
}

// The virtual reader behind --demo: one reader at address 95 on a pseudo-terminal inside
// the process, stopped when the object goes away.
class DemoReader
{
public:
    DemoReader();
    ~DemoReader();

    bool start(QString* error);
    QString devicePath() const;

private:
    std::unique_ptr<sim::VirtualBus> m_bus;
};

/*
 * Sets up one virtual reader on an in-process bus; runStartup() calls start() and asks for
 * devicePath() only after it succeeded.
 */
#include "app/demoreader.h"

#include "sim/virtualbus.h"

DemoReader::DemoReader() : m_bus(std::make_unique<sim::VirtualBus>())
{
    sim::VirtualReader& reader = m_bus->addReader(95);
    reader.setIdentification("ZR-485 virtual RFID reader\r\nfirmware 2.4.1");
}

// Defined here, where VirtualBus is a complete type, as the unique_ptr needs that to delete it.
DemoReader::~DemoReader() = default;

bool DemoReader::start(QString* error)
{
    std::string reason;
    if (m_bus->start(&reason))
        return true;
    if (error)
        *error = QStringLiteral("The virtual reader could not start: %1")
                     .arg(QString::fromStdString(reason));
    return false;
}

QString DemoReader::devicePath() const
{
    return QString::fromStdString(m_bus->devicePath());
}

#pragma once

// A Qt Modbus RTU client on the pseudo-terminal of a virtual bus, with the exchange and the
// tunnel on top and every log entry kept for the test to look at.

#include "link/commandtunnel.h"
#include "link/modbusexchange.h"
#include "link/rtuframe.h"
#include "sim/virtualbus.h"

#include <QModbusRtuSerialMaster>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <QtTest>

#include <memory>

struct LinkFixture
{
    sim::VirtualBus bus;
    std::unique_ptr<QModbusRtuSerialMaster> client;
    std::unique_ptr<ModbusExchange> exchange;
    std::unique_ptr<CommandTunnel> tunnel;
    QList<QPair<QString, QString>> log;

    // Starts the bus (readers must have been added) and connects the client to it.
    bool open(int clientTimeoutMs = 2000, int retries = 3)
    {
        std::string error;
        if (!bus.start(&error)) {
            qWarning("bus: %s", error.c_str());
            return false;
        }
        client = std::make_unique<QModbusRtuSerialMaster>();
        client->setConnectionParameter(QModbusDevice::SerialPortNameParameter,
                                       QString::fromStdString(bus.devicePath()));
        client->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 115200);
        client->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, 8);
        client->setConnectionParameter(QModbusDevice::SerialParityParameter, 0);
        client->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, 1);
        client->setTimeout(clientTimeoutMs);
        client->setNumberOfRetries(retries);
        exchange = std::make_unique<ModbusExchange>(client.get());
        exchange->setLogger([this](const QString& d, const QString& data) {
            log.append({d, data});
        });
        tunnel = std::make_unique<CommandTunnel>(exchange.get());
        if (!client->connectDevice()) {
            qWarning("client: %s", qPrintable(client->errorString()));
            return false;
        }
        return true;
    }

    ~LinkFixture()
    {
        tunnel.reset();
        exchange.reset();
        if (client)
            client->disconnectDevice();
        client.reset();
        bus.stop();
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const auto& entry : log)
            lines << entry.first + QLatin1Char(' ') + entry.second;
        return lines;
    }
};

// The frame text of a response as the log shows it, for the data a test expects.
inline QString expectedFrame(int address, const QByteArray& pduHex)
{
    QByteArray frame(1, char(address));
    frame.append(QByteArray::fromHex(pduHex));
    const quint16 crc = modbusCrc16(frame);
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return QString::fromLatin1(frame.toHex().toUpper());
}

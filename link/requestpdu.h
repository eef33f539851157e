#pragma once

// The request PDUs that the Modbus client sends for a data unit, rebuilt so the traffic log
// can show them before the request is handed to the client.

#include <QModbusDataUnit>
#include <QModbusRequest>

QModbusRequest writeRequestPdu(const QModbusDataUnit& unit);
QModbusRequest readRequestPdu(const QModbusDataUnit& unit);

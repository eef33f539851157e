/*
 * Turns a data unit into the bytes of its Modbus request without sending anything. The two public
 * functions choose the function code by register type; writes go on to coilWrite or registerWrite,
 * which use the single-write form for exactly one value and the multiple form otherwise. A unit
 * that fits no request comes back with code Invalid and no data, so a caller can tell it by the
 * code.
 */
#include "link/requestpdu.h"

namespace {

// High byte first, as Modbus sends 16-bit fields, whatever the host's byte order: 0x0102 becomes
// 01 02.
QByteArray bigEndianWords(std::initializer_list<quint16> words)
{
    QByteArray bytes;
    for (quint16 word : words) {
        bytes.append(static_cast<char>(word >> 8));
        bytes.append(static_cast<char>(word & 0xFF));
    }
    return bytes;
}

QModbusRequest coilWrite(const QModbusDataUnit& unit)
{
    const quint16 start = static_cast<quint16>(unit.startAddress());
    if (unit.valueCount() == 1) {
        // On the wire a single coil is 0xFF00 or 0x0000; any nonzero value counts as on.
        const quint16 value = unit.value(0) ? 0xFF00 : 0x0000;
        return QModbusRequest(QModbusPdu::WriteSingleCoil, bigEndianWords({start, value}));
    }
    const uint count = unit.valueCount();
    // Eight coils to a byte, rounded up, lowest bit first: 10 coils take 2 bytes, and index 9
    // lands in bit 1 of the second. The zero fill keeps unused bits clear.
    QByteArray packed((count + 7) / 8, '\0');
    for (uint i = 0; i < count; ++i) {
        if (unit.value(static_cast<int>(i)))
            packed[i / 8] = static_cast<char>(packed[i / 8] | (1 << (i % 8)));
    }
    QByteArray data = bigEndianWords({start, static_cast<quint16>(count)});
    data.append(static_cast<char>(packed.size()));
    data.append(packed);
    return QModbusRequest(QModbusPdu::WriteMultipleCoils, data);
}

QModbusRequest registerWrite(const QModbusDataUnit& unit)
{
    const quint16 start = static_cast<quint16>(unit.startAddress());
    if (unit.valueCount() == 1)
        return QModbusRequest(QModbusPdu::WriteSingleRegister,
                              bigEndianWords({start, unit.value(0)}));
    const uint count = unit.valueCount();
    QByteArray data = bigEndianWords({start, static_cast<quint16>(count)});
    // The byte count, two per register: 3 registers give 6.
    data.append(static_cast<char>(count * 2));
    for (quint16 value : unit.values())
        data.append(bigEndianWords({value}));
    return QModbusRequest(QModbusPdu::WriteMultipleRegisters, data);
}

} // namespace

QModbusRequest writeRequestPdu(const QModbusDataUnit& unit)
{
    switch (unit.registerType()) {
    case QModbusDataUnit::Coils:
        return coilWrite(unit);
    case QModbusDataUnit::HoldingRegisters:
        return registerWrite(unit);
    default:
        return QModbusRequest(QModbusPdu::Invalid, QByteArray());
    }
}

QModbusRequest readRequestPdu(const QModbusDataUnit& unit)
{
    // A default-constructed unit starts at -1, which the cast below would turn into address 65535.
    if (unit.startAddress() == -1)
        return QModbusRequest(QModbusPdu::Invalid, QByteArray());
    QModbusPdu::FunctionCode function;
    switch (unit.registerType()) {
    case QModbusDataUnit::Coils:
        function = QModbusPdu::ReadCoils;
        break;
    case QModbusDataUnit::DiscreteInputs:
        function = QModbusPdu::ReadDiscreteInputs;
        break;
    case QModbusDataUnit::HoldingRegisters:
        function = QModbusPdu::ReadHoldingRegisters;
        break;
    case QModbusDataUnit::InputRegisters:
        function = QModbusPdu::ReadInputRegisters;
        break;
    default:
        return QModbusRequest(QModbusPdu::Invalid, QByteArray());
    }
    return QModbusRequest(function, bigEndianWords({static_cast<quint16>(unit.startAddress()),
                                                    static_cast<quint16>(unit.valueCount())}));
}

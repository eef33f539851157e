/*
 * Sends one small read request over a bare serial port and works out a cause from the bytes that
 * return. probePort sets up and opens a port, then leaves the exchange to probe, which collects
 * bytes in a nested event loop. classify judges them on each arrival, to stop early, and once more
 * at the end; it tries frameAt at every offset. Nothing is kept between calls.
 */
#include "link/lineprobe.h"

#include "link/rtuframe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>

namespace {

constexpr quint8 ReadInputRegisters = 0x04;
constexpr int AnswerLength = 7;    // address, function, byte count 2, one register, CRC
constexpr int ExceptionLength = 5; // address, function | 0x80, code, CRC

// The CRC arrives low byte first: 0x1234 must end the frame as 34 12. The frame needs at least two
// bytes; frameAt passes slices of five or seven.
bool crcFits(const QByteArray& frame)
{
    const quint16 crc = modbusCrc16(frame.left(frame.size() - 2));
    return quint8(frame.at(frame.size() - 2)) == (crc & 0xFF) &&
           quint8(frame.at(frame.size() - 1)) == (crc >> 8);
}

// A valid frame from `address` starting at `at`: its finding, or Nothing.
LineProbe::Finding frameAt(const QByteArray& bytes, int at, int address, int* exceptionCode)
{
    // Checked before any indexing: five remaining bytes guarantee that at + 1 and at + 2 exist for
    // both reply forms.
    if (bytes.size() - at < ExceptionLength || quint8(bytes.at(at)) != quint8(address))
        return LineProbe::Finding::Nothing;
    const quint8 function = quint8(bytes.at(at + 1));
    if (function == (ReadInputRegisters | 0x80) && crcFits(bytes.mid(at, ExceptionLength))) {
        *exceptionCode = quint8(bytes.at(at + 2));
        return LineProbe::Finding::Exception;
    }
    // The byte count of 2 also tells an answer from the echoed request, whose third byte is 0.
    if (function == ReadInputRegisters && bytes.size() - at >= AnswerLength &&
        quint8(bytes.at(at + 2)) == 2 && crcFits(bytes.mid(at, AnswerLength)))
        return LineProbe::Finding::Answer;
    return LineProbe::Finding::Nothing;
}

} // namespace

namespace LineProbe {

QByteArray request(int address)
{
    QByteArray frame;
    frame.append(char(address));
    frame.append(char(ReadInputRegisters));
    // Start register 0, then a count of 1, each high byte first, unlike the CRC below; the whole
    // frame is 8 bytes.
    frame.append(QByteArray::fromHex("00000001"));
    const quint16 crc = modbusCrc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

Result classify(const QByteArray& sent, int address, const QByteArray& received)
{
    Result result;
    result.received = received;
    if (received.isEmpty())
        return result;
    // A reply anywhere in the bytes means the reader is there at these settings; noise before
    // it is the line's, not the reader's.
    for (int at = 0; at < received.size(); ++at) {
        int code = 0;
        const Finding found = frameAt(received, at, address, &code);
        if (found != Finding::Nothing) {
            // Behind an echo the reply does not help the Modbus client, which reads the echo
            // as the answer: the echo is the cause to report.
            result.finding = received.startsWith(sent) ? Finding::Echo : found;
            result.exceptionCode = code;
            result.replied = true;
            return result;
        }
    }
    // replied stays false here, so probe keeps listening after a bare echo. Only a complete
    // request at the very start counts as an echo; a partial one, or one after noise, is Garbage.
    result.finding = received.startsWith(sent) ? Finding::Echo : Finding::Garbage;
    return result;
}

Result probe(QSerialPort& port, int address, int waitMs)
{
    const QByteArray sent = request(address);
    port.clear();
    QByteArray received;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto connection = QObject::connect(&port, &QSerialPort::readyRead, &loop, [&] {
        // A reply may come in pieces, so the whole collection is judged each time: an answer split
        // 3 + 4 bytes ends the wait on the second piece.
        received += port.readAll();
        if (classify(sent, address, received).replied)
            loop.quit();
    });
    // A port failure ends the wait early, and the bytes gathered so far are still classified; a
    // time-out reported by the port does not, as deadline sets the limit.
    const auto failed = QObject::connect(
        &port, &QSerialPort::errorOccurred, &loop, [&](QSerialPort::SerialPortError e) {
            if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError)
                loop.quit();
        });
    port.write(sent);
    deadline.start(waitMs);
    loop.exec();
    // The port belongs to the caller and outlives this call, while the handlers refer to locals of
    // this frame.
    QObject::disconnect(connection);
    QObject::disconnect(failed);
    received += port.readAll();
    return classify(sent, address, received);
}

Result probePort(const QString& portName, int baud, int parity, int stopBits, int address,
                 int waitMs)
{
    QSerialPort line(portName);
    line.setBaudRate(baud);
    line.setParity(QSerialPort::Parity(parity));
    line.setStopBits(QSerialPort::StopBits(stopBits));
    line.setDataBits(QSerialPort::Data8);
    if (!line.open(QIODevice::ReadWrite)) {
        Result result;
        result.finding = Finding::PortRefused;
        result.portError = line.errorString();
        return result;
    }
    return probe(line, address, waitMs);
}

} // namespace LineProbe

#pragma once

// The frame of the addressed UART link, in both directions:
//   0x7E, payload length (0..255), address, payload, checksum
// where the checksum is the sum modulo 256 of all bytes before it. There is no escaping, so 0x7E
// may occur anywhere after the start byte.

#include <QByteArray>
#include <QMetaType>
#include <QPair>

#include <cstdint>

// An address byte and a payload: what one frame on the line carries.
using UARTMessage = QPair<uint8_t, QByteArray>;
Q_DECLARE_METATYPE(UARTMessage)

namespace UARTFrame {

constexpr uchar StartByte = 0x7E;
// Start byte, length, address and checksum.
constexpr int Overhead = 4;
// The largest payload the length byte can describe.
constexpr int MaxPayload = 255;

// The frame for a payload of at most MaxPayload bytes.
QByteArray build(uint8_t address, const QByteArray& payload);

} // namespace UARTFrame

// Cuts the byte stream of the line into messages, whatever pieces it arrives in. Bytes before a
// start byte are dropped; a frame with a wrong checksum is dropped whole.
class UARTFrameSplitter
{
public:
    void append(const QByteArray& bytes);
    // Takes the next good frame off the buffer; false when no complete one is left. The frame is
    // gone from the buffer before the caller acts on it, so a caller that appends and takes
    // messages again from within (a nested receive) never sees it twice.
    bool takeMessage(UARTMessage* message);
    void clear();
    // Bytes received and not yet consumed as frames.
    int buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
};

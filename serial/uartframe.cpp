#include "serial/uartframe.h"

namespace {

uchar checksum(const char* data, int size)
{
    uchar sum = 0;
    for (int i = 0; i < size; ++i)
        sum = uchar(sum + uchar(data[i]));
    return sum;
}

} // namespace

QByteArray UARTFrame::build(uint8_t address, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + Overhead);
    frame.append(char(StartByte));
    frame.append(char(payload.size()));
    frame.append(char(address));
    frame.append(payload);
    frame.append(char(checksum(frame.constData(), frame.size())));
    return frame;
}

void UARTFrameSplitter::append(const QByteArray& bytes)
{
    m_buffer.append(bytes);
}

// Without escaping, a start byte inside a frame cannot be told from a real one, so a frame is
// always consumed whole, even with a wrong checksum: resynchronising inside it could turn its
// payload into messages nobody sent.
bool UARTFrameSplitter::takeMessage(UARTMessage* message)
{
    using namespace UARTFrame;
    while (!m_buffer.isEmpty()) {
        if (uchar(m_buffer.at(0)) != StartByte) {
            const int start = m_buffer.indexOf(char(StartByte), 1);
            if (start < 0) {
                m_buffer.clear();
                return false;
            }
            m_buffer.remove(0, start);
        }
        if (m_buffer.size() < Overhead)
            return false;
        const int length = uchar(m_buffer.at(1));
        const int frameSize = length + Overhead;
        if (m_buffer.size() < frameSize)
            return false;

        const QByteArray frame = m_buffer.left(frameSize);
        m_buffer.remove(0, frameSize);
        if (checksum(frame.constData(), frameSize - 1) == uchar(frame.at(frameSize - 1))) {
            *message = UARTMessage(uint8_t(frame.at(2)), frame.mid(3, length));
            return true;
        }
    }
    return false;
}

void UARTFrameSplitter::clear()
{
    m_buffer.clear();
}

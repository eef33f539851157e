#pragma once

// Reader commands and their text replies carried through the reader's registers: the command
// goes into the holding registers from 0 (function 16), input register 0 then tells how many
// reply bytes wait, and the reply is read back from the holding registers from 0 and 125.
// Writing 0 to holding register 126 drops the reader's buffers.

#include <QByteArray>
#include <QModbusRequest>
#include <QVector>

class ModbusExchange;
class QModbusReply;

class CommandTunnel
{
public:
    static constexpr int MaxCommandLength = 246; // 123 registers, the limit of function 16
    static constexpr int MaxPendingSize = 500;   // two reads of 125 registers
    static constexpr int RegistersPerRead = 125;
    static constexpr int SecondReadRegister = 125;
    static constexpr int ResetRegister = 126;

    explicit CommandTunnel(ModbusExchange* exchange);

    // Why the last sendCommand() failed, so that the user can be told what actually happened.
    enum class Failure
    {
        None,
        TooLong,   // the command does not fit the command buffer; nothing was sent
        NoReply,   // the reader did not answer (or the port is gone)
        BadReply,  // a reply came but did not fit its request: corrupt, or of the wrong size
        Exception, // the reader refused a request with a Modbus exception
        LateReply, // replies came, but only after the wait (ModbusExchange::lateReplyMs)
    };
    Failure lastFailure() const { return m_failure; }
    // The exception code when lastFailure() is Exception.
    int lastExceptionCode() const { return m_exceptionCode; }

    // Whether a command whose write went unconfirmed may go out again. The settings commands
    // and the queries are safe to repeat; the firmware hand-off ("AT+X") is not (the reader may
    // already be in its boot loader), nor is a command the user typed, who may not want it
    // carried out twice.
    enum class Repeat
    {
        Allowed,
        Never,
    };

    // Writes the command (unless empty) and, when reply is given, fetches the pending reply.
    // A broadcast (address 0) is only written. False when the reader did not confirm the
    // write or its reply could not be read. With Repeat::Never the command's write goes out
    // exactly once; the reads that fetch its reply keep their retries.
    bool sendCommand(int serverAddress, const QByteArray& command, QByteArray* reply,
                     Repeat repeat = Repeat::Allowed);
    bool getPendingBufferSize(int serverAddress, int* size);
    bool dropBuffers(int serverAddress);

    // The function 16 request that puts the command into the command buffer, with a 0x00
    // fill byte after a command of odd length.
    static QModbusRequest commandWriteRequest(const QByteArray& command);

    struct RegisterRange
    {
        int first = 0;
        int count = 0;
        bool operator==(const RegisterRange& other) const
        {
            return first == other.first && count == other.count;
        }
    };
    // The holding-register reads that fetch a reply of pendingSize bytes (empty for 0).
    static QVector<RegisterRange> replyReads(int pendingSize);

    // Checks what the reply reads brought (the sum of their byte counts and the register
    // bytes joined) against the pending size and, when it fits, stores the reply text; a
    // fill byte after a reply of odd length is dropped.
    static bool extractReply(int byteCount, const QByteArray& registerBytes, int pendingSize,
                             QByteArray* reply);

private:
    bool readReply(int serverAddress, int pendingSize, QByteArray* reply);
    // Notes why the reply (null: none came) failed; false, for the caller to return.
    bool failed(const QModbusReply* reply);
    bool failed(Failure failure);

    ModbusExchange* m_exchange;
    Failure m_failure = Failure::None;
    int m_exceptionCode = 0;
};

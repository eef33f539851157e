#pragma once

// What the wire view of the traffic log makes of the bytes that crossed the port: the RTU frame
// lengths and Modbus TCP headers that cut a stream of received bytes into frames, the bytes
// spaced in pairs, a reading of each frame (address, function, registers, the command tunnel's
// text) and which bytes are card-key digits, so that a key never shows unless the user asks for
// it.

#include <QByteArray>
#include <QString>

namespace WireDecoder {

// RTU frames are at most 256 bytes long.
constexpr int MaxFrameSize = 256;

// A Modbus TCP ADU: a header of transaction id (2 bytes), protocol id (2 bytes, 0), the length of
// what follows (2 bytes) and unit id (1 byte), then the PDU of at most 253 bytes.
constexpr int MbapHeaderSize = 7;
constexpr int MaxAduSize = MbapHeaderSize + 253;

// Which bytes of a frame are secret: one byte per frame byte, non-zero for a key digit. The CRC
// of a frame that carries key digits counts as secret too, since it would give part of the key
// away. Empty: nothing secret.
using KeyMask = QByteArray;

// The length of the reply frame at the start of `bytes` by the RTU rules: 0 while too few bytes
// have come to tell, -1 for a function whose frames carry no length.
int replyFrameLength(const QByteArray& bytes);

// The length of the request frame at the start of `bytes` by the RTU rules: 0 while too few
// bytes have come to tell, -1 for a function whose requests carry no length this decoder knows.
int requestFrameLength(const QByteArray& bytes);

// What a whole frame (CRC included) can be by its length and fields alone. A frame that fits
// both (a single write and its confirmation are the same bytes) needs what came before it to
// decide.
enum class Shape
{
    Request,
    Reply,
    Either,
    Neither,
};
Shape shapeOf(const QByteArray& frame);

// The length of the ADU at the start of `bytes` by its header's length field: 0 while the
// header is incomplete, -1 for a length no ADU has.
int aduLength(const QByteArray& bytes);
// True for one whole ADU of protocol 0 with a function byte.
bool isAdu(const QByteArray& bytes);
// The transaction id of an ADU (its first two bytes).
quint16 transactionOf(const QByteArray& adu);
// The RTU frame that carries an ADU's unit and PDU, with two zero bytes in the place of its CRC:
// what describe() and the KeyMasker read.
QByteArray rtuFrameOf(const QByteArray& adu);
// The mask of such a frame, laid over the ADU it was made from.
KeyMask aduMask(const KeyMask& frameMask, int aduSize);

// True when the last two bytes are the CRC of the others.
bool hasValidCrc(const QByteArray& frame);

// Upper-case hex pairs separated by blanks, "**" for every secret byte: "5F 03 00 00 ** **".
QString spacedHex(const QByteArray& frame, const KeyMask& mask = KeyMask());

// A reading of the frame for people. `sent`: a request the client sent (or its echo);
// otherwise a reply, read against `request` (the request it answers, empty when unknown).
// Secret bytes are shown as '*'.
QString describe(const QByteArray& frame, bool sent, const QByteArray& request,
                 const KeyMask& mask = KeyMask());

// The same for an ADU, after its header: "tid 0003 · unit 95 · Read holding registers 0–124".
// `request`: the ADU it answers, empty when unknown; `mask` is aligned with the ADU.
QString describeAdu(const QByteArray& adu, bool sent, const QByteArray& request,
                    const KeyMask& mask = KeyMask());

// Text bytes as readable ASCII inside double quotes: printable characters as they are, line
// ends and tabs as \r \n \t, the backslash and the quote escaped, other bytes as \xHH, secret
// bytes as '*'.
QString readableText(const QByteArray& bytes, const KeyMask& mask = KeyMask());

// Which bytes of a command's text are key digits, as the reader reads the command: a line that
// starts with "AT+K" (in either case, after any blanks) and a key type carries the key in the rest
// of the line; "AT+K?" asks for the keys and carries none. Any other command ("AT+BOGUS", "AT+X?")
// carries no key. Empty: no key.
KeyMask commandTextMask(const QByteArray& command);
// Which bytes of a reply's text are key digits: the rest of every line that starts with "+A",
// "+B", "+U" or "+X". Empty: no key.
KeyMask replyTextMask(const QByteArray& text);
// The text with every secret byte replaced by '*'.
QByteArray maskedText(const QByteArray& text, const KeyMask& mask);

// Finds the key digits in a conversation, frame by frame and in the order the frames crossed the
// line. Key digits go out in "AT+K" commands ("AT+KA", "AT+KB", "AT+KU", "AT+KX" and the digits)
// and come back in the reply lines "+A", "+B", "+U" and "+X". A reply can be fetched by two
// reads, so a key line may begin in one frame and end in the next: the masker keeps where the
// reply text stands between them.
class KeyMasker
{
public:
    // A request the client sent; its echo gets the same mask (see commandMask).
    KeyMask request(const QByteArray& frame);
    // A reply to `request` (the last request passed to request(), or empty).
    KeyMask reply(const QByteArray& frame, const QByteArray& request);
    // Bytes that are no frame the conversation explains: every key pattern anywhere is masked.
    static KeyMask unexplained(const QByteArray& bytes);
    // The mask of a request frame, without touching the reply state.
    static KeyMask commandMask(const QByteArray& frame);
    void reset();

private:
    struct TextState
    {
        int column = 0;       // characters of the current line seen so far
        bool plus = false;    // the current line starts with '+'
        bool masking = false; // the current line is a key line: the rest of it is secret
    };
    TextState m_text;
    int m_nextTextRegister = -1; // where the reply being fetched continues
};

} // namespace WireDecoder

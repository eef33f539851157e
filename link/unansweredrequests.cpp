#include "link/unansweredrequests.h"

#include "link/rtuframe.h"

#include <algorithm>

namespace {

constexpr int MaxProbeRegisters = 125;

int quantityOf(const QModbusRequest& request)
{
    const QByteArray data = request.data();
    if (data.size() < 4)
        return -1;
    return (quint8(data.at(2)) << 8) | quint8(data.at(3));
}

bool same(const QModbusRequest& a, const QModbusRequest& b)
{
    return a.functionCode() == b.functionCode() && a.data() == b.data();
}

QModbusRequest readRequest(QModbusPdu::FunctionCode code, int quantity)
{
    QByteArray data(2, '\0'); // from register 0
    data.append(char(quantity >> 8)).append(char(quantity & 0xFF));
    return QModbusRequest(code, data);
}

} // namespace

bool repliesLookAlike(const QModbusRequest& a, const QModbusRequest& b)
{
    if (a.functionCode() != b.functionCode())
        return false;
    switch (a.functionCode()) {
    case QModbusPdu::ReadCoils:
    case QModbusPdu::ReadDiscreteInputs:
    case QModbusPdu::ReadHoldingRegisters:
    case QModbusPdu::ReadInputRegisters:
        return quantityOf(a) == quantityOf(b);
    case QModbusPdu::WriteSingleCoil:
    case QModbusPdu::WriteSingleRegister:
        return a.data() == b.data();
    case QModbusPdu::WriteMultipleCoils:
    case QModbusPdu::WriteMultipleRegisters:
        return a.data().left(4) == b.data().left(4);
    default:
        return true;
    }
}

void UnansweredRequests::add(int serverAddress, const QModbusRequest& request)
{
    QList<QModbusRequest>& list = m_byAddress[serverAddress];
    if (std::none_of(list.begin(), list.end(),
                     [&request](const QModbusRequest& r) { return same(r, request); }))
        list.append(request);
}

bool UnansweredRequests::isEmpty(int serverAddress) const
{
    return m_byAddress.value(serverAddress).isEmpty();
}

bool UnansweredRequests::couldBeMistaken(int serverAddress, const QModbusRequest& request,
                                         bool retrying) const
{
    const auto found = m_byAddress.constFind(serverAddress);
    if (found == m_byAddress.constEnd())
        return false;
    for (const QModbusRequest& owed : found.value()) {
        if (!(retrying && same(owed, request)) && repliesLookAlike(owed, request))
            return true;
    }
    return false;
}

void UnansweredRequests::answered(int serverAddress, const QModbusRequest& request,
                                  const QModbusResponse& response)
{
    auto found = m_byAddress.find(serverAddress);
    if (found == m_byAddress.end())
        return;
    QList<QModbusRequest>& owed = found.value();
    // An exception reply carries no echo or byte count: it may belong to any request with
    // the same function code.
    if (isExceptionReply(response)) {
        for (const QModbusRequest& r : owed)
            if (!same(r, request) && r.functionCode() == request.functionCode())
                return;
    }
    // Earlier attempts of this same request stay owed: this may have been their answer, and
    // the answer to the latest attempt may still be on its way.
    owed.erase(std::remove_if(owed.begin(), owed.end(),
                              [&request](const QModbusRequest& r) { return !same(r, request); }),
               owed.end());
    if (owed.isEmpty())
        m_byAddress.erase(found);
}

QModbusRequest UnansweredRequests::probe(int serverAddress) const
{
    const QList<QModbusRequest> owed = m_byAddress.value(serverAddress);
    // Reading the reply size is the lightest question; the reply buffer from register 0 is
    // the next, with a register count nobody is owed.
    QList<QModbusRequest> candidates{readRequest(QModbusPdu::ReadInputRegisters, 1)};
    for (int quantity = 1; quantity <= MaxProbeRegisters; ++quantity)
        candidates.append(readRequest(QModbusPdu::ReadHoldingRegisters, quantity));
    for (const QModbusRequest& candidate : candidates) {
        const bool clash = std::any_of(owed.begin(), owed.end(), [&](const QModbusRequest& r) {
            return repliesLookAlike(r, candidate);
        });
        if (!clash)
            return candidate;
    }
    return candidates.first(); // cannot happen: fewer requests are ever owed than candidates
}

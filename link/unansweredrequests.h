#pragma once

// Which requests to a reader are still owed an answer. On a serial line a reply carries no
// request number: the client takes the first reply from the right address with the right
// function code. After an attempt that went unanswered, its reply may still come (late, or
// held up behind a slow reader) and pass for the answer to a later request that looks alike.
//
// A reader answers its requests one after another, in order. So once a request that could
// not be mistaken for any of the unanswered ones has been answered, nothing older can arrive
// any more: the line is in step again. Before a request that could be mistaken for an
// unanswered one, the exchange first puts the line back in step with a probe that cannot.

#include <QHash>
#include <QList>
#include <QModbusRequest>
#include <QModbusResponse>

class UnansweredRequests
{
public:
    // An attempt of the request went unanswered, or its answer may still be under way.
    void add(int serverAddress, const QModbusRequest& request);
    bool isEmpty(int serverAddress) const;
    void clear() { m_byAddress.clear(); }

    // True when a late reply to one of the unanswered requests could pass for the reply to
    // this one. When retrying, earlier attempts of the very same request are exempt: a late
    // answer to them answers the same question. A new request that merely looks the same is
    // not (the reply size asked again later may have changed).
    bool couldBeMistaken(int serverAddress, const QModbusRequest& request, bool retrying) const;

    // The request got this reply, and it fits the request. Unless it could also be a late
    // reply to an unanswered request, everything older has been answered or is lost.
    void answered(int serverAddress, const QModbusRequest& request,
                  const QModbusResponse& response);

    // A harmless read whose reply cannot be mistaken for one to any unanswered request.
    QModbusRequest probe(int serverAddress) const;

private:
    QHash<int, QList<QModbusRequest>> m_byAddress;
};

// Whether a normal reply to one request has the same shape as a normal reply to the other:
// same function code, and the same quantity read or the same echo written.
bool repliesLookAlike(const QModbusRequest& a, const QModbusRequest& b);

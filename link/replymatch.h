#pragma once

// Whether a response answers the request it was taken for. The Modbus client pairs them by
// server address and function code alone, so a reply that arrived late for an earlier request,
// or a read that brought fewer or more registers than asked for, passes as a good answer.

#include <QByteArray>
#include <QModbusRequest>
#include <QModbusResponse>

// Normal responses only: reads must carry exactly the quantity asked for, writes must echo
// the request's address and value (single writes) or address and quantity (multiple writes).
// Exception responses, and functions this system never sends, are not judged here.
bool replyAnswersRequest(const QModbusRequest& request, const QModbusResponse& response);

// Over Modbus TCP the client pairs a reply with its request by transaction identifier alone. A
// reply answers only under protocol identifier 0 and the unit identifier the request went to.
// `adu` is the whole ADU, header and PDU, that brought `response`; an ADU whose PDU is not the
// response's (or that is too short to be one) says nothing about it and is not judged.
bool tcpHeaderAnswers(const QByteArray& adu, int unit, const QModbusResponse& response);

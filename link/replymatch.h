#pragma once

// Whether a response answers the request it was taken for. The Modbus client pairs them by
// server address and function code alone, so a reply that arrived late for an earlier request,
// or a read that brought fewer or more registers than asked for, passes as a good answer.

#include <QModbusRequest>
#include <QModbusResponse>

// Normal responses only: reads must carry exactly the quantity asked for, writes must echo
// the request's address and value (single writes) or address and quantity (multiple writes).
// Exception responses, and functions this system never sends, are not judged here.
bool replyAnswersRequest(const QModbusRequest& request, const QModbusResponse& response);

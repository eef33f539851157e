#pragma once

// What the user is told when no reader answered, from what the line showed: the cause, and
// one thing to try. Shared by every face of the program.

#include "link/lineprobe.h"

#include <QString>

namespace LineDiagnosis {

// Two sentences: what came back, and what to try.
QString explain(const LineProbe::Result& result);
// Replies that came, but only lateMs after their request, past the wait of waitMs.
QString explainLate(int lateMs, int waitMs);
// Behind a network gateway, which took the connection: the silence is on the line behind it.
QString explainGateway(int address);

} // namespace LineDiagnosis

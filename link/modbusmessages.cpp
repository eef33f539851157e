#include "link/modbusmessages.h"

#include <QLoggingCategory>

namespace ModbusMessages {

// Rules set here rank below QT_LOGGING_CONF and QT_LOGGING_RULES, so the user's own rules
// still decide when there are any.
void quietUnlessAsked()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.modbus*=false"));
}

void showWarnings()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.modbus*=false\nqt.modbus.warning=true"));
}

} // namespace ModbusMessages

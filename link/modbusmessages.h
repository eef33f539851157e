#pragma once

// Qt's Modbus clients report on the standard error what they drop: a reply with a bad CRC, one
// they cannot match to the open request. The programs account for such replies themselves (a
// scan counts them in its summary), so those lines are only for whoever asks for them: with
// the logging rules (QT_LOGGING_RULES, QT_LOGGING_CONF), or their warnings alone with a tracing
// option: the debug lines print frames unmasked, card keys included, which a trace masks. This
// is the one place that decides.

namespace ModbusMessages {

// Keeps Qt's Modbus messages (the qt.modbus categories) off the standard error unless the
// logging rules of the environment ask for them. Called once, early in main().
void quietUnlessAsked();

// A trace: Qt's Modbus warnings too (a reply dropped for its CRC, one that matches no open
// request), which name no frame bytes; the debug lines stay off unless the rules ask for them.
void showWarnings();

} // namespace ModbusMessages

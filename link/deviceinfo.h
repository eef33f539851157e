#pragma once

// The one-line description of a reader made from its "ATI" reply.

#include <QByteArray>
#include <QString>

QString parseDevInfo(const QByteArray& reply);

// "0x5f: description", the reader's entry in the device choice.
QString deviceChoiceItem(int address, const QString& description);

// DEVUVOVivude: the About box.

#include "config/devuvovivude.h"

#include <QMessageBox>

namespace {

constexpr char SupportAddress[] = "https://support.ravozod.example/";
constexpr char SupportName[] = "support.ravozod.example";
constexpr char MaterialIconsHome[] = "https://google.github.io/material-design-icons/";

} // namespace

void DEVUVOVivude::about()
{
    // Only the sentences go through tr(); the markup and the link addresses stay outside, so a
    // translation cannot alter them. Each arg() applies to the piece right before it, because a
    // member call binds tighter than +, so every piece numbers its placeholders from %1.
    const QString text =
        tr("Ravozod RFID Configuration Utility v%1 (Modbus)")
            .arg(QStringLiteral(ZODUVAZIRU_VERSION)) +
        QStringLiteral("<br>") + tr("Made by Ravozod.") + QLatin1Char(' ') +
        tr("Copyright 2026, all rights reserved.") + QStringLiteral("<br>") +
        QStringLiteral("<a href=\"%1\">%2</a><br><br>")
            .arg(QLatin1String(SupportAddress), QLatin1String(SupportName)) +
        tr("Uses:") +
        QStringLiteral("<ul><li><a href=\"%1\">Material Icons</a> (Apache 2.0 license)</li></ul>")
            .arg(QLatin1String(MaterialIconsHome));
    QMessageBox::about(this, tr("ZODUVAZirU"), text);
}

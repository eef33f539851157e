#include "app/displayguard.h"
#include "app/startup.h"
#include "files/nocoredump.h"
#include "link/modbusmessages.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    NoCoreDump::keepSecretsOutOfCoreDumps();
    // Help and version are read where no display is (a terminal over ssh, a packaging check):
    // they are answered on the off-screen platform, which still knows the toolkit's options.
    if (asksOnlyForInformation(argc, argv)) {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int exitCode = 0;
        {
            QApplication app(argc, argv);
            if (printInformation(app, QCoreApplication::arguments(), &exitCode))
                return exitCode;
        }
        if (platform.isNull())
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", platform);
    }
    // Crisp text, icons and icon-font glyphs on high-density screens.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    std::unique_ptr<QApplication> app;
    {
        const DisplayGuard guard;
        app = std::make_unique<QApplication>(argc, argv);
    }
    ModbusMessages::quietUnlessAsked();
    return runStartup(*app, QCoreApplication::arguments());
}

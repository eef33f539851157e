// At a scale factor of 2 the icon-font glyphs and the application icon are drawn for the
// screen's pixels, not scaled up from half their size, and the window grabs at full density.

#include "app/appidentity.h"
#include "config/devuvovivude.h"
#include "shell/qmaterialicon.h"

#include <QApplication>
#include <QDir>
#include <QToolButton>
#include <QtTest>

class tst_HighDpi : public QObject
{
    Q_OBJECT

private slots:
    void iconFontGlyphsAreSharp()
    {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        const QIcon icon = QMaterialIcon::icon(QStringLiteral("table_chart"), QColor(), QString());
        const QPixmap pixmap = icon.pixmap(QSize(24, 24));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QCOMPARE(pixmap.size(), QSize(48, 48));
    }

    void applicationIconIsSharp()
    {
        const QIcon icon(QString::fromLatin1(AppIdentity::WindowIcon));
        const QPixmap pixmap = icon.pixmap(QSize(32, 32));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QCOMPARE(pixmap.size(), QSize(64, 64));
    }

    void windowGrabsAtFullDensity()
    {
        DEVUVOVivude window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPixmap shot = window.grab();
        QCOMPARE(shot.devicePixelRatio(), 2.0);
        QCOMPARE(shot.size(), window.size() * 2);
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        QVERIFY(shot.save(QStringLiteral(SCREENSHOT_DIR "/main-window-scale-2.png")));
        auto* log = window.findChild<QToolButton*>(QStringLiteral("logTool"));
        QVERIFY(log);
        QCOMPARE(log->icon().pixmap(log->iconSize()).devicePixelRatio(), 2.0);
    }
};

int main(int argc, char* argv[])
{
    // Before the application object: the scale is read once, at its start.
    qputenv("QT_SCALE_FACTOR", "2");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zoduvaziru-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_highdpi"));
    tst_HighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"

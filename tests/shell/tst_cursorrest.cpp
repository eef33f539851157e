#include "shell/cursorrest.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

// The cursor of a focused field stops blinking after a rest without input and blinks again
// at the next key press or click; the desktop's own blinking comes back when the program ends.
class tst_CursorRest : public QObject
{
    Q_OBJECT

private slots:
    void restsAndWakes_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("key press") << true;
        QTest::newRow("click") << false;
    }

    void restsAndWakes()
    {
        QFETCH(bool, byKey);
        const int desktop = QApplication::cursorFlashTime();
        QVERIFY(desktop > 0);
        QLineEdit field;
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        {
            CursorRest rest(50);
            QTRY_VERIFY(rest.isResting());
            QCOMPARE(QApplication::cursorFlashTime(), 0);
            if (byKey)
                QTest::keyClick(&field, Qt::Key_A);
            else
                QTest::mouseClick(&field, Qt::LeftButton);
            QVERIFY(!rest.isResting());
            QCOMPARE(QApplication::cursorFlashTime(), desktop);
            QTRY_VERIFY(rest.isResting()); // and rests again
        }
        QCOMPARE(QApplication::cursorFlashTime(), desktop);
    }
};

QTEST_MAIN(tst_CursorRest)
#include "tst_cursorrest.moc"

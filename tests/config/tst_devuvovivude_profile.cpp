// Profiles in the window: saved from the fields, loaded back into them, compared with the
// reader; keys only when asked for, and never in a comparison.

#include "../support/fullfilesystem.h"
#include "../support/modalanswerer.h"
#include "../support/windowfixture.h"

#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& text)
{
    // WriteOnly empties an existing file first. The result is true only if every byte was
    // accepted, and the file is closed on return, so the window can read it straight away.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class tst_DevuvovivudeProfile : public QObject
{
    Q_OBJECT

    sim::VirtualReader* connect(WindowFixture& f)
    {
        // The reader comes from f.bus, so the pointer returned must not be used after f is gone.
        sim::VirtualReader& reader = f.bus.addReader(95);
        sim::ReaderSettings s;
        s.gain = 40;
        s.classicKey = "0123456789AB";
        s.format = "%U;x";
        reader.setSettings(s);
        if (!f.connectWithOptions(95))
            return nullptr;
        // Forgets the traffic of connecting, so that a later look at the record shows only what
        // the test itself caused.
        reader.clearRecord();
        return &reader;
    }

private slots:
    void initTestCase()
    {
        // Gives the test a settings file of its own; QSettings builds the path from these names.
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_profile");
    }

    void saveAndLoadRoundTrip_data()
    {
        QTest::addColumn<bool>("withKeys");
        QTest::addColumn<bool>("withBus");
        QTest::newRow("neither keys nor bus settings") << false << false;
        QTest::newRow("with keys") << true << false;
        QTest::newRow("with bus settings") << false << true;
    }

    void saveAndLoadRoundTrip()
    {
        QFETCH(bool, withKeys);
        QFETCH(bool, withBus);
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        QTemporaryDir dir;
        const QString path = dir.filePath("door.profile");
        // In Qt's bits this is 0x6044. permissions() may report 0x6644, with the user bits set as
        // well, and the mask 0xF0FF brings that back to 0x6044.
        const QFile::Permissions shared =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        // The file exists beforehand, with another gain and readable by all, so the save has to
        // replace the contents and also settle the permissions.
        QVERIFY(writeFile(path, "gain=20\n") && QFile::setPermissions(path, shared));
        QString error;
        QVERIFY2(f.window->saveProfileTo(path, withKeys, withBus, &error), qPrintable(error));
        // With keys the file becomes its owner's alone (the user bits are left out: they repeat the
        // owner's for the owner).
        QCOMPARE(QFile::permissions(path) & 0xF0FF,
                 withKeys ? QFile::ReadOwner | QFile::WriteOwner : shared);
        const QByteArray text = contents(path);
        // 40 is the reader's value, which reached the fields on connecting; the 20 written above
        // must be gone.
        QVERIFY2(text.contains("gain=40\n"), text);
        QVERIFY2(text.contains("format=\"%U;x\"\n"), text);
        // Comparing with the flag checks both cases at once: the key is there if asked for and
        // absent if not.
        QCOMPARE(text.contains("0123456789AB"), withKeys);
        // Applied to another reader, the bus settings would move it onto this one's address.
        for (const char* name : {"address=95\n", "baud=", "parity=", "stopbits=", "timeout="})
            QCOMPARE(text.contains(name), withBus);

        // Each field gets a value that differs from the profile's, so a load that did nothing
        // would be noticed. The key typed here must survive if the profile holds none.
        f.find<QSpinBox>("gainSpin")->setValue(20);
        f.find<QLineEdit>("fmtEdit")->setText("y");
        f.find<QLineEdit>("keyEdit")->setText("FFFFFFFFFFFF");
        QVERIFY2(f.window->loadProfileFrom(path, &error), qPrintable(error));
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), 40);
        QCOMPARE(f.find<QLineEdit>("fmtEdit")->text(), QString("%U;x"));
        QCOMPARE(f.find<QLineEdit>("keyEdit")->text(),
                 withKeys ? QString("0123456789AB") : QString("FFFFFFFFFFFF"));
        // Loading writes nothing; Write does, as for any edit.
        QVERIFY(f.window->hasUnwrittenEdits());
        // The record was cleared in connect(), so an empty list means that neither saving nor
        // loading sent a command.
        QVERIFY(commandsOf(*reader).isEmpty());
    }

    void saveOnFullDiskKeepsTheOldProfile()
    {
        const QByteArray old = "gain=20\nled=on\n";
        FullFileSystem full({{"door.profile", old}});
        if (!full.isValid())
            QSKIP(qPrintable(full.why()));
        WindowFixture f;
        QVERIFY(connect(f));
        const QString path = full.path("door.profile");
        QString error;
        // Besides the error with path and reason, the old contents must be intact and no temporary
        // file may be left next to them.
        QVERIFY(!f.window->saveProfileTo(path, true, true, &error));
        QCOMPARE(error, path + ": " + QString::fromLocal8Bit(strerror(ENOSPC)));
        QCOMPARE(contents(path), old);
        QCOMPARE(full.entries(), QStringList{"door.profile"});
    }

    // Whatever Save writes, Load reads back: a field value a profile cannot hold is refused
    // by name before anything is written.
    void saveRefusesWhatLoadWouldRefuse_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        QTest::newRow("address above 247") << "addressSpin"
                                           << "250"
                                           << "address: \"250\"";
        QTest::newRow("format too long") << "fmtEdit" << QString(40, 'x') << "format: longer";
        // The length 3 is needed to carry the NUL into the string; without it the text would end
        // after "A".
        QTest::newRow("format with NUL")
            << "fmtEdit" << QString::fromLatin1("A\0B", 3) << "format: control characters";
    }

    void saveRefusesWhatLoadWouldRefuse()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, named);
        WindowFixture f;
        QVERIFY(connect(f));
        // The field is looked up as a spin box first. A name that belongs to a line edit gives
        // null here and is handled in the other branch.
        if (auto* spin = f.find<QSpinBox>(qPrintable(field)))
            spin->setValue(value.toInt());
        else
            f.find<QLineEdit>(qPrintable(field))->setText(value);
        QTemporaryDir dir;
        const QString path = dir.filePath("door.profile");
        QString error;
        QVERIFY(!f.window->saveProfileTo(path, true, true, &error));
        QVERIFY2(error.startsWith(named) && error.endsWith("; nothing was saved"),
                 qPrintable(error));
        QVERIFY(!QFile::exists(path));
    }

    // Keys the reader has not reported have no field: loading names them instead of dropping
    // them without a word.
    void loadNamesWhatTheWindowCannotTake()
    {
        WindowFixture f;
        QVERIFY(connect(f));
        QTemporaryDir dir;
        const QString path = dir.filePath("plus.profile");
        QVERIFY(writeFile(path, "gain=33\nultralightkey=A0A1A2A3\n"
                                "pluskey=00112233445566778899AABBCCDDEEFF\n"));
        QString error;
        QStringList notTaken;
        // Loading succeeds all the same: gain is taken over, and the two keys are listed in the
        // order they have in the file.
        QVERIFY2(f.window->loadProfileFrom(path, &error, &notTaken), qPrintable(error));
        QCOMPARE(notTaken, (QStringList{"ultralightkey", "pluskey"}));
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), 33);
    }

    void malformedProfileChangesNothing()
    {
        WindowFixture f;
        QVERIFY(connect(f));
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.profile");
        QVERIFY(writeFile(path, "gain=33\nled=maybe\n"));
        QString error;
        QVERIFY(!f.window->loadProfileFrom(path, &error));
        QVERIFY2(error.startsWith(path + ":2: "), qPrintable(error));
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), 40);
        QVERIFY(!f.window->hasUnwrittenEdits());
    }

    void comparisonListsDifferencesWithoutKeys()
    {
        WindowFixture f;
        QVERIFY(connect(f));
        QTemporaryDir dir;
        const QString path = dir.filePath("hall.profile");
        QVERIFY(writeFile(path, "gain=33\nled=on\nkey=A1A2A3A4A5A6\n"));
        bool ok = false;
        const QString report = f.window->compareWithProfileFile(path, &ok);
        QVERIFY(ok);
        // led=on gives no line because it agrees with the reader. For gain both values are shown,
        // while for the key only the fact that it differs is told.
        QCOMPARE(report, QString("gain: profile 33, reader 40\nkey: differs"));
        QVERIFY(!report.contains("A1A2") && !report.contains("0123"));

        QVERIFY(writeFile(path, "gain=40\n"));
        // Only settings named in the profile are compared, so one matching gain gives an empty
        // report. ok tells this result apart from a comparison that could not be made.
        QCOMPARE(f.window->compareWithProfileFile(path, &ok), QString());
        QVERIFY(ok);
    }
};

QTEST_MAIN(tst_DevuvovivudeProfile)
#include "tst_devuvovivude_profile.moc"

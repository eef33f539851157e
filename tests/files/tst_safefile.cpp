/*
 * Runs SafeFile against real files in a temporary folder or on a full file system, and compares
 * the bytes, the mode bits, the folder listing and the reported reason afterwards. A write must
 * either put the whole new content in place or leave the old file as it was, and neither writing
 * nor reading may touch a node that is not a regular file. Slots ending in _data fill the table
 * that Qt Test feeds row by row to the slot of the same name. The helpers between the class and
 * its slots prepare the files and nodes.
 */
#include "files/safefile.h"

#include "tests/support/fullfilesystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesWholeFile_data();
    void replacesWholeFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void failingProducerKeepsOldFile();
    void refusesWhatIsNotRegularFile_data();
    void refusesWhatIsNotRegularFile();
    void readsRegularFileWithinLimit_data();
    void readsRegularFileWithinLimit();
    void readRefusesWhatIsNotRegularFile_data();
    void readRefusesWhatIsNotRegularFile();
};

namespace {

// The marker text keeps a file that cannot be opened apart from an empty one, so a lost file never
// compares equal to empty content.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed check in here marks the test as failed but returns only from this helper; the calling
// slot goes on. The permissions are set explicitly after writing, so the umask has no say in them.
void prepare(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

// Gives the type bits along with the permission bits, so one comparison also notices a pipe turned
// into a file. A failed stat gives 0, which no existing node has. Links are followed.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

constexpr auto ReadWriteOwner = QFile::ReadOwner | QFile::WriteOwner;
constexpr auto Shared = ReadWriteOwner | QFile::ReadGroup | QFile::ReadOther;

// A socket bound to `path` for the object's lifetime.
class BoundSocket
{
public:
    explicit BoundSocket(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The address was zeroed and the copy stops one byte short of the array, so the name stays
        // terminated.
        std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
        // Binding is what creates the node in the folder; nothing needs to listen or connect,
        // since the tests look only at its type.
        m_bound =
            m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket()
    {
        // Closing the descriptor leaves the node behind; the test's temporary folder takes it
        // along when it is removed.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isBound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

enum class Node
{
    NamedPipe,
    Folder,
    Socket,
    Device,
};

// Makes `path` the kind of node asked for; a device node of its own (one like /dev/null) stands
// for any device, so that a writer that replaced the node would not take the system's.
QString makeNode(Node node, const QString& folder, std::unique_ptr<BoundSocket>* socket)
{
    const QString path = folder + QStringLiteral("/target");
    switch (node) {
    case Node::NamedPipe:
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0 ? path : QString();
    case Node::Folder:
        return QDir(folder).mkdir(QStringLiteral("target")) ? path : QString();
    // The caller owns the socket and so keeps it open until its slot returns.
    case Node::Socket:
        *socket = std::make_unique<BoundSocket>(path);
        return (*socket)->isBound() ? path : QString();
    case Node::Device:
        // Making a device node takes a privilege ordinary users lack. The empty path returned then
        // leads to a skip, while for the other kinds it is a failure.
        return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
                   ? path
                   : QString();
    }
    return QString();
}

// One table serves both the writing and the reading test, which ties them to the same wording for
// each kind.
void addNodeRows()
{
    QTest::addColumn<Node>("node");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe") << Node::NamedPipe
                                << QStringLiteral("it is a named pipe, not a regular file");
    QTest::newRow("folder") << Node::Folder << QStringLiteral("it is a folder, not a regular file");
    QTest::newRow("socket") << Node::Socket << QStringLiteral("it is a socket, not a regular file");
    QTest::newRow("device") << Node::Device << QStringLiteral("it is a device, not a regular file");
}

} // namespace

// Qt Test stores column values through the metatype system. The macro specialises a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Node)
Q_DECLARE_METATYPE(SafeFile::Access)

void TestSafeFile::replacesWholeFile_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<SafeFile::Access>("access");
    QTest::addColumn<int>("expectedMode"); // permission bits; 0: as the umask makes new files

    QTest::newRow("new file") << false << SafeFile::Access::Usual << 0;
    QTest::newRow("new private file") << false << SafeFile::Access::OwnerOnly << 0600;
    // The old file is prepared with 0640, while a new one under umask 022 would get 0666 less 022,
    // which is 0644. The two differ, so the row can tell a kept mode from a fresh one.
    QTest::newRow("replaced file keeps its mode") << true << SafeFile::Access::Usual << 0640;
    // A file others could read that now receives keys: readable by its owner only.
    QTest::newRow("replaced by a private file") << true << SafeFile::Access::OwnerOnly << 0600;
}

void TestSafeFile::replacesWholeFile()
{
    QFETCH(bool, existing);
    QFETCH(SafeFile::Access, access);
    QFETCH(int, expectedMode);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("door.profile"));
    if (existing)
        prepare(path, "old contents\n", ReadWriteOwner | QFile::ReadGroup);
    // The umask belongs to the whole process. It is fixed here to make 0644 predictable, and put
    // back before the first check, because a failing check leaves the slot at once.
    const mode_t saved = ::umask(022);

    QString reason;
    const bool written = SafeFile::write(path, QByteArray("gain=33\n"), access, &reason);
    ::umask(saved);

    QVERIFY2(written, qPrintable(reason));
    QCOMPARE(contents(path), QByteArray("gain=33\n"));
    QCOMPARE(int(modeOf(path) & 0777), expectedMode ? expectedMode : 0644);
    // Hidden files are listed too, so a temporary file left beside the target would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), {"door.profile"});
}

void TestSafeFile::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Small enough to stay in the toolkit's buffer until the end: the case where a failure used
    // to go unnoticed and the empty file took the old one's place.
    QTest::newRow("small") << QByteArray("gain=33\nled=on\n");
    // At 204800 bytes the data cannot all wait in the buffer, so the full disk is met while
    // writing is still going on.
    QTest::newRow("larger than the buffer") << QByteArray(200 * 1024, 'x');
}

void TestSafeFile::fullDiskKeepsOldFile()
{
    QFETCH(QByteArray, bytes);
    const QByteArray old = "address=17\ngain=33\n";
    FullFileSystem full({{QStringLiteral("door.profile"), old}});
    if (!full.isValid())
        QSKIP(qPrintable(full.why()));
    const QString path = full.path(QStringLiteral("door.profile"));

    // Both rounds use the same file, so the second also relies on the first having left it intact.
    for (const SafeFile::Access access : {SafeFile::Access::Usual, SafeFile::Access::OwnerOnly}) {
        QString reason;
        QVERIFY(!SafeFile::write(path, bytes, access, &reason));
        // The expected text is built from the error number at run time, so it follows the system's
        // language.
        QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QCOMPARE(contents(path), old);
        QCOMPARE(full.entries(), {"door.profile"});
    }
    // A new file is not left behind empty either.
    QString reason;
    QVERIFY(!SafeFile::write(full.path(QStringLiteral("new.profile")), bytes,
                             SafeFile::Access::Usual, &reason));
    QCOMPARE(full.entries(), {"door.profile"});
}

void TestSafeFile::failingProducerKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.tsv"));
    prepare(path, "previous export\n", Shared);

    QString reason;
    // The producer's 11 bytes may well reach the device; its false return alone must be enough to
    // discard them. No system error lies behind it, hence the general reason.
    QVERIFY(!SafeFile::write(
        path,
        [](QIODevice& device) {
            device.write("half a line");
            return false;
        },
        SafeFile::Access::Usual, &reason));
    QCOMPARE(reason, QStringLiteral("not everything could be written"));
    QCOMPARE(contents(path), QByteArray("previous export\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), {"log.tsv"});
}

void TestSafeFile::refusesWhatIsNotRegularFile_data()
{
    addNodeRows();
}

void TestSafeFile::refusesWhatIsNotRegularFile()
{
    QFETCH(Node, node);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    std::unique_ptr<BoundSocket> socket;
    const QString path = makeNode(node, dir.path(), &socket);
    if (path.isEmpty() && node == Node::Device)
        QSKIP("no device node can be made here: it needs root");
    QVERIFY(!path.isEmpty());
    // Taken before the write, with the type bits included, for the comparison afterwards.
    const mode_t before = modeOf(path);

    QString why;
    QVERIFY(!SafeFile::write(path, QByteArray("gain=33\n"), SafeFile::Access::Usual, &why));
    QCOMPARE(why, reason);
    QCOMPARE(modeOf(path), before); // still the same kind of node, not a file in its place
    // Asked directly, the check must word its refusal just as the write did.
    QCOMPARE(SafeFile::notRegularReason(path), reason);
}

void TestSafeFile::readsRegularFileWithinLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");
    // An empty file is a success holding no bytes, which the optional keeps apart from a refusal.
    QTest::newRow("empty") << 0 << true;
    // The limit is inclusive: 4096 bytes pass and 4097 do not.
    QTest::newRow("at the limit") << 4096 << true;
    QTest::newRow("one byte past it") << 4097 << false;
}

void TestSafeFile::readsRegularFileWithinLimit()
{
    QFETCH(int, size);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("door.profile"));
    prepare(path, QByteArray(size, '#'), Shared);

    QString reason;
    const std::optional<QByteArray> bytes = SafeFile::readRegular(path, 4096, &reason);
    QCOMPARE(bytes.has_value(), accepted);
    if (accepted)
        QCOMPARE(*bytes, QByteArray(size, '#'));
    else
        QCOMPARE(reason,
                 QStringLiteral("the file is larger than 4096 bytes, more than is ever read"));
}

void TestSafeFile::readRefusesWhatIsNotRegularFile_data()
{
    addNodeRows();
}

void TestSafeFile::readRefusesWhatIsNotRegularFile()
{
    QFETCH(Node, node);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    std::unique_ptr<BoundSocket> socket;
    const QString path = makeNode(node, dir.path(), &socket);
    if (path.isEmpty() && node == Node::Device)
        QSKIP("no device node can be made here: it needs root");
    QVERIFY(!path.isEmpty());

    // A named pipe without a writer would keep an open for reading waiting for ever.
    QString why;
    QVERIFY(!SafeFile::readRegular(path, 4096, &why));
    QCOMPARE(why, reason);
    // An endless device is refused before a byte of it is read.
    QVERIFY(!SafeFile::readRegular(QStringLiteral("/dev/zero"), 4096, &why));
    // This check runs in the pipe, folder and socket rows as well, so refusing a device is tested
    // even where no node can be made.
    QCOMPARE(why, QStringLiteral("it is a device, not a regular file"));
    QVERIFY(!SafeFile::readRegular(dir.filePath(QStringLiteral("missing")), 4096, &why));
    // A missing file is reported with the system's own error text, not as a wrong kind of node.
    QCOMPARE(why, QString::fromLocal8Bit(std::strerror(ENOENT)));
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"

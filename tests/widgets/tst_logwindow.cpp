/*
 * Drives a LogWindow as a user would, finding its widgets by object name, and checks what the two
 * tables, the status line and the exported files then hold. Computed rows enter through append,
 * wire rows through an assembler that writes into the window's wire log. Clicking Export can block
 * in a modal dialog, so a timer-driven helper is set up before the click to answer it from inside
 * the dialog's event loop. Write failures are provoked with the operating system's own limits and
 * permissions, which guard objects set and take back around the click.
 */
#include "widgets/logwindow.h"

#include "widgets/logfilter.h"

#include "link/rtuframe.h"
#include "link/tcpwireassembler.h"
#include "widgets/trafficlogmodel.h"
#include "widgets/wirelogmodel.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Answers the export with a fixed file name instead of a file dialog.
class ScriptedLogWindow : public LogWindow
{
public:
    // Must be set before Export is clicked; the window gets it back unchanged as the user's
    // choice.
    QString chosen;
    // Counts how often the window got as far as asking for a name. It stays 0 when the export is
    // called off at an earlier question.
    int asked = 0;

protected:
    QString exportFileName() override
    {
        ++asked;
        return chosen;
    }
};

// Polls for the next modal dialog and hands it to `answer`, which must close it. Gives up after a
// few seconds, so a dialog that never comes fails the test instead of hanging it.
class ModalAnswerer : public QObject
{
public:
    // Has to exist before the click that opens the dialog: that click does not return until the
    // dialog is closed, and the timer fires inside the dialog's own event loop. One object answers
    // a single dialog.
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer(std::move(answer))
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }

private:
    void poll()
    {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before the answer runs, because the answer may let events through, and
            // another tick would then hand over the same dialog a second time.
            timer.stop();
            answer(modal);
        } else if (++polls > 500) {
            // At 10 ms a tick, the 501st empty poll comes after about five seconds.
            timer.stop();
        }
    }

    std::function<void(QWidget*)> answer;
    QTimer timer;
    int polls = 0;
};

// What a message box said before it was answered with OK.
struct MessageSeen
{
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    // Stays false when the dialog was of another kind, which tells that case from a message box
    // with empty texts.
    bool wasMessageBox = false;

    void answer(QWidget* modal)
    {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box) {
            wasMessageBox = true;
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
        }
        // Any kind of dialog is closed, not just a message box; one left open would keep the click
        // that opened it from returning.
        modal->close();
    }
};

// Searches the whole widget tree below the window by object name and type, and aborts the run when
// nothing fits, so callers use the result without a null check. The names are thus part of what
// the tests rely on: renaming a widget in the window stops the tests that look for it.
template <class T> T* child(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

QTableView* table(QWidget& window)
{
    return child<QTableView>(window, "logTable");
}

// A cell of the computed view as it shows it.
QString cell(QWidget& window, int row, int column)
{
    // Goes through the model that the table shows, not through the log behind it. Row numbers and
    // counts therefore follow the filter: with "address:17" typed, row 0 is the first row that
    // matches.
    const QAbstractItemModel* model = table(window)->model();
    return model->index(row, column).data().toString();
}

int rows(QWidget& window)
{
    return table(window)->model()->rowCount();
}

QString header(QTableView* view, int column)
{
    return view->model()->headerData(column, Qt::Horizontal).toString();
}

QPushButton* exportButton(QWidget& window)
{
    return child<QPushButton>(window, "exportButton");
}

QByteArray contents(const QString& fileName)
{
    QFile file(fileName);
    // The placeholder keeps a file that cannot be opened apart from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& fileName, const QByteArray& data)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot prepare %s", qPrintable(fileName));
}

// Every file under `root` with its contents, to show that nothing was added or changed.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    // Hidden entries are listed too, so a leftover file whose name starts with a dot would show up
    // in the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Anything but a regular file is recorded by its path alone and is not opened.
        files.insert(path, it.fileInfo().isFile() ? contents(path) : QByteArray("<dir>"));
    }
    return files;
}

// Lowers this process's file size limit for its lifetime, so writes past it fail with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Passing the limit raises SIGXFSZ, whose default action ends the process. The signal is
        // ignored before the limit drops, so that write returns EFBIG instead.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // The soft limit alone is lowered. The hard limit stays as it was, and so a process
        // without privileges may raise the soft one again in the destructor.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the old handler comes back once the old limit is in force, so
        // no write meets the low limit while the signal could end the process.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

// Makes this thread meet file permissions as an ordinary user does, so that a test run as root
// (as it is in a container) still finds a read-only folder read-only. Each way is kept only when a
// new file in `lockedFolder` is then refused with EACCES, the answer an ordinary user gets:
//  1. none, when the process has no power over permissions;
//  2. this thread becomes an unprivileged user, with `tree` handed to that user (user ids are per
//     thread in the kernel; the saved id stays root, so the thread can come back);
//  3. this thread drops its power to override permissions (capabilities are per thread too). The
//     access check (access(2), behind QFileInfo::isWritable) still judges by the real user and
//     lets root write anything, so checks made that way are not those of an ordinary user.
// A read-only mount or an immutable folder would refuse with EROFS or EPERM instead, which the
// export treats otherwise (it writes in place only where access is denied): not tried. Everything
// is given back when the object goes.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser(const QString& tree, const QString& lockedFolder)
        : m_probe(QFile::encodeName(lockedFolder + QStringLiteral("/.probe")))
    {
        // Tried in order of how little they change. Each attempt counts only when the probe file
        // is then refused, since a call that succeeds need not have the wanted effect.
        if (refused())
            return;
        if (becomeUnprivileged(tree) && refused())
            return;
        // Going back to the former user comes before the next attempt, because leaving root clears
        // the effective capabilities, and the next step has to read and lower those that root has.
        restoreUser();
        if (dropOverride() && refused()) {
            m_accessCheckHolds = false;
            return;
        }
        restoreOverride();
        // An empty m_why is what holds() takes for success, so it is filled on this path alone,
        // with the notes that the failed attempts left in m_tried.
        m_why = QStringLiteral("this process's access to the folder cannot be held back here: %1")
                    .arg(m_tried.join(QStringLiteral("; ")));
    }
    ~AsOrdinaryUser()
    {
        // Each restore call acts on its own flags and clears them, so calling it for a step that
        // was not taken, or was already undone, changes nothing.
        restoreUser();
        restoreOverride();
    }
    // A copy would carry the flags along, and the first of the two to be destroyed would give the
    // rights back while the other still counted on them being held.
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    bool holds() const { return m_why.isEmpty(); }
    // Whether the access check answers as for an ordinary user too.
    bool accessCheckHolds() const { return holds() && m_accessCheckHolds; }
    // Why permissions do not hold, for the skip message.
    QString why() const { return m_why; }

private:
    static constexpr uid_t helperId = 65534; // nobody

    // Reads errno, so it must be called right after the failing call, before anything else can
    // overwrite the value.
    static QString error() { return QString::fromLocal8Bit(std::strerror(errno)); }

    // Whether creating a file in the folder is refused as for an ordinary user.
    bool refused()
    {
        // O_EXCL makes sure that a new file has to be created, which needs write permission on the
        // folder; opening a file that was already there would ask for the file's permission
        // instead.
        const int fd = ::open(m_probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EACCES)
                return true;
            // Another error is noted for the skip message and counts as not refused, since the
            // tests expect the text for EACCES.
            m_tried << QStringLiteral("a new file is refused with %1").arg(error());
            return false;
        }
        ::close(fd);
        ::unlink(m_probe.constData());
        return false;
    }

    bool becomeUnprivileged(const QString& tree)
    {
        // The whole tree changes hands, not just the locked folder: QTemporaryDir makes a folder
        // that its owner alone may enter, so the helper user could not even reach the locked
        // folder inside it. The folder stays locked for its new owner, as its mode gives no write
        // permission.
        QStringList paths{tree};
        for (QDirIterator it(tree, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            paths << it.next();
        for (const QString& path : qAsConst(paths)) {
            // lchown changes a symbolic link itself, not the file that it points to, which could
            // lie outside the tree.
            if (::lchown(QFile::encodeName(path).constData(), helperId, helperId) != 0) {
                m_tried << QStringLiteral("the folder cannot be handed to user %1 (%2)")
                               .arg(helperId)
                               .arg(error());
                return false;
            }
        }
        // The raw calls change this thread only (the C library's would change every thread).
        getresuid(&m_uids[0], &m_uids[1], &m_uids[2]);
        getresgid(&m_gids[0], &m_gids[1], &m_gids[2]);
        // The first call asks for the number of groups and the second fetches them. A result of -1
        // becomes 0, so a failure leaves an empty list instead of a huge size.
        m_groups.resize(std::max(getgroups(0, nullptr), 0));
        m_groups.resize(std::max(getgroups(int(m_groups.size()), m_groups.data()), 0));
        // Groups first, then the group id, and the user id last: once the thread is no longer root
        // it may not change its groups. Each step runs only if the one before succeeded, and its
        // flag records what restoreUser has to undo. The -1 leaves the saved id alone.
        m_groupsSet = syscall(SYS_setgroups, 0, nullptr) == 0;
        m_gidSet = m_groupsSet && syscall(SYS_setresgid, helperId, helperId, -1) == 0;
        m_uidSet = m_gidSet && syscall(SYS_setresuid, helperId, helperId, -1) == 0;
        // The "no effect" note is written ahead of the probe. It reaches the skip message only if
        // every attempt fails, so it does no harm when this one works.
        m_tried << (m_uidSet ? QStringLiteral("acting as user %1 has no effect").arg(helperId)
                             : QStringLiteral("this thread cannot act as user %1 (%2)")
                                   .arg(helperId)
                                   .arg(error()));
        return m_uidSet;
    }

    void restoreUser()
    {
        // The user id goes back first, since being root again is what allows the group id and the
        // group list to be set.
        if (m_uidSet)
            syscall(SYS_setresuid, m_uids[0], m_uids[1], m_uids[2]);
        if (m_gidSet)
            syscall(SYS_setresgid, m_gids[0], m_gids[1], m_gids[2]);
        if (m_groupsSet)
            syscall(SYS_setgroups, m_groups.size(), m_groups.data());
        m_uidSet = m_gidSet = m_groupsSet = false;
    }

    bool dropOverride()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0) {
            m_tried << QStringLiteral("the capabilities cannot be read (%1)").arg(error());
            return false;
        }
        // The effective set alone is lowered. The capabilities stay in the permitted set, and that
        // is what lets restoreOverride raise them again.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // The interface splits the capability set into two 32-bit words. These three have numbers
        // below 32, so they all sit in the first word, and the second is passed on as it was read.
        lowered[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_capsLowered = syscall(SYS_capset, &m_header, lowered) == 0;
        m_tried << (m_capsLowered ? QStringLiteral("dropping the permission override has no effect")
                                  : QStringLiteral("the permission override cannot be dropped (%1)")
                                        .arg(error()));
        return m_capsLowered;
    }

    void restoreOverride()
    {
        if (m_capsLowered)
            syscall(SYS_capset, &m_header, m_saved);
        m_capsLowered = false;
    }

    QByteArray m_probe;
    QStringList m_tried;
    QString m_why;
    bool m_accessCheckHolds = true;
    uid_t m_uids[3]{};
    gid_t m_gids[3]{};
    std::vector<gid_t> m_groups;
    bool m_groupsSet = false;
    bool m_gidSet = false;
    bool m_uidSet = false;
    // The process id 0 means the calling thread. Version 3 of the interface is the one that takes
    // two data elements, hence the arrays of two.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_capsLowered = false;
};

const QString dateTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");

} // namespace

// A frame with its CRC, from the address and the PDU's hex.
QByteArray frame(int address, const char* pduHex)
{
    QByteArray bytes = QByteArray::fromHex(pduHex);
    bytes.prepend(char(address));
    // The CRC also covers the address and is sent low byte first. Tests for TCP frames cut these
    // last two bytes off again.
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the slot of the same name. Tests build their own window, so no logged rows pass from one to
// the next.
class TestLogWindow : public QObject
{
    Q_OBJECT

private slots:
    void freshWindow();
    void warningLabelIsRedWithBoldKeywords();
    void appendRecordsEntry();
    void clearEmptiesTheViewInFront();
    void exportIsTabSeparatedUtf8();
    void filteredExportAsksWhichRows_data();
    void filteredExportAsksWhichRows();
    void opensWideEnoughForEveryWireColumn();
    void tabLeavesTheTables_data();
    void tabLeavesTheTables();
    void exportAsksThroughSaveDialog();
    void cancelledSaveDialogWritesNothing();
    void unwritableTarget_data();
    void unwritableTarget();
    void closeOnlyHides();
    void wireViewShowsFramesWithKeysMasked();
    void wireExportWritesTheWireView();
    void wireViewReadsAnotherMastersFrames();
    void exportToCsvByTheFileName();
    void computedViewMasksKeysLikeTheWireView();
    void wireViewShowsTcpFramesWithTheirHeader();
    void filterNarrowsBothViews_data();
    void filterNarrowsBothViews();
    void viewFollowsNewRowsOnlyAtTheEnd();
    void hiddenViewCatchesUpWhenShown();
    void burstOfRowsRedrawsTheViewSeldom();
};

void TestLogWindow::freshWindow()
{
    LogWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("LogWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Log"));
    QCOMPARE(window.height(), 467);
    QVERIFY(window.isHidden());

    QTableView* logTable = table(window);
    QCOMPARE(logTable->model()->columnCount(), 3);
    QCOMPARE(rows(window), 0);
    QCOMPARE(header(logTable, 0), QStringLiteral("Time"));
    QCOMPARE(header(logTable, 1), QStringLiteral("Direction"));
    QCOMPARE(header(logTable, 2), QStringLiteral("Data"));
    QVERIFY(logTable->horizontalHeader()->stretchLastSection());
    QCOMPARE(logTable->accessibleName(), QStringLiteral("Requests and replies"));
    // With nothing logged there is nothing to export, so the button starts disabled.
    QVERIFY(!exportButton(window)->isEnabled());

    auto* wireTable = child<QTableView>(window, "wireTable");
    QCOMPARE(wireTable->accessibleName(), QStringLiteral("Wire log"));
    QStringList wireHeaders;
    for (int c = 0; c < wireTable->model()->columnCount(); ++c)
        wireHeaders << header(wireTable, c);
    QCOMPARE(wireHeaders, QStringList({"Time", "Direction", "Bytes", "Outcome", "Decoded"}));
    // A screen reader hears a name for every column.
    for (QTableView* view : {logTable, wireTable}) {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
        QStringList heard;
        // The children of a table's accessible interface include cells and headers, so they are
        // sorted out by role. A header without a name would put an empty string in the list, which
        // the check after the count catches.
        for (int i = 0; i < table->childCount(); ++i) {
            if (table->child(i)->role() == QAccessible::ColumnHeader)
                heard << table->child(i)->text(QAccessible::Name);
        }
        QCOMPARE(heard.size(), view->model()->columnCount());
        QVERIFY2(!heard.contains(QString()), qPrintable(heard.join('|')));
    }
    auto* showKeys = child<QCheckBox>(window, "showKeysCheck");
    QVERIFY(!showKeys->isChecked());
    QCOMPARE(showKeys->accessibleName(), QStringLiteral("Show keys"));
    QCOMPARE(child<QLineEdit>(window, "filterEdit")->accessibleName(), QStringLiteral("Filter"));

    auto* label = child<QLabel>(window, "label");
    auto* clear = child<QPushButton>(window, "clearButton");
    QCOMPARE(clear->text(), QStringLiteral("&Clear"));
    QCOMPARE(exportButton(window)->text(), QStringLiteral("&Export"));
    QVERIFY(label->wordWrap());

    // The computed view comes first, its warning above its table; the buttons below both views.
    auto* tabs = child<QTabWidget>(window, "viewTabs");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->widget(0)->isAncestorOf(logTable));
    QVERIFY(tabs->widget(1)->isAncestorOf(wireTable));
    auto* computedLayout = child<QVBoxLayout>(window, "computedLayout");
    QCOMPARE(computedLayout->itemAt(0)->widget(), label);
    QCOMPARE(computedLayout->itemAt(1)->widget(), logTable);
    auto* vertical = child<QVBoxLayout>(window, "verticalLayout");
    auto* horizontal = child<QHBoxLayout>(window, "horizontalLayout");
    QCOMPARE(window.layout(), vertical);
    // Counted from the end, so that widgets added above do not disturb the check: the button row
    // is second to last, the status line last.
    QCOMPARE(vertical->itemAt(vertical->count() - 2)->layout(), horizontal);
    // The line that tells where an export went, below the buttons; empty until then.
    auto* exported = child<QLabel>(window, "exportStatusLabel");
    QCOMPARE(vertical->itemAt(vertical->count() - 1)->widget(), exported);
    QVERIFY(exported->isHidden());
    QCOMPARE(exported->accessibleName(), QStringLiteral("Export result"));
    // One Show keys switch for both views, beside the buttons.
    QCOMPARE(horizontal->count(), 4);
    QCOMPARE(horizontal->itemAt(0)->widget(), showKeys);
    // The spacer stands between the switch and the buttons, which keeps the switch at one end of
    // the row and the buttons at the other.
    QVERIFY(horizontal->itemAt(1)->spacerItem());
    QCOMPARE(horizontal->itemAt(2)->widget(), clear);
    QCOMPARE(horizontal->itemAt(3)->widget(), exportButton(window));
}

void TestLogWindow::warningLabelIsRedWithBoldKeywords()
{
    LogWindow window;
    QTextDocument document;
    // The label's text is HTML. Reading it into a document checks the colours and weights that
    // come out of it, whatever way the markup is written.
    document.setHtml(child<QLabel>(window, "label")->text());
    QCOMPARE(document.blockCount(), 1);

    const QTextBlock paragraph = document.firstBlock();
    QCOMPARE(paragraph.text(), QStringLiteral("WARNING: these are the calculated values (what "
                                              "should have been sent and received), not the "
                                              "actual data."));
    QStringList bold;
    // A fragment is a run of text in one format, so a bold word comes out as a fragment of its
    // own. Every fragment must be red, and the bold ones are gathered in reading order.
    for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QCOMPARE(fragment.charFormat().foreground().color(), QColor(QStringLiteral("#ef2929")));
        if (fragment.charFormat().fontWeight() >= QFont::DemiBold)
            bold << fragment.text();
    }
    QCOMPARE(bold, QStringList({"WARNING", "calculated"}));
}

void TestLogWindow::appendRecordsEntry()
{
    LogWindow window;

    const QDateTime before = QDateTime::currentDateTime();
    window.append(QStringLiteral(">>"), QStringLiteral("01 03 00 00 00 01 84 0A"));
    const QDateTime after = QDateTime::currentDateTime();
    window.append(QStringLiteral("<<"), QStringLiteral("01 03 02 00 2A 38 5B"));

    QCOMPARE(rows(window), 2);
    const QString time = cell(window, 0, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}$"))
                 .match(time)
                 .hasMatch(),
             qPrintable(time));
    const QDateTime recorded = QDateTime::fromString(time, dateTimeFormat);
    // The cell shows whole seconds, so the lower bound is cut to its second too. An entry made at
    // 12:00:05.700 reads as 12:00:05, which would lie before the unrounded start.
    QVERIFY(recorded >= before.addMSecs(-before.time().msec()));
    QVERIFY(recorded <= after);

    QCOMPARE(cell(window, 0, 1), QStringLiteral(">>"));
    QCOMPARE(cell(window, 0, 2), QStringLiteral("01 03 00 00 00 01 84 0A"));
    QCOMPARE(cell(window, 1, 1), QStringLiteral("<<"));
    QCOMPARE(cell(window, 1, 2), QStringLiteral("01 03 02 00 2A 38 5B"));
    // The whole frame in the tooltip, however narrow the column.
    QCOMPARE(table(window)->model()->index(1, 2).data(Qt::ToolTipRole).toString(),
             QStringLiteral("01 03 02 00 2A 38 5B"));
    QVERIFY(exportButton(window)->isEnabled());
    QVERIFY(window.isHidden());
}

void TestLogWindow::clearEmptiesTheViewInFront()
{
    QTemporaryDir dir;
    ScriptedLogWindow window;
    window.append(QStringLiteral(">>"), QStringLiteral("first"));
    window.append(QStringLiteral("<<"), QStringLiteral("second"));
    WireAssembler wire(window.wireLog());
    wire.sent(frame(95, "0300000001"), 1);

    auto* tabs = child<QTabWidget>(window, "viewTabs");
    // Clear and the state of the Export button follow the tab in front. With the wire tab up, its
    // log is emptied and Export goes off, although the computed log still holds its two rows.
    tabs->setCurrentIndex(1);
    child<QPushButton>(window, "clearButton")->click();
    QCOMPARE(window.wireLog()->rowCount(), 0);
    QCOMPARE(rows(window), 2);
    QVERIFY(!exportButton(window)->isEnabled());

    tabs->setCurrentIndex(0);
    QVERIFY(exportButton(window)->isEnabled());
    child<QPushButton>(window, "clearButton")->click();

    QCOMPARE(rows(window), 0);
    QCOMPARE(table(window)->model()->columnCount(), 3);
    QCOMPARE(header(table(window), 0), QStringLiteral("Time"));
    QCOMPARE(header(table(window), 2), QStringLiteral("Data"));
    QVERIFY(!exportButton(window)->isEnabled());

    window.append(QStringLiteral(">>"), QStringLiteral("third"));
    QCOMPARE(rows(window), 1);
    QCOMPARE(cell(window, 0, 2), QStringLiteral("third"));

    // The export after clearing holds the header and the new row alone, which shows that the
    // cleared rows are gone from the log and not just from the view.
    window.chosen = dir.filePath(QStringLiteral("log.tsv"));
    exportButton(window)->click();
    QCOMPARE(contents(window.chosen),
             "#Time\tDirection\tData\n" + cell(window, 0, 0).toUtf8() + "\t>>\tthird\n");

    // A late outcome for a frame cleared meanwhile changes nothing.
    wire.timedOut(2);
    QCOMPARE(window.wireLog()->rowCount(), 0);
}

void TestLogWindow::exportIsTabSeparatedUtf8()
{
    QTemporaryDir dir;
    ScriptedLogWindow window;
    window.chosen = dir.filePath(QStringLiteral("log.tsv"));
    // An older, longer export must be replaced, not overwritten in place.
    writeFile(window.chosen, QByteArray(4096, 'x'));
    window.append(QStringLiteral(">>"), QStringLiteral("01 10 00 00"));
    window.append(QStringLiteral("<<"), QString::fromUtf8("Ответ µ"));

    exportButton(window)->click();

    QCOMPARE(window.asked, 1);
    const QByteArray time0 = cell(window, 0, 0).toUtf8();
    const QByteArray time1 = cell(window, 1, 0).toUtf8();
    // The escaped bytes are the UTF-8 form of the second entry. Spelled out this way, the check
    // does not depend on the conversion under test.
    const QByteArray expected = "#Time\tDirection\tData\n" + time0 + "\t>>\t01 10 00 00\n" + time1 +
                                "\t<<\t\xd0\x9e\xd1\x82\xd0\xb2\xd0\xb5\xd1\x82 \xc2\xb5\n";
    QCOMPARE(contents(window.chosen), expected);
    QCOMPARE(contents(window.chosen).count('\n'), 3);
    // Nothing else may be left beside the target, such as a temporary file used while writing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"log.tsv"});
    auto* exported = child<QLabel>(window, "exportStatusLabel");
    QVERIFY(!exported->isHidden());
    QCOMPARE(exported->text(), QStringLiteral("2 rows written to ") + window.chosen);
}

void TestLogWindow::filteredExportAsksWhichRows_data()
{
    QTest::addColumn<bool>("wire");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("linesWritten"); // header included; -1: nothing written
    // One row passes the filter in each view, so "shown" gives 2 lines with the header. All rows
    // give 3 + 1 lines for the computed log and 4 + 1 for the wire log, where a timeout marks its
    // request and adds no row. The answers carry the & of the button text because they are
    // compared with it as it stands.
    QTest::newRow("computed, rows shown") << false << "Rows &shown" << 2;
    QTest::newRow("computed, all rows") << false << "&All rows" << 4;
    QTest::newRow("wire, rows shown") << true << "Rows &shown" << 2;
    QTest::newRow("wire, all rows") << true << "&All rows" << 5;
    QTest::newRow("cancelled") << false << "Cancel" << -1;
}

// A filter narrows the view in front: the export asks whether the rows shown or all of them
// go, writes what was chosen and says where, and how many.
void TestLogWindow::filteredExportAsksWhichRows()
{
    QFETCH(bool, wire);
    QFETCH(QString, answer);
    QFETCH(int, linesWritten);
    QTemporaryDir dir;
    ScriptedLogWindow window;
    window.chosen = dir.filePath(QStringLiteral("log.csv"));
    window.append(">>", "5F0300000001");
    window.append("<<", "5F03020007");
    window.append(">>", "1103");
    WireAssembler frames(window.wireLog());
    frames.sent(frame(95, "0300000001"), 0);
    frames.received(frame(95, "03020007"), 1);
    frames.sent(frame(17, "0300000001"), 2);
    frames.timedOut(3);
    // A second request to address 17 gives the two logs different sizes, 4 rows against 3, so a
    // question that counted the wrong log would be noticed.
    frames.sent(frame(17, "0300000001"), 4);
    frames.timedOut(5);
    child<QTabWidget>(window, "viewTabs")->setCurrentIndex(wire ? 1 : 0);
    // Typed, not yet applied: the export filters as the box says.
    child<QLineEdit>(window, "filterEdit")->setText(wire ? "address:95 <<" : "<<");

    QString asked;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        asked = box->text();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == answer)
                button->click();
        }
    });
    exportButton(window)->click();

    QCOMPARE(asked, wire ? QStringLiteral("Export the 1 rows shown, or all 4?")
                         : QStringLiteral("Export the 1 rows shown, or all 3?"));
    auto* exported = child<QLabel>(window, "exportStatusLabel");
    if (linesWritten < 0) {
        // On Cancel the window must not even have asked for a file name: the question about the
        // rows comes before the one about the file.
        QCOMPARE(window.asked, 0);
        QVERIFY(QDir(dir.path()).isEmpty());
        QVERIFY(exported->isHidden());
        return;
    }
    const QList<QByteArray> lines = contents(window.chosen).split('\n');
    // The text ends with a line break, so the split gives one piece more than there are lines.
    QCOMPARE(lines.size() - 1, linesWritten);
    if (linesWritten == 2)
        QVERIFY2(lines[1].contains(wire ? "answered" : "5F03020007"), lines[1].constData());
    QCOMPARE(exported->text(),
             QStringLiteral("%1 rows written to %2").arg(linesWritten - 1).arg(window.chosen));
    QVERIFY(!exported->isHidden());
}

void TestLogWindow::tabLeavesTheTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("computed") << "logTable";
    QTest::newRow("wire") << "wireTable";
}

// Tab moves from a table with rows in it to the next control, never from cell to cell, and
// Shift+Tab comes back: Clear, Export and the filter stay within reach of the keyboard.
void TestLogWindow::tabLeavesTheTables()
{
    // This name hides the helper function table(), so the view is looked up with child() below.
    QFETCH(QString, table);
    LogWindow window;
    window.append(">>", "5F0300000001");
    window.append("<<", "5F03020007");
    WireAssembler frames(window.wireLog());
    frames.sent(frame(95, "0300000001"), 0);
    frames.received(frame(95, "03020007"), 1);
    auto* view = child<QTableView>(window, qPrintable(table));
    // The table's parent is its tab page. The page has to be in front, as a hidden table cannot
    // take the focus.
    child<QTabWidget>(window, "viewTabs")->setCurrentWidget(view->parentWidget());
    window.show();
    window.activateWindow();
    // Keyboard focus is given in the active window alone, so the test waits for that before it
    // sends keys.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(view->model()->index(0, 0));
    QTRY_COMPARE(QApplication::focusWidget(), view);

    // The next control in the chain that takes Tab.
    QWidget* next = view->nextInFocusChain();
    // Walks the focus chain the way Tab does, passing over widgets that are hidden, disabled,
    // without tab focus or inside the table. Coming round to the table again ends the walk and
    // means that there is nowhere to go, which the check after it turns into a failure.
    while (next != view && !(next->isVisible() && next->isEnabled() &&
                             (next->focusPolicy() & Qt::TabFocus) && !view->isAncestorOf(next)))
        next = next->nextInFocusChain();
    QVERIFY(next != view);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
    // The current cell has not moved either, so the table did not use the key for its own
    // navigation.
    QCOMPARE(view->currentIndex().column(), 0);
    // Shift+Tab reaches widgets as Key_Backtab, so that is the key to send, not Key_Tab with a
    // modifier.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), view);
}

// The window opens wide enough for every column of the wire view, none cut or scrolled away.
void TestLogWindow::opensWideEnoughForEveryWireColumn()
{
    LogWindow window;
    child<QTabWidget>(window, "viewTabs")->setCurrentIndex(1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* view = child<QTableView>(window, "wireTable");
    const int last = view->model()->columnCount() - 1;
    // The left edge of the last column plus the width that its title asks for must still lie
    // inside the visible area. The column stretches, so its actual width would tell nothing about
    // whether the title is cut.
    QVERIFY2(view->columnViewportPosition(last) + view->horizontalHeader()->sectionSizeHint(last) <=
                 view->viewport()->width(),
             qPrintable(QString("%1 pixels wide").arg(window.width())));
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
}

void TestLogWindow::exportAsksThroughSaveDialog()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("chosen.log"));
    // The plain LogWindow is used here, not the scripted one, so the click goes through the real
    // file dialog.
    LogWindow window;
    window.append(QStringLiteral(">>"), QStringLiteral("01 03"));

    QString caption;
    bool wasFileDialog = false;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            // An unexpected dialog is closed all the same, so that the click returns and the check
            // on wasFileDialog can report it.
            modal->close();
            return;
        }
        wasFileDialog = true;
        caption = dialog->windowTitle();
        dialog->selectFile(target);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept is protected
    });
    exportButton(window)->click();

    QVERIFY(wasFileDialog);
    QCOMPARE(caption, QStringLiteral("Save As"));
    QVERIFY(contents(target).startsWith("#Time\tDirection\tData\n"));
    QVERIFY(contents(target).endsWith("\t>>\t01 03\n"));
}

void TestLogWindow::cancelledSaveDialogWritesNothing()
{
    QTemporaryDir dir;
    LogWindow window;
    window.append(QStringLiteral(">>"), QStringLiteral("01 03"));

    bool wasFileDialog = false;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog) {
            wasFileDialog = true;
            // A name is picked before the dialog is dismissed, so that a window which took the
            // selection without looking at the result would write the file and fail the test.
            dialog->selectFile(dir.filePath(QStringLiteral("never.log")));
        }
        modal->close();
    });
    exportButton(window)->click();

    QVERIFY(wasFileDialog);
    QVERIFY(QDir(dir.path()).isEmpty());
    QCOMPARE(rows(window), 1);
}

// What stands in the way of the export. Each value selects both the files prepared before the
// click and, for the read-only and full-disk cases, the restriction put on the process during it.
enum class Obstacle
{
    ParentIsFile,
    MissingDirectory,
    ReadOnlyDirectoryNoFile,
    ReadOnlyDirectoryReadOnlyFile,
    ReadOnlyDirectoryWritableFile,
    NamedPipe,
    DiskFull
};
// Qt Test keeps its data in QVariants, so the enum has to be known to the meta type system before
// it can be a column.
Q_DECLARE_METATYPE(Obstacle)

void TestLogWindow::unwritableTarget_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("reason"); // %1 is the chosen file

    // The expected reason comes from strerror on the same machine, so the text fits its C library
    // and locale.
    const auto system = [](int error) {
        return QString::fromLocal8Bit(std::strerror(error));
    };
    QTest::newRow("parent is a file") << Obstacle::ParentIsFile << system(ENOTDIR);
    QTest::newRow("missing directory") << Obstacle::MissingDirectory << system(ENOENT);
    QTest::newRow("read-only directory, new file")
        << Obstacle::ReadOnlyDirectoryNoFile << system(EACCES);
    // Found out before anything is opened, by the toolkit's own check.
    QTest::newRow("read-only directory, read-only file")
        << Obstacle::ReadOnlyDirectoryReadOnlyFile
        << QStringLiteral("Existing file %1 is not writable");
    // Written in place, the file would be lost if the export failed half way: refused instead.
    QTest::newRow("read-only directory, writable file")
        << Obstacle::ReadOnlyDirectoryWritableFile << system(EACCES);
    QTest::newRow("named pipe") << Obstacle::NamedPipe
                                << QStringLiteral("it is a named pipe, not a regular file");
    QTest::newRow("write fails midway") << Obstacle::DiskFull << system(EFBIG);
}

void TestLogWindow::unwritableTarget()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QByteArray previous = "previous export\n";
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ScriptedLogWindow window;
    // The five rows come to 256 bytes with the header (21 + 5 * 47), well beyond the 40 that the
    // full-disk case allows.
    for (int i = 0; i < 5; ++i)
        window.append(QStringLiteral(">>"), QStringLiteral("01 03 00 00 00 01 84 0A"));

    switch (obstacle) {
    case Obstacle::ParentIsFile:
        writeFile(dir.filePath(QStringLiteral("plain")), previous);
        window.chosen = dir.filePath(QStringLiteral("plain/log.tsv"));
        break;
    case Obstacle::MissingDirectory:
        window.chosen = dir.filePath(QStringLiteral("missing/log.tsv"));
        break;
    case Obstacle::ReadOnlyDirectoryNoFile:
    case Obstacle::ReadOnlyDirectoryReadOnlyFile:
    case Obstacle::ReadOnlyDirectoryWritableFile:
        QDir(dir.path()).mkdir(QStringLiteral("locked"));
        window.chosen = locked + QStringLiteral("/log.tsv");
        // The file is written before the folder is locked, since afterwards an ordinary user could
        // not create it there. Its own mode makes the difference between the two cases that have a
        // file.
        if (obstacle != Obstacle::ReadOnlyDirectoryNoFile)
            writeFile(window.chosen, previous);
        if (obstacle == Obstacle::ReadOnlyDirectoryReadOnlyFile)
            QFile::setPermissions(window.chosen, QFile::ReadOwner);
        // Read and execute let the owner list and enter the folder; without write permission no
        // file can be created in it.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        break;
    case Obstacle::NamedPipe:
        window.chosen = dir.filePath(QStringLiteral("log.tsv"));
        QCOMPARE(::mkfifo(QFile::encodeName(window.chosen).constData(), 0600), 0);
        break;
    case Obstacle::DiskFull:
        window.chosen = dir.filePath(QStringLiteral("log.tsv"));
        writeFile(window.chosen, previous);
        break;
    }
    // Taken after the obstacle is in place and before any right is given up, so a later difference
    // comes from the export or the probe.
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    MessageSeen seen;
    ModalAnswerer answerer([&](QWidget* modal) { seen.answer(modal); });
    {
        // Both guards live in this block alone. The size limit holds for every file that the
        // process writes, so it has to be gone before the checks below produce output, and the
        // former user is needed to read the tree again. QSKIP leaves by return, which runs the
        // destructors as well.
        std::unique_ptr<FileSizeLimit> limit;
        if (obstacle == Obstacle::DiskFull)
            limit = std::make_unique<FileSizeLimit>(40);
        std::unique_ptr<AsOrdinaryUser> user;
        if (obstacle == Obstacle::ReadOnlyDirectoryNoFile ||
            obstacle == Obstacle::ReadOnlyDirectoryReadOnlyFile ||
            obstacle == Obstacle::ReadOnlyDirectoryWritableFile) {
            user = std::make_unique<AsOrdinaryUser>(dir.path(), locked);
            if (!user->holds())
                QSKIP(qPrintable(user->why()));
            if (obstacle == Obstacle::ReadOnlyDirectoryReadOnlyFile && !user->accessCheckHolds())
                QSKIP("the access check still lets this process write any file");
        }
        exportButton(window)->click();
    }
    // Gives the permissions back so that the snapshot can read the tree and QTemporaryDir can
    // remove it. In the cases without a locked folder the call fails and the result does not
    // matter.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(window.chosen, QFile::ReadOwner | QFile::WriteOwner);

    QVERIFY(seen.wasMessageBox);
    QCOMPARE(seen.title, QStringLiteral("Save Log"));
    // The reason names the file in the read-only file case alone. The message after it uses arg
    // with two values, which fills both places in one pass, so a % in the path is not taken for a
    // place of its own.
    if (reason.contains(QStringLiteral("%1")))
        reason = reason.arg(window.chosen);
    QCOMPARE(seen.text, QStringLiteral("Cannot write to %1: %2").arg(window.chosen, reason));
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The same snapshot as before means that the previous export is intact and that no
    // half-written or temporary file stayed behind.
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(rows(window), 5);
}

void TestLogWindow::closeOnlyHides()
{
    LogWindow window;
    window.show();
    window.append(QStringLiteral(">>"), QStringLiteral("request"));
    window.append(QStringLiteral("<<"), QStringLiteral("reply"));

    // Closing hides the window without ending the log: the rows are still there when it is shown
    // again.
    window.close();
    QVERIFY(window.isHidden());

    window.show();
    QCOMPARE(rows(window), 2);
    QCOMPARE(cell(window, 1, 2), QStringLiteral("reply"));
    QVERIFY(exportButton(window)->isEnabled());
}

// The command "AT+KAA1B2C3D4E5F6" written to reader 95, and the reader's confirmation.
QByteArray keyCommand()
{
    // The header names 9 registers and 18 (hex 12) bytes. The command has 17 characters, so a zero
    // byte fills the last register.
    QByteArray pdu = QByteArray::fromHex("100000000912") + QByteArray("AT+KAA1B2C3D4E5F6") + '\0';
    pdu.prepend(char(95));
    const quint16 crc = modbusCrc16(pdu);
    return pdu + char(crc & 0xFF) + char(crc >> 8);
}

void TestLogWindow::wireViewShowsFramesWithKeysMasked()
{
    LogWindow window;
    WireAssembler wire(window.wireLog());
    // Built from local time, because the view shows local time; any zone gives the texts below.
    // The reply comes 12 ms later, so .042 becomes .054.
    const qint64 at = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 42)).toMSecsSinceEpoch();
    wire.sent(keyCommand(), at);
    wire.received(frame(95, "1000000009"), at + 12);
    const QAbstractItemModel* view = child<QTableView>(window, "wireTable")->model();
    QCOMPARE(view->rowCount(), 2);

    const auto text = [view](int row, int column) {
        return view->index(row, column).data().toString();
    };
    QCOMPARE(text(0, 0), QStringLiteral("2024.05.06 07:08:09.042"));
    QCOMPARE(text(1, 0), QStringLiteral("2024.05.06 07:08:09.054"));
    QCOMPARE(text(0, 1), QStringLiteral(">>"));
    QCOMPARE(text(1, 1), QStringLiteral("<<"));
    // "AT+KA" is readable, followed by 12 masked digits, the padding byte 00 and a masked CRC,
    // which depends on the digits.
    QCOMPARE(text(0, 2), QStringLiteral("5F 10 00 00 00 09 12 41 54 2B 4B 41 ** ** ** ** ** ** ** "
                                        "** ** ** ** ** 00 ** **"));
    QCOMPARE(text(0, 3), QStringLiteral("answered"));
    QCOMPARE(text(0, 4), QStringLiteral("Address 95 · Write registers 0–8: \"AT+KA************\""));
    QCOMPARE(text(1, 4), QStringLiteral("Address 95 · Write registers 0–8, confirmed"));
    const QString tooltip = view->index(0, 2).data(Qt::ToolTipRole).toString();
    QVERIFY2(tooltip.contains("AT+KA****") && !tooltip.contains("A1B2"), qPrintable(tooltip));

    auto* showKeys = child<QCheckBox>(window, "showKeysCheck");
    // The switch acts on rows that are already in the log, both ways: the cells are read again
    // through the same model without new rows.
    showKeys->setChecked(true);
    QVERIFY(text(0, 4).contains("AT+KAA1B2C3D4E5F6"));
    QVERIFY(text(0, 2).contains("41 31 42 32"));
    showKeys->setChecked(false);
    QVERIFY(!text(0, 4).contains("A1B2"));
}

void TestLogWindow::wireViewReadsAnotherMastersFrames()
{
    // Another master on the bus asks reader 7 while the window waits for reader 95's answer.
    LogWindow window;
    WireAssembler wire(window.wireLog());
    // Arrives before the window has sent anything, so no request is open and the row is marked as
    // unexpected.
    wire.received(frame(7, "0300100002"), 0);
    wire.sent(frame(95, "0300000001"), 1);
    // Both frames come in a single chunk, and the assembler has to tell them apart: the foreign
    // request gets a row of its own, and the answer from reader 95 still goes to the request sent
    // before it.
    wire.received(frame(7, "0300100002") + frame(95, "03020007"), 2);
    wire.idle();
    const WireLogModel* log = window.wireLog();
    QCOMPARE(log->totalRows(), 4);
    // Start 0010 is register 16 and the count is 2, hence 16–17.
    QCOMPARE(log->decodedText(0), QStringLiteral("Address 7 · Read holding registers 16–17"));
    QCOMPARE(log->outcomeText(0), QStringLiteral("unexpected bytes"));
    QCOMPARE(log->decodedText(2), QStringLiteral("Address 7 · Read holding registers 16–17"));
    QCOMPARE(log->outcomeText(3), QStringLiteral("answered"));
    QCOMPARE(log->outcomeText(1), QStringLiteral("answered"));
}

void TestLogWindow::exportToCsvByTheFileName()
{
    QTemporaryDir dir;
    ScriptedLogWindow window;
    window.append(">>", "010300000001840A");
    window.chosen = dir.filePath(QStringLiteral("log.csv"));
    // No format is chosen anywhere but in the name: the ending .csv is what makes the window write
    // commas and CRLF instead of tabs.
    exportButton(window)->click();
    const QList<QByteArray> lines = contents(window.chosen).split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QByteArray("Time,Direction,Data\r"));
    QVERIFY2(lines.at(1).endsWith(",>>,010300000001840A\r"), lines.at(1).constData());
    // The first field must be an ISO time with an offset, not the yyyy.MM.dd form of the view and
    // the tab-separated export.
    QVERIFY(QDateTime::fromString(QString::fromLatin1(lines.at(1).split(',').first()),
                                  Qt::ISODateWithMs)
                .isValid());
}

void TestLogWindow::computedViewMasksKeysLikeTheWireView()
{
    QTemporaryDir dir;
    ScriptedLogWindow window;
    // A key written, and the keys read back: "AT+K?" and its reply "+AA0A1A2A3A4A5".
    const QString written = QString::fromLatin1(keyCommand().toHex().toUpper());
    window.append(">>", written);
    window.append(">>", "5F6A3AFE02AFF5BC");
    const QByteArray replyText("+AA0A1A2A3A4A5\r\n");
    QByteArray reply = QByteArray::fromHex("5F03") + char(replyText.size()) + replyText;
    const quint16 crc = modbusCrc16(reply);
    reply += char(crc & 0xFF);
    reply += char(crc >> 8);
    window.append("<<", QString::fromLatin1(reply.toHex().toUpper()));
    window.append("<<", "+BA0A1A2A3A4A5 as text"); // a row that is no frame
    QTableView* view = table(window);
    // This lambda hides the helper of the same name and reads the data column alone.
    const auto cell = [view](int row) {
        return view->model()->index(row, 2).data().toString();
    };
    const auto tip = [view](int row) {
        return view->model()->index(row, 2).data(Qt::ToolTipRole).toString();
    };

    for (int row = 0; row < 4; ++row) {
        // The rows hold the key in two forms, so both are looked for: as plain text, and as the
        // hex of its characters, where "A1B" is 413142 and "A0A" is 413041.
        QVERIFY2(!cell(row).contains("A1B2") && !cell(row).contains("413142") &&
                     !cell(row).contains("A0A1") && !cell(row).contains("413041"),
                 qPrintable(cell(row)));
        // The tooltip shows the whole cell text, so it has to be masked in the same way as the
        // cell.
        QCOMPARE(tip(row), cell(row));
    }
    QVERIFY2(cell(0).startsWith("5F1000000009124154") && cell(0).contains("4B41****"),
             qPrintable(cell(0)));
    QCOMPARE(cell(1), QStringLiteral("5F6A3AFE02AFF5BC")); // nothing secret in a read request
    // After address, function and the byte count 10 come 2B 41, the "+A" that starts the key line;
    // the digits behind it are masked.
    QVERIFY2(cell(2).startsWith("5F03102B41****"), qPrintable(cell(2)));
    // Outside a frame everything after "+B" up to the end of the line is masked, words included:
    // 12 digits and the 8 characters of " as text" make 20 stars.
    QCOMPARE(cell(3), "+B" + QString(20, '*')); // the rest of a key line in text

    // The wire view's switch shows the keys in both views; exports never do.
    auto* showKeys = child<QCheckBox>(window, "showKeysCheck");
    showKeys->setChecked(true);
    QCOMPARE(cell(0), written);
    QVERIFY(cell(2).contains("413041314132"));
    QCOMPARE(tip(3), QStringLiteral("+BA0A1A2A3A4A5 as text"));
    window.chosen = dir.filePath(QStringLiteral("computed.tsv"));
    exportButton(window)->click();
    const QByteArray file = contents(window.chosen);
    // The header and four rows. The export is made with the switch on, so the masking in the file
    // cannot come from the view's setting.
    QCOMPARE(file.count('\n'), 5);
    QVERIFY2(!file.contains("413142") && !file.contains("A0A1") && !file.contains("413041"),
             file.constData());
    showKeys->setChecked(false);
    QVERIFY(!cell(0).contains("413142"));
}

void TestLogWindow::wireExportWritesTheWireView()
{
    QTemporaryDir dir;
    ScriptedLogWindow window;
    WireAssembler wire(window.wireLog());
    wire.sent(keyCommand(), 0);
    // Function 90 is 10 with the top bit set, the way a Modbus device reports an exception, and 04
    // is its code. The outcome is shown on the request's row as well as on the reply's.
    wire.received(frame(95, "9004"), 3);
    child<QCheckBox>(window, "showKeysCheck")->setChecked(true);
    child<QTabWidget>(window, "viewTabs")->setCurrentIndex(1);
    QVERIFY(exportButton(window)->isEnabled());

    window.chosen = dir.filePath(QStringLiteral("wire.tsv"));
    exportButton(window)->click();

    const QStringList lines = QString::fromUtf8(contents(window.chosen)).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("#Time\tDirection\tBytes\tOutcome\tDecoded"));
    // The time in field 0 is left out. The bytes must be those that bytesText gives, although the
    // view shows the keys at this moment.
    QCOMPARE(lines.at(1).split('\t').mid(1, 3),
             QStringList({">>", window.wireLog()->bytesText(0), "exception 4"}));
    QVERIFY(!lines.at(1).contains("A1B2"));
    QCOMPARE(lines.at(2).split('\t').mid(1),
             QStringList({"<<", "5F 90 04 2C 11", "exception 4",
                          "Address 95 · Write registers: exception 4 (server device failure)"}));
}

void TestLogWindow::wireViewShowsTcpFramesWithTheirHeader()
{
    LogWindow window;
    TcpWireAssembler wire(window.wireLog());
    // The key command behind its header, a late reply to an earlier request, bytes that are no
    // ADU, and a request to another unit.
    QByteArray command = keyCommand();
    // Modbus TCP frames carry no CRC. Address byte and PDU remain, 25 bytes, and the length field
    // of the header counts exactly these (hex 19).
    command.chop(2);
    const QByteArray header = QByteArray::fromHex("00070000") + char(0) + char(command.size());
    // left(6) keeps the unit id and the 5-byte PDU and drops the CRC, which fits the length 0006
    // in the header.
    wire.sent(QByteArray::fromHex("000600000006") + frame(95, "0300000001").left(6), 0);
    // The 6 matches the transaction id 0006 of the request above. Its reply arrives later, while
    // request 0007 is open.
    wire.timedOut(1, 6);
    wire.sent(header + command, 2);
    // The late reply is still decoded with the registers of its own request, but counts as
    // unexpected because that request had already timed out. Request 0007 is not closed by it and
    // gets its answer from the next frame.
    wire.received(QByteArray::fromHex("0006000000055f03020007"), 3);
    wire.received(QByteArray::fromHex("000700000006") + frame(95, "1000000009").left(6), 4);
    // Read as a header, these bytes give a length of 0, which leaves no room for a unit id or a
    // function.
    wire.received(QByteArray::fromHex("ffff0000000000"), 5);
    wire.sent(QByteArray::fromHex("000800000006") + frame(17, "0300000001").left(6), 6);

    const WireLogModel* log = window.wireLog();
    // Three frames sent and three chunks received; the timeout adds no row.
    QCOMPARE(log->totalRows(), 6);
    QCOMPARE(log->bytesText(1), QStringLiteral("00 07 00 00 00 19 5F 10 00 00 00 09 12 41 54 2B 4B "
                                               "41 ** ** ** ** ** ** ** ** ** ** ** ** 00"));
    QCOMPARE(log->decodedText(1),
             QStringLiteral("tid 0007 · unit 95 · Write registers 0–8: \"AT+KA************\""));
    QCOMPARE(log->outcomeText(1), QStringLiteral("answered"));
    QCOMPARE(log->outcomeText(2), QStringLiteral("unexpected bytes"));
    QCOMPARE(
        log->decodedText(2),
        QStringLiteral("tid 0006 · unit 95 · Read holding registers 0: 2 bytes \"\\x00\\x07\""));
    QCOMPARE(log->decodedText(3), QStringLiteral("tid 0007 · unit 95 · Write registers 0–8, "
                                                 "confirmed"));
    QCOMPARE(log->decodedText(4),
             QStringLiteral("No frame: \"\\xff\\xff\\x00\\x00\\x00\\x00\\x00\""));

    // The address filter reads the unit id.
    auto* edit = child<QLineEdit>(window, "filterEdit");
    // Unit 17 (hex 11) occurs in the last request alone, so one row is left.
    edit->setText("address:17");
    QTest::keyClick(edit, Qt::Key_Return);
    const QAbstractItemModel* view = child<QTableView>(window, "wireTable")->model();
    QCOMPARE(view->rowCount(), 1);
    QCOMPARE(view->index(0, WireLogModel::DecodedColumn).data().toString(),
             QStringLiteral("tid 0008 · unit 17 · Read holding registers 0"));
}

void TestLogWindow::filterNarrowsBothViews_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("wireRows");     // outcome of each row shown
    QTest::addColumn<QStringList>("computedRows"); // data of each row shown

    QTest::newRow("nothing") << "" << QStringList{"answered", "answered", "no reply"}
                             << QStringList{"5F0300000001", "5F03020007", "1103"};
    QTest::newRow("address") << "address:17" << QStringList{"no reply"} << QStringList{"1103"};
    QTest::newRow("direction") << "<<" << QStringList{"answered"} << QStringList{"5F03020007"};
    // The value is compared without regard to case, and a part of the text is enough: REPLY finds
    // "no reply". Computed rows have no outcome, so none of them match.
    QTest::newRow("outcome") << "outcome:REPLY" << QStringList{"no reply"} << QStringList{};
    // Both terms have to match. "holding" is found in the decoded text of the wire view, but the
    // computed rows consist of bare hex, where the word does not occur.
    QTest::newRow("text, any case")
        << "HOLDING dir:sent" << QStringList{"answered", "no reply"} << QStringList{};
    // A value that is not a number matches nothing; it is not ignored, which would show every row.
    QTest::newRow("address that is no number") << "addr:x" << QStringList{} << QStringList{};
}

void TestLogWindow::filterNarrowsBothViews()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, wireRows);
    QFETCH(QStringList, computedRows);

    LogWindow window;
    window.append(">>", "5F0300000001");
    window.append("<<", "5F03020007");
    window.append(">>", "1103");
    WireAssembler wire(window.wireLog());
    wire.sent(frame(95, "0300000001"), 0);
    wire.received(frame(95, "03020007"), 1);
    wire.sent(frame(17, "0300000001"), 2);
    wire.timedOut(3);

    auto* edit = child<QLineEdit>(window, "filterEdit");
    edit->setText(filter);
    // Return applies the filter at once, so the rows can be counted without waiting.
    QTest::keyClick(edit, Qt::Key_Return);

    const QAbstractItemModel* wireView = child<QTableView>(window, "wireTable")->model();
    QStringList shown;
    for (int r = 0; r < wireView->rowCount(); ++r)
        shown << wireView->index(r, WireLogModel::OutcomeColumn).data().toString();
    QCOMPARE(shown, wireRows);
    shown.clear();
    for (int r = 0; r < rows(window); ++r)
        shown << cell(window, r, 2);
    QCOMPARE(shown, computedRows);

    // New rows that match come in under the filter; the export keeps every row.
    window.append("<<", "1103");
    // The new row has address 17 (hex 11) and direction "<<", so it is seen with no filter, with
    // "address:17" and with "<<", but not with the others. LogFilter itself is asked whether to
    // expect it.
    QCOMPARE(rows(window),
             computedRows.size() + (LogFilter(filter).matches(17, "<<", "", {"1103"}) ? 1 : 0));
    // The log behind the view holds three rows and the new one, whatever the filter hides.
    QCOMPARE(window.computedLog()->totalRows(), 4);
}

void TestLogWindow::viewFollowsNewRowsOnlyAtTheEnd()
{
    LogWindow window;
    // Small enough that 200 rows do not fit and the table has to scroll.
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar* bar = table(window)->verticalScrollBar();
    for (int i = 0; i < 200; ++i)
        window.append(">>", QStringLiteral("%1").arg(i));
    QTRY_VERIFY(bar->maximum() > 0);
    // Polled with a time limit, because the scroll bar follows the rows when the event loop runs,
    // not inside append.
    QTRY_COMPARE(bar->value(), bar->maximum());

    // Scrolled back to read: new rows do not pull the view away.
    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    for (int i = 0; i < 50; ++i)
        window.append(">>", QStringLiteral("later %1").arg(i));
    // A scroll that must not happen cannot be polled for, so events get some time to run before
    // the position is compared.
    QTest::qWait(50);
    QCOMPARE(bar->value(), reading);

    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    window.append(">>", QStringLiteral("last"));
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(table(window)
                ->indexAt(table(window)->viewport()->rect().bottomLeft() - QPoint(0, 8))
                .data()
                .isValid());
}

// Rows that come while the window is closed are neither drawn nor scrolled to; showing the
// window again shows the newest rows, unless the user had scrolled back before closing it.
void TestLogWindow::hiddenViewCatchesUpWhenShown()
{
    LogWindow window;
    window.resize(400, 300);
    // These rows are logged before the window is first shown, so the first display has to catch up
    // as well.
    for (int i = 0; i < 200; ++i)
        window.append(">>", QStringLiteral("%1").arg(i));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar* bar = table(window)->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());

    window.hide();
    for (int i = 0; i < 100; ++i)
        window.append(">>", QStringLiteral("while closed %1").arg(i));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(bar->value(), bar->maximum());
    // The scroll bar at its end is not enough: the row seen at the bottom must be the newest one,
    // which shows that the rows logged in between are in the table.
    QCOMPARE(
        table(window)->indexAt(table(window)->viewport()->rect().bottomLeft() - QPoint(0, 8)).row(),
        rows(window) - 1);

    // Now the view stands in the middle when the window closes, and it must be found there again
    // although 100 rows came in meanwhile.
    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    window.hide();
    for (int i = 0; i < 100; ++i)
        window.append(">>", QStringLiteral("later %1").arg(i));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(150);
    QCOMPARE(bar->value(), reading);
}

// Rows streaming in while the event loop turns after every few of them: the view is drawn at
// most ten times a second, not at every turn, and still ends up showing the last row.
void TestLogWindow::burstOfRowsRedrawsTheViewSeldom()
{
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            // False passes the event on, so painting goes ahead as usual and is merely counted.
            return false;
        }
    } counter;
    LogWindow window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.append(">>", QStringLiteral("first"));
    // Lets the drawing caused by the first row finish, so that the count starts with the burst.
    QTest::qWait(150);
    // A table paints its cells on its viewport, so that is the widget whose paint events count.
    table(window)->viewport()->installEventFilter(&counter);

    constexpr int turns = 60;
    QElapsedTimer burst;
    burst.start();
    for (int turn = 0; turn < turns; ++turn) {
        for (int i = 0; i < 20; ++i)
            window.append(">>", QStringLiteral("row %1").arg(turn * 20 + i));
        // Each turn gives the window one chance to draw. Drawing at every turn would make about 60
        // paints for the 1200 rows.
        QCoreApplication::processEvents();
    }
    const qint64 elapsed = burst.elapsed();
    // The allowance grows with the time that the burst took, so a slow machine gets more. For 250
    // ms it is 250 / 100 + 2 = 4 paints; the 2 covers a draw at either edge of the period.
    QVERIFY2(counter.paints <= elapsed / 100 + 2,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(elapsed)));

    QScrollBar* bar = table(window)->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    // A widget with updates disabled does not paint, so the burst is not over for the user until
    // they are on again.
    QTRY_VERIFY(table(window)->updatesEnabled());
    const QModelIndex last =
        table(window)->indexAt(table(window)->viewport()->rect().bottomLeft() - QPoint(0, 8));
    QCOMPARE(last.row(), table(window)->model()->rowCount() - 1);
}

// The moc output is included after this because the Q_OBJECT class is declared in this .cpp and
// not in a header.
QTEST_MAIN(TestLogWindow)
#include "tst_logwindow.moc"

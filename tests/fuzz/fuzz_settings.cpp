// A settings store file with any content (damaged by hand, by a crash, by another version),
// read by everything that reads stored values without a window: the serial port set-up, the
// language loader and the theme (which reads the default store, the same file). Nothing may crash,
// and the serial parameters must end up valid in the file itself, so the next start finds a
// repaired store.

#include "fuzzsupport.h"
#include "serial/qcomport.h"
#include "serial/serialparams.h"
#include "shell/qlang.h"
#include "shell/themedetector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTranslator>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>

namespace {

const QString prefix = QLatin1String(SerialParams::Prefix);

// QSettings keeps a parsed file for as long as its size and modification time stay the same; each
// run gets a time of its own so the store is read from the file again.
void touch(const QString& path)
{
    static long long tick = 1000000000;
    ++tick;
    const timespec times[2] = {{tick, 0}, {tick, 0}};
    FUZZ_CHECK(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

void writeStore(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    QDir().mkpath(QFileInfo(path).path());
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    file.close();
    touch(path);
}

void checkParameters(const ComPortParameters& p)
{
    FUZZ_CHECK(p.dataBits >= QSerialPort::Data5 && p.dataBits <= QSerialPort::Data8);
    FUZZ_CHECK(p.parity == QSerialPort::NoParity ||
               (p.parity >= QSerialPort::EvenParity && p.parity <= QSerialPort::MarkParity));
    FUZZ_CHECK(p.flowControl >= QSerialPort::NoFlowControl &&
               p.flowControl <= QSerialPort::SoftwareControl);
    FUZZ_CHECK(p.stopBits >= QSerialPort::OneStop && p.stopBits <= QSerialPort::OneAndHalfStop);
}

void readLanguage(QCoreApplication* app, QSettings& store)
{
    QList<QTranslator*> installed = QLANG::installLanguage(app, &store, QStringLiteral("lang"));
    QLANG::uninstallLanguage(app, &installed);
}

void readTheme()
{
    ThemeDetector::resetForTesting();
    ThemeDetector::init(nullptr, QStringLiteral("UI/DarkTheme"));
    ThemeDetector::isDarkThemeEnabled();
}

void readStore(QCoreApplication* app, const QString& path)
{
    // The file of the default store, opened on its own: the same file and parser, without the
    // fallback files that a default QSettings checks as well, which would only cost time here.
    ComPortParameters first;
    {
        QSettings store(path, QSettings::NativeFormat);
        first = QComPort::parametersFromSettings(store, prefix);
        checkParameters(first);
        readLanguage(app, store);
    }
    readTheme();

    // Read back from the file until a reading repairs nothing more: the repairs reach the file.
    // Qt may need another round: when the file names a key twice (RS485\Baud before any group and
    // Baud under [RS485]), rewriting the file for another repair keeps the other spelling's value.
    ComPortParameters previous = first;
    for (int round = 1;; ++round) {
        FUZZ_CHECK(round <= 4);
        touch(path);
        QSettings store(path, QSettings::NativeFormat);
        const bool baudStored =
            !store.value(SerialParams::key(prefix, SerialParams::Baud)).toString().isEmpty();
        const ComPortParameters again = QComPort::parametersFromSettings(store, prefix);
        checkParameters(again);
        if (baudStored && again == previous)
            break;
        previous = again;
    }
}

// Qt decodes a value "@Variant(...)" with QDataStream, which trusts the element count of a
// stored list: a count in the billions makes QSettings::value() throw std::bad_alloc, after which
// Qt's settings are not usable any more (the program ends on such a store; the weakness is Qt's).
// Inputs that could hold such a value are left out: those that spell "Variant(" once quotes,
// backslashes and line ends are taken away, and those with escapes that can stand for letters.
bool maySpellSerialisedValue(const QByteArray& input)
{
    QByteArray plain;
    plain.reserve(input.size());
    for (int i = 0; i < input.size(); ++i) {
        const char c = input.at(i);
        if (c == '\\' && i + 1 < input.size()) {
            const char next = input.at(i + 1);
            if (next == 'x' || (next >= '0' && next <= '9'))
                return true;
        }
        if (c != '"' && c != '\\' && c != '\r' && c != '\n')
            plain.append(c);
    }
    return plain.contains("Variant(");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    if (maySpellSerialisedValue(input))
        return 0;
    QCoreApplication* app = fuzz::application();
    static const QString path = fuzz::settingsFile();
    writeStore(path, data, size);
    readStore(app, path);
    return 0;
}

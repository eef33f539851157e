#pragma once

// The main window talking over a pseudo-terminal to virtual readers, with the serial settings
// in the test's own store.

#include "config/devuvovivude.h"
#include "sim/virtualbus.h"
#include "widgets/logwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QModbusRtuSerialMaster>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

#include <memory>

struct WindowFixture
{
    sim::VirtualBus bus;
    std::unique_ptr<DEVUVOVivude> window;

    WindowFixture()
    {
        QSettings().clear();
        window = std::make_unique<DEVUVOVivude>(nullptr);
    }

    ~WindowFixture()
    {
        window.reset();
        bus.stop();
        QSettings().clear();
    }

    static void store(const QString& key, const QVariant& value)
    {
        QSettings().setValue(key, value);
    }

    bool startBus()
    {
        std::string error;
        if (bus.isRunning() || bus.start(&error))
            return true;
        qWarning("bus: %s", error.c_str());
        return false;
    }

    // Connects as if the serial options had been given on the command line.
    bool connectWithOptions(int address)
    {
        store("RS485/Address", address);
        if (!startBus())
            return false;
        if (window->connect(QString::fromStdString(bus.devicePath()), true))
            return true;
        qWarning("connect: %s", qPrintable(window->lastConnectError()));
        return false;
    }

    template <typename T> T* find(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    QString status() const { return window->statusBar()->currentMessage(); }

    // The computed log's rows as its view shows them: direction and data.
    // The rows with their keys shown (`keysShown`): callers check each frame's bytes and CRC,
    // which masking hides. The switch is put back as it was.
    QStringList logRows(bool keysShown = true) const
    {
        auto* showKeys = window->trafficLog()->findChild<QCheckBox*>("showKeysCheck");
        const bool shown = showKeys && showKeys->isChecked();
        if (showKeys)
            showKeys->setChecked(keysShown);
        const QAbstractItemModel* log =
            window->trafficLog()->findChild<QTableView*>("logTable")->model();
        QStringList rows;
        for (int r = 0; r < log->rowCount(); ++r)
            rows << log->index(r, 1).data().toString() + ' ' + log->index(r, 2).data().toString();
        if (showKeys)
            showKeys->setChecked(shown);
        return rows;
    }
};

// The commands a reader received, without the record of the other requests.
inline QStringList commandsOf(const sim::VirtualReader& reader)
{
    QStringList out;
    for (const std::string& c : reader.commands())
        out << QString::fromStdString(c);
    return out;
}

// One line per request: "cmd:<text>", "reset", "pending", "read" or the function code.
inline QStringList requestTrail(const sim::VirtualReader& reader)
{
    QStringList out;
    for (const sim::Received& r : reader.received()) {
        if (r.function == 16)
            out << "cmd:" + QString::fromStdString(r.command);
        else if (r.function == 6 && r.firstRegister == 126)
            out << "reset";
        else if (r.function == 4)
            out << "pending";
        else if (r.function == 3)
            out << "read";
        else
            out << QString::number(r.function);
    }
    return out;
}

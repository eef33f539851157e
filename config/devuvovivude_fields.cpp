// DEVUVOVivude: fields that were never read from the reader, and the user's unwritten edits.
//
// A field's default (interval 0 ms, key FFFFFFFFFFFF, an empty format) looks just like a value
// a reader reported. When the first read stops part-way, the fields it did not reach are shown
// as unknown instead, so nobody mistakes them for the reader's settings.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/readersettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Also read by tests and by assistive technology through the description.
constexpr const char* UnknownProperty = "unknown";

} // namespace

QList<QWidget*> DEVUVOVivude::fieldsOfQuery(const QByteArray& query) const
{
    if (query == "AT+[?")
        return {ui->addressSpin, ui->stopCombo, ui->baudSpin, ui->parityCombo, ui->timeoutSpin};
    if (query == "AT+L?")
        return {ui->ledCheck};
    if (query == "AT+Z?")
        return {ui->buzzCheck};
    if (query == "AT+G?")
        return {ui->gainSpin};
    if (query == "AT+T?")
        return {ui->intervalSpin};
    if (query == "AT+SCAN?")
        return {ui->scanCheck};
    if (query == "AT+K?")
        return {ui->keyARadio, ui->keyEdit};
    if (query == "AT+F?")
        return {ui->fmtEdit};
    return {};
}

void DEVUVOVivude::setFieldUnknown(QWidget* field, bool unknown)
{
    if (field->property(UnknownProperty).toBool() == unknown)
        return;
    const bool wasLoading = loadingFields;
    loadingFields = true;
    field->setProperty(UnknownProperty, unknown);
    field->setAccessibleDescription(unknown ? tr("Not read from the reader") : QString());
    const QString unknownText = tr("unknown");

    if (auto* spin = qobject_cast<QSpinBox*>(field)) {
        // The special text shows only at the minimum, so the box sits there while unknown.
        spin->setSpecialValueText(unknown ? unknownText : QString());
        if (unknown)
            spin->setValue(spin->minimum());
    } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
        if (unknown)
            combo->setCurrentIndex(-1);
        else if (combo->currentIndex() < 0)
            combo->setCurrentIndex(0);
    } else if (auto* check = qobject_cast<QCheckBox*>(field)) {
        // Leaving the half-checked state while still tristate: the box clears its "no change"
        // mark and repaints. Turning tristate off first would leave it drawn half-checked.
        if (unknown) {
            check->setTristate(true);
            check->setCheckState(Qt::PartiallyChecked);
        } else {
            if (check->checkState() == Qt::PartiallyChecked)
                check->setCheckState(Qt::Unchecked);
            check->setTristate(false);
            check->update();
        }
    } else if (field == ui->keyARadio) {
        // Neither key type: the pair has to stop being exclusive for a moment to show that.
        ui->keyBRadio->setProperty(UnknownProperty, unknown);
        if (unknown) {
            ui->keyARadio->setAutoExclusive(false);
            ui->keyBRadio->setAutoExclusive(false);
            ui->keyARadio->setChecked(false);
            ui->keyBRadio->setChecked(false);
            ui->keyARadio->setAutoExclusive(true);
            ui->keyBRadio->setAutoExclusive(true);
        } else if (!ui->keyARadio->isChecked() && !ui->keyBRadio->isChecked()) {
            ui->keyARadio->setChecked(true);
        }
    } else if (auto* hex = qobject_cast<QHexLineEdit*>(field)) {
        if (unknown)
            hex->clear();
        else if (hex->text().isEmpty())
            hex->setup_int();
        hex->setPlaceholderText(unknown ? unknownText : QString());
    } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        if (unknown)
            edit->clear();
        edit->setPlaceholderText(unknown ? unknownText : QString());
    }
    loadingFields = wasLoading;
}

void DEVUVOVivude::markUnknown(const QList<QByteArray>& queries)
{
    for (const QByteArray& query : queries) {
        for (QWidget* field : fieldsOfQuery(query))
            setFieldUnknown(field, true);
    }
    // Filling the fields is not the user's doing.
    connectivityDirty = false;
}

void DEVUVOVivude::settleUnknown()
{
    // A reader that left a setting out of a read that went through: the field falls back to
    // its default, as it always did.
    for (const QByteArray& query : configurationQueries()) {
        for (QWidget* field : fieldsOfQuery(query))
            setFieldUnknown(field, false);
    }
}

void DEVUVOVivude::readStopped(const QList<QByteArray>& queriesNotRead)
{
    // After a read that once went through, the fields hold the reader's values from then.
    if (!readSucceeded)
        markUnknown(queriesNotRead);
    ui->controlWidget->setEnabled(true);
    updateControls();
}

void DEVUVOVivude::watchEdits()
{
    for (QSpinBox* spin :
         {ui->addressSpin, ui->baudSpin, ui->timeoutSpin, ui->gainSpin, ui->intervalSpin})
        QObject::connect(spin, qOverload<int>(&QSpinBox::valueChanged), this,
                         &DEVUVOVivude::fieldEdited);
    for (QComboBox* combo : {ui->stopCombo, ui->parityCombo})
        QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                         &DEVUVOVivude::fieldEdited);
    for (QCheckBox* check : {ui->ledCheck, ui->buzzCheck, ui->scanCheck})
        QObject::connect(check, &QCheckBox::stateChanged, this, &DEVUVOVivude::fieldEdited);
    for (QRadioButton* radio : {ui->keyARadio, ui->keyBRadio})
        QObject::connect(radio, &QRadioButton::toggled, this, &DEVUVOVivude::fieldEdited);
    for (QLineEdit* edit :
         {static_cast<QLineEdit*>(ui->keyEdit), static_cast<QLineEdit*>(ui->ulevEdit),
          static_cast<QLineEdit*>(ui->keyplusEdit), ui->fmtEdit})
        QObject::connect(edit, &QLineEdit::textChanged, this, &DEVUVOVivude::fieldEdited);
}

void DEVUVOVivude::fieldEdited()
{
    if (loadingFields)
        return;
    editsUnsaved = true;
    ++editCount;
    auto* field = qobject_cast<QWidget*>(sender());
    if (field == ui->keyBRadio)
        field = ui->keyARadio;
    // What the user set is known, whatever the reader holds.
    if (field)
        setFieldUnknown(field, false);
}

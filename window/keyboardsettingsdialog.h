#pragma once

#include "model/keyboardmapping.h"

#include <QDialog>
#include <QString>

#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// What the synthesizer outputs of a tuning are made with besides the tuning.
struct KeyboardSettings
{
    KeyboardMapping mapping;
    // The MIDI tuning dump's program number, 0 ... 127, and its name (16 ASCII characters);
    // an empty name takes the scale space's.
    int program = 0;
    QString dumpName;

    bool operator==(const KeyboardSettings &) const = default;
};

// The keyboard settings of the synthesizer outputs: the key of note 1, the reference key and
// frequency, the period note, the dump's program and name. It says what is used as the period
// and how many keys are clamped, for the tuning shown.
class KeyboardSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // tunedNotes are the scale-space notes of the tuning (from 0); ratios their tuning.
    KeyboardSettingsDialog(const KeyboardSettings &settings, const std::vector<long double> &ratios,
                           const std::vector<int> &tunedNotes, QWidget *parent = nullptr);

    KeyboardSettings settings() const;

private:
    void updateSummary();

    std::vector<long double> ratios;
    std::vector<int> tunedNotes;
    QSpinBox *keyOfNote1Box;
    QSpinBox *referenceKeyBox;
    QDoubleSpinBox *referenceHzBox;
    QComboBox *periodBox;
    QSpinBox *programBox;
    QLineEdit *nameEdit;
    QLabel *summary;
};

// The dialog's sentence on the period: "Period: note 13, 1200.000 cents, the last tuned note
// (as the Scala scale has it)." Notes are counted from 1.
QString periodDescription(const std::vector<long double> &ratios,
                          const std::vector<int> &tunedNotes, int periodPosition);

#pragma once

#include <QDialog>

#include <optional>

class QDoubleSpinBox;

// Asks for the reference pitch: the frequency of note 1 in Hz.
class ReferencePitchDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReferencePitchDialog(double currentHz, QWidget *parent = nullptr);

    double pitchHz() const;

    // Shows the dialog; the pitch chosen, or nothing when it was cancelled.
    static std::optional<double> ask(double currentHz, QWidget *parent);

private:
    QDoubleSpinBox *pitchBox;
};

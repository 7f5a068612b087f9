#pragma once

#include <QDialog>

#include <cstddef>
#include <optional>

class QSpinBox;

// Asks for the memory a tuning may keep, in megabytes. "Restore Defaults" goes back to the
// machine's default, which then follows the machine rather than staying a number.
class TuningMemoryDialog : public QDialog
{
    Q_OBJECT

public:
    // currentBytes 0 for the default.
    explicit TuningMemoryDialog(std::size_t currentBytes, QWidget *parent = nullptr);

    // The bytes chosen, 0 for the default.
    std::size_t memoryBytes() const;

    // Shows the dialog and stores what was chosen; false when it was cancelled.
    static bool askAndStore(QWidget *parent);

private:
    QSpinBox *sizeBox;
    bool isDefault;
};

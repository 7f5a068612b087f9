#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class MainWindow;

// One set of tuning controls, as the window has them and as corvanth-cli takes them, so that
// a test can set both alike and compare what they make.
namespace tunercontrols {

struct Settings
{
    QString scaleSpace;       // a library entry, "12edo"
    int range = 0;            // 0: the range the window gives the scale space when it loads it
    std::vector<int> notes{}; // counted from 1; empty: every note of the range
    std::vector<int> fixed{}; // counted from 1
    int weightFunction = 0;   // 0 "Uniform", 1 "Benedetti"
    int attenuation = 50;
    int dial = 500;

    // The same settings as corvanth-cli tune arguments, without the program name.
    QStringList cliArguments() const;
};

// Loads the scale space from the library and sets the table's controls, the selection and
// the fixed notes; nothing is made yet.
void applyToWindow(MainWindow &window, const Settings &settings);
// Presses Make.
void pressMake(MainWindow &window);
// Waits until the output box shows a finished tuning; false when none came in time.
bool waitForTuning(MainWindow &window, int timeoutMs = 120000);
// The output box's text.
QString outputText(MainWindow &window);

} // namespace tunercontrols

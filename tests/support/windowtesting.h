#pragma once

#include <QApplication>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class MainWindow;
class QFileDialog;
class ScaleSpaceModel;

// Fixtures for tests that drive the main window headless.
namespace windowtesting {

// A window as the program shows it at start, exposed and active.
std::unique_ptr<MainWindow> shownWindow();

// The window's widget of the given object name; fails the test (returns null) if absent.
template <typename Widget> Widget *child(const QObject *window, const char *objectName)
{
    return window->findChild<Widget *>(QString::fromLatin1(objectName));
}

// The model behind the window's interval table.
ScaleSpaceModel *tableModel(const MainWindow *window);

// Arms an answer to the next modal dialog: `answer` runs on it as soon as it is shown. The
// dialog is rejected after `timeoutMs` if the answer did not close it, so that no test is
// ever left waiting; once `stillWanted` says no, the answer is called off. Returns a flag that
// becomes true once a dialog was seen.
std::shared_ptr<bool> answerNextDialog(std::function<void(QWidget *dialog)> answer,
                                       int timeoutMs = 5000,
                                       std::function<bool()> stillWanted = {});

// Answers the next file dialog with the given path (accepting it), or rejects it when the path
// is empty. An overwrite question that follows is answered with `overwrite`.
std::shared_ptr<bool> answerNextFileDialog(const QString &path, bool overwrite = true);

// Before a test replaces the scale space it changed: the question about the unsaved changes,
// if one is to come, is answered Discard.
void discardUnsavedChanges(MainWindow *window);

// Waits until the window's tuning task has finished and its result has been shown.
bool waitForTuning(MainWindow *window, int timeoutMs = 60000);

} // namespace windowtesting

#include "support/windowtesting.h"

#include "table/scalespacemodel.h"
#include "window/mainwindow.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace windowtesting {

std::unique_ptr<MainWindow> shownWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

ScaleSpaceModel *tableModel(const MainWindow *window)
{
    const auto *table = window->findChild<QTableView *>(QStringLiteral("scaleSpaceTable"));
    return table ? qobject_cast<ScaleSpaceModel *>(table->model()) : nullptr;
}

std::shared_ptr<bool> answerNextDialog(std::function<void(QWidget *dialog)> answer, int timeoutMs,
                                       std::function<bool()> stillWanted)
{
    auto seen = std::make_shared<bool>(false);
    auto done = std::make_shared<bool>(false);
    auto answered = std::make_shared<QPointer<QWidget>>();
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, seen, done, answered, answer, stillWanted] {
        if (stillWanted && !stillWanted()) {
            *done = true;
            poll->stop();
            return;
        }
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            poll->stop();
            *seen = true;
            *answered = dialog;
            answer(dialog);
        }
    });
    poll->start();
    // Whatever happens, no dialog is left waiting for an answer that never comes: neither one
    // that never showed up in time nor one that the answer did not close.
    QTimer::singleShot(timeoutMs, [poll, seen, done, answered] {
        poll->stop();
        poll->deleteLater();
        if (*done)
            return;
        QWidget *waiting = *seen ? answered->data() : QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QDialog *>(waiting); dialog && dialog->isVisible())
            dialog->reject();
    });
    return seen;
}

void discardUnsavedChanges(MainWindow *window)
{
    if (!window->hasUnsavedChanges())
        return;
    // A file dialog may come first: only the question itself is answered.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QStringLiteral("unsavedChangesBox"))
            return;
        poll->stop();
        box->button(QMessageBox::Discard)->click();
    });
    poll->start();
    QTimer::singleShot(5000, [poll] {
        poll->stop();
        poll->deleteLater();
    });
}

std::shared_ptr<bool> answerNextFileDialog(const QString &path, bool overwrite)
{
    return answerNextDialog([path, overwrite](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (!dialog)
            return;
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // The overwrite question comes up inside accept(): answer it from the event loop, and
        // only while this dialog is being accepted, so that the answer never reaches the next
        // dialog.
        auto accepting = std::make_shared<bool>(true);
        answerNextDialog(
            [overwrite](QWidget *question) {
                // The answer is the button clicked, not the dialog's result.
                auto *box = qobject_cast<QMessageBox *>(question);
                if (QAbstractButton *button =
                        box ? box->button(overwrite ? QMessageBox::Yes : QMessageBox::No) : nullptr)
                    button->click();
            },
            5000, [accepting] { return *accepting; });
        // Typed into the name field: selectFile leaves a name the dialog already offers.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        else
            dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
        *accepting = false;
    });
}

bool waitForTuning(MainWindow *window, int timeoutMs)
{
    auto *cancel = window->findChild<QPushButton *>(QStringLiteral("cancelButton"));
    auto *clear = window->findChild<QPushButton *>(QStringLiteral("clearButton"));
    const bool done =
        QTest::qWaitFor([&] { return !cancel->isEnabled() && clear->isEnabled(); }, timeoutMs);
    QCoreApplication::processEvents();
    return done;
}

} // namespace windowtesting

#include "support/windowtesting.h"

#include "window/mainwindow.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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

std::shared_ptr<bool> answerNextDialog(std::function<void(QWidget *dialog)> answer, int timeoutMs)
{
    auto seen = std::make_shared<bool>(false);
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, seen, answer] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            *seen = true;
            answer(dialog);
        }
    });
    poll->start();
    // Whatever happens, no dialog is left waiting for an answer that never comes.
    QTimer::singleShot(timeoutMs, [poll, seen] {
        if (*seen)
            return;
        poll->stop();
        poll->deleteLater();
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    return seen;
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
        // The overwrite question comes up inside accept(): answer it from the event loop.
        answerNextDialog([overwrite](QWidget *question) {
            if (auto *box = qobject_cast<QMessageBox *>(question))
                box->done(overwrite ? QMessageBox::Yes : QMessageBox::No);
        });
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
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

#include "table/customspinbox.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

CustomSpinBox::CustomSpinBox(QWidget *parent) : QSpinBox(parent)
{
    lineEdit()->setReadOnly(true);
    lineEdit()->setFocusPolicy(Qt::NoFocus);
    lineEdit()->installEventFilter(this);
}

CustomSpinBox::~CustomSpinBox() = default;

bool CustomSpinBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::FocusIn:
            return true;
        case QEvent::MouseMove:
            // The press was consumed, but the moves after it still reach the line edit with
            // the button held, and would select the text.
            return static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton;
        default:
            break;
        }
    }
    return QSpinBox::eventFilter(watched, event);
}

void CustomSpinBox::stepBy(int steps)
{
    QSpinBox::stepBy(steps);
    deselectLater();
}

void CustomSpinBox::focusInEvent(QFocusEvent *event)
{
    QSpinBox::focusInEvent(event);
    deselectLater();
}

void CustomSpinBox::deselectLater()
{
    // Qt selects the text while it handles a step or a focus change, and may do so again
    // before it has finished with the event; from the event loop, the deselection comes last.
    QTimer::singleShot(0, this, [this] { lineEdit()->deselect(); });
}

#pragma once

#include <QSpinBox>

// A spin box that can only be stepped (arrows, wheel, step keys): its text can not be typed
// into, clicked into or selected, and never shows a selection, so the value reads like a
// label between the arrows. Values set in code behave as in any QSpinBox.
class CustomSpinBox : public QSpinBox
{
public:
    explicit CustomSpinBox(QWidget *parent = nullptr);
    ~CustomSpinBox() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void stepBy(int steps) override;

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void deselectLater();
};

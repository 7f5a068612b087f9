#pragma once

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

class QTableWidget;

// Help > Keyboard Shortcuts: every key and click binding of the window, one row each, the
// keys as the platform writes them.
class ShortcutsDialog : public QDialog
{
    Q_OBJECT

public:
    // Rows of (keys, what they do), shown in the order given.
    using Bindings = std::vector<std::pair<QString, QString>>;

    ShortcutsDialog(const Bindings &bindings, QWidget *parent);

    QTableWidget *table() const { return bindingsTable; }

private:
    QTableWidget *bindingsTable;
};

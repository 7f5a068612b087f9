/*
 * Fills a read-only table from the given pairs, row by row, and shows it over a Close button.
 */
#include "window/shortcutsdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

// The table gets its row count here, so the loop below only sets cells that exist.
ShortcutsDialog::ShortcutsDialog(const Bindings &bindings, QWidget *parent)
    : QDialog(parent), bindingsTable(new QTableWidget(int(bindings.size()), 2, this))
{
    setWindowTitle(tr("Keyboard Shortcuts"));
    bindingsTable->setObjectName(QStringLiteral("shortcutsTable"));
    bindingsTable->setHorizontalHeaderLabels({tr("Keys"), tr("Command")});
    bindingsTable->verticalHeader()->hide();
    bindingsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bindingsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    bindingsTable->setWordWrap(false);
    for (int row = 0; row < int(bindings.size()); ++row) {
        bindingsTable->setItem(row, 0, new QTableWidgetItem(bindings[std::size_t(row)].first));
        bindingsTable->setItem(row, 1, new QTableWidgetItem(bindings[std::size_t(row)].second));
    }
    // Must follow the filling, since the widths come from the cell texts. The last column then
    // takes the width that is left.
    bindingsTable->resizeColumnsToContents();
    bindingsTable->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected; accepted would not fire.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bindingsTable);
    layout->addWidget(buttons);
    resize(640, 560);
}

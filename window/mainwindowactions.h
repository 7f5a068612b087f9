#pragma once

#include "window/recentfiles.h"
#include "window/shortcutsdialog.h"

#include <QKeySequence>
#include <QObject>
#include <QString>

class MainWindow;
class QAction;
class QKeyEvent;
class QActionGroup;
class QMenu;
class QWidget;
class Ui_MainWindow;

// The window's menu bar, dropped files and the form's tooltips. Every menu entry runs the very
// slot, button or key path of its command and is enabled exactly when that is; keys that the
// window's own key handling owns are only shown in the entries, never registered twice.
class MainWindowActions : public QObject
{
    Q_OBJECT

public:
    explicit MainWindowActions(MainWindow *window);

    // One line for each later export format: the entry runs `source` and follows its state.
    QAction *addExport(QAction *source, const QString &text);
    // One line for each later view: a dock's toggle action, a table shading, ...
    void addViewEntry(QAction *action);
    // Commands of the tuning that live elsewhere (playing, MIDI output), after the menu's own.
    void addTuningEntries(const QList<QAction *> &actions);
    void addTuningSubmenu(QMenu *submenu);

    // Shows the scale of a .scl file as a new scale space, not saved anywhere yet, named after
    // the file. A file that can not be read says why in a message box and changes nothing.
    bool importScalaScale(const QString &path);
    // A .scl file is imported, anything else opened as a scale-space file.
    void openFile(const QString &path);

    RecentFiles &recentFiles() { return recent; }
    // Every binding of the window: the menus' keys and those of its key handling.
    ShortcutsDialog::Bindings bindings() const;

    static QString scalaFilter();
    static bool isScalaFile(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addEntry(QMenu *menu, const char *objectName, const QString &text,
                      const char *iconName = nullptr);
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildTuningMenu();
    void buildHelpMenu();
    void addChoice(QActionGroup *group, QWidget *button, const char *objectName,
                   const QString &text);
    void followEnabled(QAction *action, QWidget *widget);
    bool takeKeyOutsideText(QObject *watched, QKeyEvent *event);
    void updateCellEntries();
    void updateHeaderMarks();
    void setControlTooltips();
    void rememberFile(const QString &path);
    void rebuildRecentMenu();
    void openRecent(const QString &path);
    void showShortcuts();
    void showAbout();

    MainWindow *window;
    Ui_MainWindow *ui;
    RecentFiles recent;
    QMenu *fileMenu = nullptr;
    QMenu *recentMenu = nullptr;
    QMenu *exportMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *tuningMenu = nullptr;
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    // Buttons whose enabled state an entry follows.
    std::vector<std::pair<QWidget *, QAction *>> followers;
    // Entries whose keys are theirs wherever no text field has the focus.
    std::vector<std::pair<QKeySequence::StandardKey, QAction *>> keysOutsideText;
};

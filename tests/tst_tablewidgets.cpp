/*
 * Tests three widgets of the table in real windows: the delegate that paints cells, the header
 * with its context menu, and the spin box. Each has a fixture that builds a window around it, and
 * the tests drive it with simulated mouse, key and wheel input. Results are read back as pixels,
 * as signals caught by spies, or as the state of the inner line edit. Tests build their own
 * fixture for each data row, so no widget state passes between them; what they share is the
 * application palette, which initTestCase sets before the rest run. Pixel probes depend on the
 * cell and section sizes the fixtures set.
 */
#include "app/palette.h"
#include "model/scalespace.h"
#include "support/paintcounter.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "table/customheaderview.h"
#include "table/customspinbox.h"
#include "table/scalespacedelegate.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

namespace {

// The highlight colour that initTestCase expects from the palette; framePixels and frameGeometry
// recognise the frame by it.
const QRgb orange = qRgb(255, 128, 0);

// A 25 x 25 table over a 12-note scale space (blocks of 12 x 12 cells, a third block row
// from 24 on), painted by the delegate, and a button to take the focus away from it.
struct TableFixture
{
    // Sizes are chosen so that the whole table fits: 25 columns of 20 make 500 pixels and 25 rows
    // of 16 make 400, within a window of 560 x 520. Each cell can then be clicked and probed
    // without scrolling.
    TableFixture() : scaleSpace(QStringLiteral("12edo"), testsupport::equalDivision(12))
    {
        auto *layout = new QVBoxLayout(&window);
        view = new QTableView;
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"));
        layout->addWidget(view);
        layout->addWidget(elsewhere);
        view->setModel(&model);
        // The view owns the delegate, and the window owns the view once it is in the layout.
        delegate = new ScaleSpaceDelegate(&scaleSpace, view);
        view->setItemDelegate(delegate);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        // Without tracking, mouse moves arrive only while a button is held, and hovering could not
        // be tested.
        view->setMouseTracking(true);
        view->viewport()->setMouseTracking(true);
        for (QHeaderView *header : {view->horizontalHeader(), view->verticalHeader()}) {
            // Lowered first, since a header does not make its sections smaller than its minimum,
            // which the style may set above 16 or 20.
            header->setMinimumSectionSize(1);
            header->hide();
        }
        view->horizontalHeader()->setDefaultSectionSize(20);
        view->verticalHeader()->setDefaultSectionSize(16);
        // Paint events of the viewport pass through the counter, which settle() and
        // idleTableIsNotRepainted() read.
        view->viewport()->installEventFilter(&counter);
        window.resize(560, 520);
        window.show();
        window.activateWindow();
    }

    // Activation is only requested in the constructor and is granted later by the platform. Call
    // this before testing focus or reading pixels.
    bool ready() { return QTest::qWaitForWindowActive(&window); }

    QModelIndex cell(int row, int column) const { return model.index(row, column); }
    // In viewport coordinates, which serve both for mouse events sent to the viewport and for
    // pixels of grabbed() and shown().
    QRect rect(int row, int column) const { return view->visualRect(cell(row, column)); }

    void click(int row, int column)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect(row, column).center());
    }

    // A fresh rendering of the viewport, as the delegate would paint it now.
    QImage grabbed()
    {
        QCoreApplication::processEvents();
        return view->viewport()->grab().toImage();
    }

    // What the viewport shows on screen: only the cells that were really repainted changed.
    QImage shown()
    {
        QCoreApplication::processEvents();
        // The window is captured as a whole, so the viewport's place in it has to be cut out for
        // cell rectangles to fit the image.
        const QRect area(view->viewport()->mapTo(&window, QPoint(0, 0)), view->viewport()->size());
        return window.screen()->grabWindow(window.winId()).copy(area).toImage();
    }

    // Lets pending repaints run until the viewport has not been painted for a while.
    void settle()
    {
        // Each round waits 50 ms and the first one without a paint ends the wait. After 20 rounds,
        // about a second, it returns even if painting goes on, so a table that keeps repainting
        // cannot hang the test.
        for (int round = 0; round < 20; ++round) {
            const int before = counter.paints;
            QTest::qWait(50);
            if (counter.paints == before)
                return;
        }
    }

    // Declaration order matters for destruction, which runs backwards: the window goes first and
    // takes the view and delegate with it, while the model, the scale space and the counter they
    // refer to still exist.
    PaintCounter counter;
    ScaleSpace scaleSpace;
    QStandardItemModel model{25, 25};
    QWidget window;
    QTableView *view = nullptr;
    QPushButton *elsewhere = nullptr;
    ScaleSpaceDelegate *delegate = nullptr;
};

QRgb backgroundAt(const QImage &image, const QRect &cell)
{
    // Inside the frame's ring and away from any text.
    return image.pixel(cell.topLeft() + QPoint(3, 3));
}

// Probes the frame's ring at the middle of each side: the two outermost pixel rows and
// columns of the cell. Gives how many of the 8 probes are orange: 8 framed, 0 not framed.
int framePixels(const QImage &image, const QRect &cell)
{
    // QRect::right() and bottom() are the last pixels inside the rectangle. In a cell of 19 x 15
    // the middle is (9, 7), so the probes have x = 0, 1, 18 and 17 at y = 7, and y = 0, 1, 14 and
    // 13 at x = 9.
    const QPoint mid = cell.center();
    const QList<QPoint> probes = {{cell.left(), mid.y()},   {cell.left() + 1, mid.y()},
                                  {cell.right(), mid.y()},  {cell.right() - 1, mid.y()},
                                  {mid.x(), cell.top()},    {mid.x(), cell.top() + 1},
                                  {mid.x(), cell.bottom()}, {mid.x(), cell.bottom() - 1}};
    int count = 0;
    for (const QPoint &probe : probes)
        count += image.pixel(probe) == orange;
    return count;
}

// Reads the palette at the time of the call, so it gives the right colours only once
// initialisePalette() has run.
QRgb paletteRgb(QPalette::ColorRole role)
{
    return QGuiApplication::palette().color(QPalette::Current, role).rgb();
}

// A header of six sections of 40 pixels with room beyond the last, alone in a window.
struct HeaderFixture
{
    // The spies attach to the header in the initialiser list, so the header must be declared
    // before them and the window, its parent, before the header.
    explicit HeaderFixture(Qt::Orientation orientation)
        : header(new CustomHeaderView(orientation, &window)),
          leftClicked(header, &CustomHeaderView::leftClicked),
          addNote(header, &CustomHeaderView::addNote),
          deleteNote(header, &CustomHeaderView::deleteNote),
          selectNote(header, &CustomHeaderView::selectNote),
          fillSelection(header, &CustomHeaderView::fillSelection),
          clearSelection(header, &CustomHeaderView::clearSelection),
          fixNote(header, &CustomHeaderView::fixNote),
          fillFixed(header, &CustomHeaderView::fillFixed),
          clearFixed(header, &CustomHeaderView::clearFixed)
    {
        header->setModel(&model);
        // Section presses are reported only by clickable headers, and leftClick() listens for
        // sectionPressed.
        header->setSectionsClickable(true);
        header->setMinimumSectionSize(1);
        header->setDefaultSectionSize(40);
        // The header is 400 pixels long but its sections end at 6 * 40 = 240, which leaves an
        // empty stretch for clicks that hit no section.
        header->setGeometry(orientation == Qt::Horizontal ? QRect(0, 0, 400, 30)
                                                          : QRect(0, 0, 60, 400));
        window.resize(420, 420);
        window.show();
    }

    QMenu *menu() const { return header->findChild<QMenu *>(); }
    // Finds an action by its object name, not its text; a name the menu lacks gives null.
    QAction *action(const QString &name) const { return menu()->findChild<QAction *>(name); }

    // The point 10 pixels into a section; 300 pixels in is beyond the last one.
    QPoint at(int offset) const
    {
        // 15 and 30 are the middle of the header's thickness, 30 when horizontal and 60 when
        // vertical.
        const QPoint local =
            header->orientation() == Qt::Horizontal ? QPoint(offset, 15) : QPoint(30, offset);
        return header->viewport()->mapTo(&window, local);
    }
    // Section 5 gives 5 * 40 + 10 = 210. Ten pixels in stays clear of the section's edges, where a
    // press could start a resize instead.
    QPoint atSection(int section) const { return at(section * 40 + 10); }

    // Clicks through the window, as the platform does, so that a right press also brings the
    // context menu. `inMenu` runs while the menu is open and must close it. Gives whether a
    // menu was shown.
    bool click(Qt::MouseButton button, QPoint position,
               const std::function<void(QMenu *)> &inMenu = {})
    {
        bool shown = false;
        // Must be queued before the click. A menu that runs its own event loop keeps mouseClick
        // from returning until it is closed, and the timer fires inside that loop. When no menu
        // opens, it finds no popup and `shown` stays false.
        QTimer::singleShot(0, &window, [&] {
            if (auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                shown = true;
                if (inMenu)
                    inMenu(open);
                else
                    open->close();
            }
        });
        QTest::mouseClick(window.windowHandle(), button, {}, position);
        // Gives the timer time to fire before this function returns, since its lambda refers to
        // the local `shown` and to `inMenu`.
        QTest::qWait(10);
        return shown;
    }

    // Every signal of the header with its spy, for checking that only one of them fired.
    QList<std::pair<QByteArray, QSignalSpy *>> spies()
    {
        return {{"leftClicked", &leftClicked},
                {"addNote", &addNote},
                {"deleteNote", &deleteNote},
                {"selectNote", &selectNote},
                {"fillSelection", &fillSelection},
                {"clearSelection", &clearSelection},
                {"fixNote", &fixNote},
                {"fillFixed", &fillFixed},
                {"clearFixed", &clearFixed}};
    }

    // Declared before the window so that it outlives the header, which the window deletes.
    QStandardItemModel model{6, 6};
    QWidget window;
    CustomHeaderView *header;
    QSignalSpy leftClicked, addNote, deleteNote, selectNote, fillSelection, clearSelection, fixNote,
        fillFixed, clearFixed;
};

// Object names in the order of the menu, since menuEntries() compares them by position. They are
// spelled as the actions carry them, "selet" included; a lookup needs the exact spelling.
const QStringList actionNames = {"addAfter",    "addBefore", "delNote", "selet",   "selectAll",
                                 "deselectAll", "fix",       "fixAll",  "unfixAll"};

// A spin box at 5 of 0 ... 10 in a window of its own.
struct SpinBoxFixture
{
    // Starting at 5 leaves room on both sides, so that no step in the tests is cut off at 0 or 10.
    SpinBoxFixture() : spinBox(new CustomSpinBox(&window))
    {
        spinBox->setRange(0, 10);
        spinBox->setValue(5);
        spinBox->setFocusPolicy(Qt::ClickFocus);
        spinBox->setGeometry(10, 10, 120, 30);
        window.resize(200, 60);
        window.show();
        window.activateWindow();
    }

    bool ready() { return QTest::qWaitForWindowActive(&window); }
    // The spin box shows its text in a child line edit; selection and cursor have to be read
    // there.
    QLineEdit *edit() const { return spinBox->findChild<QLineEdit *>(); }

    // Asks the style where it draws the arrow, as the place differs between styles. The point is
    // the arrow's centre in spin box coordinates.
    QPoint arrow(QStyle::SubControl control) const
    {
        QStyleOptionSpinBox option;
        option.initFrom(spinBox);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.frame = true;
        return spinBox->style()
            ->subControlRect(QStyle::CC_SpinBox, &option, control, spinBox)
            .center();
    }

    QWidget window;
    CustomSpinBox *spinBox;
};

} // namespace

class tst_TableWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void blockColours_data();
    void blockColours();
    void hoverSwapsShade_data();
    void hoverSwapsShade();
    void invalidIndexPaintsNothing();
    void frameGeometry_data();
    void frameGeometry();
    void frameStaysWhenFocusLeaves();
    void frameLeavesPreviousCell();
    void settingLastSelectedMovesFrame_data();
    void settingLastSelectedMovesFrame();
    void idleTableIsNotRepainted();

    void menuEntries();
    void menuChoiceEmits_data();
    void menuChoiceEmits();
    void fixDisabledOverNoteZero();
    void rightClickBeyondLastSectionShowsNoMenu();
    void leftClick_data();
    void leftClick();
    void enableAction_data();
    void enableAction();

    void mouseOnTextDoesNothing_data();
    void mouseOnTextDoesNothing();
    void steppingLeavesNoSelection_data();
    void steppingLeavesNoSelection();
    void focusLeavesNoSelection_data();
    void focusLeavesNoSelection();
    void typingChangesNothing();
};

// Runs once before the other tests. It also guards what they rest on: were Mid and Midlight equal,
// no probe could tell a shaded cell from a plain one.
void tst_TableWidgets::initTestCase()
{
    initialisePalette();
    QCOMPARE(QGuiApplication::palette().color(QPalette::Current, QPalette::Highlight).rgb(),
             orange);
    QVERIFY(paletteRgb(QPalette::Mid) != paletteRgb(QPalette::Midlight));
}

// Cells on both sides of the block borders at 11/12 and 23/24. The expected shades follow a
// chessboard of blocks: a cell is shaded when row / 12 + column / 12 is odd. Cell (11, 23) gives 0
// + 1, shaded; (23, 23) gives 1 + 1, not shaded; (24, 12) gives 2 + 1, shaded.
void tst_TableWidgets::blockColours_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("shaded");

    QTest::newRow("first cell") << 0 << 0 << false;
    QTest::newRow("last cell of block (0, 0)") << 11 << 11 << false;
    QTest::newRow("first column of block 1") << 0 << 12 << true;
    QTest::newRow("last cell of block (0, 1)") << 11 << 23 << true;
    QTest::newRow("first row of block 1") << 12 << 0 << true;
    QTest::newRow("last cell of block (1, 0)") << 23 << 11 << true;
    QTest::newRow("first cell of block (1, 1)") << 12 << 12 << false;
    QTest::newRow("last cell of block (1, 1)") << 23 << 23 << false;
    QTest::newRow("row 24 starts block 2, like block 0") << 24 << 0 << false;
    QTest::newRow("block (2, 1)") << 24 << 12 << true;
    QTest::newRow("block (2, 2)") << 24 << 24 << false;
}

void tst_TableWidgets::blockColours()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, shaded);
    TableFixture table;
    QVERIFY(table.ready());

    // The delegate's answer and the painted pixel are checked separately, so a right answer that
    // paint does not use still fails.
    QCOMPARE(table.delegate->itemShouldBeAltColour(row, column), shaded);
    const QRgb expected = paletteRgb(shaded ? QPalette::Mid : QPalette::Midlight);
    QCOMPARE(backgroundAt(table.grabbed(), table.rect(row, column)), expected);
}

void tst_TableWidgets::hoverSwapsShade_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("shadedWhenHovered");

    // Cell (3, 3) lies in the plain block (0, 0) and (3, 15) in the shaded block (0, 1), so the
    // swap is tested in both directions.
    QTest::newRow("Midlight cell turns Mid") << 3 << 3 << true;
    QTest::newRow("Mid cell turns Midlight") << 3 << 15 << false;
}

void tst_TableWidgets::hoverSwapsShade()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, shadedWhenHovered);
    TableFixture table;
    QVERIFY(table.ready());

    QTest::mouseMove(table.view->viewport(), table.rect(row, column).center());
    const QRgb expected = paletteRgb(shadedWhenHovered ? QPalette::Mid : QPalette::Midlight);
    // The hover may take effect only after further events, so the viewport is rendered again on
    // each try.
    QTRY_COMPARE(backgroundAt(table.grabbed(), table.rect(row, column)), expected);
    // Its neighbour in the same block keeps the shade of the block.
    const QRgb neighbour = paletteRgb(shadedWhenHovered ? QPalette::Midlight : QPalette::Mid);
    QCOMPARE(backgroundAt(table.grabbed(), table.rect(row, column + 1)), neighbour);
}

void tst_TableWidgets::invalidIndexPaintsNothing()
{
    ScaleSpace scaleSpace(QStringLiteral("12edo"), testsupport::equalDivision(12));
    ScaleSpaceDelegate delegate(&scaleSpace, nullptr);
    QImage image(40, 30, QImage::Format_RGB32);
    // A new QImage has undefined contents; a known colour makes any stray painting visible.
    image.fill(Qt::blue);
    // Shares its pixels with `image` until the painter starts on that one, which then gets a copy
    // of its own.
    const QImage untouched = image;

    QStyleOptionViewItem option;
    option.rect = image.rect();
    // Selected and focused, the state a framed cell would have, so that only the invalid index can
    // keep the delegate from painting and from remembering the cell.
    option.state = QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_HasFocus;
    QPainter painter(&image);
    delegate.paint(&painter, option, QModelIndex());
    painter.end();

    // Compared after painter.end(), when all drawing has reached the image.
    QCOMPARE(image, untouched);
    QVERIFY(!delegate.getLastSelectedIndex());
}

void tst_TableWidgets::frameGeometry_data()
{
    // From a point on the cell's edge, a step into the cell.
    QTest::addColumn<QPoint>("edge");
    QTest::addColumn<QPoint>("inward");

    // The pen is 2 wide on a rectangle 1 pixel inside the cell: it fills the cell's two
    // outermost pixel rows and columns and nothing outside.
    QTest::newRow("left side") << QPoint(0, 8) << QPoint(1, 0);
    // Cells are 19 wide, so 18 is the last column inside: 18 and 17 must be orange, 16 background,
    // and 19, the grid line, not orange.
    QTest::newRow("right side") << QPoint(18, 8) << QPoint(-1, 0);
    QTest::newRow("top side") << QPoint(10, 0) << QPoint(0, 1);
    QTest::newRow("bottom side") << QPoint(10, 14) << QPoint(0, -1);
    QTest::newRow("top-left corner") << QPoint(0, 0) << QPoint(1, 1);
    QTest::newRow("bottom-right corner") << QPoint(18, 14) << QPoint(-1, -1);
}

// Reads four pixels along a line through the frame: one outside the cell, two in the ring and one
// just within it. Cell (2, 5) has neighbours on all sides, so the outer pixel is still inside the
// image.
void tst_TableWidgets::frameGeometry()
{
    QFETCH(QPoint, edge);
    QFETCH(QPoint, inward);
    TableFixture table;
    QVERIFY(table.ready());
    const QRect cell = table.rect(2, 5);
    // The probes' offsets are for cells of 20 x 16 with a 1-pixel grid line.
    QCOMPARE(cell.size(), QSize(19, 15));

    table.click(2, 5);
    const QImage image = table.grabbed();
    const QPoint start = cell.topLeft() + edge;
    QCOMPARE(image.pixel(start), orange);
    QCOMPARE(image.pixel(start + inward), orange);
    // Midlight because (2, 5) lies in block (0, 0).
    QCOMPARE(image.pixel(start + 2 * inward), paletteRgb(QPalette::Midlight));
    QVERIFY(image.pixel(start - inward) != orange);
}

// The frame marks the last selected cell, not the focused one, so it has to survive the loss of
// focus. Probing shown() tests what is on screen, where a fresh rendering would hide a cell
// repainted wrongly or not at all.
void tst_TableWidgets::frameStaysWhenFocusLeaves()
{
    TableFixture table;
    QVERIFY(table.ready());
    table.click(2, 5);
    QTRY_COMPARE(framePixels(table.shown(), table.rect(2, 5)), 8);

    QTest::mouseClick(table.elsewhere, Qt::LeftButton);
    // Makes sure that focus really moved; otherwise the checks below would prove nothing.
    QVERIFY(table.elsewhere->hasFocus());
    // Lets any repaint caused by the focus change finish first, since a frame that is about to
    // vanish would still be seen.
    table.settle();
    QCOMPARE(framePixels(table.shown(), table.rect(2, 5)), 8);
    QCOMPARE(table.delegate->getLastSelectedIndex(), std::optional(table.cell(2, 5)));
}

void tst_TableWidgets::frameLeavesPreviousCell()
{
    TableFixture table;
    QVERIFY(table.ready());
    table.click(2, 5);
    QTRY_COMPARE(framePixels(table.shown(), table.rect(2, 5)), 8);

    table.click(7, 9);
    QTRY_COMPARE(framePixels(table.shown(), table.rect(7, 9)), 8);
    // Fails if the old cell is not repainted, as its frame would stay on screen beside the new
    // one. A fresh rendering through grabbed() could not show that.
    QTRY_COMPARE(framePixels(table.shown(), table.rect(2, 5)), 0);
    QCOMPARE(table.delegate->getLastSelectedIndex(), std::optional(table.cell(7, 9)));
}

void tst_TableWidgets::settingLastSelectedMovesFrame_data()
{
    // The cell handed to the delegate, or a row of -1 for none.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("moved to another cell") << 4 << 4;
    QTest::newRow("removed") << -1 << -1;
}

void tst_TableWidgets::settingLastSelectedMovesFrame()
{
    QFETCH(int, row);
    QFETCH(int, column);
    TableFixture table;
    QVERIFY(table.ready());
    table.click(2, 5);
    QTRY_COMPARE(framePixels(table.shown(), table.rect(2, 5)), 8);
    // Takes focus away and lets painting end, so that the frame can move only through the repaint
    // that setLastSelectedIndex brings about, not as a side effect of the click.
    QTest::mouseClick(table.elsewhere, Qt::LeftButton);
    table.settle();

    const std::optional<QModelIndex> target =
        row < 0 ? std::nullopt : std::optional(table.cell(row, column));
    table.delegate->setLastSelectedIndex(target);

    // The index must be stored at once, while the screen may follow later; hence the plain
    // comparison here and the retried ones below.
    QCOMPARE(table.delegate->getLastSelectedIndex(), target);
    QTRY_COMPARE(framePixels(table.shown(), table.rect(2, 5)), 0);
    if (target)
        QTRY_COMPARE(framePixels(table.shown(), table.rect(row, column)), 8);
}

// A delegate that asked for another repaint each time it painted would look right on screen and
// keep the application busy. Here the paint count gives it away.
void tst_TableWidgets::idleTableIsNotRepainted()
{
    TableFixture table;
    QVERIFY(table.ready());
    table.click(2, 5);
    QTRY_COMPARE(framePixels(table.shown(), table.rect(2, 5)), 8);
    QTest::mouseClick(table.elsewhere, Qt::LeftButton);
    // Paints still pending from the click and the focus change must be over, or they would be
    // counted as idle ones.
    table.settle();

    const int before = table.counter.paints;
    QTest::qWait(200);
    QCOMPARE(table.counter.paints, before);
    QCOMPARE(framePixels(table.shown(), table.rect(2, 5)), 8);
}

// Looks at the menu without opening it, so the window need not be exposed. Text and object name
// are compared by position, which fixes the order of the entries too.
void tst_TableWidgets::menuEntries()
{
    HeaderFixture fixture(Qt::Horizontal);
    const QStringList texts = {"Insert after",    "Insert before", "Delete",
                               "Select/Deselect", "Select all",    "Deselect all",
                               "Fix/Unfix",       "Fix all",       "Unfix all"};
    const QList<QAction *> actions = fixture.menu()->actions();
    QCOMPARE(actions.size(), texts.size());
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions[i]->text(), texts[i]);
        QCOMPARE(actions[i]->objectName(), actionNames[i]);
        QVERIFY(actions[i]->isEnabled());
        QVERIFY(!actions[i]->isSeparator());
        QVERIFY(actions[i]->shortcut().isEmpty());
    }
}

// Both insert entries emit addNote with a position and a flag: after section 4 means (5, false),
// before it (4, true). The entries for one note pass its section, and those for all notes pass
// nothing.
void tst_TableWidgets::menuChoiceEmits_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("section");
    // An action's object name, or how the menu is dismissed.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariantList>("arguments");

    const auto h = Qt::Horizontal;
    QTest::newRow("Insert after 4")
        << h << 4 << "addAfter" << QByteArray("addNote") << QVariantList{5, false};
    QTest::newRow("Insert before 4")
        << h << 4 << "addBefore" << QByteArray("addNote") << QVariantList{4, true};
    QTest::newRow("Delete 4") << h << 4 << "delNote" << QByteArray("deleteNote") << QVariantList{4};
    QTest::newRow("Select/Deselect 4")
        << h << 4 << "selet" << QByteArray("selectNote") << QVariantList{4};
    QTest::newRow("Select all") << h << 4 << "selectAll" << QByteArray("fillSelection")
                                << QVariantList{};
    QTest::newRow("Deselect all") << h << 4 << "deselectAll" << QByteArray("clearSelection")
                                  << QVariantList{};
    QTest::newRow("Fix/Unfix 4") << h << 4 << "fix" << QByteArray("fixNote") << QVariantList{4};
    QTest::newRow("Fix all") << h << 4 << "fixAll" << QByteArray("fillFixed") << QVariantList{};
    QTest::newRow("Unfix all") << h << 4 << "unfixAll" << QByteArray("clearFixed")
                               << QVariantList{};
    QTest::newRow("Insert after 0")
        << h << 0 << "addAfter" << QByteArray("addNote") << QVariantList{1, false};
    QTest::newRow("Insert before 0")
        << h << 0 << "addBefore" << QByteArray("addNote") << QVariantList{0, true};
    const auto v = Qt::Vertical;
    QTest::newRow("vertical: Insert after 2")
        << v << 2 << "addAfter" << QByteArray("addNote") << QVariantList{3, false};
    QTest::newRow("vertical: Fix/Unfix 5")
        << v << 5 << "fix" << QByteArray("fixNote") << QVariantList{5};
    // The choices in angle brackets are no object names; the test turns them into ways of closing
    // the menu. An empty signal name says that none may fire.
    QTest::newRow("dismissed with Escape")
        << h << 4 << "<Escape>" << QByteArray() << QVariantList{};
    QTest::newRow("dismissed by a click outside")
        << h << 4 << "<outside>" << QByteArray() << QVariantList{};
}

void tst_TableWidgets::menuChoiceEmits()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, section);
    QFETCH(QString, choice);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, arguments);
    HeaderFixture fixture(orientation);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

    const bool shown = fixture.click(Qt::RightButton, fixture.atSection(section), [&](QMenu *menu) {
        if (choice == "<Escape>") {
            QTest::keyClick(menu, Qt::Key_Escape);
        } else if (choice == "<outside>") {
            // Coordinates are relative to the menu, so negative ones fall outside it and dismiss
            // it.
            QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(-20, -20));
        } else {
            // Chooses as a keyboard user would, by highlighting the entry and pressing Return, so
            // the menu closes by itself.
            menu->setActiveAction(fixture.action(choice));
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    QVERIFY(shown);
    QVERIFY(!QApplication::activePopupWidget());

    for (const auto &[name, spy] : fixture.spies()) {
        // A spy that failed to connect would stay empty and pass the check below without having
        // watched anything.
        QVERIFY(spy->isValid());
        // With an empty expected name every spy takes this branch, so a dismissed menu must leave
        // all of them empty.
        if (name != signal) {
            QVERIFY2(spy->isEmpty(), name);
            continue;
        }
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->first(), arguments);
    }
}

void tst_TableWidgets::fixDisabledOverNoteZero()
{
    HeaderFixture fixture(Qt::Horizontal);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    // Empty until the menu has been looked at, so a callback that did not run cannot pass for a
    // disabled action.
    std::optional<bool> fixEnabled;
    const auto look = [&](QMenu *menu) {
        fixEnabled = fixture.action("fix")->isEnabled();
        menu->close();
    };

    QVERIFY(fixture.click(Qt::RightButton, fixture.atSection(0), look));
    QCOMPARE(fixEnabled, std::optional(false));
    // Uses the same header again, to show that the entry comes back when the menu opens over
    // another note.
    QVERIFY(fixture.click(Qt::RightButton, fixture.atSection(1), look));
    QCOMPARE(fixEnabled, std::optional(true));
    // The other entries are left alone.
    QVERIFY(fixture.action("delNote")->isEnabled());
}

void tst_TableWidgets::rightClickBeyondLastSectionShowsNoMenu()
{
    HeaderFixture fixture(Qt::Horizontal);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

    // Offset 300 is past the last section, which ends at 240.
    QVERIFY(!fixture.click(Qt::RightButton, fixture.at(300)));
    for (const auto &[name, spy] : fixture.spies())
        QVERIFY2(spy->isEmpty(), name);
}

// Offsets lie 10 pixels into a section of 40: 130 = 3 * 40 + 10 is section 3 and 210 = 5 * 40 + 10
// is section 5.
void tst_TableWidgets::leftClick_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("offset");
    // The section reported, or -1 for none.
    QTest::addColumn<int>("section");

    QTest::newRow("horizontal, section 0") << Qt::Horizontal << 10 << 0;
    QTest::newRow("horizontal, section 3") << Qt::Horizontal << 130 << 3;
    QTest::newRow("horizontal, beyond the last section") << Qt::Horizontal << 300 << -1;
    QTest::newRow("vertical, section 0") << Qt::Vertical << 10 << 0;
    QTest::newRow("vertical, section 5") << Qt::Vertical << 210 << 5;
    QTest::newRow("vertical, beyond the last section") << Qt::Vertical << 300 << -1;
}

void tst_TableWidgets::leftClick()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, offset);
    QFETCH(int, section);
    HeaderFixture fixture(orientation);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    // The header's own press handling must come after the signal.
    QList<int> reportedBeforePress;
    // Notes how often leftClicked had fired when the press was handled: 1 if the signal came
    // first, 0 if it came after.
    connect(fixture.header, &QHeaderView::sectionPressed, this, [&](int pressed) {
        // QHeaderView reports a press beyond the last section as -1, which is no section and is
        // not counted.
        if (pressed >= 0)
            reportedBeforePress << int(fixture.leftClicked.count());
    });

    // click() gives false as a left press must not open the menu.
    QVERIFY(!fixture.click(Qt::LeftButton, fixture.at(offset)));

    if (section < 0) {
        QVERIFY(fixture.leftClicked.isEmpty());
        QVERIFY(reportedBeforePress.isEmpty());
        return;
    }
    QCOMPARE(fixture.leftClicked.count(), 1);
    QCOMPARE(fixture.leftClicked.first(), QVariantList{section});
    QCOMPARE(reportedBeforePress, QList<int>{1});
}

// An action is found by its exact object name; a signal name, another case or the visible text
// must change nothing.
void tst_TableWidgets::enableAction_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("disabledAfterwards");

    QTest::newRow("disable Delete") << "delNote" << false << "delNote";
    QTest::newRow("disable the last entry") << "unfixAll" << false << "unfixAll";
    QTest::newRow("enable an enabled entry") << "fix" << true << "";
    QTest::newRow("unknown name") << "deleteNote" << false << "";
    QTest::newRow("name in another case") << "DelNote" << false << "";
    QTest::newRow("entry text instead of name") << "Delete" << false << "";
    QTest::newRow("empty name") << "" << false << "";
}

void tst_TableWidgets::enableAction()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QFETCH(QString, disabledAfterwards);
    HeaderFixture fixture(Qt::Horizontal);

    fixture.header->enableAction(name, enabled);

    // Goes through all the actions, so switching off a wrong one or an additional one fails as
    // well.
    for (const QString &actionName : actionNames)
        QCOMPARE(fixture.action(actionName)->isEnabled(), actionName != disabledAfterwards);
}

void tst_TableWidgets::mouseOnTextDoesNothing_data()
{
    QTest::addColumn<QString>("gesture");

    QTest::newRow("click") << "click";
    QTest::newRow("double click") << "double click";
    QTest::newRow("drag across the text") << "drag";
}

void tst_TableWidgets::mouseOnTextDoesNothing()
{
    QFETCH(QString, gesture);
    SpinBoxFixture fixture;
    QVERIFY(fixture.ready());
    // Two digits give a double click or a drag some text to select.
    fixture.spinBox->setValue(10);
    QLineEdit *edit = fixture.edit();
    // Read after setValue, which may itself move the cursor, and before the gesture.
    const int cursor = edit->cursorPosition();
    const QPoint start(1, edit->height() / 2);
    const QPoint end(edit->width() - 1, edit->height() / 2);

    if (gesture == "click") {
        QTest::mouseClick(edit, Qt::LeftButton, {}, end);
    } else if (gesture == "double click") {
        QTest::mouseDClick(edit, Qt::LeftButton, {}, end);
    } else {
        // A drag from one edge to the other would select the whole text in an ordinary line edit.
        QTest::mousePress(edit, Qt::LeftButton, {}, start);
        QTest::mouseMove(edit, end);
        QTest::mouseRelease(edit, Qt::LeftButton, {}, end);
    }
    QCoreApplication::processEvents();

    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(edit->cursorPosition(), cursor);
    QCOMPARE(fixture.spinBox->value(), 10);
}

// Starts at 5: a single step leads to 6 or 4, and stepBy(2) to 7.
void tst_TableWidgets::steppingLeavesNoSelection_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");

    QTest::newRow("Up key") << "Up" << 6;
    QTest::newRow("Down key") << "Down" << 4;
    QTest::newRow("wheel up") << "wheel" << 6;
    QTest::newRow("up arrow") << "up arrow" << 6;
    QTest::newRow("down arrow") << "down arrow" << 4;
    QTest::newRow("stepBy from code") << "stepBy" << 7;
}

// A plain QSpinBox selects its text after a step. Each way of stepping is tried because they enter
// the widget through different events.
void tst_TableWidgets::steppingLeavesNoSelection()
{
    QFETCH(QString, how);
    QFETCH(int, expected);
    SpinBoxFixture fixture;
    QVERIFY(fixture.ready());
    CustomSpinBox *spinBox = fixture.spinBox;
    // A mouse reason does not select the text, so a selection found later comes from the step.
    spinBox->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();

    if (how == "Up" || how == "Down") {
        QTest::keyClick(spinBox, how == "Up" ? Qt::Key_Up : Qt::Key_Down);
    } else if (how == "wheel") {
        const QPointF centre = QRectF(spinBox->rect()).center();
        // An angle delta of 120 is one notch of a common wheel, which makes one step up.
        QWheelEvent wheel(centre, spinBox->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(spinBox, &wheel);
    } else if (how == "stepBy") {
        spinBox->stepBy(2);
    } else {
        const auto control = how == "up arrow" ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown;
        QTest::mouseClick(spinBox, Qt::LeftButton, {}, fixture.arrow(control));
    }

    QCOMPARE(spinBox->value(), expected);
    // Deselection may come a little after the step, so it is waited for. The second look 20 ms
    // later catches a selection that is put back.
    QTRY_VERIFY(!fixture.edit()->hasSelectedText());
    QTest::qWait(20);
    QVERIFY(!fixture.edit()->hasSelectedText());
}

void tst_TableWidgets::focusLeavesNoSelection_data()
{
    QTest::addColumn<Qt::FocusReason>("reason");

    // The reasons for which the spin box selects its text.
    QTest::newRow("Tab") << Qt::TabFocusReason;
    QTest::newRow("Backtab") << Qt::BacktabFocusReason;
}

void tst_TableWidgets::focusLeavesNoSelection()
{
    QFETCH(Qt::FocusReason, reason);
    SpinBoxFixture fixture;
    QVERIFY(fixture.ready());

    // The box has ClickFocus, which keeps the Tab key from reaching it; setFocus() ignores the
    // policy and passes the reason on.
    fixture.spinBox->setFocus(reason);

    QVERIFY(fixture.spinBox->hasFocus());
    QTRY_VERIFY(!fixture.edit()->hasSelectedText());
    QTest::qWait(20);
    QVERIFY(!fixture.edit()->hasSelectedText());
}

// Backspace removes what is left of the cursor and Delete what is right of it, so wherever the
// cursor stands, one of them would hit the 5 if keys were let through.
void tst_TableWidgets::typingChangesNothing()
{
    SpinBoxFixture fixture;
    QVERIFY(fixture.ready());
    QSignalSpy changed(fixture.spinBox, &QSpinBox::valueChanged);
    fixture.spinBox->setFocus(Qt::MouseFocusReason);

    QTest::keyClicks(fixture.spinBox, "7");
    QTest::keyClick(fixture.spinBox, Qt::Key_Backspace);
    QTest::keyClick(fixture.spinBox, Qt::Key_Delete);

    QCOMPARE(fixture.spinBox->value(), 5);
    // Checked besides the value, as a spin box can show edited text before it takes over a new
    // value.
    QCOMPARE(fixture.edit()->text(), QStringLiteral("5"));
    QVERIFY(changed.isValid());
    // A value that changed and then returned to 5 would pass the first check but not this one.
    QVERIFY(changed.isEmpty());
}

// As the Q_OBJECT class is defined in this source file, its .moc file has to be included after it.
CORVANTH_TEST_CLASS(tst_TableWidgets)
#include "tst_tablewidgets.moc"

/*
 * Checks the main window's form on its own: the generated setup code fills a bare QMainWindow, and
 * the result is compared with tables of expected values. A data slot supplies rows to the test
 * slot it is named after, and the tag of a row often doubles as the object name to look up, so the
 * object names are under test too. The test slots build a fresh form for themselves, so nothing
 * carries over between rows. Between them they cover classes, texts and focus, then the nesting,
 * order and stretches of the layouts, then single properties.
 */
#include "support/testsuite.h"
#include "table/customspinbox.h"

#include "ui_mainwindow.h"

#include <QMainWindow>
#include <QTest>

#include <memory>

namespace {

// The form alone, on a bare main window.
struct Form
{
    // Both members exist before this body runs. setupUi creates the widgets as descendants of the
    // window and names the window too, which find() relies on.
    Form() { ui.setupUi(&window); }

    // Finds by object name and gives null when nothing has that name or when the object is not a
    // T, so callers verify the result before using it.
    template <typename T = QObject> T *find(const QString &name) const
    {
        // findChild looks at descendants, not at the object it is called on, so the window itself
        // needs this branch. The rows for "MainWindow" in properties_data() depend on it.
        if (name == window.objectName())
            return qobject_cast<T *>(const_cast<QMainWindow *>(&window));
        return window.findChild<T *>(name);
    }

    // The box layout holding a widget or a layout, and its index there.
    std::pair<QLayout *, int> container(QObject *item) const
    {
        // Searches the layouts instead of asking the item for its parent: a laid out widget has
        // the surrounding widget as its parent, not the layout, so the parent would not tell where
        // it sits.
        const QList<QLayout *> layouts = window.findChildren<QLayout *>();
        for (QLayout *layout : layouts) {
            for (int i = 0; i < layout->count(); ++i) {
                QLayoutItem *entry = layout->itemAt(i);
                // An entry is a widget, a nested layout or a spacer, and gives null for the kinds
                // it is not. A null item would therefore match the first entry by accident, so the
                // caller has to pass a real object.
                if (entry->widget() == item || entry->layout() == item)
                    return {layout, i};
            }
        }
        // The null layout is what callers test; the index means nothing without it.
        return {nullptr, -1};
    }

    // Owns the widgets; the members of ui are plain pointers to them, valid as long as this window
    // lives.
    QMainWindow window;
    Ui_MainWindow ui;
};

// The text a user reads on a widget. Kinds not handled here, such as the spin boxes, the slider
// and the table, give a null string, which compares equal to the empty text in their rows.
QString visibleText(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    // The common base of push buttons and radio buttons, so one cast serves both.
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(widget))
        return edit->toPlainText();
    // The rows for the two combo boxes expect an empty text here: the form by itself leaves them
    // without a current entry.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->currentText();
    return QString();
}

// QSizePolicy compares its stretches along with its two policies, so a row that leaves the stretch
// out also demands that the form sets none.
QSizePolicy policy(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical, int stretch = 0)
{
    QSizePolicy result(horizontal, vertical);
    result.setHorizontalStretch(stretch);
    result.setVerticalStretch(stretch);
    return result;
}

} // namespace

// QTest calls a slot ending in _data once, then runs the slot of the same name once for each row
// it added. Renaming one of a pair without the other leaves the test without its rows.
class tst_WindowForm : public QObject
{
    Q_OBJECT

private slots:
    void widgets_data();
    void widgets();
    void boxLayoutItems_data();
    void boxLayoutItems();
    void gridCells_data();
    void gridCells();
    void layouts_data();
    void layouts();
    void properties_data();
    void properties();
    void spacer();
    void windowParts();
};

void tst_WindowForm::widgets_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::FocusPolicy>("focusPolicy");

    // The object name serves as the tag of the row; widgets() reads it back with currentDataTag()
    // to find the widget.
    const auto row = [](const char *name, const char *className, const char *text,
                        Qt::FocusPolicy focus) {
        QTest::newRow(name) << QString(className) << QString(text) << focus;
    };
    const auto none = Qt::NoFocus;
    const auto click = Qt::ClickFocus;
    row("centralwidget", "QWidget", "", none);
    row("scaleSpaceLabel", "QLabel", "Scale Space", none);
    row("scaleSpaceCombo", "QComboBox", "", click);
    row("rangeSpinBoxLabel", "QLabel", "Scale Range", none);
    // The text is empty because visibleText() does not read spin boxes, not because the box shows
    // nothing.
    row("rangeSpinBox", "CustomSpinBox", "", click);
    row("label_4", "QLabel", "Interval Table", none);
    row("sizeRadioButton", "QRadioButton", "Size", click);
    row("weightRadioButton", "QRadioButton", "Weight", click);
    row("weightFunctionLabel", "QLabel", "Weight Function", none);
    row("weightFuncCombo", "QComboBox", "", click);
    row("label_3", "QLabel", "Weight Attenuation", none);
    row("attenuationSlider", "QSlider", "", click);
    row("label", "QLabel", "Display Precision", none);
    row("precisionSpinBox", "CustomSpinBox", "", click);
    row("label_2", "QLabel", "Display Mode", none);
    row("ratioRadioButton", "QRadioButton", "Decimal", click);
    row("centsRadioButton", "QRadioButton", "Cents", click);
    row("label_6", "QLabel", "File Controls", none);
    row("saveButton", "QPushButton", "Save", click);
    row("saveAsButton", "QPushButton", "Save As", click);
    // The table keeps Qt's default here; the window sets its own when it sets the table up.
    row("scaleSpaceTable", "QTableView", "", Qt::StrongFocus);
    row("selectionBox", "QPlainTextEdit", "", none);
    row("cuttoffLabel", "QLabel", "Maker Precision", none);
    row("cutoffDial", "QDial", "", click);
    row("makeButton", "QPushButton", "Make", click);
    row("clearButton", "QPushButton", "Clear", click);
    row("cancelButton", "QPushButton", "Cancel", click);
    row("label_7", "QLabel", "Maker Output", none);
    row("temperamentBox", "QPlainTextEdit", "", click);
    row("makeProgressBar", "QProgressBar", "", none);
    row("statusbar", "QStatusBar", "", none);
    row("menubar", "QMenuBar", "", none);
}

void tst_WindowForm::widgets()
{
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(Qt::FocusPolicy, focusPolicy);
    const Form form;
    // There is no column for the name: the tag is the name, so a tag reworded for readability
    // would make the lookup fail.
    const QString name = QTest::currentDataTag();

    auto *widget = form.find<QWidget>(name);
    QVERIFY(widget);
    // CustomSpinBox has no meta-object of its own.
    if (className == "CustomSpinBox")
        QVERIFY(dynamic_cast<CustomSpinBox *>(widget));
    else
        QCOMPARE(widget->metaObject()->className(), className);
    QCOMPARE(visibleText(widget), text);
    QCOMPARE(widget->focusPolicy(), focusPolicy);
}

// A row says that an item, widget or layout, is entry number index of the named box layout. The
// four layouts placed in the grid are covered by gridCells(), and the root verticalLayout_4 by
// windowParts().
void tst_WindowForm::boxLayoutItems_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("index");

    const auto row = [](const char *item, const char *layout, int index) {
        QTest::newRow(item) << QString(item) << QString(layout) << index;
    };
    row("gridLayout", "verticalLayout_4", 0);
    row("verticalLayout_8", "horizontalLayout_2", 0);
    row("scaleSpaceLabel", "verticalLayout_8", 0);
    row("scaleSpaceCombo", "verticalLayout_8", 1);
    row("verticalLayout_7", "horizontalLayout_2", 1);
    row("rangeSpinBoxLabel", "verticalLayout_7", 0);
    row("rangeSpinBox", "verticalLayout_7", 1);
    row("verticalLayout_10", "horizontalLayout_2", 2);
    row("verticalLayout_11", "verticalLayout_10", 0);
    row("label_4", "verticalLayout_11", 0);
    row("horizontalLayout_4", "verticalLayout_11", 1);
    row("sizeRadioButton", "horizontalLayout_4", 0);
    row("weightRadioButton", "horizontalLayout_4", 1);
    row("verticalLayout_6", "horizontalLayout_2", 3);
    row("weightFunctionLabel", "verticalLayout_6", 0);
    row("weightFuncCombo", "verticalLayout_6", 1);
    row("label_3", "verticalLayout_5", 0);
    row("attenuationSlider", "verticalLayout_5", 1);
    row("horizontalLayout_6", "verticalLayout", 0);
    row("verticalLayout_3", "horizontalLayout_6", 0);
    row("label", "verticalLayout_3", 0);
    row("precisionSpinBox", "verticalLayout_3", 1);
    row("label_2", "verticalLayout_3", 2);
    row("ratioRadioButton", "verticalLayout_3", 3);
    row("centsRadioButton", "verticalLayout_3", 4);
    // The index jumps from 4 to 6 because entry 5 is a spacer, which has no object name to look
    // up; spacer() checks it.
    row("label_6", "verticalLayout_3", 6);
    row("saveButton", "verticalLayout_3", 7);
    row("saveAsButton", "verticalLayout_3", 8);
    row("verticalLayout_2", "horizontalLayout_6", 1);
    row("scaleSpaceTable", "verticalLayout_2", 0);
    row("selectionBox", "verticalLayout_2", 1);
    row("cuttoffLabel", "verticalLayout_14", 0);
    row("horizontalLayout_3", "verticalLayout_14", 1);
    row("cutoffDial", "horizontalLayout_3", 0);
    row("makeButton", "verticalLayout_14", 2);
    row("clearButton", "verticalLayout_14", 3);
    row("cancelButton", "verticalLayout_14", 4);
    row("label_7", "verticalLayout_14", 5);
    row("temperamentBox", "verticalLayout_14", 6);
    row("makeProgressBar", "verticalLayout_14", 7);
}

void tst_WindowForm::boxLayoutItems()
{
    QFETCH(QString, item);
    QFETCH(QString, layout);
    QFETCH(int, index);
    const Form form;

    QObject *object = form.find(item);
    QVERIFY(object);
    // Finds the place first and compares afterwards, so a misplaced item fails with the layout and
    // index it really has.
    const auto [holder, position] = form.container(object);
    QVERIFY(holder);
    QCOMPARE(holder->objectName(), layout);
    QCOMPARE(position, index);
    // An item without an alignment of its own fills the space its layout gives it; with one it
    // would shrink to its size hint.
    QVERIFY(holder->itemAt(position)->alignment() == Qt::Alignment());
}

// Four items fill a grid of two rows and two columns, one in each cell.
void tst_WindowForm::gridCells_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("controls") << "horizontalLayout_2" << 0 << 0;
    QTest::newRow("attenuation") << "verticalLayout_5" << 0 << 1;
    QTest::newRow("table and its side") << "verticalLayout" << 1 << 0;
    QTest::newRow("maker") << "verticalLayout_14" << 1 << 1;
}

void tst_WindowForm::gridCells()
{
    QFETCH(QString, item);
    QFETCH(int, row);
    QFETCH(int, column);
    const Form form;
    QGridLayout *grid = form.ui.gridLayout;
    // Together with the four rows of data this shows that nothing else sits in the grid.
    QCOMPARE(grid->count(), 4);

    const int index = grid->indexOf(form.find<QLayout>(item));
    // indexOf() gives -1 for a layout the grid does not hold, and getItemPosition() needs a real
    // index.
    QVERIFY(index >= 0);
    int r, c, rowSpan, columnSpan;
    grid->getItemPosition(index, &r, &c, &rowSpan, &columnSpan);
    // The two ones are the spans: an item that reached into a neighbouring cell would fail here
    // even with the right row and column.
    QCOMPARE(QList<int>({r, c, rowSpan, columnSpan}), QList<int>({row, column, 1, 1}));
    QVERIFY(grid->itemAt(index)->alignment() == Qt::Alignment());
    // Row 1 and column 0, where the table lives, take the room.
    QCOMPARE(grid->rowStretch(row), row == 1 ? 1 : 0);
    // For "table and its side" at (1, 0) both stretches must be 1; for "attenuation" at (0, 1)
    // both must be 0.
    QCOMPARE(grid->columnStretch(column), column == 0 ? 1 : 0);
}

// The list of stretches also fixes the number of entries. verticalLayout_3 has nine zeros: eight
// named items and the spacer at index 5.
void tst_WindowForm::layouts_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QList<int>>("stretches");
    QTest::addColumn<QLayout::SizeConstraint>("constraint");

    const auto row = [](const char *name, const char *className, QList<int> stretches,
                        QLayout::SizeConstraint constraint) {
        QTest::newRow(name) << QString(className) << stretches << constraint;
    };
    const auto fit = QLayout::SetDefaultConstraint;
    const auto minimum = QLayout::SetMinimumSize;
    row("verticalLayout_4", "QVBoxLayout", {0}, fit);
    row("horizontalLayout_2", "QHBoxLayout", {1, 0, 0, 1}, minimum);
    row("verticalLayout_8", "QVBoxLayout", {0, 0}, fit);
    row("verticalLayout_7", "QVBoxLayout", {0, 0}, minimum);
    row("verticalLayout_10", "QVBoxLayout", {0}, fit);
    row("verticalLayout_11", "QVBoxLayout", {0, 0}, fit);
    row("horizontalLayout_4", "QHBoxLayout", {0, 0}, fit);
    row("verticalLayout_6", "QVBoxLayout", {0, 0}, fit);
    row("verticalLayout_5", "QVBoxLayout", {0, 0}, minimum);
    row("verticalLayout", "QVBoxLayout", {1}, minimum);
    row("horizontalLayout_6", "QHBoxLayout", {0, 0}, fit);
    row("verticalLayout_3", "QVBoxLayout", {0, 0, 0, 0, 0, 0, 0, 0, 0}, fit);
    row("verticalLayout_2", "QVBoxLayout", {1, 0}, fit);
    row("verticalLayout_14", "QVBoxLayout", {0, 0, 0, 0, 0, 0, 0, 0}, fit);
    row("horizontalLayout_3", "QHBoxLayout", {0}, fit);
}

void tst_WindowForm::layouts()
{
    QFETCH(QString, className);
    QFETCH(QList<int>, stretches);
    QFETCH(QLayout::SizeConstraint, constraint);
    const Form form;

    // Asks for the common base, since the rows name both horizontal and vertical layouts; the
    // class name compared below tells them apart.
    auto *layout = form.find<QBoxLayout>(QTest::currentDataTag());
    QVERIFY(layout);
    QCOMPARE(layout->metaObject()->className(), className);
    // Comes before the loop, so that an index taken from the list is valid in the layout as well.
    QCOMPARE(layout->count(), stretches.size());
    for (int i = 0; i < stretches.size(); ++i)
        QCOMPARE(layout->stretch(i), stretches[i]);
    QCOMPARE(layout->sizeConstraint(), constraint);
}

void tst_WindowForm::properties_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // The properties the form sets away from Qt's defaults.
    const auto row = [](const char *object, const char *property, const QVariant &expected) {
        // One object has several rows, so the tag joins object and property, as in "label_3
        // alignment", and the object name gets a column of its own.
        QTest::addRow("%s %s", object, property)
            << QString(object) << QByteArray(property) << expected;
    };
    // Wrapped as Qt::Alignment so that properties() recognises a flags type and compares integers:
    // left and top are 0x1 and 0x20, which gives 33.
    const QVariant leftTop = QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignTop));
    const QVariant centreTop = QVariant::fromValue(Qt::Alignment(Qt::AlignHCenter | Qt::AlignTop));
    const QVariant centre = QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    row("MainWindow", "windowTitle", QString("Corvanth"));
    row("MainWindow", "size", QSize(600, 404));
    row("centralwidget", "sizePolicy", policy(QSizePolicy::Expanding, QSizePolicy::Preferred));
    row("scaleSpaceLabel", "alignment", leftTop);
    row("rangeSpinBoxLabel", "alignment", leftTop);
    row("rangeSpinBox", "minimum", 2);
    row("rangeSpinBox", "maximum", 999);
    row("label_4", "alignment", leftTop);
    row("weightFunctionLabel", "alignment", leftTop);
    row("label_3", "alignment", centreTop);
    row("attenuationSlider", "orientation", QVariant::fromValue(Qt::Horizontal));
    row("attenuationSlider", "minimum", 0);
    row("attenuationSlider", "maximum", 100);
    row("attenuationSlider", "value", 50);
    row("label", "alignment", leftTop);
    row("precisionSpinBox", "alignment",
        QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)));
    row("label_6", "alignment", centre);
    row("scaleSpaceTable", "sizePolicy", policy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    // The one policy here with a stretch; policy() puts the 1 on both axes.
    row("selectionBox", "sizePolicy", policy(QSizePolicy::Ignored, QSizePolicy::Fixed, 1));
    row("selectionBox", "acceptDrops", false);
    row("selectionBox", "undoRedoEnabled", false);
    row("selectionBox", "textInteractionFlags",
        QVariant::fromValue(Qt::TextInteractionFlags(Qt::NoTextInteraction)));
    row("selectionBox", "placeholderText", QString());
    row("cuttoffLabel", "alignment", centreTop);
    row("cutoffDial", "sizePolicy", policy(QSizePolicy::Minimum, QSizePolicy::Minimum));
    row("cutoffDial", "maximumSize", QSize(100, 100));
    row("cutoffDial", "minimum", 0);
    row("cutoffDial", "maximum", 1000);
    row("cutoffDial", "value", 100);
    row("cutoffDial", "sliderPosition", 100);
    row("cutoffDial", "orientation", QVariant::fromValue(Qt::Horizontal));
    row("label_7", "alignment", centre);
    row("temperamentBox", "sizePolicy", policy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    row("temperamentBox", "maximumSize", QSize(16777016, 16777215));
    row("temperamentBox", "acceptDrops", false);
    row("temperamentBox", "sizeAdjustPolicy",
        QVariant::fromValue(QAbstractScrollArea::AdjustToContents));
    row("temperamentBox", "readOnly", true);
    row("temperamentBox", "tabStopDistance", 80.0);
    row("makeProgressBar", "value", 0);
    row("makeProgressBar", "minimum", 0);
    row("makeProgressBar", "maximum", 100);
    row("menubar", "geometry", QRect(0, 0, 600, 17));
}

void tst_WindowForm::properties()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);
    const Form form;

    QObject *target = form.find(object);
    QVERIFY(target);
    // property() answers an unknown name with an invalid variant, so a misspelt property in the
    // data fails with the message below and does not pass for an empty value.
    const QVariant actual = target->property(property);
    QVERIFY2(actual.isValid(), "no such property");
    // Enumerations and flags are compared by value, whatever type the property reports.
    if (expected.metaType().flags().testFlag(QMetaType::IsEnumeration) ||
        QByteArray(expected.metaType().name()).startsWith("QFlags"))
        QCOMPARE(actual.toInt(), expected.toInt());
    else
        QCOMPARE(actual, expected);
}

void tst_WindowForm::spacer()
{
    const Form form;
    // Index 5 lies between centsRadioButton at 4 and label_6 at 6, the gap left in
    // boxLayoutItems_data().
    QLayoutItem *item = form.ui.verticalLayout_3->itemAt(5);
    QVERIFY(item);
    QSpacerItem *spacer = item->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(20, 40));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    // Expanding vertically, it takes up spare height and so keeps the file controls at the foot of
    // the column.
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

void tst_WindowForm::windowParts()
{
    const Form form;
    QCOMPARE(form.window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(form.window.centralWidget(), form.ui.centralwidget);
    // The root of the nesting that boxLayoutItems() follows downwards.
    QCOMPARE(form.ui.centralwidget->layout(), form.ui.verticalLayout_4);
    QCOMPARE(form.window.statusBar(), form.ui.statusbar);
    QCOMPARE(form.window.menuBar(), form.ui.menubar);
    QVERIFY(form.ui.menubar->actions().isEmpty());
    // The form is the whole window: the two step spin boxes are its only custom widgets.
    const QList<QSpinBox *> spinBoxes = form.window.findChildren<QSpinBox *>();
    // findChildren() matches subclasses too, so a plain QSpinBox added to the form would be
    // counted here, and would fail the cast below as well.
    QCOMPARE(spinBoxes.size(), 2);
    for (QSpinBox *spinBox : spinBoxes)
        QVERIFY(dynamic_cast<CustomSpinBox *>(spinBox));
}

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class, as below,
// or the meta-object is missing at link time.
CORVANTH_TEST_CLASS(tst_WindowForm)
#include "tst_windowform.moc"

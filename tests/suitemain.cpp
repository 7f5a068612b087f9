// The main of every test suite: one executable a subsystem, its classes registered by
// CORVANTH_TEST_CLASS in their own files.
#include "support/testsuite.h"

#include <QApplication>
#include <QTest>

int main(int argc, char *argv[])
{
    // Widget tests need the application object; the others run under it unharmed.
    QApplication application(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return testsuite::runAll(argc, argv);
}

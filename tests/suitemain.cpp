// The main of every test suite: one executable a subsystem, its classes registered by
// CORVANTH_TEST_CLASS in their own files.
#include "support/testsuite.h"

#include <QTest>

#ifdef CORVANTH_CORE_SUITE
#include <QCoreApplication>
using SuiteApplication = QCoreApplication;
#else
#include <QApplication>
using SuiteApplication = QApplication;
#endif

int main(int argc, char *argv[])
{
    // Widget tests need the application object; the others run under it unharmed. A suite
    // built without the widget layers has only the core one.
    SuiteApplication application(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return testsuite::runAll(argc, argv);
}

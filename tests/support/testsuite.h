#pragma once

#include <QObject>

#include <functional>
#include <memory>

// One executable a subsystem: each test class of the subsystem registers itself with
// CORVANTH_TEST_CLASS, and the suite's main runs every registered class in turn.
//
//   build/tests/tst_window                      every class of the suite
//   build/tests/tst_window -class tst_WindowFiles saveAs
//                                               one class, with Qt Test's own arguments
namespace testsuite {

using Factory = std::function<std::unique_ptr<QObject>()>;

bool registerClass(const char *name, Factory factory);

// Runs the registered classes (or the one that -class names) with Qt Test; the result is the
// number of failed test functions, at most 127, as a Qt Test executable's is.
int runAll(int argc, char *argv[]);

} // namespace testsuite

#define CORVANTH_TEST_CLASS(TestClass)                                                             \
    static const bool TestClass##Registered = testsuite::registerClass(                            \
        #TestClass, [] { return std::unique_ptr<QObject>(new TestClass); });

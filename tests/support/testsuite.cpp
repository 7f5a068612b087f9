#include "support/testsuite.h"

#include "app/constants.h"
#include "support/testsupport.h"

#include <QByteArray>
#include <QDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace testsuite {

namespace {

// By name, so that a suite runs its classes in the same order on every build.
std::map<std::string, Factory> &registry()
{
    static std::map<std::string, Factory> classes;
    return classes;
}

} // namespace

bool registerClass(const char *name, Factory factory)
{
    registry().emplace(name, std::move(factory));
    return true;
}

int runAll(int argc, char *argv[])
{
    std::vector<char *> arguments(argv, argv + argc);
    std::string only;
    const auto option = std::find_if(arguments.begin(), arguments.end(), [](const char *argument) {
        return std::string(argument) == "-class";
    });
    if (option != arguments.end() && option + 1 != arguments.end()) {
        only = *(option + 1);
        arguments.erase(option, option + 2);
    }
    if (!only.empty() && !registry().count(only)) {
        std::fprintf(stderr, "no test class %s in this suite\n", only.c_str());
        return 1;
    }

    int failed = 0;
    for (const auto &[name, factory] : registry()) {
        if (!only.empty() && name != only)
            continue;
        // Every class starts from a configuration home without a library, as it would in an
        // executable of its own.
        if (testsupport::libraryFolderIsIsolated())
            QDir(globals::configPath).removeRecursively();
        const std::unique_ptr<QObject> tests = factory();
        failed += QTest::qExec(tests.get(), int(arguments.size()), arguments.data());
    }
    return std::min(failed, 127);
}

} // namespace testsuite

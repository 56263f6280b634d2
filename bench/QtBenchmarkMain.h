#pragma once
// The main of the benchmarks that need a QApplication: offscreen unless a platform is given,
// and the application ends in main, before the program's static objects do.

#include <QApplication>

#include "RunBenchmarks.h"

inline int RunQtBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunRegisteredBenchmarks(argc, argv);
}

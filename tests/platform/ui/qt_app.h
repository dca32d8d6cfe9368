#pragma once
// One QApplication for a GoogleTest program (offscreen under ctest).
#include <QApplication>

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "korvane-test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

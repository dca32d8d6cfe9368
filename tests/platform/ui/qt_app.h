#pragma once
// One QApplication for a GoogleTest program (offscreen under ctest).
#include <QApplication>

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "korvane-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the other statics at exit crashes.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

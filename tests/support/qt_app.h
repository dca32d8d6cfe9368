#pragma once
// One QApplication for a test program (offscreen under ctest).
#include <QApplication>
#include <QCoreApplication>

inline QApplication& TestApp() {
    // A test that needs another platform creates its application first.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    static int argc = 1;
    static char name[] = "korvane-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the other statics at exit crashes.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

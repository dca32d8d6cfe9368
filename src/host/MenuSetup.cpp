// MenuSetup: copies the properties into the host context, reads the database edition and
// runs the menu manager modally.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTranslator>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/VESPIN.h"
#include "manager/MenuFrm.h"
#include "platform/dataset/dataset.h"
#include "platform/ui/services.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerUtil.h"

namespace korvane::host {
namespace {

bool Empty(const char* name) {
    const char* v = std::getenv(name);
    return !v || !*v;
}

// A host without a Qt application gets one, kept for the life of the process (the library is
// never unloaded, so Qt's state stays valid). A host with a QApplication keeps its own.
void EnsureApplication() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (!qobject_cast<QApplication*>(app))
            throw std::runtime_error(
                "MenuSetup needs a QApplication, but the host runs a QCoreApplication without widgets");
        // Widgets off the application's thread would crash the host.
        if (QThread::currentThread() != app->thread())
            throw std::runtime_error("MenuSetup must be called on the thread of the host's QApplication");
        return;
    }
    // Qt ends the process when it cannot reach a display; refuse instead, so the host lives.
    if (Empty("QT_QPA_PLATFORM") && Empty("DISPLAY") && Empty("WAYLAND_DISPLAY"))
        throw std::runtime_error(
            "No display: DISPLAY and WAYLAND_DISPLAY are empty (run under xvfb-run, or set "
            "QT_QPA_PLATFORM=offscreen)");
    // Named after the host program, so that error boxes carry the host's title.
    static std::string name = program_invocation_short_name;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    auto* app = new QApplication(argc, argv);
    // Qt's own texts (standard dialogs, context menus) in Chinese, when the translations are
    // installed; message boxes set their button texts themselves.
    auto* qtTexts = new QTranslator(app);
    if (qtTexts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
}

// Ends the wait cursor when the window it watches first shows.
class EndBusyOnShow : public QObject {
public:
    explicit EndBusyOnShow(std::unique_ptr<ui::BusyCursor>& busy) : busy_(busy) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) busy_.reset();
        return false;
    }

private:
    std::unique_ptr<ui::BusyCursor>& busy_;
};

// Releases the window and the service client however the call ends.
class CallScope {
public:
    std::unique_ptr<TFrmMenu> window;
    ~CallScope() {
        // The modal loop has returned, so no handler of the window is on the stack and the
        // window can go now; a deferred delete would outlive the call in a host without an
        // event loop of its own.
        window.reset();
        FreeServerUtil();
    }
};

}  // namespace

void RunMenuSetup(const TVESPIN& object) {
    EnsureApplication();
    // The window shows only after several server calls (the edition, each service's WSDL, the
    // module list, the first module): the wait cursor says so from here until it shows.
    auto busy = std::make_unique<ui::BusyCursor>();
    EndBusyOnShow endBusy(busy);
    CallScope scope;
    scope.window = std::make_unique<TFrmMenu>(nullptr);
    scope.window->installEventFilter(&endBusy);

    THostContext& context = HostContext();
    context.ConnectString = object.ConnectString;
    context.ServerName = object.ServerName;
    context.ServerProtocol = ServerProtocolOf(object.ServerName);
    context.CompanyName = object.CompanyName;
    context.UserCode = object.UserCode;
    context.UserName = object.UserName;
    context.DBEdition = ReadDBEdition();

    scope.window->DYID = object.DYID;
    scope.window->DYNAME = object.DYNAME;
    scope.window->TYFunc = object.TYFunc;
    ui::RunModal(*scope.window);
}

int ReadDBEdition() {
    dataset::Dataset ds;
    OpenSqlOn(ds, "select * from xtcs where upper(csmc)='DB EDITION'", "MAIN");
    if (ds.IsEmpty()) return 0;
    ds.First();
    return ds.FieldByName("csz").AsString() == "ORACLE" ? 1 : 0;
}

}  // namespace korvane::host

/*
 * Message boxes, modal dialogs, the Ctrl query and the wait cursor go through free functions that
 * first look at a replaceable hook and otherwise use Qt. The hooks are function-local statics
 * shared by the whole process, so a handler set in one place answers callers everywhere until it
 * is exchanged back. ShowException reports through ShowMessage as well, so an installed message
 * handler also receives error reports.
 */
#include "platform/ui/services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <stdexcept>

namespace korvane::ui {
namespace {

// Returned by reference so that ShowMessage reads and SetMessageHandler replaces the same object;
// it starts empty, which selects the real box.
MessageHandler& messageHandler() {
    static MessageHandler h;
    return h;
}

ModalHandler& modalHandler() {
    static ModalHandler h;
    return h;
}

// Three states: nullopt asks the keyboard, while true and false each force that answer.
std::optional<bool>& ctrlOverride() {
    static std::optional<bool> v;
    return v;
}

int RunMessageBox(const MessageRequest& r) {
    QMessageBox box(r.parent);
    box.setText(r.text);
    box.setWindowTitle(r.caption.isEmpty() ? QGuiApplication::applicationDisplayName() : r.caption);
    switch (r.icon) {
        case MessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    QMessageBox::StandardButtons buttons;
    // The answer when no known button was clicked. Cancel fits both sets that contain it; the Ok
    // and YesNo cases overwrite it with a button they do offer.
    int closeAnswer = IdCancel;
    switch (r.buttons) {
        case MessageButtons::Ok:
            buttons = QMessageBox::Ok;
            closeAnswer = IdOk;
            break;
        case MessageButtons::OkCancel:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MessageButtons::YesNo:
            buttons = QMessageBox::Yes | QMessageBox::No;
            closeAnswer = IdNo;
            break;
        case MessageButtons::YesNoCancel:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
    }
    box.setStandardButtons(buttons);
    // The tool speaks Chinese whatever the locale and whether or not Qt's translations are
    // installed, so the buttons carry their texts themselves.
    const std::pair<QMessageBox::StandardButton, const char*> texts[] = {{QMessageBox::Ok, "确定"},
                                                                         {QMessageBox::Cancel, "取消"},
                                                                         {QMessageBox::Yes, "是"},
                                                                         {QMessageBox::No, "否"}};
    // button() gives null for a button the box was not given, so one table serves all four sets.
    for (const auto& [which, text] : texts)
        if (QAbstractButton* b = box.button(which)) b->setText(QString::fromUtf8(text));
    box.exec();
    auto* clicked = box.clickedButton();
    // clickedButton() can be null, which is mapped to NoButton and so to the default branch: a
    // Yes/No box then yields IdNo, 7.
    switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
        case QMessageBox::Ok:
            return IdOk;
        case QMessageBox::Cancel:
            return IdCancel;
        case QMessageBox::Yes:
            return IdYes;
        case QMessageBox::No:
            return IdNo;
        default:
            return closeAnswer;
    }
}

}  // namespace

int ShowMessage(const MessageRequest& request) {
    if (auto& h = messageHandler()) return h(request);
    return RunMessageBox(request);
}

int ShowMessage(const QString& text, const QString& caption, MessageButtons buttons, MessageIcon icon,
                QWidget* parent) {
    return ShowMessage(MessageRequest{text, caption, buttons, icon, parent});
}

bool AskYesNo(const QString& text, const QString& caption, QWidget* parent) {
    return ShowMessage(text, caption, MessageButtons::YesNo, MessageIcon::Question, parent) == IdYes;
}

// Handing back the old handler lets ScopedMessageHandler put it back, so nested scopes unwind in
// reverse order.
MessageHandler SetMessageHandler(MessageHandler handler) {
    return std::exchange(messageHandler(), std::move(handler));
}

int RunModal(QDialog& dlg) {
    // A cross-cast, since ModalOpening is no base of QDialog; it gives null for dialogs that need
    // no loading. It runs ahead of the handler check so that a scripted dialog is loaded just like
    // a shown one.
    if (auto* opening = dynamic_cast<ModalOpening*>(&dlg)) opening->OpenModal();
    if (auto& h = modalHandler()) {
        // A copy: the script may install another handler for a nested dialog.
        ModalHandler script = h;
        return script(dlg);
    }
    return dlg.exec();
}

ModalHandler SetModalHandler(ModalHandler handler) {
    return std::exchange(modalHandler(), std::move(handler));
}

bool IsCtrlDown() {
    // Tested before the application check, so a forced answer holds even without a GUI
    // application.
    if (ctrlOverride()) return *ctrlOverride();
    // The instance may be null or a plain QCoreApplication, which has no keyboard to query; both
    // count as not pressed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

void SetCtrlDownOverride(std::optional<bool> down) { ctrlOverride() = down; }

// An exception_ptr can be inspected only by rethrowing it. A null pointer throws nothing and, like
// a type not derived from std::exception, falls through to the generic text.
QString ExceptionMessage(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("发生了未知错误。");
}

// Guard is noexcept and calls this from its catch block, so an exception leaving here would
// terminate the program.
void ShowException(std::exception_ptr error, QWidget* parent) {
    // A failure inside the message box itself must not escape a guard.
    try {
        ShowMessage(ExceptionMessage(error), QGuiApplication::applicationDisplayName(), MessageButtons::Ok,
                    MessageIcon::Error, parent);
    } catch (...) {
    }
}

// Qt keeps override cursors on a stack. active_ records whether this object pushed one, so the
// destructor pops only its own, even if the application object has changed meanwhile.
BusyCursor::BusyCursor() : active_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (active_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    if (active_) QGuiApplication::restoreOverrideCursor();
}

}  // namespace korvane::ui

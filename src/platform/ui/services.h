#pragma once
// The application services the windows rely on: message boxes, the Ctrl-key state, running a
// dialog modally, and the guard that every event handler runs under. Production code talks to
// Qt (QMessageBox, exec(), the keyboard state); tests install handlers that answer questions,
// hold Ctrl or script a nested dialog without a real modal loop.
// All of it belongs to the GUI thread.

#include <QString>
#include <exception>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace korvane::ui {

// Modal results as the desktop forms use them: OK is 1, Cancel is 2.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// Answers of a message box, numbered as the desktop message box numbers them.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Warning, Question, Error };

struct MessageRequest {
    QString text;
    QString caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    QWidget* parent = nullptr;
};

// Shows a message box and returns the button pressed (IdOk, IdCancel, IdYes, IdNo). Closing
// the box without a button gives IdCancel; IdOk for an OK-only box, IdNo for a Yes/No box.
int ShowMessage(const MessageRequest& request);
int ShowMessage(const QString& text, const QString& caption, MessageButtons buttons = MessageButtons::Ok,
                MessageIcon icon = MessageIcon::Information, QWidget* parent = nullptr);
// A Yes/No box with the question icon; true for Yes.
bool AskYesNo(const QString& text, const QString& caption, QWidget* parent = nullptr);

// Replaces the message box by `handler` (empty restores QMessageBox); returns the one before.
using MessageHandler = std::function<int(const MessageRequest&)>;
MessageHandler SetMessageHandler(MessageHandler handler);

// A dialog that must load before it is shown implements this: RunModal calls OpenModal()
// before the dialog runs, and an exception from it leaves RunModal, so that a caller learns
// that the dialog could not open (the desktop forms raise out of ShowModal the same way).
class ModalOpening {
public:
    virtual void OpenModal() = 0;

protected:
    ~ModalOpening() = default;
};

// Runs `dlg` modally and returns its modal result. Production: OpenModal() when the dialog
// implements ModalOpening, then exec(). With a modal handler installed the handler replaces
// exec() (OpenModal still runs first) and its return value is the result.
int RunModal(QDialog& dlg);
using ModalHandler = std::function<int(QDialog&)>;
ModalHandler SetModalHandler(ModalHandler handler);

// Whether a Ctrl key is held now. Tests may force the answer (nullopt asks the keyboard).
bool IsCtrlDown();
void SetCtrlDownOverride(std::optional<bool> down);

// Shows a failure the way the host application's standard exception handler does: the
// exception's message in a message box with the error icon, captioned with the application
// name. Unknown exceptions show a generic text.
void ShowException(std::exception_ptr error, QWidget* parent = nullptr);
// The message ShowException would show.
QString ExceptionMessage(std::exception_ptr error);

// Runs an event handler; an exception from it is shown by ShowException and does not reach
// Qt's event loop. Returns true when the handler finished normally.
template <class F>
bool Guard(QWidget* parent, F&& handler) noexcept {
    try {
        handler();
        return true;
    } catch (...) {
        ShowException(std::current_exception(), parent);
        return false;
    }
}

// Sets the wait cursor for its lifetime (nests); a no-op without a GUI application.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool active_;
};

// Scoped installation of the test handlers; each restores the previous one on destruction.
class ScopedMessageHandler {
public:
    explicit ScopedMessageHandler(MessageHandler h) : previous_(SetMessageHandler(std::move(h))) {}
    ~ScopedMessageHandler() { SetMessageHandler(std::move(previous_)); }
    ScopedMessageHandler(const ScopedMessageHandler&) = delete;
    ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;

private:
    MessageHandler previous_;
};

class ScopedModalHandler {
public:
    explicit ScopedModalHandler(ModalHandler h) : previous_(SetModalHandler(std::move(h))) {}
    ~ScopedModalHandler() { SetModalHandler(std::move(previous_)); }
    ScopedModalHandler(const ScopedModalHandler&) = delete;
    ScopedModalHandler& operator=(const ScopedModalHandler&) = delete;

private:
    ModalHandler previous_;
};

}  // namespace korvane::ui

#pragma once
// TFrmUrl, the address viewer: shows one address of a menu entry in a wrapping multi-line box
// where it can be read, copied and edited, and gives it back as one line without blanks.
//
// The caller sets the text of EdtMenuName and UrlText, runs the dialog with ui::RunModal and,
// after ui::mrOk, reads UrlText. Every text is accepted, the empty one included.

#include <QDialog>
#include <string>

#include "platform/ui/services.h"

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace korvane::ui {
class Banner;
}

namespace korvane {

// The address without any space, line feed or carriage return; every other character stays.
std::string CleanUrl(std::string_view url);

class TFrmUrl : public QDialog, public ui::ModalOpening {
    Q_OBJECT

public:
    explicit TFrmUrl(QWidget* parent = nullptr);

    std::string UrlText;  // in and out: the address; cleaned on show, and again by OK

    ui::Banner* KxTopImage1 = nullptr;
    QLineEdit* EdtMenuName = nullptr;  // read-only; the caller puts the entry's name here
    QPlainTextEdit* mmUrl = nullptr;
    QMenu* pm1 = nullptr;               // 复制 and 全选 for mmUrl
    QAction* dxEditCopy1 = nullptr;     // Ctrl+C on the focused box
    QAction* EditSelectAll1 = nullptr;  // Ctrl+A on the focused box
    QPushButton* Button1 = nullptr;     // 确定
    QPushButton* Button2 = nullptr;     // 取消

    void FormShow();      // cleans UrlText and shows it in mmUrl
    void Button1Click();  // UrlText := the cleaned text of mmUrl; closes with ui::mrOk

    void OpenModal() override { FormShow(); }

    void reject() override;  // Esc and the close box act as Cancel (ui::mrCancel)

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool formShown_ = false;
};

}  // namespace korvane

// The services the windows use instead of talking to Qt directly: modal runs with the opening
// hook, message boxes, the Ctrl state and the handler guard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/ui/services.h"
#include "support/qt_app.h"

using namespace korvane;

namespace {

// A dialog that is also a ModalOpening, so RunModal has an opening step to call. The counter lets
// a test see that the step ran, and fail makes it throw as a failed load would.
struct OpeningDialog : QDialog, ui::ModalOpening {
    bool fail = false;
    int opened = 0;
    void OpenModal() override {
        ++opened;
        if (fail) throw std::runtime_error("[GetRmtData]：模块列表");
    }
};

}  // namespace

TEST(UiServicesTest, RunModalOpensFirstAndLetsOpeningFailuresEscape) {
    TestApp();
    int scripted = 0;
    // The handler takes the place of the dialog's own event loop, and its result becomes that of
    // RunModal. The cast is needed because a plain QDialog comes through here too.
    ui::ScopedModalHandler modal([&](QDialog& dlg) {
        ++scripted;
        if (auto* o = dynamic_cast<OpeningDialog*>(&dlg)) {
            EXPECT_EQ(o->opened, 1);  // loaded before it runs
        }
        return ui::mrOk;
    });
    OpeningDialog ok;
    EXPECT_EQ(ui::RunModal(ok), ui::mrOk);
    EXPECT_EQ(scripted, 1);

    OpeningDialog bad;
    bad.fail = true;
    try {
        // OpenModal throws before the handler is reached, so the exception comes out to the caller
        // and scripted stays at 1.
        ui::RunModal(bad);
        ADD_FAILURE() << "the opening failure did not leave RunModal";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[GetRmtData]：模块列表");
    }
    EXPECT_EQ(scripted, 1);  // the dialog never ran

    QDialog plain;  // no hook: the handler alone decides
    EXPECT_EQ(ui::RunModal(plain), ui::mrOk);
}

TEST(UiServicesTest, GuardShowsTheMessageAndMessageBoxesAnswerThroughTheHandler) {
    TestApp();
    std::vector<ui::MessageRequest> shown;
    // Records every request and answers Yes only to a yes/no question, which is what makes
    // AskYesNo return true below.
    ui::ScopedMessageHandler messages([&](const ui::MessageRequest& r) {
        shown.push_back(r);
        return r.buttons == ui::MessageButtons::YesNo ? ui::IdYes : ui::IdOk;
    });
    bool after = false;
    EXPECT_FALSE(
        ui::Guard(nullptr, [] { throw std::runtime_error("[UpdateDelta]：更新数据表[XTMENU]数据失败！"); }));
    // A thrown int carries no text, so the general message for unknown errors is shown instead.
    EXPECT_FALSE(ui::Guard(nullptr, [] { throw 42; }));
    EXPECT_TRUE(ui::Guard(nullptr, [&] { after = true; }));
    EXPECT_TRUE(after);
    EXPECT_TRUE(ui::AskYesNo("确认要删除吗？", "提示"));
    // Two failures and one question; the Guard that succeeded shows nothing. Fatal, because the
    // entries are read by index below.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "[UpdateDelta]：更新数据表[XTMENU]数据失败！");
    EXPECT_EQ(shown[0].icon, ui::MessageIcon::Error);
    EXPECT_EQ(shown[1].text, "发生了未知错误。");
    EXPECT_EQ(shown[2].caption, "提示");
    EXPECT_EQ(shown[2].icon, ui::MessageIcon::Question);
}

// Real message boxes, answered by clicking a button the way a user does.
TEST(UiServicesTest, MessageBoxesHaveChineseButtonsAndErrorsTheApplicationsTitle) {
    TestApp();
    QStringList texts;
    QString title;
    QString press;
    QTimer answer;
    answer.setInterval(10);
    // ShowMessage blocks in the box's own event loop, and the timer keeps firing inside it. That
    // is how the test can read and answer a box that it is itself waiting for.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick may come while no box is open; the next one tries again.
        if (!box) return;
        texts.clear();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            texts << b->text();
            if (b->text() == press) target = b;
        }
        // The order of buttons in a box depends on the platform's style, so the texts are compared
        // sorted.
        texts.sort();
        title = box->windowTitle();
        if (target)
            target->click();
        else
            box->reject();
    });
    answer.start();

    const struct {
        ui::MessageButtons buttons;
        QStringList texts;  // sorted
        const char* press;
        int answer;
    } cases[] = {
        {ui::MessageButtons::Ok, {"确定"}, "确定", ui::IdOk},
        {ui::MessageButtons::OkCancel, {"取消", "确定"}, "取消", ui::IdCancel},
        {ui::MessageButtons::YesNo, {"否", "是"}, "否", ui::IdNo},
        {ui::MessageButtons::YesNoCancel, {"取消", "否", "是"}, "是", ui::IdYes},
    };
    // The timer callback reads press by reference, so it must be set before the box opens. When
    // ShowMessage returns, texts and title describe the box just closed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        press = QString::fromUtf8(c.press);
        EXPECT_EQ(ui::ShowMessage("保存修改吗？", "提示", c.buttons, ui::MessageIcon::Question), c.answer);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(title, "提示");
    }

    press = QString::fromUtf8("确定");
    ui::ShowException(std::make_exception_ptr(std::runtime_error("[GetRmtData]：失败")));
    // No display name is set, so Qt falls back to the application name, which comes from the argv
    // that TestApp passes.
    EXPECT_EQ(title, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(title, "korvane-test");
}

TEST(UiServicesTest, CtrlStateCanBeHeldByATest) {
    TestApp();
    ui::SetCtrlDownOverride(true);
    EXPECT_TRUE(ui::IsCtrlDown());
    ui::SetCtrlDownOverride(false);
    EXPECT_FALSE(ui::IsCtrlDown());
    // An empty override goes back to the real key state. Ending on it also keeps a held value from
    // reaching later tests in the same program.
    ui::SetCtrlDownOverride(std::nullopt);
    EXPECT_FALSE(ui::IsCtrlDown());  // nobody holds a key under the offscreen platform
}

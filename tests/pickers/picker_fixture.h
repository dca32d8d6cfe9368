#pragma once
// Window tests of the selection dialogs: a real korvane-appserver with a fresh demo per test,
// the real service client, real widgets on the offscreen platform. The modal run is scripted
// (ui::ScopedModalHandler); messages are recorded and answered with OK.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appserver/server_fixture.h"
#include "appserver/sqlite_exec.h"
#include "platform/ui/models.h"
#include "platform/ui/services.h"
#include "server/Global.h"
#include "server/NodeKeys.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"
#include "support/demo_host.h"
#include "support/qt_app.h"

namespace korvane::testing {

inline QApplication& App() { return TestApp(); }

// The tree as lines "  title key" (two spaces per level), with " *" for a node with picture
// `pictures[0]` and " #" for `pictures[1]` when pictures are given.
inline std::string TreeText(const QTreeWidget* tree, const std::vector<QIcon>* pictures = nullptr) {
    std::string out;
    std::function<void(const QTreeWidgetItem*, int)> visit = [&](const QTreeWidgetItem* node, int depth) {
        TNodeID id;
        GetNodeID(node, &id);
        out += std::string(static_cast<std::size_t>(depth * 2), ' ') + node->text(0).toStdString() + " " +
               id.KeyID;
        if (pictures) {
            const qint64 key = node->icon(0).cacheKey();
            if (!node->icon(0).isNull() && key == (*pictures)[0].cacheKey()) out += " *";
            if (!node->icon(0).isNull() && key == (*pictures)[1].cacheKey()) out += " #";
        }
        out += "\n";
        for (int i = 0; i < node->childCount(); ++i) visit(node->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) visit(tree->topLevelItem(i), 0);
    return out;
}

// The texts of a view's first column (or `column`), joined with ",".
inline std::string ColumnText(const QAbstractItemView* view, int column = 0) {
    const QAbstractItemModel& m = *view->model();
    std::string out;
    for (int r = 0; r < m.rowCount(); ++r)
        out += (r ? "," : "") + m.index(r, column).data().toString().toStdString();
    return out;
}

inline QTreeWidgetItem* NodeOf(QTreeWidget* tree, const std::string& key) {
    QTreeWidgetItem* node = FindNodeByKeyID(tree, key);
    if (node) tree->scrollToItem(node);
    return node;
}

inline void ClickNode(QTreeWidget* tree, const std::string& key) {
    QTreeWidgetItem* node = NodeOf(tree, key);
    ASSERT_TRUE(node) << key;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

inline void DoubleClickNode(QTreeWidget* tree, const std::string& key) {
    QTreeWidgetItem* node = NodeOf(tree, key);
    ASSERT_TRUE(node) << key;
    // A real double-click starts with a click; QTest's double-click event comes alone.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

// The row of a view whose `column` shows `text`; -1 when none does.
inline int RowOf(const QAbstractItemView* view, const QString& text, int column = 0) {
    const QAbstractItemModel& m = *view->model();
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.index(r, column).data().toString() == text) return r;
    return -1;
}

inline void ClickRow(QAbstractItemView* view, int row, int column = 0) {
    ASSERT_GE(row, 0);
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

inline void DoubleClickRow(QAbstractItemView* view, int row, int column = 0) {
    ASSERT_GE(row, 0);
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// "routine|message" of the check exception that `f` throws; "" when it throws none.
template <class F>
std::string Refusal(F&& f) {
    try {
        f();
    } catch (const TARVOCheckException& e) {
        return e.Routine() + "|" + e.Message();
    }
    return {};
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        server_ = std::make_unique<AppServerProcess>();
        UseDemoServer(server_->BaseUrl());
    }
    void TearDown() override { FreeServerUtil(); }

    // Runs SQL straight on a data source of the server ("a|b;c|d").
    std::string Sql(const std::string& source, const std::string& sql) {
        return SqliteExec(server_->DataDir(), source, sql);
    }

    // Runs the dialog through ui::RunModal; `script` acts while it is shown. Returns the result.
    int Run(QDialog& dlg, const std::function<void()>& script) {
        ui::ScopedModalHandler modal([&](QDialog& d) {
            d.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            script();
            const int result = d.result();
            d.hide();
            return result;
        });
        return ui::RunModal(dlg);
    }

    // The messages shown so far, then forgotten.
    std::vector<std::string> TakeMessages() { return std::exchange(messages_, {}); }

    std::vector<std::string> messages_;
    ui::ScopedMessageHandler answer_{[this](const ui::MessageRequest& r) {
        messages_.push_back(r.text.toStdString());
        return ui::IdOk;
    }};
    std::unique_ptr<AppServerProcess> server_;
};

}  // namespace korvane::testing

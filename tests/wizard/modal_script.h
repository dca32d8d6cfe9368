#pragma once
// Scripting nested dialogs in window tests: each ui::RunModal inside the scope takes the next
// step of the script, which acts on the real, loaded dialog (picks a row, clicks its buttons)
// and returns its modal result. A dialog of the wrong kind, or one more than scripted, fails
// the test and is cancelled.
//
//   ModalScript script;
//   script.Add<TFrmSelSchemaQuery>([](TFrmSelSchemaQuery& d) { PickRow(d.dxdbgrdSchemaQuery, "…");
//   d.BtnOk->click(); }); wizard.EdtSchemaQuery->Button()->trigger(); EXPECT_TRUE(script.Done());

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDialog>
#include <QItemSelectionModel>
#include <QTreeWidget>
#include <deque>
#include <functional>
#include <string>

#include "platform/ui/services.h"

namespace korvane::testing {

class ModalScript {
public:
    ModalScript()
        : handler_([this](QDialog& dlg) {
              ++runs_;
              if (steps_.empty()) {
                  ADD_FAILURE() << "unexpected dialog " << dlg.metaObject()->className();
                  return ui::mrCancel;
              }
              auto step = std::move(steps_.front());
              steps_.pop_front();
              return step(dlg);
          }) {}

    // A step for a dialog of type D; `act` drives it and the dialog's own result counts.
    template <class D>
    void Add(std::function<void(D&)> act) {
        steps_.push_back([act = std::move(act)](QDialog& dlg) {
            auto* d = dynamic_cast<D*>(&dlg);
            if (!d) {
                ADD_FAILURE() << "expected another dialog than " << dlg.metaObject()->className();
                return ui::mrCancel;
            }
            act(*d);
            return d->result();
        });
    }

    bool Done() const { return steps_.empty(); }
    int Runs() const { return runs_; }

private:
    std::deque<std::function<int(QDialog&)>> steps_;
    int runs_ = 0;
    ui::ScopedModalHandler handler_;
};

// Makes the row of `view` showing `text` in some column current, as a click on it would.
inline bool PickRow(QAbstractItemView* view, const QString& text) {
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->index(r, c).data().toString() == text) {
                view->selectionModel()->setCurrentIndex(
                    m->index(r, c), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                return true;
            }
    ADD_FAILURE() << "no row " << text.toStdString();
    return false;
}

// Makes the node titled `text` current in a category tree.
inline bool PickNode(QTreeWidget* tree, const QString& text) {
    const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (items.isEmpty()) {
        ADD_FAILURE() << "no node " << text.toStdString();
        return false;
    }
    tree->setCurrentItem(items.first());
    return true;
}

}  // namespace korvane::testing

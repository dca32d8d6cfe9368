/*
 * Stores one TNodeID value per tree item under a private data role and reads it back. The setters
 * read the whole value, change one field and write it back, so key and parent key can be set in
 * any order. Lookups go through GetNodeID, which tells a node without a value from one whose
 * fields are empty.
 */
#include "server/NodeKeys.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>
#include <QVariant>

#include "server/ServerPackage.h"

namespace korvane {

namespace {
// A role of its own, so that the pickers stay free to use Qt::UserRole.
constexpr int kNodeIdRole = Qt::UserRole + 0x4B4E;

// GetNodeID leaves id untouched when it fails, so a null node or one without a value gives empty
// fields.
TNodeID NodeIdOrEmpty(const QTreeWidgetItem* node) {
    TNodeID id;
    GetNodeID(node, &id);
    return id;
}
}  // namespace

bool GetNodeID(const QTreeWidgetItem* node, TNodeID* out) {
    if (!node) return false;
    QVariant v = node->data(0, kNodeIdRole);
    if (!v.isValid() || !v.canConvert<TNodeID>()) return false;
    if (out) *out = v.value<TNodeID>();
    return true;
}

void SetNodeKeyID(QTreeWidgetItem* node, const std::string& key) {
    TNodeID id = NodeIdOrEmpty(node);
    id.KeyID = key;
    node->setData(0, kNodeIdRole, QVariant::fromValue(id));
}

void SetNodeParentID(QTreeWidgetItem* node, const std::string& parentKey) {
    TNodeID id = NodeIdOrEmpty(node);
    id.ParentID = parentKey;
    node->setData(0, kNodeIdRole, QVariant::fromValue(id));
}

std::string GetKeyID(const QTreeWidgetItem* node) {
    if (!node) return {};
    TNodeID id;
    if (!GetNodeID(node, &id)) throw TARVOCheckException("GetKeyID", "出错了，节点不存在Data");
    if (id.KeyID.empty()) throw TARVOCheckException("GetKeyID", "出错了，节点不存在KeyID");
    return id.KeyID;
}

QTreeWidgetItem* FindNodeByKeyID(QTreeWidget* tree, const std::string& key) {
    if (!tree) return nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        TNodeID id;
        if (GetNodeID(*it, &id) && id.KeyID == key) return *it;
    }
    return nullptr;
}

}  // namespace korvane

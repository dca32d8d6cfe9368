#pragma once
// Keys on the nodes of category trees (QTreeWidget items). Each node carries at most one
// TNodeID, stored by value in the item's data, so it is released with the item.
// Kept in its own library (server_nodekeys) so that the server layer does not need Qt Widgets.

#include <QMetaType>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace korvane {

struct TNodeID {
    std::string KeyID;
    std::string ParentID;
    std::string Extra;  // not set by these routines
};

// Creates the node's TNodeID when it has none (other fields empty), then sets the field.
void SetNodeKeyID(QTreeWidgetItem* node, const std::string& key);
void SetNodeParentID(QTreeWidgetItem* node, const std::string& parentKey);
// True when the node carries a TNodeID; then *out (if given) receives it.
bool GetNodeID(const QTreeWidgetItem* node, TNodeID* out = nullptr);
// "" for no node. Refuses (TARVOCheckException, routine "GetKeyID") a node without a TNodeID
// ("出错了，节点不存在Data") and one with an empty KeyID ("出错了，节点不存在KeyID").
std::string GetKeyID(const QTreeWidgetItem* node);
// The first node in pre-order (top to bottom as listed, children after their parent) whose
// KeyID equals `key` exactly; nodes without a TNodeID never match. Null when none does.
QTreeWidgetItem* FindNodeByKeyID(QTreeWidget* tree, const std::string& key);

}  // namespace korvane

Q_DECLARE_METATYPE(korvane::TNodeID)

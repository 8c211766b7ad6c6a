// CEFSTreeView: the phone's directory tree, the left pane.
//
// Items stand for phone directories; their text is one path component ("/" for the
// root). The tree learns its contents only from listings: the worker calls
// PopulateChildren for the node a listing request names. Its selected item is the
// current directory of the whole window.
//
// Requests name nodes by tree_item_id. Every item gets an id when it is inserted; the
// id is forgotten when the item is deleted, so a listing that arrives for a node that
// is gone meanwhile finds nothing and leaves the tree alone.
//
// The selected item is the current item (the caret): a Ctrl+click may leave no item
// highlighted, yet the caret stays and commands act on it. A right-click on an item
// makes it the selected one before the popup opens, so that the popup's commands act
// on what the user pointed at. The root and protected directories cannot be deleted
// nor renamed (F2, ui/rename_entry.h).
#pragma once

#include <QTreeWidget>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/resource_ids.h"
#include "worker/panes.h"

class QMenu;

namespace lumo {

class CEFSTreeView : public QTreeWidget, public tree_pane {
    Q_OBJECT

public:
    explicit CEFSTreeView(QWidget* parent = nullptr);  // with the bare root "/"
    ~CEFSTreeView() override;

    // tree_pane; any thread (runs on the interface thread while the caller waits).
    void PopulateChildren(tree_item_id item, const std::vector<efs_dir_entry>& entries) override;
    void PopulatePath(const std::string& path, const std::vector<efs_dir_entry>& entries) override;

    // The list now shows the listing `entries` of `path`: the node of that path becomes
    // the selected one (so the tree and the list agree, also when clicks were queued
    // behind a long copy), and gets the listing's directories when the listing named a
    // node that was gone meanwhile. Interface thread.
    void follow_listing(const std::string& path, const std::vector<efs_dir_entry>& entries);

    tree_item_id root_id() const;
    QTreeWidgetItem* item_for(tree_item_id id) const;  // nullptr when gone
    tree_item_id id_of(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* selected_item() const;

    // The phone path of an item: the names from the root down, joined by "/".
    std::string GetItemPath(const QTreeWidgetItem* item) const;
    std::string GetSelectedPath() const;  // "" when nothing is selected
    std::string GetSelectedText() const;  // the selected item's own name; "" when none

    // The item that shows the phone directory `dir` (with or without trailing "/");
    // nullptr when the tree shows none.
    QTreeWidgetItem* item_at_path(const std::string& dir) const;
    // Posts a listing of `dir` into the item that shows it: `preferred` when that is
    // the one, otherwise any item with that path, and no item when the tree shows
    // none (the list pane still shows the listing).
    void RefreshDirectory(const std::string& dir, tree_item_id preferred = 0);

    // Removes every item below the root (the phone is gone).
    void clear_to_root();

    // The directory popup with its items enabled as while it is shown.
    std::unique_ptr<QMenu> make_popup();

    // Handlers.
    void OnDblclk();
    void OnRclick(const QPoint& global_position);
    void OnContextMenu();
    void OnNewDirectory();
    void OnDeleteDirectory();
    void OnClearScrub();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;  // F2 renames the selected directory

private:
    QTreeWidgetItem* add_item(QTreeWidgetItem* parent, const std::string& name, bool is_protected);
    void forget_subtree(QTreeWidgetItem* item);
    void populate(tree_item_id id, const std::vector<efs_dir_entry>& entries);
    void post_listing(QTreeWidgetItem* item);

    std::unordered_map<tree_item_id, QTreeWidgetItem*> m_items;
    tree_item_id m_nextId = 1;
    tree_item_id m_lastPopulated = 0;  // the node the last listing went into; 0: none
    QIcon m_directoryIcon;  // folder, and the DOC page while selected
    QIcon m_protectedIcon;  // prohibition sign, selected or not
};

// The name an item stands for, as the phone gave it.
std::string item_name(const QTreeWidgetItem* item);

}  // namespace lumo

#include "ui/efs_tree_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include "efs/phone_path.h"
#include "platform/messages.h"
#include "ui/dialog_creat_directory.h"
#include "ui/icons.h"
#include "ui/main_frame.h"
#include "ui/menu_commands.h"
#include "ui/message_box.h"
#include "ui/phone_dir.h"
#include "ui/rename_entry.h"
#include "ui/ui_thread.h"
#include "ui/worker_post.h"

namespace lumo {

namespace {

// Kept beside the displayed text because decoding to QString replaces bytes that are not valid
// UTF-8; a path rebuilt from the text could then name a different entry.
constexpr int name_role = Qt::UserRole;     // the raw name bytes
constexpr int id_role = Qt::UserRole + 1;  // the item's tree_item_id

}  // namespace

std::string item_name(const QTreeWidgetItem* item) {
    return item ? item->data(0, name_role).toByteArray().toStdString() : std::string();
}

CEFSTreeView::CEFSTreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("tree"));
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);  // buttons and lines at the root too
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    m_directoryIcon.addPixmap(folder_pixmap(), QIcon::Normal);
    m_directoryIcon.addPixmap(page_pixmap(), QIcon::Selected);
    m_protectedIcon.addPixmap(protected_pixmap(), QIcon::Normal);
    // Given explicitly because Qt would otherwise derive a tinted picture for the selected state.
    m_protectedIcon.addPixmap(protected_pixmap(), QIcon::Selected);

    add_item(nullptr, "/", false);  // the root is listed once the connection opens

    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblclk(); });
}

CEFSTreeView::~CEFSTreeView() = default;

QTreeWidgetItem* CEFSTreeView::add_item(QTreeWidgetItem* parent, const std::string& name, bool is_protected) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(name));
    item->setData(0, name_role, QByteArray::fromStdString(name));
    // Ids count upwards and are not handed out again, so a late listing for a deleted item finds
    // nothing instead of filling a newer item.
    const tree_item_id id = m_nextId++;
    item->setData(0, id_role, QVariant::fromValue<qulonglong>(id));
    item->setIcon(0, is_protected ? m_protectedIcon : m_directoryIcon);
    m_items[id] = item;
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    return item;
}

// Clears the map only; the caller deletes the item afterwards. Deleting a tree item deletes its
// descendants too, so their ids have to go as well.
void CEFSTreeView::forget_subtree(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) forget_subtree(item->child(i));
    m_items.erase(id_of(item));
}

tree_item_id CEFSTreeView::root_id() const { return id_of(topLevelItem(0)); }

QTreeWidgetItem* CEFSTreeView::item_for(tree_item_id id) const {
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : found->second;
}

tree_item_id CEFSTreeView::id_of(const QTreeWidgetItem* item) const {
    return item ? item->data(0, id_role).toULongLong() : 0;
}

// The current item stands for the selection throughout, so code that moves the selection has to
// set the current item.
QTreeWidgetItem* CEFSTreeView::selected_item() const { return currentItem(); }

void CEFSTreeView::PopulateChildren(tree_item_id item, const std::vector<efs_dir_entry>& entries) {
    // Capturing by reference holds only as long as run_on_ui_thread returns after the lambda has
    // run; a call merely queued would need copies of both arguments.
    run_on_ui_thread(this, [&] { populate(item, entries); });
}

void CEFSTreeView::PopulatePath(const std::string& path, const std::vector<efs_dir_entry>& entries) {
    run_on_ui_thread(this, [&] { populate(id_of(item_at_path(path)), entries); });
}

void CEFSTreeView::follow_listing(const std::string& path, const std::vector<efs_dir_entry>& entries) {
    QTreeWidgetItem* item = item_at_path(path);
    if (!item) return;
    if (item != item_for(m_lastPopulated)) populate(id_of(item), entries);
    if (item != currentItem()) setCurrentItem(item);
    scrollToItem(item);
}

void CEFSTreeView::populate(tree_item_id id, const std::vector<efs_dir_entry>& entries) {
    QTreeWidgetItem* item = item_for(id);
    m_lastPopulated = item ? id : 0;
    if (!item) return;  // deleted by an earlier refill
    while (item->childCount() > 0) {
        QTreeWidgetItem* child = item->child(0);
        forget_subtree(child);
        delete child;
    }
    for (const efs_dir_entry& entry : entries) {
        if (entry.type != entry_directory) continue;
        add_item(item, entry.name, is_protected_dir(entry.name));
    }
    item->setExpanded(true);
}

// The item must not be null: lineage would be empty and back() undefined. For b below a, lineage
// is b, a, root, and walking it backwards yields /, then /a, then /a/b.
std::string CEFSTreeView::GetItemPath(const QTreeWidgetItem* item) const {
    std::vector<const QTreeWidgetItem*> lineage;  // the item, then its ancestors up to the root
    for (const QTreeWidgetItem* up = item; up; up = up->parent()) lineage.push_back(up);
    std::string path = item_name(lineage.back());  // the root's "/"
    for (auto down = lineage.rbegin() + 1; down != lineage.rend(); ++down)
        path = join_phone_path(path, item_name(*down));
    return path;
}

std::string CEFSTreeView::GetSelectedPath() const {
    const QTreeWidgetItem* item = selected_item();
    return item ? GetItemPath(item) : std::string();
}

std::string CEFSTreeView::GetSelectedText() const { return item_name(selected_item()); }

void CEFSTreeView::post_listing(QTreeWidgetItem* item) {
    post_to_worker(WM_EFS_LIST_DIR, new efs_list_request{GetItemPath(item), id_of(item)});
}

// Descends from the root one name at a time, comparing raw bytes. For /a/b, start 1 and end 2 give
// a, then start 3 and end 4 give b, and start 5 ends the loop. The path / skips the loop and gives
// the root. A directory whose parent has not been listed yet has no item, so the result is null.
QTreeWidgetItem* CEFSTreeView::item_at_path(const std::string& dir) const {
    const std::string path = without_trailing_slash(dir);
    if (path.empty() || path.front() != '/') return nullptr;
    QTreeWidgetItem* item = topLevelItem(0);
    std::size_t start = 1;
    while (item && start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(start, end - start);
        QTreeWidgetItem* child = nullptr;
        for (int i = 0; i < item->childCount() && !child; ++i)
            if (item_name(item->child(i)) == name) child = item->child(i);
        item = child;
        start = end + 1;
    }
    return item;
}

void CEFSTreeView::RefreshDirectory(const std::string& dir, tree_item_id preferred) {
    QTreeWidgetItem* item = item_for(preferred);
    // The preferred node may be gone or show another directory, and filling it would put the
    // entries in the wrong place. When no node matches, the listing is still posted, with 0 as the
    // id.
    if (!item || GetItemPath(item) != without_trailing_slash(dir)) item = item_at_path(dir);
    post_to_worker(WM_EFS_LIST_DIR, new efs_list_request{dir, id_of(item)});
}

void CEFSTreeView::clear_to_root() {
    QTreeWidgetItem* root = topLevelItem(0);
    if (!root) return;
    while (root->childCount() > 0) {
        QTreeWidgetItem* child = root->child(0);
        forget_subtree(child);
        delete child;
    }
    // The current item may have been among those deleted, so the root takes over and later actions
    // have a valid selection.
    setCurrentItem(root);
}

void CEFSTreeView::OnDblclk() {
    QTreeWidgetItem* item = selected_item();
    if (!item) return;
    if (!connected_or_say_so(this)) return;
    if (is_protected_dir(item_name(item))) {
        show_message_box(this, QString::fromStdString(protected_open_text(item_name(item))));
        return;
    }
    // Nothing is added here: the children appear once the entries reach populate, which also
    // expands the item.
    post_listing(item);
}

std::unique_ptr<QMenu> CEFSTreeView::make_popup() {
    auto popup = std::make_unique<QMenu>(QStringLiteral("file"), this);
    QMenu* newMenu = popup->addMenu(QStringLiteral("&New"));
    add_command(newMenu, QStringLiteral("&File"), ID_NEW_FILE)->setEnabled(false);
    QAction* directory = add_command(newMenu, QStringLiteral("&Direcotry"), ID_NEW_DIRECTORY);
    connect(directory, &QAction::triggered, this, &CEFSTreeView::OnNewDirectory);
    add_command(newMenu, QStringLiteral("&Link"), ID_NEW_LINK)->setEnabled(false);
    QAction* remove = add_command(popup.get(), QStringLiteral("&Delete"), ID_DELETE_DIRECTORY);
    connect(remove, &QAction::triggered, this, &CEFSTreeView::OnDeleteDirectory);
    return popup;
}

void CEFSTreeView::OnRclick(const QPoint& global_position) {
    if (GetSelectedText().empty()) return;
    // exec returns only when the menu closes, so the temporary menu lives through its whole use,
    // including the slot that a chosen command runs.
    make_popup()->exec(global_position);
}

void CEFSTreeView::OnContextMenu() { show_message_box(this, QStringLiteral("OnContextMenu")); }

void CEFSTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The popup acts on the selected item, so the item pointed at becomes it; on
        // empty space the selection stays. The context-menu event follows.
        event->accept();
        if (QTreeWidgetItem* item = itemAt(event->position().toPoint()))
            setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
        OnRclick(event->globalPosition().toPoint());
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CEFSTreeView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    OnContextMenu();
}

void CEFSTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_F2) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (selected_item()) rename_phone_entry(this, GetSelectedPath(), true);
}

void CEFSTreeView::OnNewDirectory() {
    QTreeWidgetItem* item = selected_item();
    if (!item || !connected_or_say_so(this)) return;
    std::string path = GetSelectedPath();
    // The box then opens with /a/ for the directory /a, ready for the new name; the root already
    // ends in a slash and gets no second one.
    if (path.empty() || path.back() != '/') path += '/';
    CDialogCreatDirectory dialog(this);
    // Passed as an id because the dialog runs an event loop, in which a refill may delete the
    // item.
    dialog.m_hTreeItem = id_of(item);
    dialog.m_strPath = path;
    dialog.exec();
}

void CEFSTreeView::OnDeleteDirectory() {
    QTreeWidgetItem* item = selected_item();
    if (!item || !connected_or_say_so(this)) return;
    // One confirmation must not wipe the whole phone, nor reach into what the window
    // keeps away from.
    if (!item->parent()) {
        show_message_box(this, QStringLiteral("The root directory / cannot be deleted."));
        return;
    }
    if (is_protected_dir(item_name(item))) {
        show_message_box(this, QStringLiteral("The protected directory %1 cannot be deleted.").arg(item->text(0)));
        return;
    }
    const QString question = QStringLiteral("Are you sure you want to delete the directory %1 ?").arg(item->text(0));
    // Read before the question is shown, while the pointer is certain to be valid.
    const tree_item_id id = id_of(item);
    if (show_message_box(this, question, box_buttons::ok_cancel) != box_answer::ok) return;
    // The box ran an event loop: a listing may have replaced the item meanwhile, and
    // the answer was about that item only.
    item = item_for(id);
    if (!item || item != selected_item()) return;
    const std::string path = GetSelectedPath();
    post_to_worker(WM_EFS_REMOVE_TREE, new std::string(path));
    // The parent is relisted and the tree left unchanged until then, so a directory that could not
    // be removed remains visible. The listing is posted behind the removal, since an earlier one
    // would still contain the directory.
    QTreeWidgetItem* relisted = item->parent() ? item->parent() : item;
    post_to_worker(WM_EFS_LIST_DIR, new efs_list_request{parent_dir_of(path), id_of(relisted)});
    if (CMainFrame* frame = main_frame()) frame->RefreshTotals();
}

void CEFSTreeView::OnClearScrub() {
    // The command carries neither path nor item, so it needs a connection but no selection.
    if (connected_or_say_so(this)) post_to_worker(WM_EFS_CLEAR_SCRUB);
}

}  // namespace lumo

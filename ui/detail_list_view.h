// CDetailListView: the entries of the last listed directory, the right pane.
//
// Eight columns: name, size, type, modified, attributes, mode, accessed, status
// change. The worker refills it after every listing (FillFromEntries); rows go in at
// the top, so they stand in the reverse of the listing's order until the user clicks
// a column heading: from then on the rows are sorted by that column (size and the
// times by their values, not their texts), and a second click reverses the order.
//
// The list remembers the phone directory whose listing it shows (m_strListedPath) and
// builds every entry path from it, whatever is selected in the tree: the popup's
// commands, the keys and dropped files act on the directory the user sees. Before the
// first listing there is no such directory and the commands do nothing.
//
// Local files dropped from the desktop are copied into the listed directory, one copy
// dialog per file; the dialogs open after the drop has been accepted, so the drag
// source is not kept waiting. Dropped folders are copied with their trees, as one job
// (ui/tree_copies.h). The popup copies files to the PC (one file through the copy
// dialog, several into a chosen folder; with directories among the rows, everything
// selected with its trees into a chosen folder), copies PC files and folders into the
// listed directory (Copy File To Phone...), deletes the selected rows after one
// confirmation that names them, and shows an entry's properties. Rows dragged out of
// the list are first copied into a staging folder with the progress window, then
// offered to the drop target as local files. A right-click on a
// row that is not selected makes it the one selected row before the popup opens (on a
// selected row the selection stays); on empty space it clears the row selection.
//
// Keys: Enter (like a double-click) opens a directory row, selecting it in the tree,
// and a file row in the hex view (ui/hex_views.h); Backspace opens the parent
// directory, with the cursor on the directory just left; Delete deletes the selected
// rows; F2 renames the current row (ui/rename_entry.h). The popup's "Hex View" (after
// the other items) opens the first selected file. Every listing that reaches the list
// also selects its directory in the tree and shows its path in the address bar
// (`listed`). Commands
// that need the phone say "Not connected" while the window is disconnected.
#pragma once

#include <QStringList>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "ui/resource_ids.h"
#include "worker/panes.h"

class QMenu;

namespace lumo {

class CMainFrame;

class CDetailListView : public QTreeWidget, public list_pane {
    Q_OBJECT

public:
    enum column { col_name, col_size, col_type, col_modified, col_attributes, col_mode, col_accessed, col_status };

    explicit CDetailListView(QWidget* parent = nullptr);  // empty, with the eight columns

    CMainFrame* m_pMainFrame = nullptr;  // set by the frame once both panes exist
    std::string m_strContextPath;        // written each time the popup opens on a row
    std::string m_strListedPath;         // directory the rows come from, no trailing "/"; ""

    // list_pane; any thread (runs on the interface thread while the caller waits).
    void FillFromEntries(const std::string& path, const std::vector<efs_dir_entry>& entries) override;
    // No rows and no listed directory (the phone is gone).
    void clear_rows();

    std::string GetSelectedName() const;       // name of the first selected row; ""
    std::string GetSelectedEntryPath() const;  // its phone path; "" without row or directory
    // The selected rows, top to bottom.
    std::vector<QTreeWidgetItem*> selected_rows() const;

    // The popup, with its items enabled as for the current selection (this also sets
    // m_strContextPath, as opening the popup does).
    std::unique_ptr<QMenu> make_popup();

    // Copies each dropped local file into the phone directory `directory` through the
    // copy dialog, one dialog after another.
    void OnDropFiles(const std::string& directory, const QStringList& local_paths);
    void OnContextMenu(const QPoint& global_position);
    void OnEfsNew();
    void OnEfsOpen();
    void OnEfsCopyDataFromPc();
    void OnEfsCopyDataToPc();
    void OnEfsDelete();     // the selected rows, as the Delete key
    void OnEfsPropertes();  // the first selected row's stat, in a box
    void OnEfsShowPath();
    void OnHexView();  // the first selected file row's bytes (ui/hex_views.h)

    // A directory row opens: it becomes the tree's selected item and is listed.
    // Other rows do nothing; a protected directory says why it does not open.
    void OnOpenRow(QTreeWidgetItem* row);
    // The listed directory's parent is listed and selected in the tree.
    void OnParentDirectory();
    // Deletes the selected rows after one confirmation naming their phone paths:
    // files and links are unlinked, directories removed with everything below them
    // (protected ones are refused). The listed directory and the totals are then
    // relisted.
    void delete_selected();

signals:
    // The rows now come from the phone directory `path` ("": no rows, no directory).
    void listed(const QString& path);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Copies the selected rows into a new staging folder, then drags them as its files.
    void startDrag(Qt::DropActions supported) override;

private:
    void fill(const std::string& path, const std::vector<efs_dir_entry>& entries);
    QTreeWidgetItem* first_selected_row() const;
    void copy_one_to_pc(const std::string& name);
    void copy_many_to_pc(const std::vector<std::string>& names);
    const QTreeWidgetItem* row_named_here(const std::string& name) const;
    void OnHeaderClicked(int column);

    // Where Backspace went, and the row to put the cursor on once that listing is in.
    struct cursor_return {
        std::string directory;
        std::string name;
    };
    cursor_return m_returnTo;
    void OnCopyFileToPhone();

    std::unique_ptr<QTemporaryDir> m_dragStage;  // the files of the last drag out
};

// The drag data of staged files: their file URLs, in order.
class QMimeData* staged_files_mime(const std::vector<std::string>& local_paths);

// The local files of a drop (text/uri-list), in the order of the drop.
QStringList dropped_local_files(const class QMimeData* mime);

// The name a list row stands for, as the phone gave it; its entry type.
std::string row_name(const QTreeWidgetItem* row);
efs_entry_type row_type(const QTreeWidgetItem* row);
// A file row's size and modification time as listed; 0 for other rows.
std::uint64_t row_file_size(const QTreeWidgetItem* row);
std::int32_t row_file_mtime(const QTreeWidgetItem* row);

}  // namespace lumo

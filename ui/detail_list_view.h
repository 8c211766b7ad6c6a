// CDetailListView: the entries of the last listed directory, the right pane.
//
// Eight columns: name, size, type, modified, attributes, mode, accessed, status
// change. The worker refills it after every listing (FillFromEntries); rows go in at
// the top, so they stand in the reverse of the listing's order.
//
// The list remembers the phone directory whose listing it shows (m_strListedPath) and
// builds every entry path from it, whatever is selected in the tree: the popup's
// commands and dropped files act on the directory the user sees. Before the first
// listing there is no such directory and the commands do nothing.
//
// Local files dropped from the desktop are copied into the listed directory, one copy
// dialog per file; the dialogs open after the drop has been accepted, so the drag
// source is not kept waiting. A file row's popup copies the file to the PC or deletes
// it. A right-click on a row makes it the one selected row before the popup opens; on
// empty space it clears the row selection.
#pragma once

#include <QStringList>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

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

    std::string GetSelectedName() const;       // name of the first selected row; ""
    std::string GetSelectedEntryPath() const;  // its phone path; "" without row or directory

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
    void OnEfsDelete();
    void OnEfsPropertes();
    void OnEfsShowPath();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supported) override;  // rows are not dragged out

private:
    void fill(const std::string& path, const std::vector<efs_dir_entry>& entries);
    QTreeWidgetItem* first_selected_row() const;
};

// The local files of a drop (text/uri-list), in the order of the drop.
QStringList dropped_local_files(const class QMimeData* mime);

}  // namespace lumo

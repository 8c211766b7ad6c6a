#include "ui/detail_list_view.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "efs/phone_path.h"
#include "platform/messages.h"
#include "ui/dialog_copy_from_phone.h"
#include "ui/dialog_write_file_to_phone.h"
#include "ui/efs_tree_view.h"
#include "ui/hex_views.h"
#include "ui/entry_text.h"
#include "ui/main_frame.h"
#include "ui/menu_commands.h"
#include "ui/message_box.h"
#include "ui/download_folder.h"
#include "ui/phone_dir.h"
#include "ui/rename_entry.h"
#include "ui/tree_copies.h"
#include "ui/ui_thread.h"
#include "ui/worker_post.h"

namespace lumo {

namespace {

// The displayed text is decoded as UTF-8, which loses bytes that are not valid UTF-8. Phone paths
// are therefore built from these bytes and not from the cell's text.
constexpr int name_role = Qt::UserRole;      // column 0: the raw name bytes
constexpr int type_role = Qt::UserRole + 1;  // column 0: the efs_entry_type
// Left unset where there is no value. An unset role reads as an invalid QVariant, which the sort
// tells apart from a real 0 and which toLongLong turns into 0.
constexpr int sort_role = Qt::UserRole + 2;  // numeric columns: the value sorted by

// The time cells keep ctime's closing line feed; shown, it would make every row two
// lines high.
class one_line_delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the painted text changes; text() on the item still returns the string with its line
    // feed.
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        // The base turns line feeds into line separators; drop the trailing ones.
        QString text = QStyledItemDelegate::displayText(value, locale);
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QChar(QChar::LineSeparator))) text.chop(1);
        return text;
    }
};

// A row that sorts by what its cells mean: sizes, times and modes by value (rows
// without one first), the other columns by text; equal cells by name.
class entry_row : public QTreeWidgetItem {
public:
    // Called by QTreeWidget for each comparison while sorting. For a descending sort it swaps the
    // operands, so the rows without a value then come last and equal cells are ordered by
    // descending name.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, sort_role), theirs = other.data(column, sort_role);
        if (column != CDetailListView::col_name) {
            if (mine.isValid() || theirs.isValid()) {
                // The stored sizes and times are never negative, so -1 puts a row without a value
                // before one that holds 0. Compared as numbers, 9 comes before 10; compared as
                // text, "10" would come before "9".
                const qint64 a = mine.isValid() ? mine.toLongLong() : -1;
                const qint64 b = theirs.isValid() ? theirs.toLongLong() : -1;
                if (a != b) return a < b;
            } else if (text(column) != other.text(column)) {
                return text(column) < other.text(column);
            }
        }
        // The name column comes straight here, and the others do when their cells are equal.
        // Comparing bytes keeps the order independent of the locale and of how a name decodes.
        return data(0, name_role).toByteArray() < other.data(0, name_role).toByteArray();
    }
};

struct column_spec {
    const char* heading;
    int width;
};
// Indexed by CDetailListView::column, so the entries must stay in the order of that enum. The
// length of this table also sets the view's column count.
constexpr column_spec columns[] = {
    {"Name", 260}, {"Size", 150},      {"Type", 190},     {"Modified", 260},
    {"Attributes", 200}, {"Mode", 200}, {"Accessed", 200}, {"Status Change", 200},
};

// The frame sets m_pMainFrame only after both panes exist, so callers must be ready for a null
// tree.
CEFSTreeView* tree_of(const CMainFrame* frame) { return frame ? frame->tree_view() : nullptr; }

// Going through unsigned keeps times past January 2038 in order: the stored -2147483648 becomes
// 2147483648, one more than the largest positive value, instead of sorting before 1970.
qint64 time_key(std::int32_t time) { return static_cast<qint64>(static_cast<std::uint32_t>(time)); }

// A local file's own stat; false when there is none.
bool local_file(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode); }

// Keeps the low 32 bits, the same form as the phone's times, so both sides of a replace question
// can be shown alike. 2147483648 becomes -2147483648 here.
std::int32_t local_mtime(const struct stat& st) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_mtime)); }

}  // namespace

// A null row gives an empty name, which GetSelectedName passes on to mean that nothing is
// selected.
std::string row_name(const QTreeWidgetItem* row) {
    return row ? row->data(0, name_role).toByteArray().toStdString() : std::string();
}

// A null row counts as a file, so a test for a directory fails on it; a caller looking for files
// has to check for null itself.
efs_entry_type row_type(const QTreeWidgetItem* row) {
    return row ? static_cast<efs_entry_type>(row->data(0, type_role).toInt()) : entry_file;
}

std::uint64_t row_file_size(const QTreeWidgetItem* row) {
    return row ? static_cast<std::uint64_t>(row->data(CDetailListView::col_size, sort_role).toLongLong()) : 0;
}

std::int32_t row_file_mtime(const QTreeWidgetItem* row) {
    return row ? static_cast<std::int32_t>(row->data(CDetailListView::col_modified, sort_role).toLongLong()) : 0;
}

QMimeData* staged_files_mime(const std::vector<std::string>& local_paths) {
    QList<QUrl> urls;
    for (const std::string& path : local_paths) urls << QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

// Drag enter, drag move and drop all use this one filter, so a drag that was accepted is also
// taken when dropped. In a mixed drop the URLs that are not local are left out and the rest are
// kept.
QStringList dropped_local_files(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

CDetailListView::CDetailListView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("list"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);  // the phone's order until a heading is clicked
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new one_line_delegate(this));
    setColumnCount(static_cast<int>(std::size(columns)));
    QStringList headings;
    for (const column_spec& c : columns) headings << QString::fromLatin1(c.heading);
    setHeaderLabels(headings);
    for (int i = 0; i < columnCount(); ++i) {
        setColumnWidth(i, columns[i].width);
        headerItem()->setTextAlignment(i, Qt::AlignLeft | Qt::AlignVCenter);
    }
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &CDetailListView::OnHeaderClicked);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Rows drag out as copies; what is dropped in is copied too, never moved.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(false);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) { OnOpenRow(row); });
}

// Handles just the first click. Once sorting is on, the view itself follows the heading's sort
// indicator, and sorting here again would force the order back to ascending.
void CDetailListView::OnHeaderClicked(int column) {
    if (isSortingEnabled()) return;  // the heading reverses the order on its own
    setSortingEnabled(true);
    sortByColumn(column, Qt::AscendingOrder);
}

// The lambda refers to the caller's arguments without copying them. This relies on
// run_on_ui_thread returning only after fill has finished.
void CDetailListView::FillFromEntries(const std::string& path, const std::vector<efs_dir_entry>& entries) {
    run_on_ui_thread(this, [&] { fill(path, entries); });
}

void CDetailListView::clear_rows() {
    clear();
    m_strListedPath.clear();
    m_returnTo = {};
    emit listed(QString());
}

void CDetailListView::fill(const std::string& path, const std::vector<efs_dir_entry>& entries) {
    // Sorted afterwards in one go, not at every row. (Switching sorting off also
    // makes the headings unclickable: only done while it is on.)
    const bool sorted = isSortingEnabled();
    if (sorted) setSortingEnabled(false);
    // All rows go in at once, with no repaint on the way: one at a time, each insert
    // made the view update itself for every row of a large directory.
    setUpdatesEnabled(false);
    clear();
    m_strListedPath = without_trailing_slash(path);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(entries.size()));
    for (const efs_dir_entry& entry : entries) {
        const std::string type = type_text(entry.type);
        if (type.empty()) continue;
        auto* row = new entry_row;
        row->setText(col_name, QString::fromStdString(entry.name));
        row->setData(col_name, name_role, QByteArray::fromStdString(entry.name));
        row->setData(col_name, type_role, static_cast<int>(entry.type));
        row->setText(col_type, QString::fromStdString(type));
        if (entry.type == entry_file && efs_details_unknown(entry)) {
            // The phone did not tell: unknown, not 0 bytes of 1970.
            for (const int column : {col_size, col_modified, col_mode, col_accessed, col_status})
                row->setText(column, QStringLiteral("?"));
            row->setText(col_attributes, QStringLiteral("-AD"));
        } else if (entry.type == entry_file) {
            row->setText(col_size, QString::fromStdString(size_text(entry.size)));
            row->setData(col_size, sort_role, static_cast<qint64>(static_cast<std::uint32_t>(entry.size)));
            row->setText(col_modified, QString::fromStdString(time_text(entry.mtime)));
            row->setData(col_modified, sort_role, time_key(entry.mtime));
            row->setText(col_attributes, QStringLiteral("-AD"));
            row->setText(col_mode, QString::fromStdString(mode_text(entry.mode)));
            row->setData(col_mode, sort_role, static_cast<qint64>(entry.mode));
            row->setText(col_accessed, QString::fromStdString(time_text(entry.atime)));
            row->setData(col_accessed, sort_role, time_key(entry.atime));
            row->setText(col_status, QString::fromStdString(time_text(entry.ctime)));
            row->setData(col_status, sort_role, time_key(entry.ctime));
        }
        rows.append(row);
    }
    // Every row goes in at the top, above those before it: the reverse of the listing.
    std::reverse(rows.begin(), rows.end());
    insertTopLevelItems(0, rows);
    if (sorted) setSortingEnabled(true);  // sorts by the heading last clicked
    setUpdatesEnabled(true);

    // Back in the directory Backspace went to: the cursor on the one just left.
    const cursor_return back = std::exchange(m_returnTo, {});
    if (back.directory == m_strListedPath)
        if (const QTreeWidgetItem* row = row_named_here(back.name)) {
            auto* cursor = const_cast<QTreeWidgetItem*>(row);
            setCurrentItem(cursor, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollToItem(cursor);
        }
    if (CEFSTreeView* tree = tree_of(m_pMainFrame)) tree->follow_listing(m_strListedPath, entries);
    emit listed(QString::fromStdString(m_strListedPath));
}

// First means topmost as now displayed, not the row clicked first, so sorting by another column
// can change which row this is.
QTreeWidgetItem* CDetailListView::first_selected_row() const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) return topLevelItem(i);
    return nullptr;
}

// The pointers still belong to the view and last until the next fill or clear_rows.
std::vector<QTreeWidgetItem*> CDetailListView::selected_rows() const {
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) rows.push_back(topLevelItem(i));
    return rows;
}

std::string CDetailListView::GetSelectedName() const { return row_name(first_selected_row()); }

std::string CDetailListView::GetSelectedEntryPath() const {
    const std::string name = GetSelectedName();
    if (name.empty() || m_strListedPath.empty()) return "";
    return join_phone_path(m_strListedPath, name);
}

std::unique_ptr<QMenu> CDetailListView::make_popup() {
    auto popup = std::make_unique<QMenu>(QStringLiteral("efs"), this);
    struct item {
        int id;
        const char* caption;
        void (CDetailListView::*handler)();
    };
    static constexpr item items[] = {
        {ID_EFS_NEW, "&New", &CDetailListView::OnEfsNew},
        {ID_EFS_OPEN, "&Open", &CDetailListView::OnEfsOpen},
        {ID_EFS_COPY_FROM_PC, "&Copy Data From PC", &CDetailListView::OnEfsCopyDataFromPc},
        {ID_EFS_COPY_TO_PC, "Copy Data &To PC", &CDetailListView::OnEfsCopyDataToPc},
        {ID_EFS_DELETE, "&Delete", &CDetailListView::OnEfsDelete},
        {ID_EFS_PROPERTIES, "&Propertes", &CDetailListView::OnEfsPropertes},
        {ID_EFS_HEX_VIEW, "&Hex View", &CDetailListView::OnHexView},
        {ID_COPY_FILE_TO_PHONE, "Copy File To P&hone...", &CDetailListView::OnCopyFileToPhone},
    };
    for (const item& i : items) {
        QAction* action = add_command(popup.get(), QString::fromLatin1(i.caption), i.id);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, i.handler);
    }

    // Files go to the directory the list shows, with or without a row.
    for (QAction* action : popup->actions())
        if (command_of(action) == ID_COPY_FILE_TO_PHONE) action->setEnabled(!m_strListedPath.empty());
    const QTreeWidgetItem* row = first_selected_row();
    if (!row || m_strListedPath.empty()) return popup;
    const std::string name = row_name(row);
    m_strContextPath = name;
    const bool file_row = row->text(col_type) == QStringLiteral("File");
    const bool directory_row = row_type(row) == entry_directory;
    if (file_row) m_strContextPath = join_phone_path(m_strListedPath, name);
    for (QAction* action : popup->actions()) {
        const int id = command_of(action);
        if (id == ID_COPY_FILE_TO_PHONE) continue;
        // Every entry has properties; files are copied, deleted and viewed from here,
        // and directories copied to the PC with their trees.
        action->setEnabled(id == ID_EFS_PROPERTIES ||
                           (file_row && (id == ID_EFS_COPY_TO_PC || id == ID_EFS_DELETE || id == ID_EFS_HEX_VIEW)) ||
                           (directory_row && id == ID_EFS_COPY_TO_PC));
    }
    return popup;
}

// The temporary menu lives until the end of this statement, and thus throughout exec, during which
// the chosen action's handler runs.
void CDetailListView::OnContextMenu(const QPoint& global_position) { make_popup()->exec(global_position); }

void CDetailListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The popup acts on the selected rows: a row pointed at that is not among them
        // becomes the only one; empty space leaves none. The context-menu event follows.
        event->accept();
        QTreeWidgetItem* row = itemAt(event->position().toPoint());
        if (row && !row->isSelected())
            setCurrentItem(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else if (!row)
            clearSelection();
        // The base class is not called, as it would apply its own selection rules to the press and
        // could undo the choice made above.
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CDetailListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: OnOpenRow(currentItem()); break;
    case Qt::Key_Backspace: OnParentDirectory(); break;
    case Qt::Key_Delete: delete_selected(); break;
    // Renaming and Enter work on the current row, the one with the keyboard focus, while Delete
    // works on the selected rows; the two can differ.
    case Qt::Key_F2:
        if (QTreeWidgetItem* row = currentItem(); row && !m_strListedPath.empty())
            rename_phone_entry(this, join_phone_path(m_strListedPath, row_name(row)), row_type(row) == entry_directory);
        break;
    // Returns before the accept below, so the base class decides about arrow keys, type-ahead
    // search and the rest.
    default: QTreeWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CDetailListView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    OnContextMenu(event->globalPos());
}

void CDetailListView::dragEnterEvent(QDragEnterEvent* event) {
    // Rows dragged out are not copied back in.
    if (event->source() != this && !dropped_local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CDetailListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this && !dropped_local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CDetailListView::dropEvent(QDropEvent* event) {
    const QStringList files = event->source() == this ? QStringList() : dropped_local_files(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The copy dialogs are modal: run them once the drop has returned to the drag
    // source, into the directory that was shown when the files were dropped.
    const std::string directory = m_strListedPath;
    QMetaObject::invokeMethod(
        this, [this, directory, files] { OnDropFiles(directory, files); }, Qt::QueuedConnection);
}

void CDetailListView::startDrag(Qt::DropActions) {
    if (m_strListedPath.empty() || !m_pMainFrame) return;
    std::vector<std::string> phone_paths;
    for (const QTreeWidgetItem* row : selected_rows()) phone_paths.push_back(join_phone_path(m_strListedPath, row_name(row)));
    if (phone_paths.empty() || !connected_or_say_so(this)) return;
    // A new staging folder for each drag; the last one goes with it or with the window.
    m_dragStage = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumo-drag-XXXXXX"));
    if (!m_dragStage->isValid()) {
        show_message_box(this, QStringLiteral("Cannot drag the entries out: no staging folder can be made in %1: %2")
                                   .arg(QDir::tempPath(), m_dragStage->errorString()));
        return;
    }
    const std::string folder = QFile::encodeName(m_dragStage->path()).toStdString();
    if (!m_pMainFrame->tree_copies()->stage(phone_paths, folder)) return;
    std::vector<std::string> staged;
    for (const std::string& path : phone_paths) staged.push_back(folder + "/" + local_file_name(last_component(path)));
    auto* drag = new QDrag(this);  // Qt deletes it once the drag has ended
    drag->setMimeData(staged_files_mime(staged));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void CDetailListView::OnDropFiles(const std::string& directory, const QStringList& local_paths) {
    if (!connected_or_say_so(this) || directory.empty()) return;  // nothing listed: no place to copy to
    if (is_protected_dir(dir_name_of(directory))) {
        show_message_box(this, QStringLiteral("Cann't transfer file to protected directory!"));
        return;
    }
    std::vector<std::string> folders;
    for (const QString& path : local_paths) {
        const std::string local = QFile::encodeName(path).toStdString();
        struct stat st {};
        if (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            folders.push_back(local);  // copied with its tree once the files' dialogs are done
            continue;
        }
        const std::string target = join_phone_path(directory, file_name_of(local));
        CDialogWriteFileToPhone dialog(this);
        dialog.m_strLocalPath = local;
        dialog.m_strPhonePath = target;
        dialog.exec();
    }
    if (!folders.empty() && m_pMainFrame) m_pMainFrame->tree_copies()->upload(directory, folders);
}

void CDetailListView::OnCopyFileToPhone() {
    if (m_pMainFrame) m_pMainFrame->tree_copies()->OnCopyToPhone();
}

void CDetailListView::OnOpenRow(QTreeWidgetItem* row) {
    if (!row || m_strListedPath.empty()) return;
    if (row_type(row) == entry_file) {
        if (m_pMainFrame) m_pMainFrame->hex_views()->open(join_phone_path(m_strListedPath, row_name(row)));
        return;
    }
    if (row_type(row) != entry_directory) return;
    if (!connected_or_say_so(this)) return;
    const std::string name = row_name(row);
    if (is_protected_dir(name)) {
        show_message_box(this, QString::fromStdString(protected_open_text(name)));
        return;
    }
    const std::string path = join_phone_path(m_strListedPath, name);
    CEFSTreeView* tree = tree_of(m_pMainFrame);
    if (!tree) return;
    QTreeWidgetItem* item = tree->item_at_path(path);
    if (item) tree->setCurrentItem(item);
    tree->RefreshDirectory(path, tree->id_of(item));
}

void CDetailListView::OnParentDirectory() {
    if (m_strListedPath.empty() || m_strListedPath == "/") return;
    if (!connected_or_say_so(this)) return;
    const std::string parent = directory_of(m_strListedPath);
    CEFSTreeView* tree = tree_of(m_pMainFrame);
    if (!tree) return;
    m_returnTo = {parent, dir_name_of(m_strListedPath)};
    QTreeWidgetItem* item = tree->item_at_path(parent);
    if (item) tree->setCurrentItem(item);
    tree->RefreshDirectory(parent, tree->id_of(item));
}

// Works in three stages: collect and check every row, ask once, then post the removals. Nothing is
// posted until the question has been answered with OK.
void CDetailListView::delete_selected() {
    const std::vector<QTreeWidgetItem*> rows = selected_rows();
    if (rows.empty() || m_strListedPath.empty()) return;
    if (!connected_or_say_so(this)) return;
    // Holds copies and no row pointers, since the list may be refilled while the question is open.
    struct doomed {
        std::string path;
        bool directory;
    };
    std::vector<doomed> entries;
    for (const QTreeWidgetItem* row : rows) {
        const std::string name = row_name(row);
        const bool directory = row_type(row) == entry_directory;
        // One protected directory refuses the whole selection, including the entries already
        // collected.
        if (directory && is_protected_dir(name)) {
            show_message_box(this, QStringLiteral("The protected directory %1 cannot be deleted.")
                                       .arg(QString::fromStdString(name)));
            return;
        }
        entries.push_back({join_phone_path(m_strListedPath, name), directory});
    }
    const auto described = [](const doomed& e) {
        return e.directory ? "the directory " + e.path + " with everything in it" : e.path;
    };
    std::string question;
    if (entries.size() == 1) {
        question = "Are you sure you want to delete " + described(entries[0]) + " ?";
    } else {
        question = "Are you sure you want to delete these " + std::to_string(entries.size()) + " entries?";
        for (const doomed& e : entries) question += "\n" + described(e);
    }
    // Copied before the box opens, so the relisting below goes to the directory the entries came
    // from even if another one is shown by then.
    const std::string listed = m_strListedPath;
    if (show_message_box(this, QString::fromStdString(question), box_buttons::ok_cancel) != box_answer::ok) return;
    // A link is not a directory, so it goes to WM_EFS_REMOVE_FILE like a file. The new string
    // travels with the message and is not freed here.
    for (const doomed& e : entries)
        post_to_worker(e.directory ? WM_EFS_REMOVE_TREE : WM_EFS_REMOVE_FILE, new std::string(e.path));
    // Relist the directory the entries were in, so the list shows the result.
    if (CEFSTreeView* tree = tree_of(m_pMainFrame)) tree->RefreshDirectory(listed);
    if (m_pMainFrame) m_pMainFrame->RefreshTotals();
}

void CDetailListView::OnEfsCopyDataToPc() {
    if (m_strListedPath.empty()) return;
    std::vector<std::string> names, trees;
    bool directories = false;
    for (const QTreeWidgetItem* row : selected_rows()) {
        if (row_type(row) == entry_file) names.push_back(row_name(row));
        directories = directories || row_type(row) == entry_directory;
        trees.push_back(join_phone_path(m_strListedPath, row_name(row)));
    }
    // With directories among the rows, everything selected goes with its trees.
    if (directories) {
        if (m_pMainFrame && connected_or_say_so(this)) m_pMainFrame->tree_copies()->download_to_chosen_folder(trees);
        return;
    }
    if (names.empty()) return;
    if (!connected_or_say_so(this)) return;
    if (names.size() == 1)
        copy_one_to_pc(names.front());
    else
        copy_many_to_pc(names);
}

void CDetailListView::copy_one_to_pc(const std::string& name) {
    CDialogCopyFromPhone dialog(this);
    dialog.m_strPhoneFile = join_phone_path(m_strListedPath, name);
    dialog.m_strLocalPath = download_folder() + "/" + local_file_name(name);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string& local = dialog.m_strLocalPath;
    // A file chosen with Browse was already confirmed there; a typed one is asked here.
    struct stat st {};
    // The comparison covers a browsed path that was edited afterwards: it no longer equals
    // m_strBrowsedPath and is asked about. local_file also fills st, which the question needs.
    if (local != dialog.m_strBrowsedPath && local_file(local, st)) {
        // Looked up by name only now, because the list may have been refilled while the dialog was
        // open. If the row is gone, or its details are unknown, the phone's size and time go into
        // the question as 0.
        const QTreeWidgetItem* row = row_named_here(name);
        const copy_side pc{local, static_cast<std::uint64_t>(st.st_size), local_mtime(st), false};
        const copy_side phone{dialog.m_strPhoneFile,
                              row ? static_cast<std::uint64_t>(row->data(col_size, sort_role).toLongLong()) : 0,
                              row ? static_cast<std::int32_t>(row->data(col_modified, sort_role).toLongLong()) : 0,
                              true};
        if (show_message_box(this, QString::fromStdString(replace_question(pc, phone)), box_buttons::ok_cancel) !=
            box_answer::ok)
            return;
    }
    post_to_worker(WM_EFS_GET_FILE, new efs_get_request{dialog.m_strPhoneFile, local, main_frame_window()});
}

void CDetailListView::copy_many_to_pc(const std::vector<std::string>& names) {
    CDialogCopyFromPhone dialog(this);
    dialog.m_bToFolder = true;
    // In folder mode this field holds a description and not a path, for example "3 files from
    // /a/b".
    dialog.m_strPhoneFile = std::to_string(names.size()) + " files from " + m_strListedPath;
    dialog.m_strLocalPath = download_folder();
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string folder = without_trailing_slash(dialog.m_strLocalPath);
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is accepted. The folder has to exist
    // already; it is not created here.
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        show_message_box(this, QStringLiteral("Cannot copy the files to %1: it is not a folder.")
                                   .arg(QFile::decodeName(QByteArray::fromStdString(folder))));
        return;
    }
    // A question for each file already there, showing both sides: it is replaced or
    // skipped, and the answer may go for all the rest; Cancel copies nothing.
    std::vector<std::string> chosen;
    // Unset means ask for each file, true replaces and false skips the rest without asking.
    std::optional<bool> replace_all;
    for (const std::string& name : names) {
        const std::string local = folder + "/" + local_file_name(name);
        // A file not yet in the folder is taken without a question, even after the answer to skip
        // all.
        if (!local_file(local, st)) {
            chosen.push_back(name);
            continue;
        }
        if (!replace_all) {
            const QTreeWidgetItem* row = row_named_here(name);
            const copy_side pc{local, static_cast<std::uint64_t>(st.st_size), local_mtime(st), false};
            const copy_side phone{join_phone_path(m_strListedPath, name),
                                  row ? static_cast<std::uint64_t>(row->data(col_size, sort_role).toLongLong()) : 0,
                                  row ? static_cast<std::int32_t>(row->data(col_modified, sort_role).toLongLong()) : 0,
                                  true};
            switch (show_message_box(this, QString::fromStdString(replace_question(pc, phone)),
                                     box_buttons::skip_replace)) {
                // Nothing has been posted at this point, so cancelling also drops the files
                // already agreed to.
                case box_answer::cancel: return;
                // Inside the switch, continue goes on with the next name of the for loop, past the
                // push_back below.
                case box_answer::skip: continue;
                case box_answer::skip_all: replace_all = false; continue;
                case box_answer::ok_all: replace_all = true; break;
                case box_answer::ok: break;
            }
        }
        // A plain OK leaves replace_all unset, which counts as true here for this one file. If a,
        // b and c all exist and the answers are OK for a and skip all for b, only a is chosen and
        // c is not asked about.
        if (replace_all.value_or(true)) chosen.push_back(name);
    }
    for (const std::string& name : chosen)
        post_to_worker(WM_EFS_GET_FILE, new efs_get_request{join_phone_path(m_strListedPath, name),
                                                            folder + "/" + local_file_name(name),
                                                            main_frame_window()});
}

// Compares raw name bytes and returns null when the name is no longer listed, which the callers
// allow for.
const QTreeWidgetItem* CDetailListView::row_named_here(const std::string& name) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (row_name(topLevelItem(i)) == name) return topLevelItem(i);
    return nullptr;
}

void CDetailListView::OnEfsDelete() { delete_selected(); }

void CDetailListView::OnEfsOpen() {
    if (m_strContextPath.empty() || m_strContextPath.front() != '/') return;  // a bare name names nothing
    // The target is a relative name, so the file is written in the program's current directory.
    post_to_worker(WM_EFS_GET_FILE, new efs_get_request{m_strContextPath, "lv.txt", main_frame_window()});
}

void CDetailListView::OnEfsNew() { show_message_box(this, QStringLiteral("Please drag file to here")); }

void CDetailListView::OnEfsCopyDataFromPc() { show_message_box(this, QStringLiteral("Please drag file to here")); }

void CDetailListView::OnEfsPropertes() {
    // With several rows selected this takes the topmost. The path is tested before the connection,
    // so without a selection no box appears.
    const std::string path = GetSelectedEntryPath();
    if (path.empty() || !connected_or_say_so(this)) return;
    post_to_worker(WM_EFS_STAT, new efs_stat_request{path});
}

void CDetailListView::OnHexView() {
    if (m_strListedPath.empty() || !m_pMainFrame) return;
    for (const QTreeWidgetItem* row : selected_rows())
        if (row_type(row) == entry_file) {
            m_pMainFrame->hex_views()->open(join_phone_path(m_strListedPath, row_name(row)));
            return;
        }
}

void CDetailListView::OnEfsShowPath() {
    show_message_box(this, QString::fromStdString(GetSelectedEntryPath()));
}

}  // namespace lumo

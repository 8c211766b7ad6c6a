#include "ui/detail_list_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>

#include "efs/phone_path.h"
#include "platform/messages.h"
#include "ui/dialog_copy_from_phone.h"
#include "ui/dialog_write_file_to_phone.h"
#include "ui/efs_tree_view.h"
#include "ui/entry_text.h"
#include "ui/main_frame.h"
#include "ui/menu_commands.h"
#include "ui/message_box.h"
#include "ui/download_folder.h"
#include "ui/phone_dir.h"
#include "ui/ui_thread.h"
#include "ui/worker_post.h"

namespace lumo {

namespace {

constexpr int name_role = Qt::UserRole;  // the raw name bytes

// The time cells keep ctime's closing line feed; shown, it would make every row two
// lines high.
class one_line_delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        // The base turns line feeds into line separators; drop the trailing ones.
        QString text = QStyledItemDelegate::displayText(value, locale);
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QChar(QChar::LineSeparator))) text.chop(1);
        return text;
    }
};

struct column_spec {
    const char* heading;
    int width;
};
constexpr column_spec columns[] = {
    {"Name", 260}, {"Size", 150},      {"Type", 190},     {"Modified", 260},
    {"Attributes", 200}, {"Mode", 200}, {"Accessed", 200}, {"Status Change", 200},
};

CEFSTreeView* tree_of(const CMainFrame* frame) { return frame ? frame->tree_view() : nullptr; }

// The popup leaves a full path in m_strContextPath only for a file row of a known
// directory; a bare name names nothing on the phone.
bool is_phone_path(const std::string& context_path) { return !context_path.empty() && context_path.front() == '/'; }

}  // namespace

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
    setSortingEnabled(false);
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
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
}

void CDetailListView::FillFromEntries(const std::string& path, const std::vector<efs_dir_entry>& entries) {
    run_on_ui_thread(this, [&] { fill(path, entries); });
}

void CDetailListView::fill(const std::string& path, const std::vector<efs_dir_entry>& entries) {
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
        auto* row = new QTreeWidgetItem;
        row->setText(col_name, QString::fromStdString(entry.name));
        row->setData(col_name, name_role, QByteArray::fromStdString(entry.name));
        row->setText(col_type, QString::fromStdString(type));
        if (entry.type == entry_file) {
            row->setText(col_size, QString::fromStdString(size_text(entry.size)));
            row->setText(col_modified, QString::fromStdString(time_text(entry.mtime)));
            row->setText(col_attributes, QStringLiteral("-AD"));
            row->setText(col_mode, QString::fromStdString(mode_text(entry.mode)));
            row->setText(col_accessed, QString::fromStdString(time_text(entry.atime)));
            row->setText(col_status, QString::fromStdString(time_text(entry.ctime)));
        }
        rows.append(row);
    }
    // Every row goes in at the top, above those before it: the reverse of the listing.
    std::reverse(rows.begin(), rows.end());
    insertTopLevelItems(0, rows);
    setUpdatesEnabled(true);
}

QTreeWidgetItem* CDetailListView::first_selected_row() const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) return topLevelItem(i);
    return nullptr;
}

std::string CDetailListView::GetSelectedName() const {
    const QTreeWidgetItem* row = first_selected_row();
    return row ? row->data(col_name, name_role).toByteArray().toStdString() : std::string();
}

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
    };
    for (const item& i : items) {
        QAction* action = add_command(popup.get(), QString::fromLatin1(i.caption), i.id);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, i.handler);
    }

    const QTreeWidgetItem* row = first_selected_row();
    if (!row) return popup;
    const std::string name = row->data(col_name, name_role).toByteArray().toStdString();
    m_strContextPath = name;
    if (row->text(col_type) != QStringLiteral("File") || m_strListedPath.empty()) return popup;
    m_strContextPath = join_phone_path(m_strListedPath, name);
    for (QAction* action : popup->actions()) {
        const int id = command_of(action);
        action->setEnabled(id == ID_EFS_COPY_TO_PC || id == ID_EFS_DELETE);
    }
    return popup;
}

void CDetailListView::OnContextMenu(const QPoint& global_position) { make_popup()->exec(global_position); }

void CDetailListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The popup acts on the first selected row, so the row pointed at becomes the
        // only one; empty space leaves none. The context-menu event follows.
        event->accept();
        if (QTreeWidgetItem* row = itemAt(event->position().toPoint()))
            setCurrentItem(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            clearSelection();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CDetailListView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    OnContextMenu(event->globalPos());
}

void CDetailListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CDetailListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!dropped_local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CDetailListView::dropEvent(QDropEvent* event) {
    const QStringList files = dropped_local_files(event->mimeData());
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

void CDetailListView::startDrag(Qt::DropActions) {}

void CDetailListView::OnDropFiles(const std::string& directory, const QStringList& local_paths) {
    if (!main_frame_connected() || directory.empty()) return;  // nothing listed: no place to copy to
    if (is_protected_dir(dir_name_of(directory))) {
        show_message_box(this, QStringLiteral("Cann't transfer file to protected directory!"));
        return;
    }
    for (const QString& path : local_paths) {
        const std::string local = QFile::encodeName(path).toStdString();
        const std::string target = join_phone_path(directory, file_name_of(local));
        CDialogWriteFileToPhone dialog(this);
        dialog.m_strLocalPath = local;
        dialog.m_strPhonePath = target;
        dialog.exec();
    }
}

void CDetailListView::OnEfsCopyDataToPc() {
    const std::string phone_file = GetSelectedEntryPath();
    if (phone_file.empty()) return;
    CDialogCopyFromPhone dialog(this);
    dialog.m_strPhoneFile = phone_file;
    dialog.m_strLocalPath = download_folder() + "/" + local_file_name(GetSelectedName());
    if (dialog.exec() != QDialog::Accepted) return;
    post_to_worker(WM_EFS_GET_FILE, new efs_get_request{dialog.m_strPhoneFile, dialog.m_strLocalPath,
                                                        main_frame_window()});
}

void CDetailListView::OnEfsDelete() {
    if (!is_phone_path(m_strContextPath)) return;
    post_to_worker(WM_EFS_REMOVE_FILE, new std::string(m_strContextPath));
    // Relist the directory the file was in, so the list shows the result.
    if (CEFSTreeView* tree = tree_of(m_pMainFrame)) tree->RefreshDirectory(directory_of(m_strContextPath));
}

void CDetailListView::OnEfsOpen() {
    if (!is_phone_path(m_strContextPath)) return;
    post_to_worker(WM_EFS_GET_FILE, new efs_get_request{m_strContextPath, "lv.txt", main_frame_window()});
}

void CDetailListView::OnEfsNew() { show_message_box(this, QStringLiteral("Please drag file to here")); }

void CDetailListView::OnEfsCopyDataFromPc() { show_message_box(this, QStringLiteral("Please drag file to here")); }

void CDetailListView::OnEfsPropertes() { show_message_box(this, QStringLiteral("OnEfsPropertes")); }

void CDetailListView::OnEfsShowPath() {
    show_message_box(this, QString::fromStdString(GetSelectedEntryPath()));
}

}  // namespace lumo

#include "ui/main_frame.h"

#include <sys/stat.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "efs/efs_types.h"
#include "platform/messages.h"
#include "ports/module_ports.h"
#include "ports/port_names.h"
#include "transport/serial_link.h"
#include "ui/about_dialog.h"
#include "ui/address_bar.h"
#include "ui/detail_list_view.h"
#include "ui/device_port_text.h"
#include "ui/dialog_process.h"
#include "ui/efs_tree_view.h"
#include "ui/entry_text.h"
#include "ui/hex_views.h"
#include "ui/icons.h"
#include "ui/menu_commands.h"
#include "ui/message_box.h"
#include "ui/open_error_text.h"
#include "ui/open_port_dialog.h"
#include "ui/step_pacer.h"
#include "ui/tree_copies.h"
#include "ui/tree_jobs.h"
#include "ui/ui_thread.h"
#include "ui/window_settings.h"
#include "ui/worker_post.h"
#include "worker/efs_requests.h"
#include "worker/efs_thread.h"

namespace lumo {

namespace {

// Set at the start of the constructor, so code that runs while the window is being built can
// already reach the frame, and cleared in the destructor if it still points to that frame.
CMainFrame* the_frame = nullptr;

// How long closing waits for the worker. With the port closed a running exchange
// fails within milliseconds; the bound only guards against a worker that is stuck.
constexpr qint64 worker_exit_bound_ms = 3000;

// How long closing waits for a cancelled copy to stop and clean up after itself.
constexpr qint64 cancel_bound_ms = 5000;

constexpr int status_pane_width = 300;
constexpr int tree_pane_width = 180;
// Wide enough for the tree and the list's name, size, type, modified and attributes
// columns.
constexpr int default_width = 1280;
constexpr int default_height = 680;

}  // namespace

CMainFrame* main_frame() { return the_frame; }

// The order of the steps matters. The pacer comes before CreateClient, which starts the worker;
// resize comes before it too, because the splitter sizes are taken from width(); BuildDeviceMenu
// comes last because it fills the menu that CreateMenus makes. The status label is created after
// the worker starts, which works because the pacer's messages are queued and wait for the event
// loop.
CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    the_frame = this;
    // Before the worker exists: it may post progress as soon as it runs.
    m_stepTimer = new QTimer(this);
    m_stepTimer->setSingleShot(true);
    // The pacer gets two callbacks: one delivers a message to dispatch, the other arms the timer
    // that calls on_timer. Both go through queued calls because post_message may run on the worker
    // thread, while widgets and the timer belong to this one.
    m_stepPacer = std::make_unique<step_pacer>(
        [this](std::uint32_t message, wparam_t wparam, lparam_t lparam) {
            QMetaObject::invokeMethod(
                this, [this, message, wparam, lparam] { dispatch(message, wparam, lparam); }, Qt::QueuedConnection);
        },
        [this](step_pacer::clock::duration delay) {
            // Rounded up to whole milliseconds so that the timer is not set shorter than the pacer
            // asked: 33.3 ms becomes 34, where a plain cast would give 33.
            const auto ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(delay).count());
            QMetaObject::invokeMethod(m_stepTimer, [this, ms] { m_stepTimer->start(ms); }, Qt::QueuedConnection);
        });
    connect(m_stepTimer, &QTimer::timeout, this, [this] { m_stepPacer->on_timer(); });
    setWindowTitle(QStringLiteral("LUMO Explorer"));
    setWindowIcon(app_icon());
    resize(default_width, default_height);

    CreateClient();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    BuildDeviceMenu();
}

// After a normal close the worker is already stopped and this call returns at once. It matters
// when the frame is destroyed without being closed: the worker must be told to quit while the
// panes and the pacer still exist.
CMainFrame::~CMainFrame() {
    StopWorker();
    if (the_frame == this) the_frame = nullptr;
}

void CMainFrame::CreateClient() {
    m_wndSplitter = new QSplitter(Qt::Horizontal, this);
    m_wndSplitter->setChildrenCollapsible(false);
    m_pTreeView = new CEFSTreeView(m_wndSplitter);
    // The right cell: the address bar above the list.
    auto* listSide = new QWidget(m_wndSplitter);
    m_addressBar = new CAddressBar(this, listSide);
    m_pListView = new CDetailListView(listSide);
    m_pListView->m_pMainFrame = this;
    auto* listLayout = new QVBoxLayout(listSide);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    listLayout->addWidget(m_addressBar);
    listLayout->addWidget(m_pListView, 1);
    connect(m_pListView, &CDetailListView::listed, m_addressBar,
            [this](const QString& path) { m_addressBar->show_listed(path.toStdString()); });
    m_wndSplitter->addWidget(m_pTreeView);
    m_wndSplitter->addWidget(listSide);
    m_wndSplitter->setStretchFactor(0, 0);
    m_wndSplitter->setStretchFactor(1, 1);
    m_wndSplitter->setSizes({tree_pane_width, width() - tree_pane_width});
    setCentralWidget(m_wndSplitter);

    // The worker fills the panes and shows its messages through these.
    set_tree_pane(m_pTreeView);
    set_list_pane(m_pListView);
    set_user_host(this);

    m_pWorker = start_efs_thread();
    if (m_pWorker) {
        m_workerId = m_pWorker->id();
        m_workerEnded = false;
    }

    m_pProgressDlg = new CDialogProcess(this);
    m_treeJobs = new CTreeJobs(this);
    m_hexViews = new CHexViews(this);
    m_treeCopies = new CTreeCopies(this);
}

void CMainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    m_deviceMenu = file->addMenu(QStringLiteral("&Device"));
    add_command(m_deviceMenu, QStringLiteral("hold"), ID_DEVICE_HOLD);
    m_deviceMenu->setToolTipsVisible(true);  // each port's device node, USB identity and access
    file->addSeparator();
    connect(m_deviceMenu, &QMenu::aboutToShow, this, &CMainFrame::OnUpdateSelectPort);
    m_openPortAction = add_command(file, QStringLiteral("Open &Port..."), ID_FILE_OPEN_PORT);
    m_openPortAction->setStatusTip(
        QStringLiteral("Open a port by name: a device, its by-id name, serial:NUMBER or tcp:HOST:PORT"));
    connect(m_openPortAction, &QAction::triggered, this, &CMainFrame::OnOpenPort);
    file->addSeparator();
    m_backupAction = add_command(file, QStringLiteral("&Backup..."), ID_FILE_BACKUP);
    m_backupAction->setStatusTip(QStringLiteral("Back up the whole phone into an archive"));
    connect(m_backupAction, &QAction::triggered, m_treeJobs, &CTreeJobs::OnBackup);
    m_compareAction = add_command(file, QStringLiteral("&Compare with Backup..."), ID_FILE_COMPARE_BACKUP);
    m_compareAction->setStatusTip(QStringLiteral("List what differs between a backup and the phone"));
    connect(m_compareAction, &QAction::triggered, m_treeJobs, &CTreeJobs::OnCompare);
    m_restoreAction = add_command(file, QStringLiteral("&Restore from Backup..."), ID_FILE_RESTORE_BACKUP);
    m_restoreAction->setStatusTip(QStringLiteral("Write back what differs from a backup, after showing it"));
    connect(m_restoreAction, &QAction::triggered, m_treeJobs, &CTreeJobs::OnRestore);
    file->addSeparator();
    m_copyToPhoneAction = add_command(file, QStringLiteral("Copy File To P&hone..."), ID_COPY_FILE_TO_PHONE);
    m_copyToPhoneAction->setStatusTip(
        QStringLiteral("Copy files and folders from the PC into the directory the list shows"));
    connect(m_copyToPhoneAction, &QAction::triggered, m_treeCopies, &CTreeCopies::OnCopyToPhone);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_refreshAction = add_command(view, QStringLiteral("&Refresh"), ID_VIEW_REFRESH);
    m_refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    m_refreshAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_refreshAction, &QAction::triggered, this, &CMainFrame::OnRefresh);
    view->addSeparator();
    QAction* toolbar = add_command(view, QStringLiteral("&Toolbar"), ID_VIEW_TOOLBAR);
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    QAction* statusbar = add_command(view, QStringLiteral("&Status Bar"), ID_VIEW_STATUS_BAR);
    statusbar->setCheckable(true);
    statusbar->setChecked(true);
    connect(toolbar, &QAction::toggled, this, [this](bool on) { m_wndToolBar->setVisible(on); });
    connect(statusbar, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    connect(view, &QMenu::aboutToShow, this, [this, toolbar, statusbar] {
        toolbar->setChecked(m_wndToolBar->isVisible());
        statusbar->setChecked(statusBar()->isVisible());
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = add_command(help, QStringLiteral("&About Lumo..."), ID_APP_ABOUT);
    connect(about, &QAction::triggered, this, &CMainFrame::OnAppAbout);
}

void CMainFrame::CreateToolBar() {
    m_wndToolBar = addToolBar(QStringLiteral("Toolbar"));
    m_wndToolBar->setObjectName(QStringLiteral("toolbar"));
    m_wndToolBar->setIconSize(QSize(16, 16));
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_wndToolBar->setMovable(true);
    m_connectAction = add_command(m_wndToolBar, QStringLiteral("Connect"), ID_CONNECT);
    m_connectAction->setIcon(connect_icon());
    m_connectAction->setCheckable(true);
    m_connectAction->setToolTip(QStringLiteral("Connect to the selected DM port, or disconnect"));
    m_connectAction->setStatusTip(m_connectAction->toolTip());
    // Uses triggered, which setChecked does not emit, so OnUpdateConnect cannot start another
    // connect. A click flips the button by itself even if connecting then fails; OnUpdateConnect
    // puts it back to the real state.
    connect(m_connectAction, &QAction::triggered, this, [this] {
        OnConnect();
        OnUpdateConnect();
    });
}

void CMainFrame::CreateStatusBar() {
    m_statusPane = new QLabel(QStringLiteral("  "), this);
    m_statusPane->setObjectName(id_name(ID_INDICATOR_TOTALS));
    m_statusPane->setFixedWidth(status_pane_width);
    m_statusPane->setFrameStyle(QFrame::NoFrame);
    statusBar()->addWidget(m_statusPane);
}

std::string CMainFrame::GetSelectedPath() const { return m_pTreeView ? m_pTreeView->GetSelectedPath() : ""; }

// --- Device menu ---

void CMainFrame::BuildDeviceMenu() {
    std::vector<std::string> names;
    m_portSummaries.clear();
    const std::vector<module_port> found = list_module_ports(host_roots::live());
    for (const module_port& port : found) {
        const std::string text = module_item_text(port);
        names.push_back(text);
        m_portSummaries[text] = module_port_summary(port);
        // The by-id link or serial number finds the module again after a reset; a
        // module with neither is known by its tty alone.
        if (const std::string stable = stable_port_name(port, found); stable != port.device_path)
            m_portChoices[text] = stable;
    }
    FillDeviceMenu(names);
}

// Refills the whole menu, because identifiers follow the position: the new item gets ID_FIRST_PORT
// and the others shift by one. The choice is stored first, since the refill already looks it up to
// set the check marks.
void CMainFrame::add_leading_port(const std::string& display_name, const std::string& port_name) {
    if (!port_name.empty()) m_portChoices[display_name] = port_name;
    m_portNames.insert(m_portNames.begin(), display_name);
    FillDeviceMenu(m_portNames);
}

// A name stored in m_portChoices wins over the port read out of the text. The cut at 255
// characters matches GetMenuItemText, so a click and the check marks come to the same port for the
// same item.
std::string CMainFrame::port_of_item(const QString& text) const {
    const std::string shown = text.left(255).toStdString();
    if (const auto choice = m_portChoices.find(shown); choice != m_portChoices.end()) return choice->second;
    return ExtractComPort(shown);
}

void CMainFrame::FillDeviceMenu(const std::vector<std::string>& names) {
    // add_leading_port passes m_portNames itself as `names`. Assigning a vector to itself leaves
    // it unchanged, so the loop below still sees the full list.
    m_portNames = names;
    m_deviceMenu->clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int id = ID_FIRST_PORT + static_cast<int>(i);
        QAction* item = add_command(m_deviceMenu, QString::fromStdString(names[i]), id);
        item->setCheckable(true);
        if (const auto summary = m_portSummaries.find(names[i]); summary != m_portSummaries.end())
            item->setToolTip(QString::fromStdString(summary->second));
        // Identifiers past the handled range are shown but cannot be chosen.
        item->setEnabled(id <= ID_LAST_PORT);
        // Clicking a checkable item flips its mark, so choosing the selected port again would
        // untick it. OnUpdateSelectPort works the marks out anew from m_strComPort.
        connect(item, &QAction::triggered, this, [this, id] {
            OnSelectPort(id);
            OnUpdateSelectPort();
        });
    }
    OnUpdateSelectPort();
}

QString CMainFrame::GetMenuItemText(int id) const {
    for (QAction* item : m_deviceMenu->actions())
        if (command_of(item) == id) return item->text().left(255);
    return {};
}

// Changes only the selection. A port that is open stays open, and the new name is used at the next
// connect.
void CMainFrame::OnSelectPort(int id) { m_strComPort = port_of_item(GetMenuItemText(id)); }

void CMainFrame::OnUpdateSelectPort() {
    for (QAction* item : m_deviceMenu->actions()) {
        if (!item->isCheckable()) continue;
        // Compares the ports, not the texts, so two items that lead to the same port are both
        // ticked.
        item->setChecked(port_of_item(item->text()) == m_strComPort);
    }
}

// --- File > Open Port... ---

void CMainFrame::OnOpenPort() {
    const std::string last = m_openedPortItem.empty() ? m_strComPort : port_of_item(QString::fromStdString(m_openedPortItem));
    COpenPortDialog dialog(this, last);
    if (dialog.exec() != QDialog::Accepted) return;
    add_opened_port(dialog.port_name(), true);
}

// Steps depend on each other: the earlier opened item is removed first so that only one stays in
// the menu, then the new one goes to the top, which is why selecting ID_FIRST_PORT selects it. The
// name is remembered before connecting, so it is kept even if the port fails to open.
void CMainFrame::add_opened_port(const std::string& name, bool connect_now) {
    if (name.empty()) return;
    if (!m_openedPortItem.empty()) {
        m_portNames.erase(std::remove(m_portNames.begin(), m_portNames.end(), m_openedPortItem), m_portNames.end());
        m_portChoices.erase(m_openedPortItem);
    }
    m_openedPortItem = opened_port_item_text(name);
    add_leading_port(m_openedPortItem, name);
    OnSelectPort(ID_FIRST_PORT);
    OnUpdateSelectPort();
    remember_port_name(name);
    if (!connect_now) return;
    // OnConnect is a toggle, so an open connection needs two calls: the first closes the port, the
    // second opens the newly selected one. Closing does not look at m_strComPort, which already
    // holds the new name here.
    if (m_nConnectState == state_connected) OnConnect();  // closes the port open now
    OnConnect();
    OnUpdateConnect();
}

// --- connecting ---

void CMainFrame::OnConnect() {
    // One button serves both directions: with a port open this disconnects, otherwise it resolves
    // the name, opens the port and starts the first requests. Each failure returns before
    // m_nConnectState is touched, so the caller's OnUpdateConnect shows the button as not
    // connected.
    if (m_strComPort.empty()) {
        show_message_box(this, QStringLiteral("Please Select DM Port"));
        return;
    }
    if (m_nConnectState == state_connected) {
        port_disconnect();
        m_nConnectState = state_disconnected;
        return;
    }
    // Resolved on every connect: a module that came back under another tty, or a
    // link that leads elsewhere now, is found where it is.
    const port_resolution found = resolve_port_name(m_strComPort, host_roots::live());
    if (!found) {
        show_message_box(this, QStringLiteral("Open Port Failed"), box_buttons::ok,
                         QString::fromStdString(unresolved_port_text(m_strComPort, found)));
        return;
    }
    if (const port_connect_result opened = port_connect(found.port.open_name.c_str()); !opened) {
        show_message_box(this, QStringLiteral("Open Port Failed"), box_buttons::ok,
                         QString::fromStdString(open_error_text(opened.error, found.port.open_name)));
        return;
    }
    m_nConnectState = state_connected;
    // The connect request is posted ahead of the listing and the totals query, which need the
    // link. The request objects are created with new and handed over with the post; nothing here
    // keeps or deletes them.
    post_to_worker(WM_EFS_CONNECT);
    post_to_worker(WM_EFS_LIST_DIR, new efs_list_request{"/", m_pTreeView->root_id()});
    post_to_worker(WM_EFS_QUERY_SPACE, new efs_space_request{"/", this});
}

void CMainFrame::OnUpdateConnect() { m_connectAction->setChecked(m_nConnectState == state_connected); }

void CMainFrame::OnPhoneUnreachable(phone_unreachable_reason why) {
    // A report that arrives after the user has disconnected is dropped here, so it neither clears
    // the panes nor brings up a box.
    if (m_nConnectState != state_connected) return;
    port_disconnect();
    // Set before the message box at the end. The box runs its own event loop, and totals that
    // arrive during it must find the frame disconnected so that they do not overwrite the reason
    // in the status bar.
    m_nConnectState = state_disconnected;
    OnUpdateConnect();
    // What the panes show can no longer be acted on.
    m_pTreeView->clear_to_root();
    m_pListView->clear_rows();
    m_pProgressDlg->hide();
    const QString port = QString::fromStdString(m_strComPort);
    QString text, detail;
    if (why == phone_unreachable_reason::no_answer) {
        m_statusPane->setText(QStringLiteral("Not connected: no answer from the phone"));
        text = QStringLiteral("The phone on %1 does not answer.").arg(port);
        detail = QStringLiteral("It did not answer the start-up handshake. Check that this is the module's DM port "
                                "and that the module is on, then connect again.");
    } else {
        m_statusPane->setText(QStringLiteral("Not connected: the link to the phone was lost"));
        text = QStringLiteral("The link to the phone on %1 was lost.").arg(port);
        detail = QStringLiteral("The port failed: the module may have been unplugged or restarted. Connect again "
                                "once it is back.");
    }
    show_message_box(this, text, box_buttons::ok, detail);
}

// --- View > Refresh ---

void CMainFrame::OnRefresh() {
    if (!connected_or_say_so(this)) return;
    std::string shown = m_pListView->m_strListedPath;
    if (shown.empty()) shown = GetSelectedPath();
    // With neither a listed nor a selected path there is nothing to relist, and only the totals
    // are asked for.
    if (!shown.empty()) m_pTreeView->RefreshDirectory(shown);
    RefreshTotals();
}

// Does not check the connection itself; after a disconnect OnSpaceInfo drops the answer.
void CMainFrame::RefreshTotals() { post_to_worker(WM_EFS_QUERY_SPACE, new efs_space_request{"/", this}); }

// --- answers from the worker ---

lparam_t CMainFrame::OnSpaceInfo(wparam_t wparam, lparam_t) {
    // A query that ran after a disconnect (by the user, or the phone found gone) has no
    // totals to show: the status bar keeps saying why the window is not connected.
    if (m_nConnectState == state_disconnected) return 0;
    efs_statfs_info info;
    // wparam carries a pointer that is only read during this call and not freed, so the sender
    // must keep the struct alive until the handler returns. Zero leaves `info` at its initial
    // values.
    if (wparam != 0) info = *reinterpret_cast<const efs_statfs_info*>(wparam);
    // 64-bit products: a phone of 4 GiB or more must not wrap around.
    const std::uint64_t total = std::uint64_t{info.block_size} * info.total_blocks;
    // Example: 3,000,000 free blocks of 2048 bytes are 6,144,000,000 bytes, more than 32 bits can
    // hold, and are shown as 6000000.00 KB.
    const std::uint64_t available = std::uint64_t{info.block_size} * info.avail_blocks;
    char text[128];
    std::snprintf(text, sizeof text, "Total = %.2f KB, Avail = %.2f KB", static_cast<double>(total) / 1024,
                  static_cast<double>(available) / 1024);
    m_statusPane->setText(QString::fromLatin1(text));
    m_statusPane->repaint();
    return 0;
}

lparam_t CMainFrame::OnProgressBegin(wparam_t wparam, lparam_t) {
    m_pProgressDlg->progress_bar()->setRange(0, 100);
    // The size of the whole transfer is kept in the dialog, and OnProgressStep divides by it. It
    // must be set before the first step arrives.
    m_pProgressDlg->total = wparam;
    m_pProgressDlg->begin();
    // Centred across the client area (below the menu bar), top edge at half height.
    const int top = menuBar()->isVisible() ? menuBar()->height() : 0;
    const int client_width = width();
    const int client_height = height() - top;
    // Example: in a window 1280 wide and 680 high with a menu bar of 24, a dialog 400 wide goes to
    // x = 440 and y = 24 + 328 = 352.
    m_pProgressDlg->move((client_width - m_pProgressDlg->width()) / 2, top + client_height / 2);
    m_pProgressDlg->show();
    m_pProgressDlg->raise();
    return 0;
}

lparam_t CMainFrame::OnProgressEnd(wparam_t, lparam_t) {
    m_pProgressDlg->hide();
    return 0;
}

lparam_t CMainFrame::OnProgressStep(wparam_t wparam, lparam_t) {
    const std::uint64_t total = m_pProgressDlg->total;
    const std::uint64_t done = wparam;
    int percent = 100;  // an empty transfer is complete
    if (total != 0) {
        // The product is taken in 128 bits because done * 100 could overflow 64. Division rounds
        // down, so 999 of 1000 gives 99, and 100 appears only once everything is done. More than
        // the announced total, such as 130 of 120, gives 108 and is cut to 100.
        const unsigned __int128 scaled = static_cast<unsigned __int128>(done) * 100 / total;
        percent = scaled > 100 ? 100 : static_cast<int>(scaled);
    }
    m_pProgressDlg->progress_bar()->setValue(percent);
    m_pProgressDlg->show_figures(done);
    return 0;
}

void CMainFrame::show_properties(const std::string& path, const efs_stat_info& info) {
    // The box waits for the user; the worker need not.
    const QString text = QString::fromStdString(properties_text(path, info));
    // The lambda owns a copy of the finished text, so `path` and `info` need not outlive this
    // call.
    QMetaObject::invokeMethod(
        this, [this, text] { show_message_box(this, text); }, Qt::QueuedConnection);
}

QString CMainFrame::status_text() const { return m_statusPane->text(); }

bool CMainFrame::transfer_running() const { return m_runningTransfer != 0; }

// Must run on the interface thread, since the handlers touch widgets. A message without a handler
// yields 0.
lparam_t CMainFrame::dispatch(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    switch (message) {
    case WM_EFS_SPACE_INFO:
        return OnSpaceInfo(wparam, lparam);
    case WM_EFS_PROGRESS_BEGIN:
        return OnProgressBegin(wparam, lparam);
    case WM_EFS_PROGRESS_END:
        return OnProgressEnd(wparam, lparam);
    case WM_EFS_PROGRESS_STEP:
        return OnProgressStep(wparam, lparam);
    default:
        return 0;
    }
}

// Returns before the message is handled, so true says nothing about the outcome and the handler's
// result is lost. Whatever wparam or lparam refer to must still be valid when the queue gets to
// it.
bool CMainFrame::post_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    m_stepPacer->post(message, wparam, lparam);
    return true;
}

lparam_t CMainFrame::send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    lparam_t result = 0;
    // The lambda writes to a local variable by reference, which relies on run_on_ui_thread
    // returning only after it has run. The same holds for the other calls below that capture by
    // reference.
    run_on_ui_thread(this, [&] { result = dispatch(message, wparam, lparam); });
    return result;
}

void CMainFrame::show_message(const std::string& text) {
    run_on_ui_thread(this, [&] { show_message_box(this, QString::fromStdString(text)); });
}

bool CMainFrame::confirm_replace(const std::string& phone_path, const efs_stat_info& existing,
                                 const std::string& local_path) {
    bool yes = false;
    run_on_ui_thread(this, [&] {
        // Both sides: what is on the phone, and what would take its place.
        const copy_side phone{phone_path, static_cast<std::uint32_t>(existing.size), existing.mtime, true};
        copy_side pc{local_path, 0, 0, false};
        struct stat st {};
        // If the local file cannot be examined, its size and time stay 0 and the question is asked
        // all the same.
        if (::stat(local_path.c_str(), &st) == 0) {
            pc.size = static_cast<std::uint64_t>(st.st_size);
            pc.mtime = static_cast<std::int32_t>(st.st_mtime);
        }
        const std::string question = replace_question(phone, pc);
        // Only OK counts as consent; any other way out of the box keeps the phone's file.
        yes = show_message_box(this, QString::fromStdString(question), box_buttons::ok_cancel) == box_answer::ok;
    });
    return yes;
}

void CMainFrame::show_status(const std::string& text) {
    // Shares the label with the totals, so the text stays until the next OnSpaceInfo or status
    // text replaces it.
    run_on_ui_thread(this, [&] { m_statusPane->setText(QString::fromStdString(text)); });
}

void CMainFrame::show_warning(const std::string& text) {
    constexpr int shown_ms = 15000;
    // A temporary message covers the label instead of changing it; after 15 seconds the totals or
    // status text show again.
    run_on_ui_thread(this, [&] { statusBar()->showMessage(QString::fromStdString(text), shown_ms); });
}

QString CMainFrame::status_warning() const { return statusBar()->currentMessage(); }

void CMainFrame::phone_unreachable(phone_unreachable_reason why) {
    // OnPhoneUnreachable ends with a message box, so the worker waits here until the user has
    // dismissed it.
    run_on_ui_thread(this, [&] { OnPhoneUnreachable(why); });
}

void CMainFrame::transfer_starting(std::uint64_t transfer, const std::string& source, const std::string& destination,
                                   bool to_phone) {
    run_on_ui_thread(this, [&] {
        m_runningTransfer = transfer;
        // Phone paths are shown as the phone gave them, local ones as the PC names them.
        const auto shown = [](const std::string& path, bool local) {
            return local ? QFile::decodeName(QByteArray::fromStdString(path)) : QString::fromStdString(path);
        };
        // Both paths go into one arg call, which fills the markers in a single pass. With two
        // chained calls, a source path containing "%2" would be taken for the second marker.
        m_pProgressDlg->set_transfer(
            transfer, QStringLiteral("Copying %1 to %2").arg(shown(source, to_phone), shown(destination, !to_phone)));
    });
}

void CMainFrame::job_started(std::uint64_t job, const QString& caption) {
    m_runningTransfer = job;
    m_pProgressDlg->set_transfer(job, caption);
}

void CMainFrame::job_file_started(std::uint64_t job, const QString& caption) {
    QMetaObject::invokeMethod(
        this,
        [this, job, caption] {
            if (m_pProgressDlg->transfer() == job) m_pProgressDlg->set_caption(caption);
        },
        Qt::QueuedConnection);
}

void CMainFrame::transfer_ended(std::uint64_t transfer) {
    run_on_ui_thread(this, [&] {
        // Clears only the copy it names: if copy 7 is running, a late end of copy 6 leaves it
        // marked as running.
        if (m_runningTransfer == transfer) m_runningTransfer = 0;
    });
}

// --- the end ---

bool CMainFrame::StopWorker() {
    if (m_workerStopped) return m_workerEnded;
    m_workerStopped = true;
    m_closing = true;
    post_to_worker(WM_QUIT);
    m_pWorker = nullptr;  // the worker deletes itself when its loop ends

    // A running request may be a long transfer: closing the port makes its next
    // exchange fail at once, so the worker reaches WM_QUIT quickly. A transfer to the
    // PC cut short this way leaves the destination file as it was.
    port_disconnect();
    m_nConnectState = state_disconnected;
    set_tree_pane(nullptr);
    set_list_pane(nullptr);
    set_user_host(nullptr);
    if (m_workerId == 0) return m_workerEnded = true;

    // The worker may be waiting for this thread (a pane refill it started before the
    // panes were unhooked, a totals message): keep serving it while waiting.
    QElapsedTimer waited;
    waited.start();
    while (!wait_for_thread_exit(m_workerId, std::chrono::milliseconds(10))) {
        if (waited.elapsed() > worker_exit_bound_ms) {
            std::fprintf(stderr, "lumo: the worker thread did not end in time\n");
            return m_workerEnded = false;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
    return m_workerEnded = true;
}

bool CMainFrame::may_close_during_transfer() {
    // What the worker has already said counts: a copy that has ended is not asked about.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!transfer_running()) return true;
    const QString question = QStringLiteral("A copy is running (%1). Stop it and close Lumo?")
                                 .arg(m_pProgressDlg->caption()->toolTip());
    if (show_message_box(this, question, box_buttons::ok_cancel) != box_answer::ok) return false;
    // The copy goes on while the question is open and may have ended by now; the wait inside then
    // finishes at its first test.
    stop_running_transfer();
    return true;
}

void CMainFrame::stop_running_transfer() {
    // Stopped between two chunks, the copy removes what it left half done while the
    // link still works; then the worker is stopped.
    m_closing = true;
    m_pProgressDlg->OnCancel();
    QElapsedTimer waited;
    waited.start();
    while (transfer_running() && waited.elapsed() < cancel_bound_ms)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

void CMainFrame::terminate_requested() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (transfer_running()) stop_running_transfer();
    // Makes closeEvent skip its question, so the close cannot be refused if the copy has not
    // stopped within the bound.
    m_terminating = true;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The question is asked only when the worker still runs and nobody asked from outside to end.
    // Refusing it leaves the window, the worker and the copy as they are.
    if (!m_workerStopped && !m_terminating && !may_close_during_transfer()) {
        event->ignore();
        return;
    }
    // The result is not used: the window closes even if the worker did not end in time.
    StopWorker();
    remember_window_geometry(saveGeometry());
    event->accept();
}

void CMainFrame::OnAppAbout() {
    CAboutDlg about(this);
    about.exec();
}

}  // namespace lumo

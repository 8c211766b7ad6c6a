// CMainFrame: the main window.
//
// Lays out the window (menu, toolbar with the connect button, a splitter with the
// directory tree and the entry list, a status bar with the file-system totals),
// builds the Device menu from the discovered DM ports, opens and closes the chosen
// port, starts and stops the worker thread, posts the requests that follow a
// connection and shows the worker's answers: the totals in the status bar and the
// progress of a transfer in a small progress window.
//
// The worker talks to the frame as a message_window: posted messages are queued for
// the interface thread; a sent message runs there while the worker waits. The frame
// is also the worker's user host: it shows the worker's messages and questions, its
// status texts, and disconnects when the worker finds the phone gone.
//
// Exactly one frame exists at a time; the panes and dialogs reach it through
// main_frame().
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_window.h"
#include "platform/thread_queue.h"
#include "ui/resource_ids.h"
#include "worker/panes.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;

namespace lumo {

class CAddressBar;
class CDetailListView;
class CHexViews;
class CDialogProcess;
class CEFSTreeView;
class CTreeCopies;
class CTreeJobs;
class efs_thread;
class step_pacer;

// Connection states.
constexpr int state_connected = 1;
constexpr int state_disconnected = 2;
constexpr int state_never_connected = 3;

class CMainFrame : public QMainWindow, public message_window, public user_host {
    Q_OBJECT

public:
    // Builds the whole window (hidden) and starts the worker. The Device menu lists
    // the ports that discovery finds now.
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // --- state the panes and dialogs read (they post through ui/worker_post.h) ---
    int connect_state() const { return m_nConnectState; }  // state_connected, ...
    thread_id worker_thread() const { return m_workerId; }  // 0: no worker
    std::string GetSelectedPath() const;
    CEFSTreeView* tree_view() const { return m_pTreeView; }
    CDetailListView* list_view() const { return m_pListView; }
    CDialogProcess* progress_dialog() const { return m_pProgressDlg; }
    CAddressBar* address_bar() const { return m_addressBar; }  // above the list
    CHexViews* hex_views() const { return m_hexViews; }

    // --- Device menu ---
    // Reads the discovered ports and fills the menu with them; each item shows the
    // module's serial number, and its tooltip tells the port's device node, USB
    // identity, interface, serial number, by-id link and whether the user may open it.
    // Choosing a module with a by-id link or a serial number selects it by that name,
    // which finds it again after a reset under another tty.
    void BuildDeviceMenu();
    // Puts an item at the top of the menu (a port named on the command line, the
    // built-in simulator); the other items move down one identifier. `port_name` is
    // the name the item selects; "" for the port named in the text.
    void add_leading_port(const std::string& display_name, const std::string& port_name = "");
    // Replaces the items by one per name, identifiers 256 + index.
    void FillDeviceMenu(const std::vector<std::string>& names);
    QMenu* device_menu() const { return m_deviceMenu; }
    QString GetMenuItemText(int id) const;
    void OnSelectPort(int id);
    void OnUpdateSelectPort();  // check mark on each item that names the selected port
    // The name the window opens the port by, resolved anew on every connect
    // (ports/port_names.h).
    const std::string& selected_port() const { return m_strComPort; }
    // The port an item's text selects.
    std::string port_of_item(const QString& text) const;

    // --- File > Open Port... ---
    QAction* open_port_action() const { return m_openPortAction; }
    // Asks for a port by name and opens it (add_opened_port, connecting).
    void OnOpenPort();
    // Puts "Port opened by name (NAME)" at the top of the Device menu in place of any
    // earlier one, selects it and remembers it for the next run; with `connect_now`,
    // also connects to it (after closing a port that is open).
    void add_opened_port(const std::string& name, bool connect_now);

    // --- File > Backup..., Compare with Backup..., Restore from Backup... ---
    QAction* backup_action() const { return m_backupAction; }
    QAction* compare_action() const { return m_compareAction; }
    QAction* restore_action() const { return m_restoreAction; }
    CTreeJobs* tree_jobs() const { return m_treeJobs; }
    // --- File > Copy File To Phone..., folder copies and drags out of the list ---
    QAction* copy_to_phone_action() const { return m_copyToPhoneAction; }
    CTreeCopies* tree_copies() const { return m_treeCopies; }
    // A backup, comparison or restore numbered `job` (worker/tree_jobs.h) starts: the
    // progress window's Cancel, and closing the window, stop it as they stop a copy.
    void job_started(std::uint64_t job, const QString& caption);
    // The job's next file: the progress window's caption, if it still shows that job.
    // Called from the worker, which does not wait for it.
    void job_file_started(std::uint64_t job, const QString& caption);
    // True once the window is closing: results that arrive then are not shown.
    bool closing() const { return m_closing; }

    // --- the connect button ---
    QAction* connect_action() const { return m_connectAction; }
    void OnConnect();
    void OnUpdateConnect();
    // The phone cannot be reached any more: closes the port, empties the panes and
    // says why in the status bar and a message box. Reconnecting starts afresh.
    void OnPhoneUnreachable(phone_unreachable_reason why);

    // --- View > Refresh (F5) ---
    QAction* refresh_action() const { return m_refreshAction; }
    // Relists the directory the list shows (the tree's selected one before any
    // listing) and asks for the totals; "Not connected" while disconnected.
    void OnRefresh();
    // Asks the worker for the phone's totals (after a change of its contents).
    void RefreshTotals();

    // --- answers from the worker (interface thread only) ---
    lparam_t OnSpaceInfo(wparam_t wparam, lparam_t lparam);
    lparam_t OnProgressBegin(wparam_t wparam, lparam_t lparam);
    lparam_t OnProgressEnd(wparam_t wparam, lparam_t lparam);
    lparam_t OnProgressStep(wparam_t wparam, lparam_t lparam);
    QString status_text() const;
    // The warning the status bar shows for a while over the totals ("" when none).
    QString status_warning() const;
    // True from the start of a copy until the worker has ended it and cleaned up.
    bool transfer_running() const;
    // Asked to end from outside (SIGTERM): a running copy is stopped as Cancel stops
    // it, without a question, and the window closes.
    void terminate_requested();

    // message_window. Posted progress steps are paced: at most thirty a second reach
    // the progress window, always the last one before the transfer's end
    // (ui/step_pacer.h).
    bool post_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
    lparam_t send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
    // user_host: run on the interface thread while the worker waits.
    void show_message(const std::string& text) override;
    bool confirm_replace(const std::string& phone_path, const efs_stat_info& existing,
                         const std::string& local_path) override;
    void show_status(const std::string& text) override;
    void show_warning(const std::string& text) override;
    void show_properties(const std::string& path, const efs_stat_info& info) override;
    void phone_unreachable(phone_unreachable_reason why) override;
    void transfer_starting(std::uint64_t transfer, const std::string& source, const std::string& destination,
                           bool to_phone) override;
    void transfer_ended(std::uint64_t transfer) override;

    // Tells the worker to quit, cuts a running exchange short by closing the port,
    // unhooks the panes and waits (boundedly) until the worker has ended. Runs once;
    // closing the window and destroying the frame both call it. False when the worker
    // did not end in time.
    bool StopWorker();

    // About box.
    void OnAppAbout();

protected:
    // OnClose. While a copy runs it asks first; when the user agrees, the copy is
    // cancelled (and given a moment to clean up) before the worker is stopped.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateClient();  // splitter, panes, worker, progress window
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    lparam_t dispatch(std::uint32_t message, wparam_t wparam, lparam_t lparam);
    // Asks whether to stop the running copy and close; true to close.
    bool may_close_during_transfer();
    // Stops a running copy as its Cancel button does and waits for it to end.
    void stop_running_transfer();

    CEFSTreeView* m_pTreeView = nullptr;
    CDetailListView* m_pListView = nullptr;
    CDialogProcess* m_pProgressDlg = nullptr;
    QSplitter* m_wndSplitter = nullptr;
    std::string m_strComPort;
    int m_nConnectState = state_never_connected;
    efs_thread* m_pWorker = nullptr;  // not to be used once the worker was told to quit
    thread_id m_workerId = 0;
    bool m_workerStopped = false;
    bool m_terminating = false;  // closing without asking (terminate_requested)
    bool m_workerEnded = true;

    std::unique_ptr<step_pacer> m_stepPacer;
    QTimer* m_stepTimer = nullptr;  // the pacer's, on this thread

    std::vector<std::string> m_portNames;
    // Tooltips of the discovered ports' items, by display name.
    std::map<std::string, std::string> m_portSummaries;
    // The names that items select, by display name, where not the port in the text.
    std::map<std::string, std::string> m_portChoices;
    std::string m_openedPortItem;  // the item of the port opened by name; "" when none
    QAction* m_openPortAction = nullptr;
    QMenu* m_deviceMenu = nullptr;
    QAction* m_connectAction = nullptr;
    QAction* m_refreshAction = nullptr;
    QAction* m_backupAction = nullptr;
    QAction* m_compareAction = nullptr;
    QAction* m_restoreAction = nullptr;
    CTreeJobs* m_treeJobs = nullptr;
    CAddressBar* m_addressBar = nullptr;
    CHexViews* m_hexViews = nullptr;
    QAction* m_copyToPhoneAction = nullptr;
    CTreeCopies* m_treeCopies = nullptr;
    bool m_closing = false;
    std::uint64_t m_runningTransfer = 0;  // the copy the worker runs; 0: none
    QToolBar* m_wndToolBar = nullptr;
    QLabel* m_statusPane = nullptr;
};

// The one main frame, or nullptr when there is none.
CMainFrame* main_frame();

}  // namespace lumo

// The main frame: layout, Device menu, connecting and disconnecting, the totals.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>

#include "efs/efs_types.h"
#include "platform/messages.h"
#include "other_process.h"
#include "pty_peer.h"
#include "sysfs_fixture.h"
#include "transport/serial_link.h"
#include "ui/detail_list_view.h"
#include "ui/efs_tree_view.h"
#include "ui/lumo_app.h"
#include "ui/main_frame.h"
#include "ui/menu_commands.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

using test::box_recorder;
using test::phone_and_frame;
using test::wait_until;

// The match is on the whole text, so callers must pass the mnemonic ampersand and any trailing
// dots, as in "&About Lumo...". When no action has that text the result is null, which is why
// tests assert on it before using it.
QAction* menu_action(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// The texts come back in menu order, so one comparison against a literal vector checks number,
// order and wording of the items together.
std::vector<std::string> device_items(const CMainFrame& frame) {
    std::vector<std::string> items;
    for (QAction* action : frame.device_menu()->actions()) items.push_back(action->text().toStdString());
    return items;
}

// Position i here belongs to the item at position i in device_items(), so an expected vector such
// as {false, true} says that the second item alone carries the mark.
std::vector<bool> device_checks(const CMainFrame& frame) {
    std::vector<bool> checks;
    for (QAction* action : frame.device_menu()->actions()) checks.push_back(action->isChecked());
    return checks;
}

// The bus number is the same for each module, so tests tell modules apart by name, devnum and
// product. The USB vendor and product ids are not set here; the 05C6:9091 that the tooltips show
// comes from the fixture's side.
test::fake_usb_device module(const std::string& name, const std::string& devnum, const std::string& product) {
    test::fake_usb_device device;
    device.name = name;
    device.busnum = "1";
    device.devnum = devnum;
    device.product = product;
    return device;
}

// Member order matters: env is initialised from sysfs.root(), so sysfs has to be declared first,
// and env is destroyed before the tree it points at. GoogleTest builds a new fixture object for
// each test, so modules added in one test do not show up in another.
class MainFrameTest : public ::testing::Test {
protected:
    test::sysfs_fixture sysfs;
    test::scoped_env env{"LUMO_SYSFS_ROOT", sysfs.root()};
};

TEST_F(MainFrameTest, WindowIsLaidOutWithMenusToolbarSplitterAndStatusPane) {
    CMainFrame frame;
    EXPECT_EQ(frame.windowTitle(), "LUMO Explorer");
    EXPECT_GE(frame.width(), 1000);
    EXPECT_GE(frame.height(), 650);

    const QList<QAction*> menus = frame.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&View");
    EXPECT_EQ(menus[2]->text(), "&Help");
    const QList<QAction*> file = menus[0]->menu()->actions();
    ASSERT_EQ(file.size(), 9);
    EXPECT_EQ(file[0]->text(), "&Device");
    EXPECT_EQ(file[0]->menu(), frame.device_menu());
    EXPECT_TRUE(file[1]->isSeparator());
    EXPECT_EQ(file[2], frame.open_port_action());  // after the menu's own items
    EXPECT_EQ(file[2]->objectName(), id_name(ID_FILE_OPEN_PORT));
    // Then, after a separator, the backup items.
    EXPECT_TRUE(file[3]->isSeparator());
    EXPECT_EQ(command_of(file[4]), ID_FILE_BACKUP);
    EXPECT_EQ(file[4]->text(), "&Backup...");
    EXPECT_EQ(command_of(file[5]), ID_FILE_COMPARE_BACKUP);
    EXPECT_EQ(file[5]->text(), "&Compare with Backup...");
    EXPECT_EQ(command_of(file[6]), ID_FILE_RESTORE_BACKUP);
    EXPECT_EQ(file[6]->text(), "&Restore from Backup...");
    // Then, after a separator, the upload from a chooser.
    EXPECT_TRUE(file[7]->isSeparator());
    EXPECT_EQ(file[8], frame.copy_to_phone_action());
    EXPECT_EQ(command_of(file[8]), ID_COPY_FILE_TO_PHONE);
    EXPECT_EQ(file[8]->text(), "Copy File To P&hone...");
    QAction* help = menu_action(menus[2]->menu(), "&About Lumo...");
    ASSERT_NE(help, nullptr);

    auto* toolbar = frame.findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_EQ(toolbar->actions().size(), 1);
    EXPECT_EQ(toolbar->actions()[0], frame.connect_action());
    EXPECT_TRUE(frame.connect_action()->isCheckable());
    EXPECT_EQ(frame.connect_action()->objectName(), id_name(ID_CONNECT));
    EXPECT_EQ(help->objectName(), id_name(ID_APP_ABOUT));
    EXPECT_FALSE(frame.connect_action()->icon().isNull());
    EXPECT_FALSE(frame.windowIcon().isNull());

    auto* pane = test::control<QLabel>(frame.statusBar(), ID_INDICATOR_TOTALS);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->text(), "  ");
    EXPECT_EQ(pane->width(), 300);

    frame.show();
    ASSERT_TRUE(wait_until([&] { return frame.isVisible(); }));
    auto* splitter = frame.findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->widget(0), frame.tree_view());
    EXPECT_EQ(splitter->sizes().value(0), 180);
    // The list shows its name, size, type, modified and attributes columns whole.
    const CDetailListView* list = frame.list_view();
    EXPECT_GE(list->viewport()->width(), list->header()->sectionViewportPosition(CDetailListView::col_mode));

    // The View menu shows and hides the bars.
    QMenu* view = menus[1]->menu();
    QAction* toolbar_item = menu_action(view, "&Toolbar");
    QAction* status_item = menu_action(view, "&Status Bar");
    ASSERT_TRUE(toolbar_item && status_item);
    EXPECT_EQ(frame.refresh_action(), menu_action(view, "&Refresh"));
    EXPECT_EQ(frame.refresh_action()->objectName(), id_name(ID_VIEW_REFRESH));
    EXPECT_EQ(frame.refresh_action()->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(toolbar_item->objectName(), id_name(ID_VIEW_TOOLBAR));
    EXPECT_EQ(status_item->objectName(), id_name(ID_VIEW_STATUS_BAR));
    EXPECT_TRUE(toolbar_item->isChecked() && status_item->isChecked());
    toolbar_item->trigger();
    status_item->trigger();
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_FALSE(frame.statusBar()->isVisible());
    toolbar_item->trigger();
    status_item->trigger();
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_TRUE(frame.statusBar()->isVisible());

    // The About box.
    bool about_seen = false;
    test::handle_modals([&](QWidget* w) {
        about_seen = w->windowTitle() == "About Lumo";
        bool version = false;
        for (auto* label : w->findChildren<QLabel*>()) version |= label->text() == "Lumo Version 1.0";
        EXPECT_TRUE(version);
        auto* ok = test::control<QPushButton>(w, IDOK);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "OK");
        ok->click();
    });
    help->trigger();
    EXPECT_TRUE(about_seen);
}

TEST_F(MainFrameTest, DeviceMenuListsDiscoveredPortsWithCheckMarkOnTheSelectedOne) {
    // Module B is added first but expected second in the menu, so the order does not follow the
    // order of adding. Bus path, device number, product name and tty number all rank A before B,
    // so this test does not pin down which of them decides.
    sysfs.add_serial_module(module("1-4", "9", "Module B"), 4, 4);
    sysfs.add_serial_module(module("1-2", "3", "Module A"), 0, 4);
    CMainFrame frame;
    ASSERT_EQ(device_items(frame), (std::vector<std::string>{"Module A (ttyUSB0)", "Module B (ttyUSB4)"}));
    const QList<QAction*> items = frame.device_menu()->actions();
    // Command identifiers follow the position in the menu, counting up from ID_FIRST_PORT.
    EXPECT_EQ(command_of(items[0]), ID_FIRST_PORT);
    EXPECT_EQ(command_of(items[1]), ID_FIRST_PORT + 1);
    EXPECT_EQ(frame.GetMenuItemText(ID_FIRST_PORT + 1), "Module B (ttyUSB4)");
    EXPECT_EQ(device_checks(frame), (std::vector<bool>{false, false}));

    items[1]->trigger();  // the user picks Module B
    EXPECT_EQ(frame.selected_port(), "ttyUSB4");
    EXPECT_EQ(device_checks(frame), (std::vector<bool>{false, true}));
    items[0]->trigger();
    EXPECT_EQ(frame.selected_port(), "ttyUSB0");
    EXPECT_EQ(device_checks(frame), (std::vector<bool>{true, false}));

    // Clicking the selected item again keeps it selected and checked.
    items[0]->trigger();
    // Triggering a checkable action that is not in an exclusive group flips its mark, so a second
    // click could clear it. The mark has to follow the selected port, not the number of clicks.
    EXPECT_EQ(device_checks(frame), (std::vector<bool>{true, false}));
}

TEST_F(MainFrameTest, DeviceItemsTellTheirPortUsbIdentityAndWhetherTheUserMayOpenIt) {
    test::pty_peer port;
    sysfs.add_serial_module(module("1-2", "3", "Module A"), 0, 4);
    sysfs.add_serial_module(module("1-4", "9", "Module B"), 4, 4);
    // The link makes ttyUSB0 under the substitute device root lead to a real pseudo-terminal,
    // which this process can open, so the two items get different verdicts.
    sysfs.make_link("dev/ttyUSB0", port.slave_path());  // Module B's ttyUSB4 has no node
    const std::string dev = sysfs.root() + "/dev";
    // The variable is set before the frame is built, because the items and their tooltips are
    // already read straight after construction.
    test::scoped_env dev_env{"LUMO_DEV_ROOT", dev};
    CMainFrame frame;
    const QList<QAction*> items = frame.device_menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->toolTip().toStdString(),
              dev + "/ttyUSB0, USB 05C6:9091, interface 00: you may open it.");
    EXPECT_EQ(items[1]->toolTip().toStdString(),
              dev + "/ttyUSB4, USB 05C6:9091, interface 00: its device node is missing.");

    // Hovering an item shows its tooltip.
    QMenu* menu = frame.device_menu();
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(wait_until([menu] { return menu->isVisible(); }));
    // The geometry is in the menu's own coordinates and is taken once the menu is on screen. The
    // help event below needs the same point twice, local and global.
    const QPoint inside = menu->actionGeometry(items[0]).center();
    QTest::mouseMove(menu, inside);
    // Sending the help event directly spares the test the hover delay after which Qt would send
    // it.
    QHelpEvent hover(QEvent::ToolTip, inside, menu->mapToGlobal(inside));
    QApplication::sendEvent(menu, &hover);
    EXPECT_TRUE(wait_until([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), items[0]->toolTip());
    // QToolTip is shared by the whole application, so a tip left open could be seen by a later
    // test.
    QToolTip::hideText();
    menu->close();
}

TEST_F(MainFrameTest, APortHeldByAnotherProgramIsReportedWithTheHolder) {
    test::pty_peer port;
    test::port_holding_process holder(port.slave_path(), "lumo-holder");
    // Without this check, a helper process that failed to take the port would make the connect
    // below succeed or fail for another reason.
    ASSERT_TRUE(holder.holding());
    box_recorder boxes;
    CMainFrame frame;
    // The text between the parentheses is what becomes the selected port, here the full path of
    // the pseudo-terminal. The item goes to the top of the menu, so index 0 below refers to it.
    frame.add_leading_port("Held (" + port.slave_path() + ")");
    frame.device_menu()->actions()[0]->trigger();
    frame.connect_action()->trigger();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Open Port Failed");
    const QString detail = boxes.boxes()[0].informative;
    EXPECT_TRUE(detail.startsWith(QString::fromStdString(port.slave_path() + ": Device or resource busy.\n")))
        << detail.toStdString();
    EXPECT_TRUE(detail.contains(QString::fromStdString("held by lumo-holder (pid " + std::to_string(holder.pid()) + ")")))
        << detail.toStdString();
    // A failed first attempt leaves the state at never connected; it does not count as a
    // connection that has ended.
    EXPECT_EQ(frame.connect_state(), state_never_connected);
}

TEST_F(MainFrameTest, DeviceItemsWithoutAPortNameAndBeyondTheHandledRange) {
    CMainFrame frame;
    EXPECT_TRUE(frame.device_menu()->actions().isEmpty());  // nothing discovered

    std::vector<std::string> names = {"No port here", "Modem (ttyUSB1)"};
    // The loop adds 256 names to the two above, 258 in all, and from index 2 on the item at index
    // i names ttyUSBi. Identifiers start at 256, so the last item has 256 + 257 = 513, two past
    // the range that is handled.
    for (int i = 2; i < 258; ++i) names.push_back("Extra (ttyUSB" + std::to_string(i) + ")");
    frame.FillDeviceMenu(names);
    const QList<QAction*> items = frame.device_menu()->actions();
    ASSERT_EQ(items.size(), 258);
    // With no port selected, the item that names none matches the empty selection.
    emit frame.device_menu()->aboutToShow();
    // "No port here" has no parenthesised part and so yields an empty port name, which equals the
    // empty selection. The item is marked although nobody has picked it.
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    items[0]->trigger();
    EXPECT_EQ(frame.selected_port(), "");
    items[1]->trigger();
    EXPECT_EQ(frame.selected_port(), "ttyUSB1");
    EXPECT_FALSE(items[0]->isChecked());
    // Identifiers 256..511 can be chosen; 512 and on are shown but disabled.
    EXPECT_TRUE(items[255]->isEnabled());
    // Index 256 gives 256 + 256 = 512, the first identifier past the range, while index 255 gives
    // 511 and is still enabled.
    EXPECT_EQ(command_of(items[256]), ID_LAST_PORT + 1);
    EXPECT_FALSE(items[256]->isEnabled());
    EXPECT_FALSE(items[257]->isEnabled());
}

TEST_F(MainFrameTest, AnItemWhosePortNameIsNotClosedSelectsNoPort) {
    box_recorder boxes;
    CMainFrame frame;
    frame.FillDeviceMenu({"Cut off (ttyUSB9", "Modem (ttyUSB1)"});
    const QList<QAction*> items = frame.device_menu()->actions();
    // A real port is selected first, so that the empty name expected below proves that the
    // selection was cleared and not merely never set.
    items[1]->trigger();
    ASSERT_EQ(frame.selected_port(), "ttyUSB1");
    items[0]->trigger();  // no ")" after the port: the item names none
    EXPECT_EQ(frame.selected_port(), "");
    // The cut-off item carries the mark for the same reason as an item without any port: its empty
    // name equals the empty selection.
    EXPECT_EQ(device_checks(frame), (std::vector<bool>{true, false}));
    frame.connect_action()->trigger();
    EXPECT_EQ(boxes.texts(), QStringList{"Please Select DM Port"});
    EXPECT_FALSE(port_is_open());
}

TEST_F(MainFrameTest, ConnectWithoutAPortAsksForOne) {
    box_recorder boxes;
    CMainFrame frame;
    frame.connect_action()->trigger();
    EXPECT_EQ(boxes.texts(), QStringList{"Please Select DM Port"});
    EXPECT_EQ(frame.connect_state(), state_never_connected);
    // The action is checkable, so triggering it has already flipped it to checked; the frame has
    // to take the mark back when no connection comes about.
    EXPECT_FALSE(frame.connect_action()->isChecked());
    EXPECT_FALSE(port_is_open());
}

TEST_F(MainFrameTest, APortThatDoesNotOpenIsReportedWithTheReason) {
    box_recorder boxes;
    CMainFrame frame;
    frame.add_leading_port("Gone (/dev/lumo-test-no-such-port)");
    // Adding the item is followed by a trigger so that the port is selected through the same path
    // a user's click takes.
    frame.device_menu()->actions()[0]->trigger();
    ASSERT_EQ(frame.selected_port(), "/dev/lumo-test-no-such-port");
    frame.connect_action()->trigger();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Open Port Failed");
    EXPECT_EQ(boxes.boxes()[0].buttons, box_buttons::ok);
    // The box has a fixed headline and a separate informative text. Only the latter carries the
    // reason, so the two are checked apart.
    EXPECT_TRUE(boxes.boxes()[0].informative.contains("does not exist"));
    EXPECT_EQ(frame.connect_state(), state_never_connected);
    EXPECT_FALSE(frame.connect_action()->isChecked());
}

TEST(MainFrameConnect, ConnectingHandshakesListsTheRootAndShowsTotalsBeyondFourGigabytes) {
    // 4096 * 3,000,000 bytes: more than 32 bits can count.
    sim::sim_options options;
    options.block_size = 4096;
    // A block is 4096 / 1024 = 4 KB, so 3,000,000 blocks make 12,000,000 KB and 2,000,000 blocks
    // make 8,000,000 KB, the figures expected in the status text. In bytes the total is
    // 12,288,000,000, against a 32-bit limit of 4,294,967,296.
    options.total_blocks = 3'000'000;
    options.avail_blocks = 2'000'000;
    options.capacity_bytes = 1ull << 30;
    phone_and_frame setup(options);
    CMainFrame& frame = setup.frame();
    box_recorder boxes;

    ASSERT_TRUE(setup.connect());
    EXPECT_EQ(frame.connect_state(), state_connected);
    EXPECT_TRUE(frame.connect_action()->isChecked());
    EXPECT_TRUE(setup.phone().handshake_seen());
    EXPECT_EQ(frame.status_text(), "Total = 12000000.00 KB, Avail = 8000000.00 KB");

    // The root was listed (into the tree) before the totals were asked for.
    const auto requests = test::decode_requests(setup.phone().requests());
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().sub, -1);  // the start-up frames come first
    std::vector<std::string> order;
    // Only directory openings and totals requests are kept, in the order the phone received them,
    // each written as "number:path". Other traffic in between therefore does not disturb the
    // comparison of the first two entries.
    for (const auto& r : requests)
        if (r.sub == sim::efs_cmd::opendir || r.sub == sim::efs_cmd::statfs)
            order.push_back(std::to_string(r.sub) + ":" + r.path);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], std::to_string(sim::efs_cmd::opendir) + ":/");
    EXPECT_EQ(order[1], std::to_string(sim::efs_cmd::statfs) + ":/");
    EXPECT_NE(setup.tree_item("/efs"), nullptr);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST(MainFrameConnect, DisconnectKeepsThePanesAndReconnectListsAfresh) {
    phone_and_frame setup;
    CMainFrame& frame = setup.frame();
    ASSERT_TRUE(setup.connect());
    // Totals and rows are saved while connected, as the reference for what the panes must still
    // show after the port is closed.
    const QString totals = frame.status_text();
    const auto rows = setup.list_names();
    ASSERT_FALSE(rows.empty());

    frame.connect_action()->trigger();  // disconnect
    // This state differs from never connected, which is what a frame reports when no attempt has
    // succeeded yet.
    EXPECT_EQ(frame.connect_state(), state_disconnected);
    EXPECT_FALSE(port_is_open());
    EXPECT_FALSE(frame.connect_action()->isChecked());
    EXPECT_EQ(frame.status_text(), totals);
    EXPECT_EQ(setup.list_names(), rows);
    EXPECT_NE(setup.tree_item("/efs"), nullptr);

    // Disconnected, a double-click lists nothing and says why.
    setup.phone().clear_requests();
    {
        box_recorder boxes;
        QTreeWidgetItem* efs = setup.tree_item("/efs");
        test::double_click(frame.tree_view()->viewport(), frame.tree_view()->visualItemRect(efs).center());
        // Events are processed for a while before checking, so that a listing started by the
        // double-click would have had time to show itself.
        test::pump(100);
        EXPECT_EQ(boxes.texts(), QStringList{"Not connected"});
    }
    // The file appears in the phone's root while the frame is disconnected. The old rows cannot
    // contain it, so seeing it later proves that the root was read again.
    test::write_file(setup.host_path("/new_at_root.txt"), "x");

    frame.connect_action()->trigger();  // connect again
    EXPECT_EQ(frame.connect_state(), state_connected);
    // The rows arrive through the event loop after the connect action has returned, so the test
    // waits for the name instead of checking once.
    ASSERT_TRUE(wait_until([&] {
        auto names = setup.list_names();
        return std::find(names.begin(), names.end(), "new_at_root.txt") != names.end();
    }));
    // Outstanding traffic is finished before the recorded requests are read, so the record is not
    // examined halfway through a listing.
    ASSERT_TRUE(setup.drain());
    const auto requests = test::decode_requests(setup.phone().requests());
    EXPECT_EQ(requests.front().sub, -1);  // a fresh handshake
    const auto listed = test::requests_of(requests, sim::efs_cmd::opendir);
    ASSERT_FALSE(listed.empty());
    // The record was emptied before the double-click, so a request for /efs sent at that time
    // would stand first here.
    EXPECT_EQ(listed.front().path, "/");  // not /efs: the double-click was ignored
}

TEST(MainFrameConnect, SelectingAnotherPortWhileConnectedKeepsTheOpenOne) {
    phone_and_frame setup;
    CMainFrame& frame = setup.frame();
    ASSERT_TRUE(setup.connect());
    // The new item takes index 0 and pushes the simulator's item to index 1, which is what the
    // check-mark expectations below rely on.
    frame.add_leading_port("Other (/dev/lumo-test-other)");
    frame.device_menu()->actions()[0]->trigger();
    // The selected port and the open port are separate: choosing an item changes the menu mark and
    // the next connect, but leaves the running connection alone.
    EXPECT_EQ(frame.selected_port(), "/dev/lumo-test-other");
    EXPECT_TRUE(frame.device_menu()->actions()[0]->isChecked());
    EXPECT_FALSE(frame.device_menu()->actions()[1]->isChecked());
    EXPECT_TRUE(port_is_open());
    EXPECT_EQ(frame.connect_state(), state_connected);

    box_recorder boxes;
    // One action serves both directions. While connected it closes the open port whatever is
    // selected, and only the following trigger looks at the selection, which here names a device
    // that cannot be opened.
    frame.connect_action()->trigger();  // disconnects the simulator
    EXPECT_FALSE(port_is_open());
    EXPECT_TRUE(boxes.boxes().empty());
    frame.connect_action()->trigger();  // tries the newly selected port
    EXPECT_EQ(boxes.texts(), QStringList{"Open Port Failed"});
}

TEST(LumoApp, SimulateAndPortOptionsPutTheirPortOnTopOfTheDeviceMenuSelected) {
    test::sysfs_fixture sysfs;
    // No module is added to this tree, so the Device menu holds just the items that come from the
    // options.
    test::scoped_env env("LUMO_SYSFS_ROOT", sysfs.root());
    {
        std::vector<std::string> args = {"lumo", "--port", "ttyUSB7", "--simulate"};
        // The pointers lead into the strings owned by args, so args must not be changed once argv
        // is filled and has to outlive the app.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        int argc = static_cast<int>(argv.size());
        CLumoApp app(argc, argv.data());
        ASSERT_TRUE(app.InitInstance());
        CMainFrame* frame = app.main_window();
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(app.simulator(), nullptr);
        const std::string slave = app.simulator()->slave_path();
        // The simulator comes first and is selected even though --port stands before --simulate on
        // the command line.
        EXPECT_EQ(device_items(*frame), (std::vector<std::string>{"Lumo phone simulator (" + slave + ")",
                                                                  "Port from the command line (ttyUSB7)"}));
        EXPECT_EQ(frame->selected_port(), slave);
        EXPECT_EQ(device_checks(*frame), (std::vector<bool>{true, false}));
        EXPECT_TRUE(frame->isVisible());

        frame->connect_action()->trigger();
        EXPECT_EQ(frame->connect_state(), state_connected);
        QTreeWidgetItem* root = frame->tree_view()->topLevelItem(0);
        // Children of the root item appear only as the listing is processed, so the test waits for
        // them after the connection is up.
        EXPECT_TRUE(wait_until([root] { return root->childCount() > 0; }));

        // The port from the command line is opened by its name as given, resolved when
        // connecting: ttyUSB7 is not there, and the window says where it looked.
        box_recorder boxes;
        frame->connect_action()->trigger();  // disconnect
        frame->device_menu()->actions()[1]->trigger();
        EXPECT_EQ(frame->selected_port(), "ttyUSB7");
        frame->connect_action()->trigger();
        ASSERT_EQ(boxes.boxes().size(), 1u);
        // Only the beginning is compared, because the message goes on to name further places after
        // /dev/ttyUSB7.
        EXPECT_TRUE(boxes.boxes()[0].informative.startsWith("ttyUSB7: no such port (looked for /dev/ttyUSB7, "))
            << boxes.boxes()[0].informative.toStdString();
    }
    EXPECT_FALSE(port_is_open());
    {
        // A name of no form a port has is refused at once.
        std::vector<std::string> args = {"lumo", "--port", "tcp:no-port-number"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        int argc = static_cast<int>(argv.size());
        CLumoApp app(argc, argv.data());
        // The malformed port makes initialisation itself fail: no main window exists afterwards,
        // and the exit code is already set for the caller. By contrast, ttyUSB7 above has a valid
        // form and fails only when connecting.
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.exit_code(), 2);
        EXPECT_EQ(app.main_window(), nullptr);
    }
}

}  // namespace
}  // namespace lumo

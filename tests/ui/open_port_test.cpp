// A port by name in the window: File > Open Port... driven with the mouse and the
// keyboard, remembered (with the window's geometry) for the next run; a module chosen
// in the Device menu known by its by-id link, with its serial number in the text and
// tooltip, and found again on the next connect after it came back under another tty.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ser2net_server.h"
#include "sim/phone_simulator.h"
#include "sysfs_fixture.h"
#include "transport/serial_link.h"
#include "ui/efs_tree_view.h"
#include "ui/lumo_app.h"
#include "ui/main_frame.h"
#include "ui/window_settings.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::wait_until;

// A simulated phone whose root holds one directory named `marker`.
std::unique_ptr<sim::phone_simulator> phone_marked(const test::scratch_dir& scratch, const std::string& marker) {
    // The marker is nested in a directory of the same name: "typed_phone" gives
    // <scratch>/typed_phone/typed_phone, and the phone gets the outer one as its root. Its listing
    // then holds just the marker, and two phones can share one scratch directory without seeing
    // each other.
    const fs::path root = fs::path(scratch.path()) / marker;
    fs::create_directories(root / marker);
    sim::sim_options options;
    options.root = root.string();
    auto phone = std::make_unique<sim::phone_simulator>(options);
    // EXPECT rather than ASSERT, because ASSERT_TRUE returns without a value and so cannot be used
    // in a function that returns one.
    EXPECT_TRUE(phone->start());
    return phone;
}

// The names in the tree's root once a connect has listed it.
std::vector<std::string> root_names(CMainFrame& frame) {
    QTreeWidgetItem* root = frame.tree_view()->topLevelItem(0);
    std::vector<std::string> names;
    // Waits for the first row, whatever its name, so it suits a tree that starts out empty. On a
    // timeout the empty vector makes the caller's comparison fail.
    if (!wait_until([root] { return root->childCount() > 0; })) return names;
    for (int i = 0; i < root->childCount(); ++i) names.push_back(root->child(i)->text(0).toStdString());
    return names;
}

// Points LUMO_SYSFS_ROOT at a fixture to which no test here adds a module, so the Device menu does
// not depend on the machine's hardware. Members are built in declaration order and destroyed in
// reverse: no_modules has to come before sysfs_env, which takes its root.
class OpenPort : public ::testing::Test {
protected:
    test::sysfs_fixture no_modules;
    test::scoped_env sysfs_env{"LUMO_SYSFS_ROOT", no_modules.root()};
    test::scratch_dir scratch;
};

TEST_F(OpenPort, APortTypedInTheDialogIsOpenedAndOfferedAgainNextTime) {
    auto phone = phone_marked(scratch, "typed_phone");
    const std::string link = scratch.path() + "/dm0";
    // The link gives the phone's terminal a name of the test's own. The checks below compare with
    // the link and not with its target, so they also show that the name is kept as typed.
    fs::create_symlink(phone->slave_path(), link);
    // The remembered name outlives a frame. One left from before would fill the box, and the check
    // that OK starts disabled would fail.
    remember_port_name("");
    {
        // The inner scope ends the first window's life before the port is checked as closed and
        // the second run starts.
        CMainFrame frame;
        frame.show();
        ASSERT_TRUE(wait_until([&] { return frame.isVisible(); }));
        // An explicit size, so that the second run can be seen to restore this one.
        frame.resize(900, 610);

        // File, then Open Port..., with the mouse.
        QMenuBar* bar = frame.menuBar();
        QAction* file = bar->actions().value(0);
        ASSERT_NE(file, nullptr);
        QMenu* file_menu = file->menu();
        const QList<QAction*> items = file_menu->actions();
        ASSERT_EQ(items.size(), 9) << "Device, a separator, Open Port..., a separator, the three backup items, "
                                      "a separator and Copy File To Phone...";
        EXPECT_EQ(items[2], frame.open_port_action());
        EXPECT_EQ(items[2]->text(), "Open &Port...");
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
        ASSERT_TRUE(wait_until([file_menu] { return file_menu->isVisible(); }));

        // A failed ASSERT inside the handler leaves only the lambda. The flag stays false then,
        // and the ASSERT after the menu choice ends the test itself.
        bool typed = false;
        // Installed before the menu item is chosen, because the modal dialog holds up that call
        // until something closes it.
        test::handle_modals([&](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Open Port");
            auto* name = test::control<QLineEdit>(dialog, IDC_PORT_NAME);
            auto* ok = test::control(dialog, IDOK);
            ASSERT_TRUE(name && ok);
            EXPECT_FALSE(ok->isEnabled()) << "nothing to open yet";
            QTest::keyClicks(name, QString::fromStdString("  " + link + " "));
            EXPECT_TRUE(ok->isEnabled());
            typed = true;
            QTest::keyClick(name, Qt::Key_Return);
        });
        test::choose(file_menu, "Open &Port...");
        ASSERT_TRUE(typed);

        // Opened at once, by the name typed (without the spaces around it).
        EXPECT_EQ(frame.connect_state(), state_connected);
        EXPECT_EQ(frame.selected_port(), link);
        EXPECT_EQ(root_names(frame), std::vector<std::string>{"typed_phone"});
        const QList<QAction*> device = frame.device_menu()->actions();
        ASSERT_FALSE(device.isEmpty());
        EXPECT_EQ(device[0]->text().toStdString(), "Port opened by name (" + link + ")");
        // Emitted by hand, so that the check mark is read as it would be on opening the menu,
        // without putting the menu on screen.
        emit frame.device_menu()->aboutToShow();
        EXPECT_TRUE(device[0]->isChecked());
        EXPECT_EQ(remembered_port_name(), link);

        // Cancel changes nothing; the box offers the name given last.
        test::handle_modals([&](QWidget* dialog) {
            EXPECT_EQ(test::control<QLineEdit>(dialog, IDC_PORT_NAME)->text().toStdString(), link);
            test::click(dialog, IDCANCEL);
        });
        frame.open_port_action()->trigger();
        EXPECT_EQ(frame.connect_state(), state_connected);
        frame.close();
    }
    EXPECT_FALSE(port_is_open());

    // The next run offers the port opened by name, selected, in the window as it was.
    std::vector<std::string> args = {"lumo"};
    std::vector<char*> argv{args[0].data()};
    int argc = 1;
    CLumoApp app(argc, argv.data());
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.main_window();
    EXPECT_EQ(frame->size(), QSize(900, 610));
    EXPECT_EQ(frame->selected_port(), link);
    ASSERT_FALSE(frame->device_menu()->actions().isEmpty());
    EXPECT_EQ(frame->device_menu()->actions()[0]->text().toStdString(), "Port opened by name (" + link + ")");
    EXPECT_EQ(frame->connect_state(), state_never_connected) << "offered, not opened";
    // Connecting without the dialog shows that the remembered name is enough to reach the same
    // phone.
    frame->connect_action()->trigger();
    EXPECT_EQ(root_names(*frame), std::vector<std::string>{"typed_phone"});
    remember_port_name("");
}

// The window is never shown here: triggering the action is enough to run the dialog and get the
// error box.
TEST_F(OpenPort, ANameThatFindsNothingSaysWhereTheWindowLooked) {
    test::box_recorder boxes;
    CMainFrame frame;
    test::handle_modals([](QWidget* dialog) {
        QTest::keyClicks(test::control<QLineEdit>(dialog, IDC_PORT_NAME), "lumo-no-such-port");
        test::click(dialog, IDOK);
    });
    frame.open_port_action()->trigger();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Open Port Failed");
    const std::string detail = boxes.boxes()[0].informative.toStdString();
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // last place searched is left out of the comparison.
    EXPECT_EQ(detail.rfind("lumo-no-such-port: no such port (looked for /dev/lumo-no-such-port, "
                           "/dev/serial/by-id/lumo-no-such-port and ", 0), 0u) << detail;
    // A failed open leaves the state as it was before any connection, which is distinct from
    // state_disconnected.
    EXPECT_EQ(frame.connect_state(), state_never_connected);
    remember_port_name("");
}

TEST_F(OpenPort, ANetworkPortIsOpenedThroughSer2netAndItsLossDisconnects) {
    // unavailable() gives a reason when the server cannot be used here; the test is then skipped
    // with that reason instead of failing.
    if (const auto why = test::ser2net_server::unavailable()) GTEST_SKIP() << *why;
    auto phone = phone_marked(scratch, "networked_phone");
    // Declared after the phone, so it is destroyed first, while the terminal it serves still
    // exists.
    test::ser2net_server server(phone->slave_path());
    ASSERT_TRUE(server.listening()) << server.said();
    test::box_recorder boxes;
    CMainFrame frame;
    frame.show();
    test::handle_modals([&](QWidget* dialog) {
        auto* name = test::control<QLineEdit>(dialog, IDC_PORT_NAME);
        // Selecting everything makes the typed address replace any name the box already offers
        // instead of being added to it.
        name->selectAll();
        QTest::keyClicks(name, QString::fromStdString(server.address()));
        QTest::keyClick(name, Qt::Key_Return);
    });
    frame.open_port_action()->trigger();
    EXPECT_EQ(frame.connect_state(), state_connected);
    EXPECT_EQ(root_names(frame), std::vector<std::string>{"networked_phone"});

    // The server goes away: the next request finds the link lost, as with an unplugged
    // module, and the window says so.
    server.kill();
    // The refresh supplies the request that runs into the dead link. The state is waited for, as
    // it need not have changed when OnRefresh returns.
    frame.OnRefresh();
    ASSERT_TRUE(wait_until([&] { return frame.connect_state() == state_disconnected; }));
    EXPECT_TRUE(boxes.texts().contains(QString::fromStdString("The link to the phone on " + server.address() +
                                                              " was lost.")))
        << boxes.texts().join(" | ").toStdString();
    remember_port_name("");
}

// Two simulated phones stand for one module before and after its reset, so the directory listed
// tells which tty was opened. The OpenPort fixture is not used, because this test needs a module
// in its sysfs tree.
TEST(DeviceMenuIdentity, AModuleIsKnownByItsByIdLinkAndFoundAgainOnTheNextConnect) {
    test::scratch_dir scratch;
    auto before = phone_marked(scratch, "before_reset");
    auto after = phone_marked(scratch, "after_reset");
    test::sysfs_fixture sysfs;
    test::fake_usb_device module;
    module.product = "LTE Module";
    module.serial = "SN7";
    sysfs.add_serial_module(module, 0, 4);
    sysfs.make_link("dev/ttyUSB0", before->slave_path());
    sysfs.add_by_id_link("usb-Lumo_LTE_Module_SN7-if00-port0", "ttyUSB0");
    const std::string dev = sysfs.root() + "/dev";
    const std::string by_id = dev + "/serial/by-id/usb-Lumo_LTE_Module_SN7-if00-port0";
    // Both roots are set before the frame is built, since its Device menu is read straight
    // afterwards.
    test::scoped_env sysfs_env{"LUMO_SYSFS_ROOT", sysfs.root()};
    test::scoped_env dev_env{"LUMO_DEV_ROOT", dev};

    CMainFrame frame;
    const QList<QAction*> items = frame.device_menu()->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), "LTE Module (ttyUSB0), serial SN7");
    EXPECT_EQ(items[0]->toolTip().toStdString(),
              dev + "/ttyUSB0, USB 05C6:9091, interface 00, serial SN7, " + by_id + ": you may open it.");
    // Choosing the item only selects the port; the connection is made by connect_action below.
    items[0]->trigger();
    EXPECT_EQ(frame.selected_port(), by_id) << "remembered by the name that outlives a reset";
    frame.show();
    frame.connect_action()->trigger();
    EXPECT_EQ(root_names(frame), std::vector<std::string>{"before_reset"});
    frame.connect_action()->trigger();  // disconnect

    // The module resets and comes back as ttyUSB3; udev moves its by-id link.
    fs::remove(dev + "/ttyUSB0");
    fs::remove(by_id);
    sysfs.make_link("dev/ttyUSB3", after->slave_path());
    sysfs.add_by_id_link("usb-Lumo_LTE_Module_SN7-if00-port0", "ttyUSB3");
    // Nothing is chosen in the menu again. The selection is still the by-id link, which now leads
    // to ttyUSB3 and so to the second phone.
    frame.connect_action()->trigger();
    EXPECT_EQ(frame.connect_state(), state_connected);
    QTreeWidgetItem* root = frame.tree_view()->topLevelItem(0);
    // root_names() would be content with any row, even one left from the first connection, so this
    // waits for the new marker as the sole child.
    EXPECT_TRUE(wait_until([root] {
        return root->childCount() == 1 && root->child(0)->text(0) == QStringLiteral("after_reset");
    }));
}

}  // namespace
}  // namespace lumo

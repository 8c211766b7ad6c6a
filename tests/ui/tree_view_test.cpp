// The directory tree, driven like a user: listing, protected directories, the popup,
// creating and deleting directories.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "ui/detail_list_view.h"
#include "ui/efs_tree_view.h"
#include "ui/icons.h"
#include "ui/main_frame.h"
#include "ui_test_support.h"
#include "worker/efs_thread.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::wait_until;

// Keeps the order shown on screen, so comparing the result with a vector checks the sorting as
// well as the names.
std::vector<std::string> child_names(const QTreeWidgetItem* item) {
    std::vector<std::string> names;
    for (int i = 0; i < item->childCount(); ++i) names.push_back(item_name(item->child(i)));
    return names;
}

// What the phone lists for a folder: its entries by name.
std::vector<std::pair<std::string, bool>> host_entries(const std::string& folder) {
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto& e : fs::directory_iterator(folder))
        entries.emplace_back(e.path().filename().string(), e.is_directory() && !e.is_symlink());
    // directory_iterator gives no fixed order. Names in a folder are unique, so the flag in the
    // pair has no influence on the sorting.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Icons and pixmaps have no comparison by content, so both are turned into images and compared by
// pixels. The 16 by 16 request has to match the size of the expected picture.
bool same_picture(const QIcon& icon, QIcon::Mode mode, const QPixmap& expected) {
    return icon.pixmap(16, 16, mode).toImage() == expected.toImage();
}

// Right-clicks the item and runs `act` on the popup that opens.
void right_click_item(CEFSTreeView* tree, QTreeWidgetItem* item, std::function<void(QMenu*)> act) {
    // A failed ASSERT in a helper leaves the helper, not the test that called it; the caller runs
    // on with the failure recorded.
    ASSERT_NE(item, nullptr);
    // The handler has to be armed before the click: an open menu can hold the click until it is
    // closed, and nothing after that line would run to close it.
    test::handle_popup(std::move(act));
    test::right_click(tree->viewport(), tree->visualItemRect(item).center());
}

// Each test gets a fresh simulated phone and window, so directories made or deleted in one test
// are not seen by the next. A failed connection in SetUp keeps the test body from running.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(setup.connect()); }
    CEFSTreeView* tree() { return setup.frame().tree_view(); }

    test::phone_and_frame setup;
};

TEST_F(TreeTest, ConnectingShowsTheRootsDirectoriesInTheTreeAndAllEntriesInTheList) {
    const auto entries = host_entries(setup.host_path(""));
    std::vector<std::string> directories, all;
    for (const auto& [name, is_dir] : entries) {
        if (is_dir) directories.push_back(name);
        all.push_back(name);
    }
    QTreeWidgetItem* root = tree()->topLevelItem(0);
    EXPECT_EQ(item_name(root), "/");
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(child_names(root), directories);
    // The list shows the entries in the opposite order to the tree: host names a, b, c are
    // expected there as c, b, a.
    std::reverse(all.begin(), all.end());
    EXPECT_EQ(setup.list_names(), all);

    EXPECT_EQ(tree()->GetItemPath(root), "/");
    EXPECT_EQ(tree()->GetItemPath(setup.tree_item("/efs")), "/efs");
    EXPECT_TRUE(tree()->selectedItems().isEmpty());  // nothing highlighted yet
}

TEST_F(TreeTest, DoubleClickListsADirectoryWithPathsJoinedOnce) {
    QTreeWidgetItem* efs = setup.tree_item("/efs");
    ASSERT_NE(efs, nullptr);
    // As the user does it: a double-click on the item's row.
    const QRect row = tree()->visualItemRect(efs);
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, row.center());
    // The click returns before the worker has listed anything. The wait sees the children arrive,
    // and the drain after it lets the rest of the queued work finish before the list is read.
    ASSERT_TRUE(wait_until([efs] { return efs->childCount() > 0; }));
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(tree()->GetSelectedPath(), "/efs");
    EXPECT_EQ(tree()->GetSelectedText(), "efs");
    EXPECT_TRUE(efs->isExpanded());

    std::vector<std::string> directories, all;
    for (const auto& [name, is_dir] : host_entries(setup.host_path("/efs"))) {
        if (is_dir) directories.push_back(name);
        all.push_back(name);
    }
    EXPECT_EQ(child_names(efs), directories);
    std::reverse(all.begin(), all.end());
    EXPECT_EQ(setup.list_names(), all);

    ASSERT_TRUE(setup.open_directory("/efs/config"));
    // open_directory finds only items that the tree already holds, so /efs/config has to be listed
    // before its child carrier can be opened.
    ASSERT_TRUE(setup.open_directory("/efs/config/carrier"));
    EXPECT_EQ(tree()->GetSelectedPath(), "/efs/config/carrier");
    EXPECT_EQ(child_names(setup.tree_item("/efs/config/carrier")),
              (std::vector<std::string>{"generic", "vendor_a"}));

    // Relisting /efs collapses everything below it to one level.
    ASSERT_TRUE(setup.open_directory("/efs"));
    // The path lookup steps from item to item and gives null at the first missing one; here config
    // is there again but has no children.
    EXPECT_EQ(setup.tree_item("/efs/config/carrier"), nullptr);
    EXPECT_EQ(setup.tree_item("/efs/config")->childCount(), 0);
}

TEST_F(TreeTest, ProtectedDirectoriesShowTheProhibitionSignAndDoNotList) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    for (const char* path : {"/efs/private_keys", "/efs/safe_mode"}) {
        QTreeWidgetItem* item = setup.tree_item(path);
        ASSERT_NE(item, nullptr) << path;
        EXPECT_TRUE(same_picture(item->icon(0), QIcon::Normal, protected_pixmap())) << path;
        // The sign stays the same when the item is selected, unlike the ordinary directory below,
        // which changes from the folder to the page picture.
        EXPECT_TRUE(same_picture(item->icon(0), QIcon::Selected, protected_pixmap())) << path;
    }
    QTreeWidgetItem* sys = setup.tree_item("/efs/sys");
    EXPECT_TRUE(same_picture(sys->icon(0), QIcon::Normal, folder_pixmap()));
    EXPECT_TRUE(same_picture(sys->icon(0), QIcon::Selected, page_pixmap()));
    EXPECT_FALSE(same_picture(sys->icon(0), QIcon::Normal, protected_pixmap()));

    // A double-click on one, in the tree or in the list, says why nothing opens.
    const auto rows = setup.list_names();
    // Listing /efs has sent requests of its own. Clearing them here means that an opendir found
    // later can only come from the double-clicks.
    setup.phone().clear_requests();
    test::box_recorder boxes;
    QTreeWidgetItem* keys = setup.tree_item("/efs/private_keys");
    test::double_click(tree()->viewport(), tree()->visualItemRect(keys).center());
    CDetailListView* list = setup.frame().list_view();
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "safe_mode") row = list->topLevelItem(i);
    ASSERT_NE(row, nullptr);
    const QRect cell = list->visualItemRect(row);
    // The point lies 20 pixels from the left edge so that it falls on the name; the middle of a
    // wide row may belong to another column.
    test::double_click(list->viewport(), QPoint(cell.left() + 20, cell.center().y()));
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(boxes.texts(), (QStringList{"The directory private_keys is a protected directory: it is not opened.",
                                          "The directory safe_mode is a protected directory: it is not opened."}));
    const auto requests = test::decode_requests(setup.phone().requests());
    EXPECT_TRUE(test::requests_of(requests, sim::efs_cmd::opendir).empty());
    EXPECT_EQ(setup.tree_item("/efs/private_keys")->childCount(), 0);
    EXPECT_EQ(setup.list_names(), rows);
}

TEST_F(TreeTest, AListingForANodeThatWasDeletedMeanwhileLeavesTheTreeAlone) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    // The id is kept instead of the item pointer, because the item is destroyed when the root is
    // listed again. An id that has lost its item can still be looked up and gives null.
    const tree_item_id sys = tree()->id_of(setup.tree_item("/efs/sys"));
    ASSERT_NE(sys, 0u);
    ASSERT_TRUE(setup.open_directory("/"));  // replaces the efs node and everything below
    EXPECT_EQ(tree()->item_for(sys), nullptr);
    const int before = tree()->topLevelItem(0)->childCount();

    // From the worker's thread, as a queued listing would arrive.
    std::vector<efs_dir_entry> entries(1);
    entries[0].type = entry_directory;
    entries[0].name = "ghost";
    std::atomic<bool> done{false};
    std::thread worker([&] {
        tree()->PopulateChildren(sys, entries);
        done = true;
    });
    // This thread keeps processing events while the worker calls into the tree. Joining at once
    // would hang if that call waits for the window's thread.
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(tree()->topLevelItem(0)->childCount(), before);
    EXPECT_EQ(setup.tree_item("/efs/sys"), nullptr);

    // Through the real worker: the list still shows the listing.
    setup.phone().clear_requests();
    // The request carries a path that still exists on the phone and the id of a node that is gone.
    // The path decides what is listed, so the list fills, while the stale id must leave the tree
    // as it was.
    post_request(setup.frame().worker_thread(), WM_EFS_LIST_DIR, new efs_list_request{"/efs/sys", sys});
    ASSERT_TRUE(setup.drain());
    const auto names = setup.list_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "version.txt"), names.end());
    EXPECT_EQ(tree()->topLevelItem(0)->childCount(), before);
}

TEST_F(TreeTest, ARightClickSelectsTheItemUnderTheCursorShowsThePopupThenTheContextBox) {
    test::box_recorder boxes;
    // With /nv selected, a right-click on /efs makes /efs the selected item first.
    QTreeWidgetItem* nv = setup.tree_item("/nv");
    // A single click selects /nv without listing it, so the later change to /efs can be put down
    // to the right-click.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualItemRect(nv).center());
    ASSERT_EQ(tree()->GetSelectedPath(), "/nv");
    QStringList shown;
    std::string selected_while_shown;
    // Each flag starts as the opposite of what is expected below, so the checks fail if the popup
    // handler does not run.
    bool file_enabled = true, directory_enabled = false, link_enabled = true, delete_enabled = false;
    // The lambda runs while the menu is open, which is the moment to read the selection: after the
    // menu has closed it would not show that the item was selected first.
    right_click_item(tree(), setup.tree_item("/efs"), [&](QMenu* menu) {
        selected_while_shown = tree()->GetSelectedPath();
        for (QAction* a : menu->actions()) shown << a->text();
        QMenu* sub = menu->actions().value(0)->menu();
        ASSERT_NE(sub, nullptr);
        const QList<QAction*> items = sub->actions();
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items[0]->text(), "&File");
        EXPECT_EQ(items[1]->text(), "&Direcotry");
        EXPECT_EQ(items[2]->text(), "&Link");
        file_enabled = items[0]->isEnabled();
        directory_enabled = items[1]->isEnabled();
        link_enabled = items[2]->isEnabled();
        delete_enabled = menu->actions().value(1)->isEnabled();
        menu->close();
    });
    EXPECT_EQ(shown, (QStringList{"&New", "&Delete"}));
    EXPECT_EQ(selected_while_shown, "/efs");
    EXPECT_FALSE(file_enabled);
    EXPECT_TRUE(directory_enabled);
    EXPECT_FALSE(link_enabled);
    EXPECT_TRUE(delete_enabled);
    EXPECT_EQ(tree()->selectedItems(), QList<QTreeWidgetItem*>{setup.tree_item("/efs")});
    // The context box follows the popup.
    EXPECT_EQ(boxes.texts(), QStringList{"OnContextMenu"});

    // On empty space the selection stays, and so does the popup for it.
    const QPoint empty(20, tree()->viewport()->height() - 4);
    // Guards the test's own geometry: with a tree tall enough to reach the bottom of the viewport,
    // the point would hit an item and prove nothing about empty space.
    ASSERT_EQ(tree()->itemAt(empty), nullptr);
    bool popup_shown = false;
    test::handle_popup([&](QMenu* menu) {
        popup_shown = true;
        menu->close();
    });
    test::right_click(tree()->viewport(), empty);
    EXPECT_TRUE(popup_shown);
    EXPECT_EQ(tree()->GetSelectedPath(), "/efs");
    EXPECT_EQ(boxes.texts(), (QStringList{"OnContextMenu", "OnContextMenu"}));
}

TEST_F(TreeTest, NewDirectoryFromThePopupCreatesItAndShowsItUnderTheSelectedNode) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    QString proposed;
    // Set up before the action is triggered, because the dialog opens inside the trigger and needs
    // an answer before that returns.
    test::handle_modals([&](QWidget* w) {
        auto* edit = test::control<QLineEdit>(w, IDC_PATH);
        proposed = edit->text();
        edit->setText("/efs/made_here");
        test::click(w, IDOK);
    });
    auto popup = tree()->make_popup();
    popup->actions().value(0)->menu()->actions().value(1)->trigger();  // New, Direcotry
    // The proposal is the selected directory with a slash added, ready for a name to be typed. The
    // root already ends in one, hence "/" and not "//" further down.
    EXPECT_EQ(proposed, "/efs/");
    ASSERT_TRUE(setup.drain());
    EXPECT_TRUE(fs::is_directory(setup.host_path("/efs/made_here")));
    EXPECT_NE(setup.tree_item("/efs/made_here"), nullptr);

    // On the root the proposal is "/" itself.
    tree()->setCurrentItem(tree()->topLevelItem(0));
    // The first handler was spent on one dialog, so the second dialog needs its own. Cancel leaves
    // the phone unchanged.
    test::handle_modals([&](QWidget* w) {
        proposed = test::control<QLineEdit>(w, IDC_PATH)->text();
        test::click(w, IDCANCEL);
    });
    tree()->OnNewDirectory();
    EXPECT_EQ(proposed, "/");
}

TEST_F(TreeTest, DeleteDirectoryAsksThenRemovesTheTreeAndRelistsTheParent) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    // Opening /efs/data also makes it the current item, which is what the Delete action below
    // works on.
    ASSERT_TRUE(setup.open_directory("/efs/data"));
    test::box_recorder boxes(box_answer::cancel);
    setup.phone().clear_requests();
    tree()->make_popup()->actions().value(1)->trigger();  // Delete, answered Cancel
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Are you sure you want to delete the directory data ?");
    EXPECT_EQ(boxes.boxes()[0].buttons, box_buttons::ok_cancel);
    ASSERT_TRUE(setup.drain());
    EXPECT_TRUE(fs::exists(setup.host_path("/efs/data/logs/2024/01/modem.log")));
    // Cancel must stop the command before anything is sent, so the request log is checked in
    // addition to the files.
    EXPECT_TRUE(test::requests_of(test::decode_requests(setup.phone().requests()), sim::efs_cmd::rmdir).empty());

    // The same recorder now answers OK, so the second Delete differs from the first in the answer
    // alone.
    boxes.answer_with(box_answer::ok);
    tree()->make_popup()->actions().value(1)->trigger();  // Delete, answered OK
    ASSERT_TRUE(setup.drain());
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/data")));
    EXPECT_EQ(setup.tree_item("/efs/data"), nullptr);
    EXPECT_NE(setup.tree_item("/efs/sys"), nullptr);
    const auto listed = test::requests_of(test::decode_requests(setup.phone().requests()), sim::efs_cmd::opendir);
    ASSERT_FALSE(listed.empty());
    // Removing a tree may itself open directories, so only the last opendir is compared: it has to
    // be the parent, sent with its trailing slash.
    EXPECT_EQ(listed.back().path, "/efs/");
}

TEST_F(TreeTest, ClearScrubRemovesTheFixedDirectoryWhateverIsSelected) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    // Without this check the test would also pass on a phone that never had the file.
    ASSERT_TRUE(fs::exists(setup.host_path("/efs_public/fs_scrub/1/scrub_log.txt")));
    tree()->OnClearScrub();
    ASSERT_TRUE(setup.drain());
    EXPECT_FALSE(fs::exists(setup.host_path("/efs_public/fs_scrub/1/scrub_log.txt")));
    // /efs is the selected directory here, so its surviving child shows that the selection was not
    // what got removed.
    EXPECT_TRUE(fs::exists(setup.host_path("/efs/sys")));
}

// --- commands act on the directory the user pointed at ---

TEST_F(TreeTest, TheRightClickedDirectoryIsTheOneDeleted) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    ASSERT_TRUE(setup.open_directory("/efs/data"));  // selected and listed
    std::set<std::string> expected;
    // The paths are relative to the phone's root and have no leading slash. The filter takes out
    // the logs folder and what lies below it; the rest must still be there after the delete.
    for (const std::string& path : test::all_paths(setup.host_path("")))
        if (path.rfind("efs/data/logs", 0) != 0) expected.insert(path);

    test::box_recorder boxes;
    right_click_item(tree(), setup.tree_item("/efs/data/logs"), [](QMenu* menu) { test::choose(menu, "&Delete"); });
    ASSERT_TRUE(setup.drain());
    // Only the first text is compared, because the context box that follows the popup is recorded
    // too.
    EXPECT_EQ(boxes.texts().value(0), "Are you sure you want to delete the directory logs ?");
    EXPECT_EQ(test::all_paths(setup.host_path("")), expected);
    EXPECT_EQ(setup.tree_item("/efs/data/logs"), nullptr);
    EXPECT_NE(setup.tree_item("/efs/data"), nullptr);
}

TEST_F(TreeTest, CreatingADirectoryElsewhereLeavesTheSelectedNodesChildrenAlone) {
    struct make_case {
        const char* typed;
        const char* created;  // on the host, below the phone's root
        const char* shown;    // the tree item that shows it afterwards; "" for none
    };
    // The cases differ in where the new directory's parent stands in the tree. In none of them may
    // the listing that follows be put under /efs, although /efs is the selected node.
    const make_case cases[] = {
        {"/nv/newdir", "nv/newdir", "/nv/newdir"},            // the node of /nv is shown: relisted
        {"/efs/with_slash/", "efs/with_slash", ""},           // lists /efs/with_slash/ itself, shown nowhere
        {"/efs/config/ims/deep", "efs/config/ims/deep", ""},  // the node of /efs/config/ims is not shown
    };
    ASSERT_TRUE(setup.open_directory("/efs"));
    // This pointer is used through the whole loop. That works because no case lists the root,
    // which would replace the /efs item.
    QTreeWidgetItem* efs = setup.tree_item("/efs");
    const std::vector<std::string> children = child_names(efs);
    test::box_recorder boxes;  // the context box after each right-click
    for (const auto& c : cases) {
        test::handle_modals([&](QWidget* w) {
            auto* edit = test::control<QLineEdit>(w, IDC_PATH);
            // Ctrl+A selects the proposed path so that the typed one replaces it; otherwise the
            // keys would be added to "/efs/".
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QString::fromUtf8(c.typed));
            QTest::mouseClick(test::control(w, IDOK), Qt::LeftButton);
        });
        right_click_item(tree(), efs, [](QMenu* menu) {
            QTest::keyClick(menu, Qt::Key_N);  // opens "&New"
            // Once the submenu is open, it is the active popup in place of the menu passed in.
            auto* sub = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(sub, nullptr);
            test::choose(sub, "&Direcotry");
        });
        ASSERT_TRUE(setup.drain());
        EXPECT_TRUE(fs::is_directory(setup.host_path(std::string("/") + c.created))) << c.typed;
        EXPECT_EQ(child_names(efs), children) << c.typed;
        if (*c.shown) {
            EXPECT_NE(setup.tree_item(c.shown), nullptr) << c.typed;
        }
    }
}

TEST_F(TreeTest, DeletingTheRootOrAProtectedDirectoryIsRefused) {
    struct refused_case {
        const char* path;
        const char* message;
    };
    const refused_case cases[] = {
        {"/", "The root directory / cannot be deleted."},
        {"/efs/private_keys", "The protected directory private_keys cannot be deleted."},
        {"/efs/safe_mode", "The protected directory safe_mode cannot be deleted."},
    };
    ASSERT_TRUE(setup.open_directory("/efs"));
    // The snapshot covers the whole phone, so a refusal that still removed something elsewhere
    // would be noticed.
    const std::set<std::string> before = test::all_paths(setup.host_path(""));
    setup.phone().clear_requests();
    for (const auto& c : cases) {
        // One recorder for each case starts with no texts, so the exact comparison below sees the
        // boxes of this case alone.
        test::box_recorder boxes;
        right_click_item(tree(), setup.tree_item(c.path), [](QMenu* menu) { test::choose(menu, "&Delete"); });
        // The refusal, then the context box that follows every right-click.
        EXPECT_EQ(boxes.texts(), (QStringList{c.message, "OnContextMenu"})) << c.path;
    }
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::all_paths(setup.host_path("")), before);
    const auto requests = test::decode_requests(setup.phone().requests());
    // An unchanged phone could also mean that it turned the request down. The empty log shows that
    // the refusal was made before anything was sent.
    EXPECT_TRUE(test::requests_of(requests, sim::efs_cmd::rmdir).empty());
    EXPECT_TRUE(test::requests_of(requests, sim::efs_cmd::unlink).empty());
}

TEST_F(TreeTest, ADirectoryNameIsShownLiterallyInTheDeleteConfirmation) {
    // The markup has no closing tag because a slash would split the name into two path parts.
    const std::string name = "<b>x<br>y";
    // Made directly on the host, and before /efs is listed, so that the listing brings it into the
    // tree.
    ASSERT_TRUE(fs::create_directory(setup.host_path("/efs/" + name)));
    ASSERT_TRUE(setup.open_directory("/efs"));

    // Real message boxes: the confirmation, answered Cancel, then the context box.
    QStringList texts;
    std::vector<Qt::TextFormat> formats;
    // No box_recorder is used in this test, as its hook would answer in place of the real boxes
    // whose labels are examined here.
    test::handle_modals(
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            texts << box->text();
            // The label is found by the object name that QMessageBox gives it. Its format decides
            // whether "<b>" is drawn as typed or taken as markup.
            formats.push_back(box->findChild<QLabel*>("qt_msgbox_label")->textFormat());
            // The confirmation has a Cancel button and the context box does not, so one handler
            // can answer both.
            QAbstractButton* answer = box->button(QMessageBox::Cancel) ? box->button(QMessageBox::Cancel)
                                                                       : box->button(QMessageBox::Ok);
            QTest::mouseClick(answer, Qt::LeftButton);
        },
        2);
    right_click_item(tree(), setup.tree_item("/efs/" + name), [](QMenu* menu) { test::choose(menu, "&Delete"); });
    // The lambda runs from a timer for each box, so both texts have to be in before they are
    // compared.
    ASSERT_TRUE(wait_until([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts.value(0), QString::fromStdString("Are you sure you want to delete the directory " + name + " ?"));
    EXPECT_EQ(formats, (std::vector<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
    ASSERT_TRUE(setup.drain());
    EXPECT_TRUE(fs::is_directory(setup.host_path("/efs/" + name)));
}

}  // namespace
}  // namespace lumo

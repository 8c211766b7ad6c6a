// The entry list, driven like a user: rows, drops from the desktop, the popup and its
// commands.
#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <sys/stat.h>
#include <utime.h>
#include <functional>
#include <set>

#include "ui/detail_list_view.h"
#include "ui/efs_tree_view.h"
#include "ui/entry_text.h"
#include "ui/main_frame.h"
#include "ui_test_support.h"
#include "worker/efs_thread.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::random_bytes;
using test::wait_until;
using test::name_cell;
using test::right_click_row;
using test::drop_files;
using test::row_named;

// Builds a listing entry without a phone. One `time` value goes into all three time fields, and
// the mode is that of a regular file whatever the type, so a test of directory or link rows can
// show that such details are left out.
efs_dir_entry entry(efs_entry_type type, const std::string& name, std::int32_t size = 0, std::int32_t time = 0) {
    efs_dir_entry e;
    e.type = type;
    e.name = name;
    e.size = size;
    e.mtime = e.atime = e.ctime = time;
    // Octal 0100644 is a regular file with rw-r--r--. In decimal it is 33188, the text the rows
    // test expects in the Mode column.
    e.mode = 0100644;
    return e;
}

// The two lists run in parallel: `enabled[i]` belongs to `captions[i]`, in menu order.
struct popup_state {
    std::vector<bool> enabled;
    QStringList captions;
};

// Builds the popup for the current selection without showing it and notes its items. Building it
// also sets `m_strContextPath`, which some tests rely on, so calling this is more than a query.
popup_state popup_of(CDetailListView* list) {
    popup_state state;
    auto popup = list->make_popup();
    for (QAction* a : popup->actions()) {
        state.captions << a->text();
        state.enabled.push_back(a->isEnabled());
    }
    return state;
}

// Runs a popup command without opening the menu on screen. The assertions here end only this
// helper, not the calling test. A command that opens a dialog runs it inside `a->trigger()`, so
// the dialog's handler must be installed before the call.
void trigger(CDetailListView* list, const QString& caption) {
    auto popup = list->make_popup();
    for (QAction* a : popup->actions())
        if (a->text() == caption) {
            ASSERT_TRUE(a->isEnabled()) << caption.toStdString();
            a->trigger();
            return;
        }
    // Reached only when the loop found no such caption, since both the match and its failed
    // assertion return earlier. Captions are compared whole, ampersands included.
    FAIL() << "no item " << caption.toStdString();
}

// Clicks the middle of the item's visible rectangle, in viewport coordinates. With a null item the
// assertion leaves this helper but the test goes on, so callers check the selection afterwards.
void click_tree_item(CEFSTreeView* tree, QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers = {}) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, tree->visualItemRect(item).center());
}


// The file rows' names, top to bottom (directory rows left out).
std::vector<std::string> file_rows(CDetailListView* list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (row_type(list->topLevelItem(i)) == entry_file) names.push_back(row_name(list->topLevelItem(i)));
    return names;
}

// Clicks the heading of `column`, as the user does.
void click_heading(CDetailListView* list, int column) {
    QHeaderView* header = list->header();
    // The position is relative to the header's viewport, which is also where the click is sent.
    // Ten pixels in keeps it off the section's left border, where a header takes a press as the
    // start of a resize.
    const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);

}

// What a box shows of a local file it asks to replace.
std::string local_facts(const std::string& path) {
    // Must be called after the local file is written and before a copy replaces it, because both
    // its size and its time go into the text. For the 3 byte content "old" the result starts with
    // "3 bytes, modified ".
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Narrowed to 32 bits because `time_text` is used here on the same kind of time value the
    // phone's entries carry.
    std::string time = time_text(static_cast<std::int32_t>(st.st_mtime));
    time.pop_back();  // the line feed
    return std::to_string(st.st_size) + " bytes, modified " + time;
}

TEST(ListRows, RowsStandInReverseOrderWithTheTextsOfTheirType) {
    // The expected time texts are in UTC, so the zone has to be set, and read in by `tzset()`,
    // before any row is filled. The setting stays in force for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    CDetailListView list;
    EXPECT_EQ(list.columnCount(), 8);
    const QStringList headings = {"Name", "Size", "Type", "Modified", "Attributes", "Mode", "Accessed",
                                  "Status Change"};
    const int widths[] = {260, 150, 190, 260, 200, 200, 200, 200};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(list.headerItem()->text(i), headings[i]);
        EXPECT_EQ(list.columnWidth(i), widths[i]);
    }

    // Five entries in, four rows out, last entry first: huge, link, dir, empty.dat, with the one
    // of type 7 skipped. The size 0x80000000 becomes the lowest 32-bit value, -2147483648, and has
    // to be shown as it is, sign included.
    list.FillFromEntries("/efs", {entry(entry_file, "empty.dat", 0, 0), entry(entry_directory, "dir", 9, 9),
                          entry(entry_link, "link", 9, 9), entry(static_cast<efs_entry_type>(7), "odd"),
                          entry(entry_file, "huge", static_cast<std::int32_t>(0x80000000u), 1700000000)});
    ASSERT_EQ(list.topLevelItemCount(), 4);  // the unknown type gets no row
    // Collects a row's eight cells, so that one comparison covers the whole row and a failure
    // prints all of it.
    const auto texts = [&](int row) {
        QStringList cells;
        for (int c = 0; c < 8; ++c) cells << list.topLevelItem(row)->text(c);
        return cells;
    };
    EXPECT_EQ(texts(0), (QStringList{"huge", "-2147483648 bytes", "File", "Tue Nov 14 22:13:20 2023\n", "-AD",
                                     "33188", "Tue Nov 14 22:13:20 2023\n", "Tue Nov 14 22:13:20 2023\n"}));
    // The link and the directory were given size 9 and time 9, yet their cells are empty: the
    // details are filled in for file rows only.
    EXPECT_EQ(texts(1), (QStringList{"link", "", "Link", "", "", "", "", ""}));
    EXPECT_EQ(texts(2), (QStringList{"dir", "", "Directory", "", "", "", "", ""}));
    EXPECT_EQ(texts(3), (QStringList{"empty.dat", "0 bytes", "File", "Thu Jan  1 00:00:00 1970\n", "-AD", "33188",
                                     "Thu Jan  1 00:00:00 1970\n", "Thu Jan  1 00:00:00 1970\n"}));

    // The line feed stays in the text but is not shown: a time cell is one line high.
    QStyleOptionViewItem option;
    // Takes over the list's font and style, without which the size hints below would not be those
    // of the list itself.
    option.initFrom(&list);
    const QAbstractItemModel* model = list.model();
    // The name has no line feed, so its cell gives the height of one line to compare the time cell
    // with.
    const int name_height = list.itemDelegate()->sizeHint(option, model->index(0, 0)).height();
    EXPECT_EQ(list.itemDelegate()->sizeHint(option, model->index(0, 3)).height(), name_height);

    // A new listing replaces every row.
    list.FillFromEntries("/efs", {entry(entry_file, "only")});
    ASSERT_EQ(list.topLevelItemCount(), 1);
    EXPECT_EQ(list.topLevelItem(0)->text(0), "only");
}

// Starts each test with a connected window that lists /efs/data, a phone with an empty request
// log, and a home folder of its own. Tests change the phone's files directly through
// `setup.host_path()` and look at the same files afterwards.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in `SetUp` makes googletest skip the test body, so the tests can take
        // the connection and the listing for granted.
        ASSERT_TRUE(setup.connect());
        ASSERT_TRUE(setup.open_directory("/efs"));
        ASSERT_TRUE(setup.open_directory("/efs/data"));
        // Drops the requests made by connecting and opening, so that the log holds what the test
        // itself causes.
        setup.phone().clear_requests();
    }
    CDetailListView* list() { return setup.frame().list_view(); }
    CEFSTreeView* tree() { return setup.frame().tree_view(); }
    // Selects one row from code, without a mouse event. Clearing first removes rows left selected
    // by an earlier step. The assertion on a missing row ends only this helper.
    void select_row(const std::string& name) {
        QTreeWidgetItem* row = row_named(list(), name);
        ASSERT_NE(row, nullptr) << name;
        list()->clearSelection();
        list()->setCurrentItem(row);
    }

    // Members are built in the order they are declared. `home` has to stand before `home_env`,
    // whose initializer reads its path, and both environment changes are in place before `SetUp`
    // connects. They are undone in the reverse order.
    test::phone_and_frame setup;
    test::scratch_dir local;
    // The user's home, where the download folder is proposed (and made when missing).
    test::scratch_dir home;
    test::scoped_env home_env{"HOME", home.path()};
    // Without this variable the XDG default applies, $HOME/.config, which is where the download
    // folder test writes its user-dirs.dirs. A value from the developer's own session would lead
    // the lookup elsewhere.
    test::scoped_env config_env{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(ListTest, DroppedFilesAreCopiedOneDialogEachInDropOrder) {
    std::vector<std::string> contents;
    QStringList paths;
    // The files are 1500, 2524 and 3548 bytes long, so content that ended up under another file's
    // name would not compare equal.
    for (int i = 0; i < 3; ++i) {
        contents.push_back(random_bytes(1500 + i * 1024, 10 + i));
        const std::string path = local.path() + "/drop" + std::to_string(i) + ".bin";
        test::write_file(path, contents.back());
        paths << QString::fromStdString(path);
    }
    QStringList targets;
    int dialog = 0;
    // Has to be installed before the drop, and is told to expect three dialogs. The counter is
    // compared before it is raised: the values 0, 1 and 2 give OK, Cancel, OK.
    test::handle_modals(
        [&](QWidget* w) {
            targets << test::control<QLineEdit>(w, IDC_PHONE_PATH)->text();
            // The second one is cancelled; the third still comes.
            test::click(w, dialog++ == 1 ? IDCANCEL : IDOK);
        },
        3);
    ASSERT_TRUE(drop_files(list()->viewport(), paths));
    // The drop has returned before any dialog opened: the drag source does not wait.
    EXPECT_TRUE(targets.isEmpty());
    // The dialogs come up once events are processed again, which happens during this wait.
    ASSERT_TRUE(wait_until([&] { return targets.size() == 3; }));
    EXPECT_EQ(targets, (QStringList{"/efs/data/drop0.bin", "/efs/data/drop1.bin", "/efs/data/drop2.bin"}));
    // The third target is noted before its dialog is accepted, so the wait above can end while
    // copying is still to come. The files may be read only after this drain.
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::read_file(setup.host_path("/efs/data/drop0.bin")), contents[0]);
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/data/drop1.bin")));
    EXPECT_EQ(test::read_file(setup.host_path("/efs/data/drop2.bin")), contents[2]);
    EXPECT_NE(row_named(list(), "drop0.bin"), nullptr);  // relisted
    EXPECT_NE(row_named(list(), "drop2.bin"), nullptr);
    // The list shows the plain number of bytes with no thousands separator, unlike the properties
    // box, which writes "2,500 bytes".
    EXPECT_EQ(row_named(list(), "drop0.bin")->text(1), "1500 bytes");
}

// The listed path "/" already ends in a slash, so joining it with the name must not add a second
// one: "/at_root.txt", not "//at_root.txt".
TEST_F(ListTest, ADropAtTheRootTargetsSlashAndTheName) {
    const std::string path = local.path() + "/at_root.txt";
    test::write_file(path, "root file");
    ASSERT_TRUE(setup.open_directory("/"));
    QString target;
    test::handle_modals([&](QWidget* w) {
        target = test::control<QLineEdit>(w, IDC_PHONE_PATH)->text();
        test::click(w, IDOK);
    });
    ASSERT_TRUE(drop_files(list()->viewport(), {QString::fromStdString(path)}));
    ASSERT_TRUE(wait_until([&] { return !target.isEmpty(); }));
    EXPECT_EQ(target, "/at_root.txt");
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::read_file(setup.host_path("/at_root.txt")), "root file");
}

TEST_F(ListTest, ADropOnAProtectedDirectoryIsRefusedAndWhileDisconnectedSaysSo) {
    const std::string path = local.path() + "/secret.txt";
    test::write_file(path, "no");
    // Alive for the whole test, so the boxes of both refusals add up in one list: one text after
    // the first drop, two after the second.
    test::box_recorder boxes;
    // Double-clicks do not list a protected directory; a listing of it, such as the
    // one after creating a directory inside it, does.
    post_request(setup.frame().worker_thread(), WM_EFS_LIST_DIR, new efs_list_request{"/efs/private_keys", 0});
    ASSERT_TRUE(setup.drain());
    // The key file's row proves that the protected directory is the listed one now. Without it the
    // drop would go to /efs/data and the refusal would not be tested.
    ASSERT_NE(row_named(list(), "device.key"), nullptr);
    drop_files(list()->viewport(), {QString::fromStdString(path)});
    ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); }));
    EXPECT_EQ(boxes.texts(), QStringList{"Cann't transfer file to protected directory!"});

    ASSERT_TRUE(setup.open_directory("/efs/sys"));
    setup.frame().connect_action()->trigger();  // disconnect
    // The drop comes after the disconnect, so the missing connection has to be noticed before a
    // dialog is offered.
    drop_files(list()->viewport(), {QString::fromStdString(path)});
    ASSERT_TRUE(wait_until([&] { return boxes.texts().size() == 2; }));
    EXPECT_EQ(boxes.texts().back(), "Not connected");  // and no dialog came up (the watchdog would fail)
    // That a file is absent means something only after a wrongly started copy has had time to
    // write it.
    test::pump(100);
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/private_keys/secret.txt")));
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/sys/secret.txt")));

    // Only the list takes drops.
    EXPECT_FALSE(setup.frame().acceptDrops());
    // Both the tree and its viewport are asked, since in an item view the mouse and drop events
    // arrive at the viewport.
    EXPECT_FALSE(tree()->acceptDrops());
    EXPECT_FALSE(tree()->viewport()->acceptDrops());
}

TEST_F(ListTest, PopupCopiesAndDeletesFilesAndShowsPropertiesOfAnyRow) {
    // The six items of the original popup, then the window's own: the hex view, and the
    // upload into the listed directory, which needs no row.
    const QStringList captions = {"&New", "&Open", "&Copy Data From PC", "Copy Data &To PC", "&Delete",
                                  "&Propertes", "&Hex View", "Copy File To P&hone..."};
    // By position these are "&Propertes" (5) and the upload (7). It is the state expected for a
    // link and a directory selected together; copying to the PC (3), which a directory alone
    // allows, is off there.
    const std::vector<bool> properties_only = {false, false, false, false, false, true, false, true};
    list()->clearSelection();
    popup_state none = popup_of(list());
    EXPECT_EQ(none.captions, captions);
    EXPECT_EQ(none.enabled, (std::vector<bool>{false, false, false, false, false, false, false, true}));

    // A directory is copied to the PC with its tree.
    select_row("logs");
    // "&Delete" (4) is off for a directory in this popup, although the Delete key does remove
    // directories, as `TheDeleteKeyDeletesTheSelectedRowsAfterOneConfirmation` shows.
    EXPECT_EQ(popup_of(list()).enabled, (std::vector<bool>{false, false, false, true, false, true, false, true}));
    // For a directory the context path is the bare name, for a file the full phone path, as the
    // check after the next selection shows. Code that uses `m_strContextPath` has to know which of
    // the two it got.
    EXPECT_EQ(list()->m_strContextPath, "logs");

    select_row("one_byte.bin");
    EXPECT_EQ(popup_of(list()).enabled, (std::vector<bool>{false, false, false, true, true, true, true, true}));
    EXPECT_EQ(list()->m_strContextPath, "/efs/data/one_byte.bin");

    // With two rows selected, the one higher up counts.
    ASSERT_TRUE(setup.open_directory("/efs"));
    select_row("data_link");
    // Adds a second row while the current item stays at data_link, so a command that looked at the
    // current item instead of the topmost selected row could give a different name.
    row_named(list(), "config")->setSelected(true);
    EXPECT_EQ(popup_of(list()).enabled, properties_only);
    // Which of the two stands higher depends on the order of the listing, so the expected name is
    // worked out from the row positions instead of being written down.
    EXPECT_EQ(list()->GetSelectedName(), list()->indexOfTopLevelItem(row_named(list(), "data_link")) <
                                                 list()->indexOfTopLevelItem(row_named(list(), "config"))
                                             ? "data_link"
                                             : "config");
}

TEST_F(ListTest, CopyToThePcThroughThePopupAndTheDialog) {
    select_row("odd_2500.bin");
    const std::string destination = local.path() + "/fetched.bin";
    QString phone_label, proposed;
    // The proposal is read before it is overwritten with the test's own destination; in the other
    // order the test would read back its own text.
    test::handle_modals([&](QWidget* w) {
        phone_label = test::control<QLabel>(w, IDC_PHONE_FILE)->text();
        auto* edit = test::control<QLineEdit>(w, IDC_PATH);
        proposed = edit->text();
        edit->setText(QString::fromStdString(destination));
        test::click(w, IDOK);
    });
    trigger(list(), "Copy Data &To PC");
    // No wait is needed here: the dialog has been opened and closed by the time `trigger` returns.
    // The copy itself is finished only after the drain further down.
    EXPECT_EQ(phone_label, "/efs/data/odd_2500.bin");
    EXPECT_EQ(proposed.toStdString(), home.path() + "/Downloads/odd_2500.bin");
    // Making the proposal created the folder. The scratch home did not have it, and the file
    // itself went to another place.
    EXPECT_TRUE(fs::is_directory(home.path() + "/Downloads"));
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::read_file(destination), test::read_file(setup.host_path("/efs/data/odd_2500.bin")));
    // Guards the comparison above, which would also hold if both reads came back empty.
    EXPECT_EQ(test::read_file(destination).size(), 2500u);

    // Cancel copies nothing.
    const std::string other = local.path() + "/not_fetched.bin";
    // The path is typed in before Cancel, so a copy started in spite of it would leave a file at a
    // known place.
    test::handle_modals([&](QWidget* w) {
        test::control<QLineEdit>(w, IDC_PATH)->setText(QString::fromStdString(other));
        test::click(w, IDCANCEL);
    });
    trigger(list(), "Copy Data &To PC");
    ASSERT_TRUE(setup.drain());
    EXPECT_FALSE(fs::exists(other));
}

// What the dialog proposes for the selected file.
std::string proposal_for(CDetailListView* list) {
    // Opens the copy dialog, reads the proposed path and cancels, so nothing is copied. A download
    // folder created while the proposal was made does stay behind, and callers check for it.
    QString proposed;
    test::handle_modals([&](QWidget* w) {
        proposed = test::control<QLineEdit>(w, IDC_PATH)->text();
        test::click(w, IDCANCEL);
    });
    // Returns after the dialog has closed, so `proposed` is filled in by then. The command works
    // on the selected row, which the caller has to choose first.
    list->OnEfsCopyDataToPc();
    return proposed.toStdString();
}

TEST_F(ListTest, TheProposalFollowsTheConfiguredDownloadFolderAndCreatesNothingOutsideHome) {
    select_row("odd_2500.bin");
    fs::create_directories(home.path() + "/.config");
    // Writes the one line that names the folder, such as XDG_DOWNLOAD_DIR="$HOME/Incoming/phone".
    // It is rewritten between proposals within one window, so the setting has to be read anew for
    // each proposal.
    const auto configure = [&](const std::string& folder) {
        test::write_file(home.path() + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + folder + "\"\n");
    };
    configure("$HOME/Incoming/phone");
    EXPECT_EQ(proposal_for(list()), home.path() + "/Incoming/phone/odd_2500.bin");
    EXPECT_TRUE(fs::is_directory(home.path() + "/Incoming/phone"));

    // Outside the home folder and missing: not made; the home folder is proposed.
    const std::string outside = local.path() + "/shared/downloads";
    configure(outside);
    EXPECT_EQ(proposal_for(list()), home.path() + "/odd_2500.bin");
    // Looks at the upper of the two missing folders, so a path that was created only halfway would
    // be noticed too.
    EXPECT_FALSE(fs::exists(local.path() + "/shared"));

    // Outside the home folder and there: used.
    fs::create_directories(outside);
    // The setting is the same as in the step before. Only the existence of the folder has changed,
    // and that alone decides between it and the home folder.
    EXPECT_EQ(proposal_for(list()), outside + "/odd_2500.bin");
}

TEST_F(ListTest, TheProposedLocalPathStaysInsideTheDownloadFolder) {
    // Names a phone could send that are not plain file names: two that stand for directories and
    // two that contain separators. Each has to end up as a single name directly below Downloads.
    for (const char* name : {"..", ".", "../../escape", "a/b"}) {
        // Puts the row into the list directly, so no file of that name has to exist on the phone;
        // the dialog is cancelled before anything is fetched.
        list()->FillFromEntries("/efs/data", {entry(entry_file, name, 1)});
        list()->setCurrentItem(list()->topLevelItem(0));
        QString proposed;
        test::handle_modals([&](QWidget* w) {
            proposed = test::control<QLineEdit>(w, IDC_PATH)->text();
            test::click(w, IDCANCEL);
        });
        list()->OnEfsCopyDataToPc();
        const fs::path path(proposed.toStdString());
        // Catches the names with separators: joined unchanged, "a/b" would give the parent
        // Downloads/a. For ".." the parent of Downloads/.. is still Downloads, so this check alone
        // would pass, and the two checks on the last component are needed as well.
        EXPECT_EQ(path.parent_path().string(), home.path() + "/Downloads") << name;
        EXPECT_NE(path.filename(), "..") << name;
        EXPECT_NE(path.filename(), ".") << name;
    }
}

TEST_F(ListTest, DeleteAsksNamingThePhonePathAndDoesWhatTheAnswerSays) {
    // Taken before the loop, to be compared with the totals after the delete.
    const std::string before_totals = setup.frame().status_text().toStdString();
    // Cancel has to come first: its round leaves the file in place for the round that deletes it.
    for (const box_answer answer : {box_answer::cancel, box_answer::ok}) {
        test::box_recorder boxes(answer);
        right_click_row(list(), "odd_2500.bin", [](QMenu* menu) { test::choose(menu, "&Delete"); });
        ASSERT_TRUE(setup.drain());
        // Exactly one box: the question was asked once and no error message followed it.
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, "Are you sure you want to delete /efs/data/odd_2500.bin ?");
        EXPECT_EQ(boxes.boxes()[0].buttons, box_buttons::ok_cancel);
        const bool kept = answer == box_answer::cancel;
        EXPECT_EQ(fs::exists(setup.host_path("/efs/data/odd_2500.bin")), kept);
        EXPECT_EQ(row_named(list(), "odd_2500.bin") != nullptr, kept);  // relisted after a delete
        EXPECT_NE(row_named(list(), "one_byte.bin"), nullptr);
    }
    // The totals were asked for again: the space the file took is free.
    EXPECT_NE(setup.frame().status_text().toStdString(), before_totals);
}

TEST_F(ListTest, TheDeleteKeyDeletesTheSelectedRowsAfterOneConfirmation) {
    ASSERT_TRUE(setup.open_directory("/efs/data"));
    // These pointers are good only until the next listing, which replaces the rows. They are used
    // for the clicks and for the row order, both before the first key press.
    QTreeWidgetItem* first = row_named(list(), "one_byte.bin");
    QTreeWidgetItem* second = row_named(list(), "logs");
    ASSERT_TRUE(first && second);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, name_cell(list(), first));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, name_cell(list(), second));
    ASSERT_EQ(list()->selected_rows().size(), 2u);
    // Listed top to bottom, whichever was clicked first.
    const bool file_first = list()->indexOfTopLevelItem(first) < list()->indexOfTopLevelItem(second);
    const std::string file_line = "/efs/data/one_byte.bin";
    const std::string dir_line = "the directory /efs/data/logs with everything in it";
    // The question has one line for each entry in row order, and a directory's line says that its
    // content goes too. The order comes from the listing, so both arrangements are provided for.
    const std::string expected = "Are you sure you want to delete these 2 entries?\n" +
                                 (file_first ? file_line + "\n" + dir_line : dir_line + "\n" + file_line);
    // Paths are relative to the phone's root and have no leading slash, such as
    // "efs/data/one_byte.bin".
    const std::set<std::string> before = test::all_paths(setup.host_path(""));

    // The second round selects nothing again: after Cancel the selection has to be as it was, so
    // the same question comes up. Only then does OK delete the entries.
    for (const box_answer answer : {box_answer::cancel, box_answer::ok}) {
        test::box_recorder boxes(answer);
        QTest::keyClick(list(), Qt::Key_Delete);
        ASSERT_TRUE(setup.drain());
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text.toStdString(), expected);
    }
    // What should be left is everything from before except the file and the paths that start with
    // "efs/data/logs", meaning the directory and what is below it. Comparing the whole tree also
    // shows that nothing else was lost or added.
    std::set<std::string> expected_paths;
    for (const std::string& p : before)
        if (p != "efs/data/one_byte.bin" && p.rfind("efs/data/logs", 0) != 0) expected_paths.insert(p);
    EXPECT_EQ(test::all_paths(setup.host_path("")), expected_paths);
    EXPECT_EQ(row_named(list(), "one_byte.bin"), nullptr);
    EXPECT_EQ(row_named(list(), "logs"), nullptr);
}

TEST_F(ListTest, OpenCopiesTheContextFileToLvTxtAndTheOtherCommandsOnlyTalk) {
    select_row("one_byte.bin");
    // Called for its side effect; the returned state is not needed. `OnEfsOpen` and
    // `OnEfsShowPath` act on the context path set here.
    popup_of(list());  // opening the popup sets the context file
    // The copy goes to the working directory under a fixed name. One left by an earlier run has to
    // go first, or it could pass for the new one.
    fs::remove("lv.txt");
    list()->OnEfsOpen();
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::read_file("lv.txt"), test::read_file(setup.host_path("/efs/data/one_byte.bin")));

    test::box_recorder boxes;
    list()->OnEfsNew();
    list()->OnEfsCopyDataFromPc();
    list()->OnEfsShowPath();
    EXPECT_EQ(boxes.texts(), (QStringList{"Please drag file to here", "Please drag file to here",
                                          "/efs/data/one_byte.bin"}));
}

// --- every command acts on what the list shows ---

// Deletes the row through its popup and copies another to the PC through the popup
// and the dialog; drops a file and accepts its dialog. Returns the copy's destination.
std::string delete_copy_and_drop(test::phone_and_frame& setup, const std::string& deleted, const std::string& copied,
                                 const std::string& dropped, const std::string& local_folder) {
    CDetailListView* list = setup.frame().list_view();
    // The delete asks a question, so the caller must keep a `box_recorder` that answers OK alive
    // during this call. The rows named must be in the current listing.
    right_click_row(list, deleted, [](QMenu* menu) { test::choose(menu, "&Delete"); });
    // Expectations are used in this function because it returns a string, and googletest's fatal
    // assertions work only in functions that return void. The lambda below returns nothing and can
    // use one.
    EXPECT_TRUE(setup.drain());

    const std::string destination = local_folder + "/fetched.bin";
    test::handle_modals([&](QWidget* w) {
        auto* edit = test::control<QLineEdit>(w, IDC_PATH);
        ASSERT_NE(edit, nullptr) << "not the copy dialog";
        // Selects the proposed path, so that the typed text replaces it instead of being added to
        // it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromStdString(destination));
        QTest::mouseClick(test::control(w, IDOK), Qt::LeftButton);
    });
    right_click_row(list, copied, [](QMenu* menu) { test::choose(menu, "Copy Data &To PC"); });
    // The copy has to finish before the drop starts, since the caller compares the fetched file
    // with the phone's.
    EXPECT_TRUE(setup.drain());

    bool dialog_done = false;
    test::handle_modals([&](QWidget* w) {
        QTest::mouseClick(test::control(w, IDOK), Qt::LeftButton);
        dialog_done = true;
    });
    EXPECT_TRUE(drop_files(list->viewport(), {QString::fromStdString(dropped)}));
    // The drop returns before its dialog opens. The handler refers to the local flag, so this
    // function must not end until the dialog has been answered.
    EXPECT_TRUE(wait_until([&] { return dialog_done; }));
    EXPECT_TRUE(setup.drain());
    return destination;
}

TEST_F(ListTest, CommandsActOnTheListedDirectoryNotOnTheTreeSelection) {
    // Decoys where the tree's selection would lead.
    test::write_file(setup.host_path("/efs/private_keys/one_byte.bin"), "decoy");
    test::write_file(setup.host_path("/efs/private_keys/odd_2500.bin"), "decoy");
    const std::string dropped = local.path() + "/dropped.txt";
    test::write_file(dropped, "dropped here");
    // Read before the commands run, so the comparison uses the content the real file had and not
    // something a command left there.
    const std::string odd = test::read_file(setup.host_path("/efs/data/odd_2500.bin"));

    // One click selects a protected directory without listing it; the list still
    // shows /efs/data, and that is where everything happens.
    test::box_recorder boxes;
    // From here on the two views disagree: the tree points to the protected directory and the list
    // shows another one. The checks that follow make sure of this, since otherwise the test would
    // prove nothing.
    click_tree_item(tree(), setup.tree_item("/efs/private_keys"));
    ASSERT_EQ(tree()->GetSelectedPath(), "/efs/private_keys");
    ASSERT_NE(row_named(list(), "one_byte.bin"), nullptr);

    const std::string fetched = delete_copy_and_drop(setup, "one_byte.bin", "odd_2500.bin", dropped, local.path());
    ASSERT_TRUE(setup.drain());
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/data/one_byte.bin")));
    EXPECT_EQ(test::read_file(setup.host_path("/efs/private_keys/one_byte.bin")), "decoy");
    // The decoy of the same name holds "decoy", so the content tells which of the two files was
    // fetched.
    EXPECT_EQ(test::read_file(fetched), odd);
    EXPECT_EQ(test::read_file(setup.host_path("/efs/data/dropped.txt")), "dropped here");
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/private_keys/dropped.txt")));
    // Only the delete's question: the drop was not refused, /efs/data is not protected.
    EXPECT_EQ(boxes.texts(), QStringList{"Are you sure you want to delete /efs/data/one_byte.bin ?"});

    // The relistings showed the listed directory again, with the changes.
    EXPECT_EQ(row_named(list(), "one_byte.bin"), nullptr);
    EXPECT_NE(row_named(list(), "dropped.txt"), nullptr);
    // No decoy was made with this name, so its row shows that /efs/data was relisted. The name
    // odd_2500.bin could not tell, as it exists in both directories.
    EXPECT_NE(row_named(list(), "exact_1k.bin"), nullptr);
}

TEST_F(ListTest, WithTheTreeSelectionEmptiedNothingOutsideTheListedDirectoryChanges) {
    // Decoys at the root, where "/" + name would lead.
    test::write_file(setup.host_path("/one_byte.bin"), "decoy");
    test::write_file(setup.host_path("/odd_2500.bin"), "decoy");
    const std::string dropped = local.path() + "/dropped.txt";
    test::write_file(dropped, "dropped here");

    // A Ctrl+click on the selected item clears the selection.
    click_tree_item(tree(), setup.tree_item("/efs/data"), Qt::ControlModifier);
    ASSERT_TRUE(tree()->selectedItems().isEmpty());
    // No item is selected, yet a path is still returned, so this function must not be taken as a
    // sign that something is selected.
    EXPECT_EQ(tree()->GetSelectedPath(), "/efs/data");  // the caret stays: the tree's commands act on it

    // Taken after the decoys were written, so they belong to the expected result. One path is then
    // taken out and one put in, and a command that went to "/" instead would change a different
    // path.
    std::set<std::string> expected = test::all_paths(setup.host_path(""));
    test::box_recorder boxes;  // the delete's question, answered OK
    const std::string fetched = delete_copy_and_drop(setup, "one_byte.bin", "odd_2500.bin", dropped, local.path());
    ASSERT_TRUE(setup.drain());
    expected.erase("efs/data/one_byte.bin");
    expected.insert("efs/data/dropped.txt");
    EXPECT_EQ(test::all_paths(setup.host_path("")), expected);
    EXPECT_EQ(test::read_file(fetched), test::read_file(setup.host_path("/efs/data/odd_2500.bin")));
}

TEST_F(ListTest, ARightClickSelectsTheRowUnderTheCursorAndEmptySpaceNone) {
    // Selected first so that a delete acting on the old selection, and not on the row under the
    // cursor, would remove the wrong file and be noticed.
    QTreeWidgetItem* kept = row_named(list(), "exact_1k.bin");
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, name_cell(list(), kept));
    ASSERT_EQ(list()->GetSelectedName(), "exact_1k.bin");
    test::box_recorder boxes;  // the delete's question, answered OK

    right_click_row(list(), "one_byte.bin", [](QMenu* menu) { test::choose(menu, "&Delete"); });
    ASSERT_TRUE(setup.drain());
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/data/one_byte.bin")));
    EXPECT_TRUE(fs::exists(setup.host_path("/efs/data/exact_1k.bin")));

    // Below the last row: no row is selected and only the upload into the listed
    // directory can be chosen.
    QTreeWidgetItem* odd = row_named(list(), "odd_2500.bin");
    ASSERT_NE(odd, nullptr);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, name_cell(list(), odd));
    // Something has to be selected here, or the empty selection at the end would not show that the
    // right-click cleared it.
    ASSERT_FALSE(list()->selectedItems().isEmpty());
    const QPoint empty(20, list()->viewport()->height() - 4);
    // Makes sure that the point near the bottom edge is free. If the rows filled the viewport, the
    // click would hit one of them and the test would check something else.
    ASSERT_EQ(list()->itemAt(empty), nullptr);
    std::vector<bool> enabled;
    // Notes the item states of the popup that really opened, then closes it without choosing, so
    // no command runs.
    test::handle_popup([&](QMenu* menu) {
        for (QAction* a : menu->actions()) enabled.push_back(a->isEnabled());
        menu->close();
    });
    test::right_click(list()->viewport(), empty);
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, false, false, false, true}));
    EXPECT_TRUE(list()->selectedItems().isEmpty());
}

TEST_F(ListTest, EnterAndDoubleClickOpenADirectoryRowAndBackspaceGoesUp) {
    // Backspace: the parent, selected in the tree.
    QTest::keyClick(list(), Qt::Key_Backspace);
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(list()->m_strListedPath, "/efs");
    EXPECT_EQ(tree()->GetSelectedPath(), "/efs");

    // Enter on a directory row opens it.
    list()->setCurrentItem(row_named(list(), "config"));
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(list()->m_strListedPath, "/efs/config");
    EXPECT_EQ(tree()->GetSelectedPath(), "/efs/config");
    EXPECT_NE(row_named(list(), "carrier"), nullptr);

    // So does a double-click.
    test::double_click(list()->viewport(), name_cell(list(), row_named(list(), "carrier")));
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(list()->m_strListedPath, "/efs/config/carrier");
    EXPECT_EQ(tree()->GetSelectedPath(), "/efs/config/carrier");

    // Enter on a file row does nothing; Backspace at the root neither.
    ASSERT_TRUE(setup.open_directory("/"));
    test::write_file(setup.host_path("/root_file.txt"), "x");
    // Opened a second time because the file was written after the first listing and has no row
    // until the directory is listed again.
    ASSERT_TRUE(setup.open_directory("/"));
    list()->setCurrentItem(row_named(list(), "root_file.txt"));
    // The log must not contain the listing just made, as the check below is that the two keys
    // cause no `opendir` at all.
    setup.phone().clear_requests();
    // `Key_Enter` is the keypad's key, `Key_Return` above the main one; between them the test
    // covers both.
    QTest::keyClick(list(), Qt::Key_Enter);
    QTest::keyClick(list(), Qt::Key_Backspace);
    ASSERT_TRUE(setup.drain());
    EXPECT_TRUE(test::requests_of(test::decode_requests(setup.phone().requests()), sim::efs_cmd::opendir).empty());
    EXPECT_EQ(list()->m_strListedPath, "/");
}

TEST_F(ListTest, F5RelistsAndAHeadingClickSortsBySizeAndTimeValues) {
    // Sizes whose texts sort otherwise than their values: "10240 bytes" < "9 bytes".
    test::write_file(setup.host_path("/efs/data/nine.bin"), std::string(9, 'n'));
    test::write_file(setup.host_path("/efs/data/two_hundred.bin"), std::string(200, 't'));
    test::write_file(setup.host_path("/efs/data/ten_k.bin"), std::string(10240, 'k'));
    // The files are on the phone already but not in the list, so the row found after F5 can come
    // only from the relisting.
    ASSERT_EQ(row_named(list(), "nine.bin"), nullptr);
    QTest::keyClick(&setup.frame(), Qt::Key_F5);
    ASSERT_TRUE(setup.drain());
    ASSERT_NE(row_named(list(), "nine.bin"), nullptr);
    // The phone's order until a heading is clicked.
    EXPECT_FALSE(list()->isSortingEnabled());

    const std::vector<std::string> by_size = {"empty.dat",          "one_byte.bin", "nine.bin",  "two_hundred.bin",
                                              "exact_1k.bin",       "chunk_plus_one.bin", "odd_2500.bin",
                                              "ten_k.bin",          "large_64k.bin"};
    click_heading(list(), CDetailListView::col_size);
    EXPECT_EQ(file_rows(list()), by_size);
    EXPECT_EQ(row_name(list()->topLevelItem(0)), "logs");  // no size: first
    // A second click on the same heading turns the order round. `file_rows` leaves out the
    // directory, so the files alone are compared with the reversed list.
    click_heading(list(), CDetailListView::col_size);
    EXPECT_EQ(file_rows(list()), std::vector<std::string>(by_size.rbegin(), by_size.rend()));

    // A new listing keeps the order asked for.
    QTest::keyClick(&setup.frame(), Qt::Key_F5);
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(file_rows(list()), std::vector<std::string>(by_size.rbegin(), by_size.rend()));

    // By time: the values, not the weekday names the cells start with.
    const std::vector<std::string> by_time = {"ten_k.bin", "nine.bin", "two_hundred.bin"};
    const std::time_t base = 1700000000;  // a Tuesday; +1 day: Wednesday, +2 days: Thursday
    for (std::size_t i = 0; i < by_time.size(); ++i) {
        // Each file is one day, 86400 seconds, later than the one before. Both the access and the
        // modification time are set.
        const utimbuf times{base + 86400 * static_cast<std::time_t>(i), base + 86400 * static_cast<std::time_t>(i)};
        ASSERT_EQ(::utime(setup.host_path("/efs/data/" + by_time[i]).c_str(), &times), 0);
    }
    QTest::keyClick(&setup.frame(), Qt::Key_F5);
    ASSERT_TRUE(setup.drain());
    click_heading(list(), CDetailListView::col_modified);
    const auto files = file_rows(list());
    ASSERT_GE(files.size(), 3u);
    // Clicking a new heading starts with the ascending order, so the earliest times come first.
    // Only the top three are compared, which relies on the other files having later times; the
    // size check above keeps `begin() + 3` in range.
    EXPECT_EQ(std::vector<std::string>(files.begin(), files.begin() + 3), by_time);
}

TEST_F(ListTest, DetailsThePhoneDidNotGiveAreShownAsUnknownWithOneWarning) {
    // Directory replies without details, and every stat of an entry refused.
    setup.phone().set_readdir_details(sim::readdir_details::zero);
    setup.phone().set_error(sim::efs_cmd::stat, 13);
    QTest::keyClick(&setup.frame(), Qt::Key_F5);
    ASSERT_TRUE(setup.drain());
    // One warning in the status bar, over the totals.
    const QString warning = setup.frame().status_warning();
    // The number of entries in the middle is left open; only the fixed start and the end with the
    // directory are compared.
    EXPECT_TRUE(warning.startsWith("The phone did not give the details of ") &&
                warning.endsWith(" in /efs/data: shown as ?"))
        << warning.toStdString();
    EXPECT_TRUE(setup.frame().status_text().startsWith("Total = "));
    // An entry without details still gets its row, and the unknown cells say "?" instead of
    // showing a zero that looks like a real value.
    QTreeWidgetItem* row = row_named(list(), "odd_2500.bin");
    ASSERT_NE(row, nullptr);
    for (const int column : {CDetailListView::col_size, CDetailListView::col_modified, CDetailListView::col_mode})
        EXPECT_EQ(row->text(column), "?") << column;

    // With the details back, the same row shows them.
    setup.phone().reset_faults();
    QTest::keyClick(&setup.frame(), Qt::Key_F5);
    ASSERT_TRUE(setup.drain());
    // Looked up again, since the relisting replaced the row the pointer referred to.
    row = row_named(list(), "odd_2500.bin");
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->text(CDetailListView::col_size), "?");
}

TEST_F(ListTest, PropertiesShowTheEntrysModeSizeAndTimes) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct properties_case {
        const char* name;
        std::regex shown;
    };
    // The size text follows from 2500 / 1024 = 2.441, shown as 2.44 KiB. In the octal mode the
    // leading 100 marks a regular file and the leading 40 a directory. The day of the month may be
    // padded with a blank, hence the class that accepts a space or a digit.
    const properties_case cases[] = {
        {"odd_2500.bin", std::regex("/efs/data/odd_2500.bin\nType: File\nMode: -rw-r--r-- \\(octal 100644\\)\n"
                                    "Size: 2,500 bytes \\(2\\.44 KiB\\)\nModified: \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n"
                                    "Accessed: .+\nStatus changed: .+")},
        {"logs", std::regex("/efs/data/logs\nType: Directory\nMode: drwxr-xr-x \\(octal 40755\\)\n(.|\n)*")},
    };
    // The permissions are set first in each round, so the expected mode does not depend on the
    // umask the files were made under. The first letter decides: "logs" gets 0755, the file 0644.
    for (const auto& c : cases) {
        test::box_recorder boxes;
        ::chmod(setup.host_path(std::string("/efs/data/") + c.name).c_str(), c.name[0] == 'l' ? 0755 : 0644);
        right_click_row(list(), c.name, [](QMenu* menu) { test::choose(menu, "&Propertes"); });
        ASSERT_TRUE(setup.drain());
        ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); })) << c.name;
        // `regex_match` has to cover the whole text. A dot does not match a line feed, which is
        // why the directory's pattern ends in (.|\n)* to take in the remaining lines.
        EXPECT_TRUE(std::regex_match(boxes.texts().front().toStdString(), c.shown)) << boxes.texts().front().toStdString();
    }
    // The modified time is the file's.
    struct stat st {};
    ::stat(setup.host_path("/efs/data/odd_2500.bin").c_str(), &st);
    test::box_recorder boxes;
    right_click_row(list(), "odd_2500.bin", [](QMenu* menu) { test::choose(menu, "&Propertes"); });
    ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); }));
    // The box shows the time without the line feed `time_text` ends with. The "\n" added in the
    // search makes sure the line ends right after the time.
    std::string modified = time_text(static_cast<std::int32_t>(st.st_mtime));
    modified.pop_back();
    EXPECT_NE(boxes.texts().front().toStdString().find("Modified: " + modified + "\n"), std::string::npos);
}

TEST_F(ListTest, CopyToThePcAsksBeforeReplacingATypedLocalFile) {
    const std::string destination = local.path() + "/there.bin";
    for (const box_answer answer : {box_answer::cancel, box_answer::ok}) {
        // Written anew in each round, so both start from the same 3 bytes. The facts are taken
        // right after it, because writing also changes the modification time named in the
        // question.
        test::write_file(destination, "old");
        const std::string facts = local_facts(destination);
        test::box_recorder boxes(answer);
        test::handle_modals([&](QWidget* w) {
            test::control<QLineEdit>(w, IDC_PATH)->setText(QString::fromStdString(destination));
            test::click(w, IDOK);
        });
        right_click_row(list(), "odd_2500.bin", [](QMenu* menu) { test::choose(menu, "Copy Data &To PC"); });
        ASSERT_TRUE(setup.drain());
        ASSERT_EQ(boxes.boxes().size(), 1u);
        // Both sides: the PC's file and the phone's that would take its place.
        EXPECT_TRUE(std::regex_match(boxes.boxes()[0].text.toStdString(),
                                     std::regex("Replace " + destination + " \\(on the PC: " + facts +
                                                "\\)\nwith /efs/data/odd_2500\\.bin \\(on the phone: 2,500 bytes, "
                                                "modified .+\\)\\?")))
            << boxes.boxes()[0].text.toStdString();
        EXPECT_EQ(boxes.boxes()[0].buttons, box_buttons::ok_cancel);
        // After Cancel the local file still holds "old"; after OK it equals the phone's file.
        EXPECT_EQ(test::read_file(destination), answer == box_answer::ok
                                                    ? test::read_file(setup.host_path("/efs/data/odd_2500.bin"))
                                                    : "old");
    }
}

TEST_F(ListTest, SeveralFilesAreCopiedIntoAChosenFolderAskingForEachFileInTheWay) {
    // A plain click starts a new selection, then Ctrl+click adds the other two, which makes three
    // selected files.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, name_cell(list(), row_named(list(), "one_byte.bin")));
    for (const char* name : {"odd_2500.bin", "exact_1k.bin"})
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          name_cell(list(), row_named(list(), name)));
    const std::string folder = local.path();

    // A destination that is no folder is refused; the selection stays for another go.
    {
        // A regular file in the place where the dialog expects a folder. The refusal must name
        // this path.
        test::write_file(folder + "/odd_2500.bin", "old");
        test::box_recorder boxes;
        test::handle_modals([&](QWidget* w) {
            test::control<QLineEdit>(w, IDC_PATH)->setText(QString::fromStdString(folder + "/odd_2500.bin"));
            test::click(w, IDOK);
        });
        // The clicked row is one of the selected ones, and a right-click on it leaves the whole
        // selection as it is. The label "3 files from /efs/data" in the loop below depends on
        // that.
        right_click_row(list(), "one_byte.bin", [](QMenu* menu) { test::choose(menu, "Copy Data &To PC"); });
        ASSERT_EQ(boxes.texts(), QStringList{QString::fromStdString("Cannot copy the files to " + folder +
                                                                    "/odd_2500.bin: it is not a folder.")});
    }

    // Two of the three are in the way (one_byte.bin and odd_2500.bin); exact_1k.bin is
    // new and is copied unless the user cancels.
    struct answer_case {
        box_answer answer;  // given to every question
        std::size_t questions;
        bool replaced, new_copied;
    };
    // Two files are in the way, so answers for a single file lead to two questions, and the "all"
    // answers settle the second with the first. Cancel stops at the first question and also keeps
    // exact_1k.bin from being copied. That holds for any row order only if the questions are
    // settled before the first copy.
    const answer_case cases[] = {
        {box_answer::ok, 2, true, true},          {box_answer::skip, 2, false, true},
        {box_answer::ok_all, 1, true, true},      {box_answer::skip_all, 1, false, true},
        {box_answer::cancel, 1, false, false},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // Puts the folder back to the same start, since the round before may have replaced the two
        // files and added the third. Removing a file that is not there, as in the first round, is
        // no error.
        test::write_file(folder + "/odd_2500.bin", "old");
        test::write_file(folder + "/one_byte.bin", "old");
        fs::remove(folder + "/exact_1k.bin");
        test::box_recorder boxes(c.answer);
        QString label;
        test::handle_modals([&](QWidget* w) {
            label = test::control<QLabel>(w, IDC_PHONE_FILE)->text();
            test::control<QLineEdit>(w, IDC_PATH)->setText(QString::fromStdString(folder));
            test::click(w, IDOK);
        });
        right_click_row(list(), "odd_2500.bin", [](QMenu* menu) { test::choose(menu, "Copy Data &To PC"); });
        ASSERT_TRUE(setup.drain());
        EXPECT_EQ(label, "3 files from /efs/data");
        // Fatal, because the checks below read the first box and need it to exist. The count also
        // shows that no error box came up.
        ASSERT_EQ(boxes.boxes().size(), c.questions);
        EXPECT_EQ(boxes.boxes()[0].buttons, box_buttons::skip_replace);
        EXPECT_TRUE(boxes.texts()[0].contains("(on the PC: 3 bytes, modified ")) << boxes.texts()[0].toStdString();
        EXPECT_TRUE(boxes.texts()[0].contains("(on the phone: ")) << boxes.texts()[0].toStdString();
        for (const char* name : {"odd_2500.bin", "one_byte.bin"})
            EXPECT_EQ(test::read_file(folder + "/" + name),
                      c.replaced ? test::read_file(setup.host_path(std::string("/efs/data/") + name)) : "old")
                << name;
        EXPECT_EQ(fs::exists(folder + "/exact_1k.bin"), c.new_copied);
    }
}

TEST_F(ListTest, CommandsChosenWhileDisconnectedSayNotConnected) {
    struct command_case {
        const char* name;
        std::function<void()> choose;
    };
    // The lambdas only store what to do; none runs before the loop, which comes after the
    // disconnect. Those for the Delete key and Enter select their row first, as both keys act on
    // the selection.
    const command_case cases[] = {
        {"F5", [&] { QTest::keyClick(&setup.frame(), Qt::Key_F5); }},
        {"Delete key",
         [&] {
             select_row("one_byte.bin");
             QTest::keyClick(list(), Qt::Key_Delete);
         }},
        {"Enter on a directory",
         [&] {
             select_row("logs");
             QTest::keyClick(list(), Qt::Key_Return);
         }},
        {"Backspace", [&] { QTest::keyClick(list(), Qt::Key_Backspace); }},
        {"Properties",
         [&] { right_click_row(list(), "one_byte.bin", [](QMenu* menu) { test::choose(menu, "&Propertes"); }); }},
        {"Copy Data To PC",
         [&] { right_click_row(list(), "one_byte.bin", [](QMenu* menu) { test::choose(menu, "Copy Data &To PC"); }); }},
    };
    setup.frame().connect_action()->trigger();  // disconnect
    ASSERT_EQ(setup.frame().connect_state(), state_disconnected);
    // The recorders answer OK, so a delete that got as far as its question would go through and
    // show up as a difference from this snapshot.
    const std::set<std::string> before = test::all_paths(setup.host_path(""));
    for (const auto& c : cases) {
        test::box_recorder boxes;
        c.choose();
        // Gives a second box or a late command time to appear before the count is checked.
        test::pump(50);
        // Exactly one message: the connection is checked before a command asks its own question or
        // opens its dialog.
        EXPECT_EQ(boxes.texts(), QStringList{"Not connected"}) << c.name;
    }
    EXPECT_EQ(test::all_paths(setup.host_path("")), before);
    // The list still names its directory after the disconnect, and neither Enter nor Backspace has
    // moved it.
    EXPECT_EQ(list()->m_strListedPath, "/efs/data");
}

}  // namespace
}  // namespace lumo

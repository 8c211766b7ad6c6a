// The window for daily work, driven like a user against the simulated phone: failures
// that are told, questions before a phone file is replaced, a lost link, Cancel and
// the progress figures, closing during a copy, and F2.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "sim/efs_service.h"
#include "ui/detail_list_view.h"
#include "ui/dialog_copy_from_phone.h"
#include "ui/dialog_process.h"
#include "ui/dialog_write_file_to_phone.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::random_bytes;
using test::wait_until;
using test::row_named;

// Every test starts with a connected window that shows /efs/data. The helpers start an action
// through the real dialogs and return while the copy may still be running, so the tests call
// setup.drain() before they look at the result.
class DailyWork : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // window that is not connected.
        ASSERT_TRUE(setup.connect());
        ASSERT_TRUE(setup.open_directory("/efs"));
        ASSERT_TRUE(setup.open_directory("/efs/data"));
    }
    CMainFrame& frame() { return setup.frame(); }
    CDetailListView* list() { return frame().list_view(); }
    // The window is looked up by its object name at each call, and the result is null if there is
    // none; the callers below use it without a check.
    CDialogProcess* progress() { return frame().findChild<CDialogProcess*>(id_name(IDD_PROCESS)); }

    // The copy-to-phone dialog as a drop opens it, answered by clicking: "Overwrite
    // Allowed" when asked, then OK.
    void copy_to_phone(const std::string& local, const std::string& phone_path, bool overwrite_allowed) {
        CDialogWriteFileToPhone dialog(list());
        dialog.m_strLocalPath = local;
        dialog.m_strPhonePath = phone_path;
        // The handler has to be in place before exec(), which runs its own event loop and returns
        // only when the dialog is closed.
        test::handle_modals([&](QWidget* w) {
            if (overwrite_allowed) {
                auto* box = test::control<QCheckBox>(w, IDC_OVERWRITE_ALLOWED);
                // A check box reacts to clicks on its mark and label, not on the empty space
                // beside them, so the click goes near the left edge at half height instead of the
                // centre.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
                EXPECT_TRUE(box->isChecked());
            }
            test::click(w, IDOK);
        });
        dialog.exec();
    }

    // Copy Data To PC on the row `name`, the local path typed into the dialog.
    void copy_to_pc(const std::string& name, const std::string& local) {
        QTreeWidgetItem* row = row_named(list(), name);
        // An ASSERT in a helper leaves just the helper: the test is marked as failed but goes on
        // after the call.
        ASSERT_NE(row, nullptr) << name;
        // The command works on the list's selection, so a row left over from an earlier step is
        // dropped before this one is made current.
        list()->clearSelection();
        list()->setCurrentItem(row);
        test::handle_modals([&](QWidget* w) {
            test::control<QLineEdit>(w, IDC_PATH)->setText(QString::fromStdString(local));
            test::click(w, IDOK);
        });
        list()->OnEfsCopyDataToPc();
    }

    // Waits until the running copy has moved some bytes, then clicks Cancel.
    void cancel_when_under_way() {
        // A visible window alone is not enough: with the bar still at 0 the click could come
        // before any data moved, and the cancel would not hit the middle of a copy.
        ASSERT_TRUE(wait_until([&] { return progress()->isVisible() && progress()->progress_bar()->value() > 0; }));
        QPushButton* cancel = progress()->cancel_button();
        ASSERT_TRUE(cancel->isEnabled());
        QTest::mouseClick(cancel, Qt::LeftButton);
    }

    // Members are destroyed in reverse order, so the scratch folder goes first and the phone with
    // its window afterwards.
    test::phone_and_frame setup;
    test::scratch_dir local;
};

TEST_F(DailyWork, ReplacingAPhoneFileAsksUnlessOverwriteIsAllowed) {
    // `asked` tells whether the question must appear and `replaced` whether the new contents must
    // end up on the phone.
    struct replace_case {
        bool overwrite_allowed;
        box_answer answer;
        bool asked, replaced;
    };
    // In the last row the recorder would answer Cancel, so a question asked by mistake would also
    // show as a file that was not replaced.
    const replace_case cases[] = {
        {false, box_answer::cancel, true, false},
        {false, box_answer::ok, true, true},
        {true, box_answer::cancel, false, true},
    };
    const std::string target = setup.host_path("/efs/data/odd_2500.bin");
    const std::string source = local.path() + "/new.bin";
    test::write_file(source, random_bytes(3000, 7));
    for (const auto& c : cases) {
        const std::string old = random_bytes(2500, 1);
        // An earlier case may have replaced the file, so each one starts again from the 2500 old
        // bytes that the question has to name.
        test::write_file(target, old);
        test::box_recorder boxes(c.answer);
        copy_to_phone(source, "/efs/data/odd_2500.bin", c.overwrite_allowed);
        ASSERT_TRUE(setup.drain());
        // This has to be an ASSERT, since the lines below read the first box and there would be
        // none.
        ASSERT_EQ(boxes.boxes().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            // Both sides: the phone's file and the PC's that would take its place.
            EXPECT_TRUE(std::regex_match(boxes.texts()[0].toStdString(),
                                         std::regex(R"(Replace /efs/data/odd_2500\.bin \(on the phone: 2,500 bytes, )"
                                                    R"(modified .+\)\nwith .+/new\.bin \(on the PC: 3,000 bytes, )"
                                                    R"(modified .+\)\?)")))
                << boxes.texts()[0].toStdString();
            EXPECT_EQ(boxes.boxes()[0].buttons, box_buttons::ok_cancel);
        }
        EXPECT_EQ(test::read_file(target), c.replaced ? test::read_file(source) : old);
    }
    // Nothing but the file itself: no temporary file left behind.
    EXPECT_EQ(fs::exists(setup.host_path("/efs/data/new.bin")), false);
    // The names in the real folder behind the phone are counted against the rows of the list, so a
    // stray file that the list does not show makes the numbers differ.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(setup.host_path("/efs/data"))) names.insert(e.path().filename());
    EXPECT_EQ(names.size(), setup.list_names().size());
}

TEST_F(DailyWork, FailedCopiesAreToldNamingTheFileAndTheReason) {
    const std::string source = local.path() + "/photo.jpg";
    test::write_file(source, random_bytes(2000, 3));
    // `act` is run later, inside the loop, so anything it sets up on the phone takes effect in its
    // own case and not while the table is built.
    struct failure_case {
        const char* what;
        std::function<void()> act;
        std::string told;
    };
    const std::string missing = local.path() + "/no_such_folder/odd_2500.bin";
    const failure_case cases[] = {
        {"to the PC into a missing folder", [&] { copy_to_pc("odd_2500.bin", missing); },
         "cannot write " + missing + ": No such file or directory"},
        {"to the PC onto a folder", [&] { copy_to_pc("odd_2500.bin", local.path()); },
         "cannot write " + local.path() + ": Is a directory"},
        {"to the phone, refused",
         [&] {
             // From here on the simulated phone answers open requests with error 13, and the
             // message must give both the text and the number.
             setup.phone().set_error(sim::efs_cmd::open, 13);
             copy_to_phone(source, "/efs/data/photo.jpg", false);
         },
         "/efs/data/photo.jpg: Permission denied (error 13)"},
    };
    for (const auto& c : cases) {
        // A new recorder for each case makes front() the message of this copy and not that of the
        // one before.
        test::box_recorder boxes;
        c.act();
        ASSERT_TRUE(setup.drain()) << c.what;
        // The box may appear only after the queue is empty, so the drain alone does not prove that
        // it is there.
        ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); }, 3000)) << c.what;
        EXPECT_EQ(boxes.texts().front().toStdString(), c.told) << c.what;
        // Clears the injected error so that it cannot leak into a later case.
        setup.phone().reset_faults();
    }
    // A failed copy must leave nothing behind: no partial file on the phone, and no folder created
    // to make the path valid.
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/data/photo.jpg")));
    EXPECT_FALSE(fs::exists(local.path() + "/no_such_folder"));
}

TEST_F(DailyWork, ALostLinkDisconnectsClearsThePanesAndANewPhoneIsReachedAgain) {
    test::box_recorder boxes;
    // Read before the link is cut, because the phone gets another port when it starts again and
    // the message has to name the old one.
    const std::string old_port = setup.phone().slave_path();
    setup.phone().disconnect();  // the module is unplugged
    // Reloading makes the window talk to the phone, and that is how it notices the loss.
    QTest::keyClick(&frame(), Qt::Key_F5);
    ASSERT_TRUE(wait_until([&] { return frame().connect_state() == state_disconnected; }));
    ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); }));
    // Comparing the whole list checks the text and also that there is a single box.
    EXPECT_EQ(boxes.texts(), QStringList{QString::fromStdString("The link to the phone on " + old_port + " was lost.")});
    EXPECT_EQ(frame().status_text(), "Not connected: the link to the phone was lost");
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    // The root item of the tree stays; what was below it must be gone.
    EXPECT_EQ(frame().tree_view()->topLevelItem(0)->childCount(), 0);
    EXPECT_FALSE(frame().connect_action()->isChecked());
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(boxes.texts().size(), 1);  // told once, whatever was still queued
    // Requests that were still queued must not overwrite the reason shown in the status line.
    EXPECT_EQ(frame().status_text(), "Not connected: the link to the phone was lost");

    // The module comes back on a new port.
    ASSERT_TRUE(setup.phone().start());
    // The window does not know the new port yet, so it is put at the head of the port list and
    // then chosen by the first port's command.
    frame().add_leading_port("Lumo phone simulator (" + setup.phone().slave_path() + ")");
    frame().OnSelectPort(ID_FIRST_PORT);
    ASSERT_TRUE(setup.connect());
    EXPECT_TRUE(frame().status_text().startsWith("Total = "));
    ASSERT_TRUE(setup.open_directory("/efs"));
    EXPECT_FALSE(setup.list_names().empty());
}

// The connect action is a toggle: triggered while connected it disconnects, triggered again it
// connects. The phone's behaviour is changed in between, so that it applies to the whole next
// attempt.
TEST_F(DailyWork, AnUnansweredHandshakeGoesOnWhileThePhoneAnswersAndASilentPhoneIsTold) {
    // A port already switched answers without a handshake: the window goes on, as the
    // tool does.
    frame().connect_action()->trigger();  // disconnect
    setup.phone().set_ignore_handshake(true);
    frame().connect_action()->trigger();
    ASSERT_TRUE(setup.drain());
    // The missing handshake answer alone must not end the connection, as the phone still replies
    // to other requests; opening a directory proves that.
    EXPECT_EQ(frame().connect_state(), state_connected);
    ASSERT_TRUE(setup.open_directory("/efs"));
    EXPECT_FALSE(setup.list_names().empty());

    // Nothing answers at all: told, and disconnected.
    frame().connect_action()->trigger();  // disconnect
    setup.phone().set_silent(true);
    test::box_recorder boxes;
    frame().connect_action()->trigger();
    // Silence can only be noticed by waiting for answers that do not come, so the limit is far
    // above the 3000 used for failed copies.
    ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); }, 60000));
    EXPECT_EQ(boxes.texts(),
              QStringList{QString::fromStdString("The phone on " + setup.phone().slave_path() + " does not answer.")});
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(frame().connect_state(), state_disconnected);
    EXPECT_EQ(frame().status_text(), "Not connected: no answer from the phone");
}

// Cancel in the middle of a large copy, in each direction, onto an existing file and a
// new one: the old file stays as it was, and nothing half-copied is left.
TEST_F(DailyWork, CancelInTheMiddleOfACopyKeepsTheOldFileOnBothSides) {
    // With one delayed reply for each chunk, 400 chunks take at least 400 times 5 ms, which leaves
    // time to click Cancel before the copy is done.
    setup.phone().set_reply_delay(std::chrono::milliseconds(5));
    const std::string big = random_bytes(400 * 1024, 9);  // 400 chunks: two seconds at least
    // `to_phone` selects the direction; `destination_exists` is read for uploads, while a download
    // starts with an old local file in any case.
    struct cancel_case {
        const char* what;
        bool to_phone;
        bool destination_exists;
    };
    const cancel_case cases[] = {
        {"upload over an existing file", true, true},
        {"upload of a new file", true, false},
        {"download over an existing file", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::box_recorder boxes;
        const std::string old = "the old contents";
        const std::string phone_file = setup.host_path("/efs/data/big.bin");
        const std::string local_file = local.path() + "/big.bin";
        // Both files are removed first, so what an earlier case left cannot pass for a result of
        // this one.
        fs::remove(phone_file);
        fs::remove(local_file);
        if (c.to_phone) {
            test::write_file(local_file, big);
            if (c.destination_exists) test::write_file(phone_file, old);
        } else {
            test::write_file(phone_file, big);
            test::write_file(local_file, old);
        }
        // The file was written behind the window's back; opening the directory again loads the
        // list, where copy_to_pc must find the row.
        ASSERT_TRUE(setup.open_directory("/efs/data"));
        // The names on both sides are recorded after the preparation and just before the copy. If
        // they are the same afterwards, the cancelled copy left no temporary file and removed
        // nothing.
        const std::set<std::string> phone_before = test::all_paths(setup.host_path(""));
        const std::set<std::string> local_before = test::all_paths(local.path());

        if (c.to_phone) {
            // Overwriting is allowed here, so no question stands between the start of the upload
            // and the click on Cancel.
            copy_to_phone(local_file, "/efs/data/big.bin", true);
        } else {
            boxes.answer_with(box_answer::ok);  // yes, replace the local file
            copy_to_pc("big.bin", local_file);
        }
        cancel_when_under_way();
        ASSERT_TRUE(setup.drain());
        // The window may close a little after the last request is done, so its closing is waited
        // for separately.
        ASSERT_TRUE(wait_until([&] { return !progress()->isVisible(); }));

        EXPECT_EQ(test::all_paths(setup.host_path("")), phone_before);
        EXPECT_EQ(test::all_paths(local.path()), local_before);
        if (c.to_phone && c.destination_exists) {
            // Equal names do not show equal contents, so the old file is also read back.
            EXPECT_EQ(test::read_file(phone_file), old);
        }
        if (!c.to_phone) {
            EXPECT_EQ(test::read_file(local_file), old);
        }
        // A cancelled copy ended as asked: no failure is told.
        for (const QString& text : boxes.texts()) EXPECT_FALSE(text.startsWith("Cannot")) << text.toStdString();
    }
}

TEST_F(DailyWork, TheProgressWindowNamesTheCopyAndShowsBytesRateAndTimeLeft) {
    setup.phone().set_reply_delay(std::chrono::milliseconds(5));
    const std::string source = local.path() + "/video.bin";
    // 300 times 1024 is 307,200, the total that the figures below must show with its thousands
    // separator.
    test::write_file(source, random_bytes(300 * 1024, 4));
    copy_to_phone(source, "/efs/data/video.bin", true);
    ASSERT_TRUE(wait_until([&] { return progress()->isVisible() && progress()->progress_bar()->value() > 0; }));
    // The time left depends on a measured rate, so it may be missing from the first figures; the
    // test waits until the word appears.
    ASSERT_TRUE(wait_until([&] { return progress()->figures()->text().contains("left"); }));
    // The full sentence is looked for in the tool tip, while the visible caption need only end
    // with the file name, as long paths may be shortened there.
    EXPECT_EQ(progress()->caption()->toolTip().toStdString(), "Copying " + source + " to /efs/data/video.bin");
    EXPECT_TRUE(progress()->caption()->text().endsWith("video.bin")) << progress()->caption()->text().toStdString();
    EXPECT_TRUE(std::regex_match(progress()->figures()->text().toStdString(),
                                 std::regex(R"([\d,]+ of 307,200 bytes, [\d.]+ (bytes|KiB|MiB)/s, \d+:\d\d left)")))
        << progress()->figures()->text().toStdString();
    EXPECT_TRUE(progress()->cancel_button()->isVisible());
    // The copy is not cancelled, so it is left to finish, and the file on the phone must then
    // equal the source.
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::read_file(setup.host_path("/efs/data/video.bin")), test::read_file(source));
}

// One file is sent twice over the same old contents, first with the closing refused and then with
// it agreed. The inner block ends the first recorder before the second, with the other answer, is
// created.
TEST_F(DailyWork, ClosingDuringACopyAsksAndStopsItOnlyWhenTheUserAgrees) {
    setup.phone().set_reply_delay(std::chrono::milliseconds(5));
    const std::string source = local.path() + "/large.bin";
    test::write_file(source, random_bytes(400 * 1024, 5));
    const std::string old = "kept";
    test::write_file(setup.host_path("/efs/data/large.bin"), old);
    // The test checks that the window stays or goes, which means something only if it was visible
    // before.
    frame().show();

    // No: the window stays and the copy goes on to its end.
    {
        test::box_recorder boxes(box_answer::cancel);
        copy_to_phone(source, "/efs/data/large.bin", true);
        // Without a running copy there would be nothing to ask about, so the test waits for it
        // before closing.
        ASSERT_TRUE(wait_until([&] { return frame().transfer_running(); }));
        frame().close();
        ASSERT_EQ(boxes.texts().size(), 1);
        EXPECT_TRUE(boxes.texts()[0].startsWith("A copy is running (Copying " + QString::fromStdString(source)))
            << boxes.texts()[0].toStdString();
        EXPECT_TRUE(frame().isVisible());
        ASSERT_TRUE(setup.drain());
        // A refused closing must not harm the copy: the file arrives complete.
        EXPECT_EQ(test::read_file(setup.host_path("/efs/data/large.bin")), test::read_file(source));
    }
    // Yes: the copy is cancelled, the old file kept, and the window closes.
    test::write_file(setup.host_path("/efs/data/large.bin"), old);
    // Recorded after the old contents are back and before the second copy, so that a temporary
    // file left by the cancelled copy would stand out.
    const std::set<std::string> before = test::all_paths(setup.host_path(""));
    test::box_recorder boxes(box_answer::ok);
    copy_to_phone(source, "/efs/data/large.bin", true);
    ASSERT_TRUE(wait_until([&] { return frame().transfer_running(); }));
    // close() returns true when the window accepts it. Nothing is drained afterwards, so the copy
    // must be stopped and cleaned up by the time the call returns.
    EXPECT_TRUE(frame().close());
    // One box means the question alone; the cancelled copy must not be reported as a failure on
    // top.
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_FALSE(frame().isVisible());
    EXPECT_EQ(test::read_file(setup.host_path("/efs/data/large.bin")), old);
    EXPECT_EQ(test::all_paths(setup.host_path("")), before);
}

// Answers the next rename dialog with `name`, typed and confirmed with Enter.
void answer_rename(const QString& name, QString* proposed = nullptr) {
    // The handler runs after this function has returned, so it captures by value. That copies the
    // pointer but not the string behind it, so `proposed` must stay alive until the dialog has
    // been answered.
    test::handle_modals([=](QWidget* w) {
        EXPECT_EQ(w->objectName(), id_name(ID_EFS_RENAME));
        auto* edit = w->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // Read before anything is typed, to catch the name that the dialog offers by itself.
        if (proposed) *proposed = edit->text();
        // With the whole text selected, the typed name replaces the proposed one instead of being
        // added to it.
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

TEST_F(DailyWork, F2RenamesTheEntryInTheListAndTheDirectoryInTheTree) {
    // In the list.
    QTreeWidgetItem* row = row_named(list(), "odd_2500.bin");
    ASSERT_NE(row, nullptr);
    const std::string contents = test::read_file(setup.host_path("/efs/data/odd_2500.bin"));
    // Item views take their mouse events on the viewport, and visualItemRect is in its
    // coordinates. A real click also gives the list the focus, as a user would before pressing F2.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(row).topLeft() + QPoint(20, 4));
    QString proposed;
    // Must come before F2, because the key opens a modal dialog that waits for its answer.
    answer_rename("renamed.bin", &proposed);
    QTest::keyClick(list(), Qt::Key_F2);
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(proposed, "odd_2500.bin");
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/data/odd_2500.bin")));
    EXPECT_EQ(test::read_file(setup.host_path("/efs/data/renamed.bin")), contents);
    EXPECT_NE(row_named(list(), "renamed.bin"), nullptr);
    // The recorded traffic must hold one rename request, so the file was neither renamed twice nor
    // by a detour.
    const auto renames = test::requests_of(test::decode_requests(setup.phone().requests()), sim::efs_cmd::rename);
    EXPECT_EQ(renames.size(), 1u);

    // Refusals: a name that is taken, and one that is no name.
    struct refusal_case {
        // `name` is what the user types and `told` the complete message that must follow.
        QString name;
        std::string told;
    };
    const refusal_case refusals[] = {
        {"renamed.bin",
         "Cannot rename /efs/data/one_byte.bin to /efs/data/renamed.bin: /efs/data/renamed.bin already exists"},
        {"../up.bin", "Cannot rename /efs/data/one_byte.bin to \"../up.bin\": a name cannot contain \"/\" nor be \".\" "
                      "or \"..\"."},
    };
    for (const auto& r : refusals) {
        test::box_recorder boxes;
        // The row is looked up again in each round, because the list may have been refilled and
        // the old item deleted.
        row = row_named(list(), "one_byte.bin");
        ASSERT_NE(row, nullptr);
        list()->clearSelection();
        list()->setCurrentItem(row);
        answer_rename(r.name);
        QTest::keyClick(list(), Qt::Key_F2);
        ASSERT_TRUE(setup.drain());
        ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); }));
        EXPECT_EQ(boxes.texts().front().toStdString(), r.told);
        // After a refusal both files must be as before: the source under its own name, and the one
        // whose name was taken with its contents.
        EXPECT_TRUE(fs::exists(setup.host_path("/efs/data/one_byte.bin")));
        EXPECT_EQ(test::read_file(setup.host_path("/efs/data/renamed.bin")), contents);
    }

    // In the tree.
    CEFSTreeView* tree = frame().tree_view();
    QTreeWidgetItem* logs = setup.tree_item("/efs/data/logs");
    ASSERT_NE(logs, nullptr);
    // Recorded before the rename and compared with the new directory's paths below, so that the
    // contents are shown to have moved along with the name.
    const std::set<std::string> inside = test::all_paths(setup.host_path("/efs/data/logs"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(logs).center());
    answer_rename("journal");
    QTest::keyClick(tree, Qt::Key_F2);
    ASSERT_TRUE(setup.drain());
    EXPECT_FALSE(fs::exists(setup.host_path("/efs/data/logs")));
    EXPECT_EQ(test::all_paths(setup.host_path("/efs/data/journal")), inside);
    // The tree must show the change without being reloaded by the test: the new item is there and
    // the old one is gone.
    EXPECT_NE(setup.tree_item("/efs/data/journal"), nullptr);
    EXPECT_EQ(setup.tree_item("/efs/data/logs"), nullptr);
}

TEST_F(DailyWork, OnlyProtectedDirectoriesRefuseARenameNotFilesWithSuchNames) {
    // A file whose name holds "safe" is a file like any other; a directory so named is
    // protected.
    test::write_file(setup.host_path("/efs/data/unsafe_notes.txt"), "notes");
    fs::create_directories(setup.host_path("/efs/data/safe_dir"));
    // The file and the directory were made directly in the folder behind the phone, so the list
    // shows them only after a reload.
    QTest::keyClick(&frame(), Qt::Key_F5);
    ASSERT_TRUE(setup.drain());

    QTreeWidgetItem* file = row_named(list(), "unsafe_notes.txt");
    ASSERT_NE(file, nullptr);
    list()->clearSelection();
    list()->setCurrentItem(file);
    // The rename has to go through although the old name contains "safe", because the protection
    // looks at directories.
    answer_rename("notes.txt");
    QTest::keyClick(list(), Qt::Key_F2);
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::read_file(setup.host_path("/efs/data/notes.txt")), "notes");

    QTreeWidgetItem* folder = row_named(list(), "safe_dir");
    ASSERT_NE(folder, nullptr);
    list()->clearSelection();
    list()->setCurrentItem(folder);
    // No answer to a rename dialog is prepared this time: the refusal has to come in place of the
    // dialog, as one message box.
    test::box_recorder boxes;
    QTest::keyClick(list(), Qt::Key_F2);
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(boxes.texts(), QStringList{"The protected directory safe_dir cannot be renamed."});
    // The directory must still be there under its old name.
    EXPECT_TRUE(fs::is_directory(setup.host_path("/efs/data/safe_dir")));
}

}  // namespace
}  // namespace lumo

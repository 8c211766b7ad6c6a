// File > Backup..., Compare with Backup... and Restore from Backup..., driven through
// the menu with the mouse against the simulated phone: the archive written and read
// back, Cancel leaving no archive, a changed file found, and a restore that shows its
// plan and changes nothing until Restore is pressed.
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "efs/backup_source.h"
#include "ui/dialog_process.h"
#include "ui/main_frame.h"
#include "ui/tree_jobs.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::wait_until;

// A small phone: two folders, three files.
sim::sim_options small_phone(const std::string& root) {
    fs::create_directories(root + "/efs/sub");
    fs::create_directories(root + "/nv");
    test::write_file(root + "/efs/a.txt", "alpha");
    test::write_file(root + "/efs/sub/b.bin", test::random_bytes(3000, 1));
    test::write_file(root + "/nv/c.bin", test::random_bytes(5000, 2));
    sim::sim_options options;
    options.root = root;
    return options;
}

// What a result dialog or a plan showed.
struct shown_dialog {
    bool seen = false;
    QString title, summary;
    QStringList rows;
};

shown_dialog read_dialog(QWidget* dialog) {
    shown_dialog shown;
    shown.seen = true;
    shown.title = dialog->windowTitle();
    if (auto* label = test::control<QLabel>(dialog, IDC_RESULT_TEXT)) shown.summary = label->text();
    if (auto* list = test::control<QListWidget>(dialog, IDC_RESULT_LIST))
        for (int i = 0; i < list->count(); ++i) shown.rows << list->item(i)->text();
    return shown;
}

// Answers a file chooser with `path`, as a user who picks it.
void answer_chooser(QWidget* widget, const std::string& path) {
    auto* chooser = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(chooser, nullptr) << widget->objectName().toStdString();
    // selectFile() leaves a typed name alone while the name box has the focus.
    if (QWidget* focused = chooser->focusWidget()) focused->clearFocus();
    chooser->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(chooser)->accept();
}

class BackupWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(setup.connect()); }

    CMainFrame& frame() { return setup.frame(); }
    CDialogProcess* progress() { return frame().progress_dialog(); }
    std::string phone_file(const std::string& path) { return setup.host_path(path); }

    void choose_from_file_menu(const QString& caption) { test::choose_from_file_menu(frame(), caption); }

    // Runs a command whose chooser is answered with `path`; the dialog that follows
    // (a result, a plan) goes to `then`, which must close it. Returns once the worker
    // has run the job and the dialog was handled.
    void run_command(const QString& caption, const std::string& path, std::function<void(QWidget*)> then,
                     int dialogs = 1) {
        auto handled = std::make_shared<int>(0);
        test::handle_modals(
            [=](QWidget* w) {
                if (qobject_cast<QFileDialog*>(w)) {
                    answer_chooser(w, path);
                    return;
                }
                ++*handled;
                then(w);
            },
            1 + dialogs);
        choose_from_file_menu(caption);
        ASSERT_TRUE(wait_until([&] { return *handled == dialogs; }, 30000)) << caption.toStdString();
        ASSERT_TRUE(setup.drain());
    }

    // Backs up the whole phone into `archive` through the menu; what the result said.
    shown_dialog back_up(const std::string& archive) {
        shown_dialog shown;
        run_command("&Backup...", archive, [&](QWidget* w) {
            shown = read_dialog(w);
            test::click(w, IDOK);
        });
        return shown;
    }

    test::scratch_dir phone_root;
    test::phone_and_frame setup{small_phone(phone_root.path() + "/phone")};
    test::scratch_dir local;
};

TEST_F(BackupWindow, EachItemSaysNotConnectedWhenDisconnectedAndAsksForNoFile) {
    frame().connect_action()->trigger();  // disconnect
    for (const char* caption : {"&Backup...", "&Compare with Backup...", "&Restore from Backup..."}) {
        test::box_recorder boxes;
        choose_from_file_menu(caption);
        EXPECT_EQ(boxes.texts(), QStringList{"Not connected"}) << caption;
    }
    EXPECT_TRUE(test::all_paths(local.path()).empty());
}

TEST_F(BackupWindow, ABackupThroughTheMenuWritesAnArchiveThatReadsBackWithThePhonesEntries) {
    struct name_case {
        std::string chosen, written;
    };
    const name_case cases[] = {
        {"whole.tar", "whole.tar"},
        {"packed.tar.gz", "packed.tar.gz"},
        {"notes.zip", "notes.zip.tar"},  // no archive's suffix: ".tar" added
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::string archive = local.path() + "/" + c.written;
        const shown_dialog result = back_up(local.path() + "/" + c.chosen);
        ASSERT_TRUE(result.seen);
        EXPECT_EQ(result.title, "Backup");
        EXPECT_EQ(result.summary.toStdString(),
                  "Backed up / into " + archive + ": 3 files (8,005 bytes), 3 folders, 0 links; 0 not read");
        EXPECT_TRUE(result.rows.isEmpty());

        backup_contents contents;
        std::string error;
        ASSERT_TRUE(read_backup(archive, {}, true, contents, error)) << error;
        EXPECT_TRUE(contents.damaged.empty());
        std::set<std::string> paths;
        for (const tree_entry& e : contents.entries) {
            paths.insert(e.path);
            if (e.type == entry_file) {
                EXPECT_EQ(e.size, fs::file_size(phone_file("/" + e.path))) << e.path;
            }
        }
        EXPECT_EQ(paths, (std::set<std::string>{"efs", "efs/a.txt", "efs/sub", "efs/sub/b.bin", "nv", "nv/c.bin"}));
    }
    // Only the archives: nothing else was left beside them.
    EXPECT_EQ(test::all_paths(local.path()), (std::set<std::string>{"whole.tar", "packed.tar.gz", "notes.zip.tar"}));
}

TEST_F(BackupWindow, CancelDuringABackupLeavesNoArchive) {
    test::write_file(phone_file("/efs/big.bin"), test::random_bytes(400 * 1024, 3));
    setup.phone().set_reply_delay(std::chrono::milliseconds(5));
    const std::string archive = local.path() + "/cancelled.tar";
    test::handle_modals([&](QWidget* w) { answer_chooser(w, archive); });
    choose_from_file_menu("&Backup...");
    ASSERT_TRUE(wait_until([&] { return progress()->isVisible() && progress()->progress_bar()->value() > 0; }));
    // The whole backup's bytes, and the file under way.
    EXPECT_TRUE(progress()->figures()->text().contains("of 417,605 bytes")) << progress()->figures()->text().toStdString();
    EXPECT_TRUE(progress()->caption()->toolTip().startsWith("Backing up /")) << progress()->caption()->toolTip().toStdString();
    EXPECT_TRUE(progress()->caption()->toolTip().endsWith(" of 4 files)")) << progress()->caption()->toolTip().toStdString();
    ASSERT_TRUE(frame().transfer_running());
    QTest::mouseClick(progress()->cancel_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !frame().transfer_running(); }));
    ASSERT_TRUE(setup.drain());
    ASSERT_TRUE(wait_until([&] { return !progress()->isVisible(); }));
    EXPECT_TRUE(test::all_paths(local.path()).empty());  // no archive, no temporary file
    ASSERT_TRUE(wait_until([&] { return !frame().status_warning().isEmpty(); }));
    EXPECT_EQ(frame().status_warning(), "Backup cancelled; no archive was written");
}

TEST_F(BackupWindow, CompareListsExactlyTheFileChangedOnThePhone) {
    const std::string archive = local.path() + "/before.tar";
    ASSERT_TRUE(back_up(archive).seen);

    const auto compare = [&] {
        shown_dialog shown;
        run_command("&Compare with Backup...", archive, [&](QWidget* w) {
            shown = read_dialog(w);
            QTest::mouseClick(test::control(w, IDOK), Qt::LeftButton);
        });
        return shown;
    };
    shown_dialog same = compare();
    EXPECT_EQ(same.summary.toStdString(), "No differences between " + archive + " and /");
    EXPECT_TRUE(same.rows.isEmpty());

    test::write_file(phone_file("/efs/a.txt"), "alphb");  // the same size, other bytes
    const shown_dialog changed = compare();
    EXPECT_EQ(changed.title, "Compare with Backup");
    EXPECT_EQ(changed.summary.toStdString(), "1 difference between " + archive + " and /");
    EXPECT_EQ(changed.rows, QStringList{"contents differ: /efs/a.txt"});
}

TEST_F(BackupWindow, ARestoreShowsItsPlanChangesNothingOnCancelAndWritesBackOnRestore) {
    const std::string archive = local.path() + "/good.tar";
    ASSERT_TRUE(back_up(archive).seen);
    const std::string good_a = test::read_file(phone_file("/efs/a.txt"));
    const std::string good_c = test::read_file(phone_file("/nv/c.bin"));
    test::write_file(phone_file("/efs/a.txt"), "spoilt contents");
    fs::remove(phone_file("/nv/c.bin"));
    test::write_file(phone_file("/efs/extra.txt"), "only on the phone");
    ASSERT_TRUE(setup.open_directory("/efs"));
    const std::set<std::string> spoilt = test::all_paths(phone_file(""));

    // Cancel: the plan was shown, and nothing changes.
    shown_dialog plan;
    run_command("&Restore from Backup...", archive, [&](QWidget* w) {
        plan = read_dialog(w);
        EXPECT_EQ(w->objectName(), id_name(IDD_RESTORE_PLAN));
        QTest::mouseClick(test::control(w, IDCANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(plan.rows, (QStringList{"write /efs/a.txt", "write /nv/c.bin"}));
    EXPECT_EQ(test::all_paths(phone_file("")), spoilt);
    EXPECT_EQ(test::read_file(phone_file("/efs/a.txt")), "spoilt contents");

    // With "Delete what the backup does not hold" ticked, then Restore.
    shown_dialog ticked, result;
    run_command(
        "&Restore from Backup...", archive,
        [&](QWidget* w) {
            if (w->objectName() == id_name(IDD_RESTORE_PLAN)) {
                auto* box = test::control<QCheckBox>(w, IDC_DELETE_EXTRA);
                ASSERT_NE(box, nullptr);
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
                EXPECT_TRUE(box->isChecked());
                ticked = read_dialog(w);
                EXPECT_EQ(test::read_file(phone_file("/efs/a.txt")), "spoilt contents");  // not yet
                QTest::mouseClick(test::control(w, IDOK), Qt::LeftButton);
                return;
            }
            result = read_dialog(w);
            test::click(w, IDOK);
        },
        2);
    EXPECT_EQ(ticked.rows, (QStringList{"delete /efs/extra.txt", "write /efs/a.txt", "write /nv/c.bin"}));
    EXPECT_EQ(result.title, "Restore from Backup");
    EXPECT_EQ(result.summary.toStdString(),
              "Restored " + archive + " onto /: 2 written, 4 unchanged, 1 deleted, 0 skipped, 0 failed");
    EXPECT_TRUE(result.rows.isEmpty());
    EXPECT_EQ(test::read_file(phone_file("/efs/a.txt")), good_a);
    EXPECT_EQ(test::read_file(phone_file("/nv/c.bin")), good_c);
    EXPECT_FALSE(fs::exists(phone_file("/efs/extra.txt")));
    // The list, which showed /efs, is listed again.
    ASSERT_TRUE(wait_until([&] {
        const auto names = setup.list_names();
        return std::find(names.begin(), names.end(), "extra.txt") == names.end();
    }));
}

}  // namespace
}  // namespace lumo

// The address bar, the hex view and its editor, Backspace's cursor and the tree
// following the list, driven like a user against the simulated phone.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "sim/efs_service.h"
#include "ui/address_bar.h"
#include "ui/detail_list_view.h"
#include "ui/dialog_hex_view.h"
#include "ui/dialog_process.h"
#include "ui/dialog_write_file_to_phone.h"
#include "ui/efs_tree_view.h"
#include "ui/hex_view_model.h"
#include "ui/main_frame.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::random_bytes;
using test::row_named;
using test::wait_until;

class Views : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(setup.connect()); }
    CMainFrame& frame() { return setup.frame(); }
    CDetailListView* list() { return frame().list_view(); }
    CEFSTreeView* tree() { return frame().tree_view(); }
    CAddressBar* address() { return frame().address_bar(); }

    // Types `text` into the address bar over what it shows and presses Enter.
    void go_to(const QString& text) {
        QTest::mouseClick(address(), Qt::LeftButton);
        address()->selectAll();
        QTest::keyClicks(address(), text);
        QTest::keyClick(address(), Qt::Key_Return);
    }

    std::size_t count_of(int sub) {
        return test::requests_of(test::decode_requests(setup.phone().requests()), sub).size();
    }

    // Puts the list's cursor on the row `name` with a click and presses Enter.
    void enter_on(const std::string& name) {
        QTreeWidgetItem* row = row_named(list(), name);
        ASSERT_NE(row, nullptr) << name;
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, test::name_cell(list(), row));
        QTest::keyClick(list(), Qt::Key_Return);
    }

    CDialogHexView* hex_view() { return frame().findChild<CDialogHexView*>(id_name(IDD_HEX_VIEW)); }

    // Enter on the file `name` of the listed directory, until its hex view shows.
    CDialogHexView* open_hex_view(const std::string& name) {
        enter_on(name);
        if (!wait_until([&] { return hex_view() && hex_view()->isVisible(); })) return nullptr;
        return hex_view();
    }

    // Types two hex digits over the byte at `offset`, as the user does: a click on its
    // cell, the digits, Enter.
    void overwrite_byte(CDialogHexView* view, qsizetype offset, const char* digits) {
        QTableView* table = view->table();
        const QModelIndex cell = view->model()->index_of(offset);
        table->scrollTo(cell);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
        QTest::keyClick(table, digits[0]);
        QLineEdit* editor = nullptr;  // the one open now, not one closed before
        for (auto* e : table->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        ASSERT_NE(editor, nullptr) << "no editor opened";
        QTest::keyClick(editor, digits[1]);
        QTest::keyClick(editor, Qt::Key_Return);
        test::pump(20);
    }

    test::phone_and_frame setup;
    test::scratch_dir local;
};

TEST_F(Views, TheAddressBarListsATypedDirectoryAndTheTreeExpandsToIt) {
    struct good_case {
        QString typed;
        std::string listed;
        std::string holds;  // a name in the listing
    };
    const good_case cases[] = {
        // Nothing of it is in the tree yet: it is listed on the way down.
        {"/efs/config/carrier", "/efs/config/carrier", "vendor_a"},
        // Written in other ways.
        {"/nv//item_files/./modem/../ims/", "/nv/item_files/ims", "IMS_enable"},
        {"/", "/", "efs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        go_to(c.typed);
        ASSERT_TRUE(setup.drain());
        EXPECT_EQ(list()->m_strListedPath, c.listed);
        EXPECT_NE(row_named(list(), c.holds), nullptr);
        EXPECT_EQ(tree()->GetSelectedPath(), c.listed);
        QTreeWidgetItem* item = setup.tree_item(c.listed);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(tree()->currentItem(), item);
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) EXPECT_TRUE(up->isExpanded());
        EXPECT_EQ(address()->text().toStdString(), c.listed);
    }
    // A listing from the tree shows in the address bar too.
    ASSERT_TRUE(setup.open_directory("/efs"));
    EXPECT_EQ(address()->text(), "/efs");
}

TEST_F(Views, TheAddressBarRefusesMissingProtectedAndRelativePathsAndKeepsThePanes) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    ASSERT_TRUE(setup.open_directory("/efs/data"));
    struct refusal_case {
        QString typed;
        std::string told;
        bool phone_asked;
    };
    const refusal_case cases[] = {
        {"/efs/nope", "Cannot list /efs/nope: No such file or directory (error 2)", true},
        {"/efs/sys/version.txt", "Cannot list /efs/sys/version.txt: Not a directory (error 20)", true},
        {"/efs/private_keys", "The directory private_keys is a protected directory: it is not opened.", false},
        {"/efs/safe_mode/../data/../safe_mode/x",
         "The directory safe_mode is a protected directory: it is not opened.", false},
        {"efs/config", "Cannot list efs/config: a phone path starts with \"/\".", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const std::size_t listings_before = count_of(sim::efs_cmd::opendir);
        test::box_recorder boxes;
        go_to(c.typed);
        ASSERT_TRUE(setup.drain());
        ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); }, 3000));
        EXPECT_EQ(boxes.texts(), QStringList{QString::fromStdString(c.told)});
        EXPECT_EQ(count_of(sim::efs_cmd::opendir) > listings_before, c.phone_asked);
        // The panes show what they showed.
        EXPECT_EQ(list()->m_strListedPath, "/efs/data");
        EXPECT_NE(row_named(list(), "odd_2500.bin"), nullptr);
        EXPECT_EQ(tree()->GetSelectedPath(), "/efs/data");
        // Escape puts the listed directory back.
        QTest::keyClick(address(), Qt::Key_Escape);
        EXPECT_EQ(address()->text(), "/efs/data");
    }
}

// Clicks in the tree while a slow copy runs are queued behind it: a double-click on
// /efs, then one on /efs/config. The listing of /efs replaces the node the second
// click was on; once both are in, the tree highlights what the list shows.
TEST_F(Views, TreeAndListAgreeAfterClicksQueuedDuringACopy) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    setup.phone().set_reply_delay(std::chrono::milliseconds(5));
    const std::string source = local.path() + "/big.bin";
    test::write_file(source, random_bytes(400 * 1024, 11));
    CDialogWriteFileToPhone dialog(list());
    dialog.m_strLocalPath = source;
    dialog.m_strPhonePath = "/efs/big.bin";
    test::handle_modals([](QWidget* w) { test::click(w, IDOK); });
    dialog.exec();
    ASSERT_TRUE(wait_until([&] { return frame().transfer_running(); }));

    QTreeWidgetItem* efs = setup.tree_item("/efs");
    ASSERT_NE(efs, nullptr);
    test::double_click(tree()->viewport(), tree()->visualItemRect(efs).center());
    if (!efs->isExpanded()) QTest::keyClick(tree(), Qt::Key_Right);  // the double-click folded it
    QTreeWidgetItem* config = setup.tree_item("/efs/config");
    ASSERT_NE(config, nullptr);
    ASSERT_FALSE(tree()->visualItemRect(config).isEmpty());
    test::double_click(tree()->viewport(), tree()->visualItemRect(config).center());
    EXPECT_TRUE(frame().transfer_running()) << "the clicks were not queued behind the copy";

    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(list()->m_strListedPath, "/efs/config");
    EXPECT_EQ(tree()->GetSelectedPath(), "/efs/config");
    EXPECT_EQ(address()->text(), "/efs/config");
    // The node shown selected is the one of the listing, with its directories.
    QTreeWidgetItem* shown = setup.tree_item("/efs/config");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(tree()->currentItem(), shown);
    EXPECT_EQ(shown->childCount(), 2);  // carrier, ims
    EXPECT_EQ(test::read_file(setup.host_path("/efs/big.bin")), test::read_file(source));
}

TEST_F(Views, BackspacePutsTheCursorOnTheDirectoryJustLeft) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    ASSERT_TRUE(setup.open_directory("/efs/data"));
    enter_on("logs");
    ASSERT_TRUE(setup.drain());
    ASSERT_EQ(list()->m_strListedPath, "/efs/data/logs");
    QTest::keyClick(list(), Qt::Key_Backspace);
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(list()->m_strListedPath, "/efs/data");
    ASSERT_NE(list()->currentItem(), nullptr);
    EXPECT_EQ(row_name(list()->currentItem()), "logs");
    EXPECT_EQ(list()->selectedItems(), QList<QTreeWidgetItem*>{list()->currentItem()});
    // Once more, from a directory the user did not come from.
    QTest::keyClick(list(), Qt::Key_Backspace);
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(list()->m_strListedPath, "/efs");
    ASSERT_NE(list()->currentItem(), nullptr);
    EXPECT_EQ(row_name(list()->currentItem()), "data");
    // Enter then opens it again.
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(list()->m_strListedPath, "/efs/data");
}

TEST_F(Views, TheHexViewShowsOffsetsBytesAndAsciiOfAKnownFile) {
    go_to("/efs/sys");
    ASSERT_TRUE(setup.drain());
    // "MPSS.JO.2.0.c1-00123-M9645LAAAANAZM-1\n": 38 bytes, three rows.
    CDialogHexView* view = open_hex_view("version.txt");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), "Hex View - /efs/sys/version.txt");
    EXPECT_EQ(view->caption()->text(), "/efs/sys/version.txt, 38 bytes");
    const hex_view_model* model = view->model();
    ASSERT_EQ(model->rowCount(), 3);
    ASSERT_EQ(model->columnCount(), 17);
    const QStringList offsets = {"00000000", "00000010", "00000020"};
    const QStringList ascii = {"MPSS.JO.2.0.c1-0", "0123-M9645LAAAAN", "AZM-1."};  // the line feed as "."
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model->headerData(row, Qt::Vertical).toString(), offsets[row]);
        EXPECT_EQ(model->data(model->index(row, hex_view_model::ascii_column)).toString(), ascii[row]);
    }
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "4D");   // M
    EXPECT_EQ(model->data(model->index(2, 5)).toString(), "0A");   // the line feed
    EXPECT_FALSE(model->data(model->index(2, 6)).isValid());       // past the end
    // The short last row keeps the ASCII column where the others have it.
    EXPECT_EQ(hex_line(model->bytes(), 32), "00000020  41 5A 4D 2D 31 0A" + QString(10 * 3, ' ') + "  AZM-1.");
    EXPECT_EQ(hex_line(model->bytes(), 0),
              "00000000  4D 50 53 53 2E 4A 4F 2E 32 2E 30 2E 63 31 2D 30  MPSS.JO.2.0.c1-0");
    // Read-only until Edit.
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(view->edit_button()->isEnabled());
    EXPECT_FALSE(view->save_button()->isEnabled());
    test::click(view, IDCANCEL);
    ASSERT_TRUE(wait_until([&] { return hex_view() == nullptr; }));
}

TEST_F(Views, TheHexViewReadsABinaryFileInChunksThroughThePopup) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    ASSERT_TRUE(setup.open_directory("/efs/data"));
    const std::size_t reads_before = count_of(sim::efs_cmd::read);
    test::right_click_row(list(), "large_64k.bin", [](QMenu* menu) { test::choose(menu, "&Hex View"); });
    ASSERT_TRUE(wait_until([&] { return hex_view() && hex_view()->isVisible(); }));
    const QByteArray expected = QByteArray::fromStdString(test::read_file(setup.host_path("/efs/data/large_64k.bin")));
    EXPECT_EQ(hex_view()->model()->bytes(), expected);
    EXPECT_EQ(hex_view()->model()->rowCount(), 4096);
    EXPECT_EQ(hex_view()->model()->headerData(4095, Qt::Vertical).toString(), "0000FFF0");
    EXPECT_GT(count_of(sim::efs_cmd::read), reads_before + 1);  // more than one chunk
    EXPECT_TRUE(hex_view()->edit_button()->isEnabled());         // 64 KiB: still editable
    test::click(hex_view(), IDCANCEL);
    ASSERT_TRUE(wait_until([&] { return hex_view() == nullptr; }));
}

TEST_F(Views, LargeFilesAreNotOpenedAndFilesOver64KiBAreNotEdited) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    ASSERT_TRUE(setup.open_directory("/efs/data"));
    test::write_file(setup.host_path("/efs/data/huge.bin"), std::string((16u << 20) + 1, 'x'));
    test::write_file(setup.host_path("/efs/data/over_64k.bin"), random_bytes((64u << 10) + 1, 5));
    QTest::keyClick(&frame(), Qt::Key_F5);
    ASSERT_TRUE(setup.drain());

    const std::size_t reads_before = count_of(sim::efs_cmd::read);
    {
        test::box_recorder boxes;
        enter_on("huge.bin");
        ASSERT_TRUE(setup.drain());
        ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); }, 3000));
        EXPECT_EQ(boxes.texts(),
                  QStringList{"/efs/data/huge.bin is 16,777,217 bytes: the hex view opens files of up to 16 MiB."});
        EXPECT_EQ(count_of(sim::efs_cmd::read), reads_before);
        test::pump(100);
        EXPECT_EQ(hex_view(), nullptr);
    }
    CDialogHexView* view = open_hex_view("over_64k.bin");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->bytes().size(), (64 << 10) + 1);
    EXPECT_FALSE(view->edit_button()->isEnabled());
    QTest::mouseClick(view->edit_button(), Qt::LeftButton);
    EXPECT_FALSE(view->model()->editable());
    test::click(view, IDCANCEL);
    ASSERT_TRUE(wait_until([&] { return hex_view() == nullptr; }));
}

TEST_F(Views, AnEditIsSavedThroughTheSafeReplaceAndVerified) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    ASSERT_TRUE(setup.open_directory("/efs/data"));
    const std::string host = setup.host_path("/efs/data/odd_2500.bin");
    std::string expected = test::read_file(host);
    const std::set<std::string> paths_before = test::all_paths(setup.host_path(""));
    CDialogHexView* view = open_hex_view("odd_2500.bin");
    ASSERT_NE(view, nullptr);

    QTest::mouseClick(view->edit_button(), Qt::LeftButton);
    ASSERT_TRUE(view->model()->editable());
    overwrite_byte(view, 18, "41");
    overwrite_byte(view, 2499, "7e");  // the last byte, a frame delimiter on the wire
    expected[18] = 'A';
    expected[2499] = '\x7e';
    EXPECT_TRUE(view->model()->bytes().toStdString() == expected) << "the edits are not in the view's bytes";
    EXPECT_EQ(view->model()->data(view->model()->index(1, 2)).toString(), "41");
    EXPECT_EQ(view->model()->data(view->model()->index(1, hex_view_model::ascii_column)).toString().at(2), 'A');
    EXPECT_EQ(view->model()->bytes().size(), 2500);  // overwritten, not inserted
    ASSERT_TRUE(view->save_button()->isEnabled());

    const std::size_t opens_before = count_of(sim::efs_cmd::open);
    test::box_recorder boxes(box_answer::ok);
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return boxes.texts().size() == 2; }));
    EXPECT_EQ(boxes.texts()[0], "Write 2500 bytes to /efs/data/odd_2500.bin?");
    EXPECT_EQ(boxes.boxes()[0].buttons, box_buttons::ok_cancel);
    EXPECT_EQ(boxes.texts()[1], "Wrote 2500 bytes to /efs/data/odd_2500.bin: the read-back matched.");
    ASSERT_TRUE(setup.drain());
    EXPECT_TRUE(test::read_file(host) == expected) << "the phone file does not hold the edit";
    // Through a temporary file beside it, written, then opened again to be read back.
    const auto opens = test::requests_of(test::decode_requests(setup.phone().requests()), sim::efs_cmd::open);
    bool written = false, read_back = false;
    for (std::size_t i = opens_before; i < opens.size(); ++i) {
        if (opens[i].path.rfind("/efs/data/.", 0) != 0) continue;
        if (opens[i].flags & 0x3) written = true;
        else if (written) read_back = true;
    }
    EXPECT_TRUE(written);
    EXPECT_TRUE(read_back);
    EXPECT_EQ(test::all_paths(setup.host_path("")), paths_before);  // no temporary file left
    // Saved: nothing left to save, and closing asks nothing.
    EXPECT_FALSE(view->model()->modified());
    EXPECT_FALSE(view->save_button()->isEnabled());
    test::click(view, IDCANCEL);
    ASSERT_TRUE(wait_until([&] { return hex_view() == nullptr; }));
    EXPECT_EQ(boxes.texts().size(), 2);
}

TEST_F(Views, AnAbandonedEditWritesNothing) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    ASSERT_TRUE(setup.open_directory("/efs/data"));
    const std::string host = setup.host_path("/efs/data/exact_1k.bin");
    const std::string before = test::read_file(host);
    CDialogHexView* view = open_hex_view("exact_1k.bin");
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->edit_button(), Qt::LeftButton);
    overwrite_byte(view, 0, before[0] == '\x00' ? "01" : "00");
    ASSERT_TRUE(view->model()->modified());
    const std::size_t writes_before = count_of(sim::efs_cmd::write);
    const std::size_t opens_before = count_of(sim::efs_cmd::open);

    // No to the question: nothing is written, the changes stay in the view.
    {
        test::box_recorder boxes(box_answer::cancel);
        QTest::mouseClick(view->save_button(), Qt::LeftButton);
        EXPECT_EQ(boxes.texts(), QStringList{"Write 1024 bytes to /efs/data/exact_1k.bin?"});
        EXPECT_TRUE(view->model()->modified());
    }
    // Closing asks; No keeps the view open.
    {
        test::box_recorder boxes(box_answer::cancel);
        test::click(view, IDCANCEL);
        EXPECT_EQ(boxes.texts(), QStringList{"Discard the changes to /efs/data/exact_1k.bin? Nothing is written."});
        test::pump(50);
        ASSERT_NE(hex_view(), nullptr);
        EXPECT_TRUE(hex_view()->isVisible());
    }
    // Yes closes it, without writing.
    {
        test::box_recorder boxes(box_answer::ok);
        view->close();
        EXPECT_EQ(boxes.texts().size(), 1);
        ASSERT_TRUE(wait_until([&] { return hex_view() == nullptr; }));
    }
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(count_of(sim::efs_cmd::write), writes_before);
    EXPECT_EQ(count_of(sim::efs_cmd::open), opens_before);
    EXPECT_EQ(test::read_file(host), before);
}

TEST_F(Views, CancelStopsTheReadOfALargeFileAndOpensNothing) {
    ASSERT_TRUE(setup.open_directory("/efs"));
    ASSERT_TRUE(setup.open_directory("/efs/data"));
    test::write_file(setup.host_path("/efs/data/big.bin"), random_bytes(2u << 20, 3));
    QTest::keyClick(&frame(), Qt::Key_F5);
    ASSERT_TRUE(setup.drain());
    setup.phone().set_reply_delay(std::chrono::milliseconds(5));
    auto* progress = frame().progress_dialog();
    enter_on("big.bin");
    ASSERT_TRUE(wait_until([&] { return progress->isVisible() && progress->progress_bar()->value() > 0; }));
    EXPECT_EQ(progress->caption()->toolTip(), "Reading /efs/data/big.bin for the hex view");
    QTest::mouseClick(progress->cancel_button(), Qt::LeftButton);
    ASSERT_TRUE(setup.drain());
    ASSERT_TRUE(wait_until([&] { return !progress->isVisible(); }));
    test::pump(100);
    EXPECT_EQ(hex_view(), nullptr);
    EXPECT_FALSE(frame().transfer_running());
}

}  // namespace
}  // namespace lumo

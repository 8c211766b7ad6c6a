// The window's Delete over phone trees with links: the list's Delete key and the tree's
// popup remove what was chosen, a link alone and never what it points to.
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "link_trees.h"
#include "ui/detail_list_view.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui_test_support.h"
#include "unchanged_outside.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::link_tree;

// A phone whose folder holds the tree, and the window connected to it, showing the
// directory that holds the target.
class DeleteOverLinks : public ::testing::TestWithParam<link_tree> {
protected:
    void SetUp() override {
        test::build_link_tree(root.path(), GetParam());
        sim::sim_options options;
        options.root = root.path();
        setup = std::make_unique<test::phone_and_frame>(options);
        ASSERT_TRUE(setup->connect());
        const std::string& target = GetParam().target;
        folder = target.substr(0, target.rfind('/'));
        name = target.substr(target.rfind('/') + 1);
        ASSERT_TRUE(setup->open_directory(folder));
        before = test::tree_snapshot(root.path());
    }

    // The phone has lost the target and all below it, and nothing else.
    void expect_only_the_target_gone() {
        const test::tree after = test::tree_snapshot(root.path());
        test::expect_unchanged_outside(before, after, GetParam().target, "phone");
        EXPECT_TRUE(test::subtree(after, GetParam().target).empty()) << GetParam().target;
    }

    test::scratch_dir root;
    std::unique_ptr<test::phone_and_frame> setup;
    std::string folder, name;
    test::tree before;
};

TEST_P(DeleteOverLinks, TheDeleteKeyOnTheRowRemovesTheTargetAlone) {
    CDetailListView* list = setup->frame().list_view();
    QTreeWidgetItem* row = test::row_named(list, name);
    ASSERT_NE(row, nullptr) << name;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, test::name_cell(list, row));
    test::box_recorder boxes(box_answer::ok);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(setup->drain());
    ASSERT_GE(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].contains(QString::fromStdString(GetParam().target))) << boxes.texts()[0].toStdString();
    EXPECT_EQ(boxes.texts().size(), 1) << "nothing went wrong: " << boxes.texts().join("\n").toStdString();
    expect_only_the_target_gone();
    EXPECT_EQ(test::row_named(list, name), nullptr) << "relisted";
}

class TreeDeleteOverLinks : public DeleteOverLinks {};

TEST_P(TreeDeleteOverLinks, ThePopupsDeleteOfAFolderRemovesItAndNothingItsLinksLeadTo) {
    QTreeWidgetItem* item = setup->tree_item(GetParam().target);
    ASSERT_NE(item, nullptr) << GetParam().target;
    CEFSTreeView* tree = setup->frame().tree_view();
    test::box_recorder boxes(box_answer::ok);
    test::handle_popup([](QMenu* menu) { test::choose(menu, "&Delete"); });
    test::right_click(tree->viewport(), tree->visualItemRect(item).center());
    ASSERT_TRUE(setup->drain());
    // The question, then the tree's box after every right-click; nothing went wrong.
    EXPECT_EQ(boxes.texts(), (QStringList{QString::fromStdString("Are you sure you want to delete the directory " +
                                                                 name + " ?"),
                                          "OnContextMenu"}));
    expect_only_the_target_gone();
}

INSTANTIATE_TEST_SUITE_P(Trees, DeleteOverLinks, ::testing::ValuesIn(test::link_trees()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Trees, TreeDeleteOverLinks, ::testing::ValuesIn(test::folder_link_trees()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo

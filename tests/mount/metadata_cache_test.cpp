// What the mount remembers, for how long, and what its own changes make it forget.
#include <gtest/gtest.h>

#include "mount/metadata_cache.h"

namespace lumo::mount {
namespace {

using namespace std::chrono_literals;
using clock = metadata_cache::clock;

// Only the type, permission bits and size are set and the rest stays zero, so the tests tell one
// remembered entry from another by its size.
struct stat file_of_size(off_t size) {
    struct stat st {};
    st.st_mode = S_IFREG | 0644;
    st.st_size = size;
    return st;
}

class Cache : public ::testing::Test {
protected:
    // The first duration bounds attributes and link texts, the second listings. They differ so
    // that a test can tell which of the two an entry obeys.
    metadata_cache cache{{2s, 3s}};
    // Each call gets its time as an argument, so the tests step past a time-out by adding to t0
    // instead of sleeping.
    clock::time_point t0 = clock::now();
};

TEST_F(Cache, AttributesLastTheirTimeOut) {
    cache.remember_attributes("/efs/a", file_of_size(7), t0);
    ASSERT_TRUE(cache.attributes("/efs/a", t0 + 1999ms));
    EXPECT_EQ(cache.attributes("/efs/a", t0 + 1999ms)->st_size, 7);
    // The end is exclusive: with a 2s time-out an entry still answers at 1999ms and is gone at
    // exactly 2s.
    EXPECT_FALSE(cache.attributes("/efs/a", t0 + 2s));
    EXPECT_FALSE(cache.attributes("/efs/b", t0));
}

TEST_F(Cache, ListingsLastTheirOwnTimeOut) {
    cache.remember_listing("/efs", {{"a", S_IFREG}, {"d", S_IFDIR}}, t0);
    // 2500ms lies past the 2s for attributes but within the 3s for listings, so a listing held to
    // the wrong time-out would fail here. The result is a pointer, null when there is nothing
    // fresh.
    const auto* listed = cache.listing("/efs", t0 + 2500ms);
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[1].name, "d");
    EXPECT_EQ(cache.listing("/efs", t0 + 3s), nullptr);
}

TEST_F(Cache, LinkTextsLastAsLongAsAttributes) {
    cache.remember_link_text("/efs/l", "../nv", t0);
    ASSERT_TRUE(cache.link_text("/efs/l", t0 + 1999ms));
    EXPECT_EQ(*cache.link_text("/efs/l", t0 + 1999ms), "../nv");
    EXPECT_FALSE(cache.link_text("/efs/l", t0 + 2s));
    EXPECT_FALSE(cache.link_text("/efs/m", t0));
}

TEST(CacheOff, ATimeOutOfZeroKeepsNothing) {
    metadata_cache cache{{clock::duration::zero(), clock::duration::zero()}};
    const auto now = clock::now();
    cache.remember_attributes("/a", file_of_size(1), now);
    cache.remember_link_text("/l", "a", now);
    cache.remember_listing("/", {{"a", S_IFREG}}, now);
    // Asked at the very instant of remembering, so not even an age of zero counts as fresh.
    EXPECT_FALSE(cache.attributes("/a", now));
    EXPECT_FALSE(cache.link_text("/l", now));
    EXPECT_EQ(cache.listing("/", now), nullptr);
    // The listing given for "/" lacks "b", but as it was not kept, it cannot prove the name
    // absent.
    EXPECT_FALSE(cache.known_absent("/b", now));
}

// A fresh listing of the directory answers "no such entry" without asking the phone.
TEST_F(Cache, ANameMissingFromAFreshListingIsKnownAbsent) {
    cache.remember_listing("/efs", {{"a", S_IFREG}}, t0);
    EXPECT_TRUE(cache.known_absent("/efs/new", t0 + 1s));
    // False means only "not known to be absent": it covers a listed name as well as a stale or
    // missing listing.
    EXPECT_FALSE(cache.known_absent("/efs/a", t0 + 1s));
    EXPECT_FALSE(cache.known_absent("/efs/new", t0 + 3s));  // stale: ask the phone
    EXPECT_FALSE(cache.known_absent("/nv/x", t0));          // its directory was never listed
    EXPECT_FALSE(cache.known_absent("/", t0));
}

TEST_F(Cache, AChangeForgetsThePathWhatLiesBelowAndItsDirectory) {
    cache.remember_listing("/", {{"efs", S_IFDIR}, {"efs2", S_IFDIR}}, t0);
    cache.remember_attributes("/efs", file_of_size(0), t0);
    cache.remember_listing("/efs", {{"a", S_IFREG}}, t0);
    cache.remember_attributes("/efs/a", file_of_size(1), t0);
    // An empty listing is remembered too, and differs from the null pointer that stands for none.
    cache.remember_listing("/efs/sub", {}, t0);
    cache.remember_attributes("/efs/sub/b", file_of_size(2), t0);
    cache.remember_link_text("/efs/sub/l", "..", t0);
    // "/efs2" begins with the text "/efs" but does not lie below it, so matching what to forget by
    // bare prefix would wrongly drop it and "/efs2/c".
    cache.remember_attributes("/efs2", file_of_size(3), t0);
    cache.remember_attributes("/efs2/c", file_of_size(4), t0);

    cache.forget("/efs");

    EXPECT_FALSE(cache.attributes("/efs", t0));
    EXPECT_FALSE(cache.attributes("/efs/a", t0));
    EXPECT_FALSE(cache.attributes("/efs/sub/b", t0));
    EXPECT_FALSE(cache.link_text("/efs/sub/l", t0));
    EXPECT_EQ(cache.listing("/efs", t0), nullptr);
    EXPECT_EQ(cache.listing("/efs/sub", t0), nullptr);
    EXPECT_EQ(cache.listing("/", t0), nullptr);  // the directory it lies in lists differently now
    // Forgetting leaves the path unknown, not absent, so the next lookup still has to ask.
    EXPECT_FALSE(cache.known_absent("/efs", t0));
    // A neighbour whose name merely starts the same stays.
    EXPECT_TRUE(cache.attributes("/efs2", t0));
    EXPECT_TRUE(cache.attributes("/efs2/c", t0));
}

TEST_F(Cache, AChangeToAFileForgetsItsDirectorysAttributes) {
    cache.remember_attributes("/efs", file_of_size(0), t0);
    cache.remember_attributes("/efs/a", file_of_size(1), t0);
    // Making or removing an entry also alters its directory's own attributes, such as its
    // modification time, so those go along with the file's.
    cache.forget("/efs/a");
    EXPECT_FALSE(cache.attributes("/efs", t0));
}

// A new mode changes the entry's attributes only: its directory lists the same.
TEST_F(Cache, AChangeOfModeForgetsTheAttributesAlone) {
    cache.remember_listing("/efs", {{"a", S_IFREG}}, t0);
    cache.remember_attributes("/efs", file_of_size(0), t0);
    cache.remember_attributes("/efs/a", file_of_size(1), t0);
    cache.forget_attributes("/efs/a");
    EXPECT_FALSE(cache.attributes("/efs/a", t0));
    EXPECT_TRUE(cache.attributes("/efs", t0));
    EXPECT_NE(cache.listing("/efs", t0), nullptr);
}

TEST(Paths, ParentAndName) {
    EXPECT_EQ(parent_of("/efs/a"), "/efs");
    // The only slash is the leading one, so the parent is "/" and not an empty string.
    EXPECT_EQ(parent_of("/efs"), "/");
    // The root is its own parent, so a walk upwards has to stop at "/" itself.
    EXPECT_EQ(parent_of("/"), "/");
    EXPECT_EQ(name_of("/efs/a"), "a");
    EXPECT_EQ(name_of("/"), "");
}

}  // namespace
}  // namespace lumo::mount

// What other threads may learn about the list: duplicates and live entries.
#include <gtest/gtest.h>

#include "ui/panel/EntryRegistry.h"

namespace quillon {
namespace {

TEST(EntryRegistry, DuplicateTestCoversListedAndReservedPathsExactly)
{
    EntryRegistry registry;
    // Only the addresses of these variables matter: they stand for list entries.
    int a = 0, b = 0;
    registry.Added(&a, "/pics/a.png");
    EXPECT_FALSE(registry.Reserve("/pics/a.png")) << "listed";
    EXPECT_TRUE(registry.Reserve("/pics/A.png")) << "case differs";
    EXPECT_TRUE(registry.Reserve("/pics/b.png"));
    EXPECT_FALSE(registry.Reserve("/pics/b.png")) << "reserved by a file on its way";
    registry.Release("/pics/b.png");
    EXPECT_TRUE(registry.Reserve("/pics/b.png")) << "released after a failed load";
    registry.Added(&b, "/pics/b.png"); // the entry arrives: the reservation ends
    // One Removed is enough to free the path, which shows that Added took over the reservation
    // made above instead of leaving a second claim behind.
    registry.Removed(&b);
    EXPECT_TRUE(registry.Reserve("/pics/b.png")) << "removed from the list";
    registry.Removed(&a);
    EXPECT_TRUE(registry.Reserve("/pics/a.png"));
    EXPECT_EQ(registry.InputCount(), 0u);
}

// A notice carries an entry's address and the number Added returned for it. The address alone
// could match a newer entry in the same memory, so IsLive needs both to agree.
TEST(EntryRegistry, ReusedAddressIsNotTheEntryANoticeWasPostedFor)
{
    EntryRegistry registry;
    int slot = 0;
    const auto first = registry.Added(&slot, wxString());
    EXPECT_TRUE(registry.IsLive(&slot, first));
    registry.Removed(&slot);
    EXPECT_FALSE(registry.IsLive(&slot, first));
    const auto second = registry.Added(&slot, wxString()); // same address, new entry
    EXPECT_FALSE(registry.IsLive(&slot, first));
    EXPECT_TRUE(registry.IsLive(&slot, second));
    // Zero matches no entry, even at a live address.
    EXPECT_FALSE(registry.IsLive(&slot, 0));
}

} // namespace
} // namespace quillon

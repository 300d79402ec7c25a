/*
 * Checks AList, a list of item pointers that either owns and deletes its items or only borrows
 * them. The tests cover growth by doubling, a minimum of one slot, where Insert stores an item,
 * and clearing. They also cover RemoveIf shrinking the capacity back. Each test builds its own
 * list, and owned items are Tracked so that deletions can be counted.
 */
#include "support/AList.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <string>

namespace maplink {
namespace {

// An item that counts its own destruction.
struct Tracked {
  explicit Tracked(int* counter) : destroyed(counter) {}
  ~Tracked() { ++*destroyed; }
  int* destroyed;
};

// Joins the items in index order, so a list of single letters reads as one word such as "axb".
std::string Names(const AList<std::string>& list) {
  std::string names;
  for (int32_t i = 0; i < list.GetCount(); ++i) names += *list.Get(i);
  return names;
}

TEST(AListTest, AppendingPastCapacityDoublesIt) {
  AList<int> list(false, 10);
  int items[11] = {};
  for (int& item : items) list.Add(&item);
  EXPECT_EQ(list.GetCapacity(), 20);
  EXPECT_EQ(list.GetCount(), 11);
  EXPECT_EQ(list.Get(10), &items[10]);
  // Indexes at or past the count, or below zero, give nullptr.
  EXPECT_EQ(list.Get(11), nullptr);
  EXPECT_EQ(list.Get(-1), nullptr);
}

TEST(AListTest, CapacityBelowOneStartsWithOneSlot) {
  for (int32_t capacity : {0, -5}) {
    AList<int> list(false, capacity);
    EXPECT_EQ(list.GetCapacity(), 1) << capacity;
  }
}

TEST(AListTest, InsertStoresOnlyInsideTheListOrIntoAnEmptyOne) {
  struct Case {
    const char* name;
    int32_t index;
    const char* expected;
  };
  const Case cases[] = {
      {"front", 0, "xab"},
      {"middle", 1, "axb"},
      {"at count", 2, "ab"},
      {"negative", -1, "ab"},
  };
  std::string a = "a", b = "b", x = "x";
  for (const Case& c : cases) {
    AList<std::string> list(false);
    list.Add(&a);
    list.Add(&b);
    // With two items, index 2 equals the count and -1 is below zero, and both leave the list as it
    // was; 0 and 1 shift the later items back.
    list.Insert(c.index, &x);
    EXPECT_EQ(Names(list), c.expected) << c.name;
  }

  AList<std::string> empty(false);
  // An empty list takes the item whatever the index, here 5.
  empty.Insert(5, &x);
  EXPECT_EQ(Names(empty), "x");
}

TEST(AListTest, AddAtFrontInsertsBeforeTheFirstItem) {
  AList<std::string> list(true);
  list.Add(new std::string("a"));
  list.Add(new std::string("b"), true);
  EXPECT_EQ(Names(list), "ba");
}

TEST(AListTest, ClearDeletesOnlyOwnedItemsAndKeepsCapacity) {
  int destroyed = 0;
  {
    AList<Tracked> owning(true, 2);
    for (int i = 0; i < 3; ++i) owning.Add(new Tracked(&destroyed));
    owning.Clear();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(owning.GetCount(), 0);
    // The capacity grew from 2 to 4 on the third Add, and Clear leaves it at 4.
    EXPECT_EQ(owning.GetCapacity(), 4);
    owning.Add(new Tracked(&destroyed));
  }
  EXPECT_EQ(destroyed, 4) << "destruction deletes what is left";

  Tracked kept(&destroyed);
  {
    AList<Tracked> borrowing(false);
    borrowing.Add(&kept);
    borrowing.Clear();
    borrowing.Add(&kept);
  }
  // A borrowing list deletes nothing, neither on Clear nor when destroyed, so the count stays 4
  // until kept leaves scope.
  EXPECT_EQ(destroyed, 4);
}

}  // namespace
TEST(AListTest, RemoveIfKeepsTheOrderDeletesOwnedItemsAndGivesSlotsBack) {
  int destroyed = 0;
  AList<Tracked> list(true, 4);
  std::vector<Tracked*> items;
  for (int i = 0; i < 64; ++i) {
    items.push_back(new Tracked(&destroyed));
    list.Add(items.back());
  }
  EXPECT_EQ(list.GetCapacity(), 64);
  // Every item but the 3rd, 10th and 40th goes.
  const std::vector<Tracked*> kept = {items[2], items[9], items[39]};
  const int32_t removed = list.RemoveIf([&](const Tracked* item) {
    return std::find(kept.begin(), kept.end(), item) == kept.end();
  });
  EXPECT_EQ(removed, 61);
  EXPECT_EQ(destroyed, 61);
  ASSERT_EQ(list.GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.Get(i), kept[static_cast<size_t>(i)]);
  EXPECT_EQ(list.Get(3), nullptr);
  // With 3 items left, 64 halves to 32, 16 and then 8 while 3 is at most a quarter; it stops there
  // because 3 exceeds 2, a quarter of 8.
  EXPECT_EQ(list.GetCapacity(), 8) << "halved while a quarter or less is used, not below the initial 4";
  list.Add(new Tracked(&destroyed));
  EXPECT_EQ(list.GetCount(), 4);
}

}  // namespace maplink

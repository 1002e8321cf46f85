/*
 * Checks lists whose links live inside the elements, so that linking and unlinking move pointers
 * and the list owns nothing. The head of a list has the same type as the link base of its
 * elements, and an element with two such bases can be in two lists at once. The tests push, move,
 * unlink, destroy and delete elements, then read the ids back from the head to see that the order
 * and the remaining links are right.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rutil/IntrusiveListElement.h"

using namespace resip;

namespace {

// Like a connection: in an LRU list and a read list at once.
struct Conn : IntrusiveListElement<Conn*>, IntrusiveListElement1<Conn*> {
  explicit Conn(int i) : id(i) {}
  int id;
};
typedef IntrusiveListElement<Conn*> LruList;
typedef IntrusiveListElement1<Conn*> ReadList;

// Works for both list types, since their iterators both give a Conn pointer.
template <class List>
std::vector<int> ids(List& list) {
  std::vector<int> out;
  for (auto it = list.begin(); it != list.end(); ++it) out.push_back((*it)->id);
  return out;
}

TEST(IntrusiveListTest, AppendTouchAndUnlink) {
  LruList lru;
  EXPECT_TRUE(lru.empty());
  Conn a(1), b(2), c(3);
  lru.push_back(&a);
  lru.push_back(&b);
  lru.push_back(&c);
  EXPECT_EQ(ids(lru), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(lru.front(), &a);

  lru.push_back(&a);  // touch: moves to the tail
  EXPECT_EQ(ids(lru), (std::vector<int>{2, 3, 1}));
  lru.push_back(&a);  // already at the tail
  EXPECT_EQ(ids(lru), (std::vector<int>{2, 3, 1}));

  // Both bases have a remove, so the cast is needed to say which list the element leaves.
  static_cast<LruList&>(c).remove();
  EXPECT_EQ(ids(lru), (std::vector<int>{2, 1}));
  EXPECT_FALSE(static_cast<LruList&>(c).isLinked());
  static_cast<LruList&>(c).remove();  // twice is harmless
  lru.push_front(&c);
  EXPECT_EQ(ids(lru), (std::vector<int>{3, 2, 1}));
}

TEST(IntrusiveListTest, ListsOfOneElementAreIndependent) {
  LruList lru;
  ReadList reads;
  Conn a(1), b(2);
  lru.push_back(&a);
  lru.push_back(&b);
  reads.push_back(&b);
  static_cast<LruList&>(b).remove();
  EXPECT_EQ(ids(lru), (std::vector<int>{1}));
  EXPECT_EQ(ids(reads), (std::vector<int>{2}));
}

TEST(IntrusiveListTest, ElementDestroyedWhileLinkedLeavesListsConsistent) {
  LruList lru;
  ReadList reads;
  // Declared after the list heads, so the elements are destroyed first and unlink from heads that
  // still exist.
  Conn a(1), c(3);
  {
    // Ends with the block while linked in both lists, so its destructor has to take it out of
    // each.
    Conn b(2);
    lru.push_back(&a);
    lru.push_back(&b);
    lru.push_back(&c);
    reads.push_back(&b);
    reads.push_back(&a);
  }
  EXPECT_EQ(ids(lru), (std::vector<int>{1, 3}));
  EXPECT_EQ(ids(reads), (std::vector<int>{1}));
  // Walking backwards through the links still works after the removal.
  lru.push_front(&c);
  EXPECT_EQ(ids(lru), (std::vector<int>{3, 1}));
}

TEST(IntrusiveListTest, WalkThatDeletesTheCurrentElement) {
  LruList lru;
  std::vector<Conn*> all;
  for (int i = 0; i < 6; ++i) {
    all.push_back(new Conn(i));
    lru.push_back(all.back());
  }
  std::vector<int> visited;
  for (auto it = lru.begin(); it != lru.end();) {
    Conn* cur = *it;
    // Deleting the current element frees the links the iterator would read to go on, so it has to
    // step first. Ids 0, 2 and 4 are deleted, yet all six are visited.
    ++it;  // next taken before the current is handled
    visited.push_back(cur->id);
    if (cur->id % 2 == 0) delete cur;
  }
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(ids(lru), (std::vector<int>{1, 3, 5}));
  while (!lru.empty()) delete lru.front();
}

}  // namespace

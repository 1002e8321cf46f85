// The transaction map: ids that differ only in ASCII letter case are one transaction, and
// the walks that log every entry go in the order of the ids whatever the map's storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resip/stack/SipStack.h"
#include "resip/stack/SipTimer.h"
#include "resip/stack/TransactionController.h"
#include "resip/stack/TransactionMap.h"
#include "resip/stack/TransactionState.h"
#include "resip/stack/TransactionUser.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"

using namespace resip;

namespace
{

class NamedUser : public TransactionUser
{
public:
   const Data& name() const override { return mName; }

private:
   Data mName{"NamedUser"};
};

class TransactionMapTest : public ::testing::Test
{
protected:
   // A server transaction in the stack's server map under tid; from the controller's pool
   // as the stack makes them, or a heap block of its own.
   TransactionState* add(const Data& tid, TransactionUser* tu = nullptr, bool pooled = false)
   {
      TransactionController& tc = stack.getTransactionController();
      auto* state = pooled ? new (tc) TransactionState(tc, TransactionState::ServerNonInvite,
                                                       TransactionState::Trying, tid, OPTIONS,
                                                       "OPTIONS", SipTimer(), Data::Empty(),
                                                       Data("call"), tu)
                           : new TransactionState(tc, TransactionState::ServerNonInvite,
                                                  TransactionState::Trying, tid, OPTIONS,
                                                  "OPTIONS", SipTimer(), Data::Empty(),
                                                  Data("call"), tu);
      state->add();
      return state;
   }
   TransactionMap& map() { return stack.getTransactionController().serverMap(); }

   SipStack stack;
};

TEST_F(TransactionMapTest, IdsThatDifferOnlyInAsciiCaseAreOneTransaction)
{
   TransactionState* mixed = add("z9hG4bK-AbC.1");
   const struct
   {
      Data id;
      bool same;
   } cases[] = {
      {"z9hG4bK-AbC.1", true},
      {"Z9HG4BK-ABC.1", true},
      {"z9hg4bk-abc.1", true},
      {"z9hG4bK-AbC.2", false},
      {"z9hG4bK-AbC.", false},    // a prefix is another id
      {"z9hG4bK-AbC.1x", false},  // and so is an extension
      {"z9hG4bK_AbC.1", false},   // only letters fold
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(c.same ? mixed : nullptr, map().find(c.id)) << c.id;
   }
   // As with strncasecmp, bytes after a NUL do not tell two ids of one length apart: a NUL
   // in a short id, in the first eight bytes of a long one and after them.
   const struct
   {
      Data stored;
      Data same;
      Data other;  // one byte longer
   } nulCases[] = {
      {Data("id\0one", 6), Data("ID\0two", 6), Data("id\0one!", 7)},
      {Data("ab\0cdefghijklm", 15), Data("AB\0zzzzzzzzzzzz", 15), Data("ab\0cdefghijklmn", 16)},
      {Data("z9hG4bK-ab\0cdefgh", 18), Data("Z9HG4BK-AB\0xyzxyzx", 18),
       Data("z9hG4bK-ab\0cdefghi", 19)},
   };
   for (const auto& c : nulCases)
   {
      TransactionState* withNul = add(c.stored);
      EXPECT_EQ(withNul, map().find(c.same)) << c.stored.escaped();
      EXPECT_EQ(nullptr, map().find(c.other)) << c.stored.escaped();
   }
   EXPECT_EQ(4u, map().size());

   // The same id in another case replaces the state stored under it.
   TransactionState* replacement = add("Z9HG4BK-abc.1");
   EXPECT_EQ(replacement, map().find("z9hG4bK-AbC.1"));
   EXPECT_EQ(4u, map().size());
}

TEST_F(TransactionMapTest, EveryIdStaysFoundWhileTheMapGrowsAndShrinksAroundRemovals)
{
   // Thousands of ids: the map grows several times, then removals in a scrambled order move
   // entries back along their probe runs and shrink it again. What is left goes with the
   // stack, pooled and heap states alike.
   const int n = 3000;
   std::vector<TransactionState*> states;
   for (int i = 0; i < n; ++i)
   {
      states.push_back(add(Data("z9hG4bK-Branch.") + Data(i), nullptr, i % 2 == 0));
   }
   ASSERT_EQ(static_cast<size_t>(n), map().size());
   for (int i = 0; i < n; ++i)
   {
      ASSERT_EQ(states[i], map().find(Data("Z9HG4BK-BRANCH.") + Data(i))) << i;
   }
   for (int k = 0; k < n; ++k)
   {
      const int i = static_cast<int>((static_cast<long>(k) * 7919) % n);
      if (i % 5 != 0)
      {
         delete states[i];
         states[i] = nullptr;
      }
   }
   EXPECT_EQ(static_cast<size_t>(n / 5), map().size());
   for (int i = 0; i < n; ++i)
   {
      ASSERT_EQ(states[i], map().find(Data("z9hg4bk-branch.") + Data(i))) << i;
   }
   EXPECT_EQ(nullptr, map().find("z9hG4bK-Branch."));
}

TEST_F(TransactionMapTest, DroppingAUsersTransactionsLogsThemInIdOrder)
{
   NamedUser user;
   NamedUser other;
   for (const char* id : {"delta", "Bravo", "alpha", "Charlie", "echo"})
   {
      add(id, &user);
   }
   add("aaa-other", &other);

   const Log::Type oldType = Log::type();
   const Log::Level oldLevel = Log::level();
   const Data oldName = Log::appName();
   CaptureLogger capture;
   Log::initialize(Log::OnlyExternal, Log::Info, "TransactionMapTest", nullptr, &capture);
   map().erase(&user);
   Log::initialize(oldType, oldLevel, oldName);

   std::vector<std::string> removed;
   for (const auto& e : capture.entries())
   {
      const std::string text = e.message.str();
      if (text.rfind("Remove tid=", 0) == 0)
      {
         removed.push_back(text.substr(11, text.find(' ', 11) - 11));
      }
   }
   const std::vector<std::string> expected = {"alpha", "Bravo", "Charlie", "delta", "echo"};
   EXPECT_EQ(expected, removed);
   EXPECT_EQ(1u, map().size());
   EXPECT_NE(nullptr, map().find("AAA-OTHER"));
}

}  // namespace

/*
 * Checks the SIP header name table in both directions: bytes to type number, and type number to
 * the name written on the wire. The lookup tests pin fixed cases and then feed every full and
 * compact name in the table back through it. The naming tests cover two ways to get short names: a
 * per-call flag, and a process-wide name that can be replaced at run time. That process-wide table
 * is shared by all tests here, so each test that changes it must put the full names back before it
 * ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "resip/stack/HeaderTypes.h"

using resip::Headers;

namespace
{

Headers::Type lookup(const std::string& name)
{
   return Headers::getType(name.data(), static_cast<int>(name.size()));
}

// The type is a plain number, not an enumerator, so renumbering the table fails here; -1 marks a
// name that must not be found.
struct NameCase
{
   const char* name;
   int type;
};

TEST(HeaderNameLookup, NamesCompactFormsCaseAndStrays)
{
   const NameCase cases[] = {
      {"Call-ID", 14},
      {"CALL-ID", 14},
      {"call-id", 14},
      {"i", 14},
      {"I", 14},
      {"Call-ID ", -1},  // trailing blank
      {"Call-ID:", -1},
      {"", -1},
      {"Content-Transfer-Encoding", 31},
      {"Content-Transfer-Encodingx", -1},  // 26 bytes
      {"u", -1},
      {"n", -1},
      {"RESIP_DO_NOT_USE", -1},
      {"v", 0},
      {"a", 80},
      {"j", 81},
      {"d", 74},
      {"l", 84},
      {"y", 8},
      {"x", 18},
      {"P-Asserted-Identity", 78},
      {"p-asserted-identity", 78},
      {"History-Info", 89},
      {"X-Unknown", -1},
      {"Vi", -1},
   };
   for (const NameCase& c : cases)
   {
      EXPECT_EQ(c.type, Headers::getType(c.name, static_cast<int>(std::strlen(c.name))))
         << "'" << c.name << "'";
   }
   // An embedded NUL is a byte like any other and is not folded.
   EXPECT_EQ(Headers::UNKNOWN, Headers::getType("Via\0", 4));
   EXPECT_EQ(Headers::UNKNOWN, Headers::getType(nullptr, 3));
}

TEST(HeaderNameLookup, EveryTableNameInAnyCaseFindsItsType)
{
   for (int t = 0; t < Headers::RESIP_DO_NOT_USE; ++t)
   {
      std::string name = Headers::getFullName(t).c_str();
      // Fatal on purpose: with an empty name, the write at size() / 2 below would land on the
      // string's terminator.
      ASSERT_FALSE(name.empty()) << t;
      EXPECT_EQ(t, lookup(name)) << name;
      std::string upper = name, lower = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(t, lookup(upper)) << upper;
      EXPECT_EQ(t, lookup(lower)) << lower;
      // One changed byte never matches.
      std::string wrong = name;
      // For "Via" this gives "V#a": same length, same first and last byte, so a match on those
      // alone would be caught.
      wrong[wrong.size() / 2] = '#';
      EXPECT_EQ(Headers::UNKNOWN, lookup(wrong)) << wrong;
      const std::string compact = Headers::getCompactName(t).c_str();
      if (!compact.empty())
      {
         EXPECT_EQ(t, lookup(compact)) << compact;
      }
   }
}

TEST(HeaderTable, NamesAndFlags)
{
   EXPECT_EQ("", Headers::getHeaderName(-1));
   EXPECT_EQ("", Headers::getHeaderName(91));
   EXPECT_EQ("", Headers::getHeaderName(Headers::NONE));
   // Type 90 can be printed, though looking up that same name finds nothing.
   EXPECT_EQ("RESIP_DO_NOT_USE", Headers::getHeaderName(90));
   EXPECT_EQ("Via", Headers::getHeaderName(Headers::Via));
   EXPECT_EQ("WWW-Authenticate", Headers::getHeaderName(Headers::WWWAuthenticate));

   struct FlagCase
   {
      Headers::Type type;
      bool multi, tokenizing, encoding;
   };
   // The flags are independent: Authorization is a list whose commas do not split it, To splits on
   // commas without being a list, and Supported has all three.
   const FlagCase cases[] = {
      {Headers::UNKNOWN, false, false, false},
      {Headers::RESIP_DO_NOT_USE, false, false, false},
      {Headers::Via, true, true, false},
      {Headers::Supported, true, true, true},
      {Headers::Contact, true, true, false},
      {Headers::To, false, true, false},
      {Headers::CallID, false, false, false},
      {Headers::ContentType, false, true, true},
      {Headers::Authorization, true, false, false},
      {Headers::Cookie, true, false, false},
      {Headers::Warning, true, true, true},
      {Headers::IdentityInfo, false, true, false},
   };
   for (const FlagCase& c : cases)
   {
      EXPECT_EQ(c.multi, Headers::isMulti(c.type)) << c.type;
      EXPECT_EQ(c.tokenizing, Headers::isCommaTokenizing(c.type)) << c.type;
      EXPECT_EQ(c.encoding, Headers::isCommaEncoding(c.type)) << c.type;
   }
   static_assert(Headers::multiFlag(Headers::Route), "Route is a list");
   static_assert(!Headers::multiFlag(Headers::RESIP_DO_NOT_USE), "type 90 has no list flag");
}

TEST(HeaderCompactNames, PerMessageChoiceLeavesProcessNamesAlone)
{
   // Lookup knows more short names than these: "a" finds type 80, yet Accept-Contact is still
   // written in full when compact names are asked for.
   const char* switched[] = {"e", "o", "y", "k", "c", "m", "f", "t",
                             "r", "b", "s", "l", "x", "i", "v"};
   int count = 0;
   for (int t = 0; t < Headers::MAX_HEADERS; ++t)
   {
      if (Headers::isCompactSwitchable(t))
      {
         ++count;
         EXPECT_EQ(Headers::getCompactName(t), Headers::getHeaderName(t, true));
         bool listed = false;
         for (const char* s : switched) listed = listed || Headers::getCompactName(t) == s;
         EXPECT_TRUE(listed) << t;
      }
      else
      {
         EXPECT_EQ(Headers::getFullName(t), Headers::getHeaderName(t, true)) << t;
      }
      EXPECT_EQ(Headers::getFullName(t), Headers::getHeaderName(t, false));
      // Without the flag the process-wide name is returned, so this holds only while no test has
      // left a changed name behind.
      EXPECT_EQ(Headers::getFullName(t), Headers::getHeaderName(t));
   }
   // The list check alone would pass if fewer types were switchable; the count closes that gap.
   EXPECT_EQ(15, count);
   EXPECT_EQ("Accept-Contact", Headers::getHeaderName(Headers::AcceptContact, true));
}

TEST(HeaderCompactNames, ProcessWideSwitchKeepsLookupWorking)
{
   for (int t = 0; t < Headers::MAX_HEADERS; ++t)
   {
      if (Headers::isCompactSwitchable(t))
      {
         Headers::setHeaderName(t, Headers::getCompactName(t).c_str());
      }
   }
   EXPECT_EQ("v", Headers::getHeaderName(Headers::Via));
   EXPECT_EQ("i", Headers::getHeaderName(Headers::CallID));
   EXPECT_EQ("Accept-Contact", Headers::getHeaderName(Headers::AcceptContact));
   EXPECT_EQ(Headers::Via, lookup("Via"));
   EXPECT_EQ(Headers::AcceptContact, lookup("a"));
   // The per-message form is unaffected by the switch.
   EXPECT_EQ("Via", Headers::getHeaderName(Headers::Via, false));

   Headers::setHeaderName(Headers::Subject, "X-Subject");
   EXPECT_EQ("X-Subject", Headers::getHeaderName(Headers::Subject));
   EXPECT_EQ(Headers::UNKNOWN, lookup("X-Subject"));  // set names never enter the lookup
   Headers::setHeaderName(-1, "ignored");
   Headers::setHeaderName(91, "ignored");
   EXPECT_EQ("", Headers::getHeaderName(-1));

   // Undoes the switch and X-Subject for tests that run later in this process. The checks above
   // are non-fatal, so a failure still reaches this loop.
   for (int t = 0; t < Headers::MAX_HEADERS; ++t)
   {
      Headers::setHeaderName(t, Headers::getFullName(t).c_str());
   }
   EXPECT_EQ("Via", Headers::getHeaderName(Headers::Via));
}

TEST(HeaderCompactNames, SwitchWhileAnotherThreadEncodes)
{
   std::atomic<bool> stop{false};
   std::atomic<int> bad{0};
   std::thread reader([&] {
      while (!stop.load())
      {
         // The reference is compared twice while the writer runs. Were the string changed in
         // place, it could read "Contact" at the first comparison and "m" at the second, failing
         // both.
         const resip::Data& n = Headers::getHeaderName(Headers::Contact);
         if (!(n == "m" || n == "Contact"))
         {
            ++bad;
         }
      }
   });
   for (int i = 0; i < 2000; ++i)
   {
      Headers::setHeaderName(Headers::Contact, (i % 2) ? "m" : "Contact");
   }
   stop = true;
   reader.join();
   // The last pass has i = 1999, which is odd and leaves "m" set.
   Headers::setHeaderName(Headers::Contact, "Contact");
   EXPECT_EQ(0, bad.load());
}

}  // namespace

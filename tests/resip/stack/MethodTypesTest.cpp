/*
 * Checks that SIP method names and their enum values map onto each other, and that texts or
 * numbers without an entry fall back to UNKNOWN. Texts are looked up by pointer and length or as a
 * Data, names by value. A bounded, case-blind compare is checked on its own.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "resip/stack/MethodTypes.h"

namespace
{

TEST(MethodLookup, TextsToValues)
{
   struct Case
   {
      const char* text;
      int len;  // -1: strlen
      resip::MethodTypes type;
   };
   const Case cases[] = {
      {"ACK", -1, resip::ACK},          {"BYE", -1, resip::BYE},
      {"CANCEL", -1, resip::CANCEL},    {"INVITE", -1, resip::INVITE},
      {"NOTIFY", -1, resip::NOTIFY},    {"OPTIONS", -1, resip::OPTIONS},
      {"REFER", -1, resip::REFER},      {"REGISTER", -1, resip::REGISTER},
      {"SUBSCRIBE", -1, resip::SUBSCRIBE}, {"RESPONSE", -1, resip::RESPONSE},
      {"MESSAGE", -1, resip::MESSAGE},  {"INFO", -1, resip::INFO},
      {"PRACK", -1, resip::PRACK},      {"PUBLISH", -1, resip::PUBLISH},
      {"SERVICE", -1, resip::SERVICE},  {"UPDATE", -1, resip::UPDATE},
      {"UNKNOWN", -1, resip::UNKNOWN},  {"", -1, resip::UNKNOWN},
      {"AC", -1, resip::UNKNOWN},       {"SUBSCRIBES", -1, resip::UNKNOWN},
      {"invite", -1, resip::UNKNOWN},   {"Invite", -1, resip::UNKNOWN},
      {"INVITE ", -1, resip::UNKNOWN},  {"INVITEX", 6, resip::INVITE},
      {"ACKACK", -1, resip::UNKNOWN},   {"BYF", -1, resip::UNKNOWN},
   };
   for (const Case& c : cases)
   {
      // "INVITEX" with a length of 6 is read as INVITE, so it is the length that bounds the text,
      // not its NUL.
      const int len = c.len < 0 ? static_cast<int>(std::strlen(c.text)) : c.len;
      EXPECT_EQ(c.type, resip::getMethodType(c.text, len)) << "'" << c.text << "'";
   }
   EXPECT_EQ(resip::SUBSCRIBE, resip::getMethodType(resip::Data("SUBSCRIBE")));
}

TEST(MethodLookup, NamesRoundTripAndOutOfRange)
{
   // A value whose name is missing, or shared with another value, fails to map back to itself
   // here.
   for (int m = 1; m < resip::MAX_METHODS; ++m)
   {
      const resip::Data& name = resip::getMethodName(static_cast<resip::MethodTypes>(m));
      EXPECT_EQ(m, resip::getMethodType(name)) << name;
   }
   EXPECT_EQ("UNKNOWN", resip::getMethodName(static_cast<resip::MethodTypes>(17)));
   EXPECT_EQ("UNKNOWN", resip::getMethodName(static_cast<resip::MethodTypes>(100)));
   EXPECT_EQ("UNKNOWN", resip::getMethodName(static_cast<resip::MethodTypes>(-1)));
   EXPECT_EQ("PRACK", resip::getMethodName(resip::PRACK));
   EXPECT_EQ("UNKNOWN", resip::getMethodName(resip::UNKNOWN));
}

TEST(MethodLookup, StrncasecmpComparesExactlyNBytes)
{
   EXPECT_EQ(0, resip::strncasecmp("InViTe", "INVITE", 6));
   EXPECT_EQ(0, resip::strncasecmp("abc", "xyz", 0));
   EXPECT_EQ(0, resip::strncasecmp("a\0b", "A\0B", 3));  // a NUL does not stop it
   // The bytes after the NUL decide: stopping there would give 0, and without case folding 'a'
   // (97) against 'A' (65) would give a positive result.
   EXPECT_LT(resip::strncasecmp("a\0a", "A\0b", 3), 0);
   EXPECT_GT(resip::strncasecmp("b", "A", 1), 0);
}

}  // namespace

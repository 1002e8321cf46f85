/*
 * Converts SIP method texts to enum values and back. Reading a text goes through a perfect hash:
 * the length and the bytes select one candidate word, and a full comparison then confirms or
 * rejects it. Writing goes by enum value into an array of Data built on first use. The tables and
 * the enum depend on each other's order, so a new method has to be added to both directions
 * together.
 */
#include "resip/stack/MethodTypes.h"

#include <array>
#include <cctype>

namespace resip
{

namespace
{

struct MethodWord
{
   const char* name;
   // Must equal the length of name: the lookup compares that many bytes of it.
   int len;
   int type;
};

// Perfect hash over the 16 method texts: hash = length + sum of the bytes' association
// values (case-sensitive). Bytes in no word map beyond the largest hash.
constexpr unsigned short kMethodAsso[256] = {
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 17, 8, 32, 15, 63, 57, 60, 48, 26, 398, 12, 62, 3, 49, 55,
   0, 398, 57, 34, 29, 13, 40, 398, 398, 3, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
   398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398, 398,
};
// Largest hash of a word, reached by REGISTER: 8 + 57 + 63 + 60 + 26 + 34 + 29 + 63 + 57 = 397. A
// single byte valued 398 therefore puts a text out of range.
constexpr int kMethodMaxHash = 397;
// Position in kMethodWords for a hash, or -1 where no word has it. ACK gives 3 + 17 + 32 + 12 =
// 64, and entry 64 is 0.
constexpr signed char kMethodIndex[398] = {
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 11, -1, -1, -1, -1, -1, -1, 13, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5, -1, -1, -1, -1,
   -1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, 10, -1, -1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7,
};
// kMethodIndex holds positions in this array, so reordering it means rebuilding that table.
constexpr MethodWord kMethodWords[] = {
   {"ACK", 3, 1},
   {"BYE", 3, 2},
   {"CANCEL", 6, 3},
   {"INVITE", 6, 4},
   {"NOTIFY", 6, 5},
   {"OPTIONS", 7, 6},
   {"REFER", 5, 7},
   {"REGISTER", 8, 8},
   {"SUBSCRIBE", 9, 9},
   {"RESPONSE", 8, 10},
   {"MESSAGE", 7, 11},
   {"INFO", 4, 12},
   {"PRACK", 5, 13},
   {"PUBLISH", 7, 14},
   {"SERVICE", 7, 15},
   {"UPDATE", 6, 16},
};

// Indexed by enum value, so the order must follow MethodTypes.
constexpr const char* kMethodTexts[MAX_METHODS] = {
   "UNKNOWN", "ACK",     "BYE",  "CANCEL", "INVITE",  "NOTIFY",  "OPTIONS", "REFER",  "REGISTER",
   "SUBSCRIBE", "RESPONSE", "MESSAGE", "INFO", "PRACK", "PUBLISH", "SERVICE", "UPDATE"};

const std::array<Data, MAX_METHODS>& methodNames()
{
   // The array lives on the heap and is not deleted, so names stay usable while other static
   // objects are destroyed at exit.
   static const auto& names = *new std::array<Data, MAX_METHODS>([] {
      std::array<Data, MAX_METHODS> n;
      for (int i = 0; i < MAX_METHODS; ++i)
      {
         n[i] = Data(kMethodTexts[i]);
      }
      return n;
   }());
   return names;
}

}  // namespace

const Data& getMethodName(MethodTypes type)
{
   const int t = static_cast<int>(type);
   // A value out of range falls back to entry 0, which keeps the index inside the array.
   return methodNames()[(t >= 0 && t < MAX_METHODS) ? t : 0];
}

MethodTypes getMethodType(const Data& name)
{
   return getMethodType(name.data(), static_cast<int>(name.size()));
}

MethodTypes getMethodType(const char* name, int len)
{
   // ACK and BYE are the shortest words with 3 bytes, SUBSCRIBE the longest with 9. The limit also
   // bounds the sum below at 9 + 9 * 398 = 3591.
   if (name == nullptr || len < 3 || len > 9)
   {
      return UNKNOWN;
   }
   // Plain char may be signed, and a byte from 0x80 up would then index in front of the table.
   const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
   unsigned int hash = static_cast<unsigned int>(len);
   for (int i = 0; i < len; ++i)
   {
      hash += kMethodAsso[p[i]];
   }
   if (hash > static_cast<unsigned int>(kMethodMaxHash))
   {
      return UNKNOWN;
   }
   const int index = kMethodIndex[hash];
   if (index < 0)
   {
      return UNKNOWN;
   }
   const MethodWord& w = kMethodWords[index];
   // Other texts can land on a word's hash, so the candidate is still checked. Testing the length
   // first keeps the loop below inside w.name.
   if (w.len != len)
   {
      return UNKNOWN;
   }
   for (int i = 0; i < len; ++i)
   {
      if (name[i] != w.name[i])
      {
         return UNKNOWN;
      }
   }
   return static_cast<MethodTypes>(w.type);
}

// Returns the difference of the first unequal pair, so "a" against "B" gives 97 - 98 = -1, and 0
// when n is zero or negative. Both buffers must hold n bytes unless they differ earlier.
int strncasecmp(const char* a, const char* b, int n)
{
   for (int i = 0; i < n; ++i)
   {
      // tolower is undefined for negative values other than EOF, hence the casts.
      const int ca = std::tolower(static_cast<unsigned char>(a[i]));
      const int cb = std::tolower(static_cast<unsigned char>(b[i]));
      if (ca != cb)
      {
         return ca - cb;
      }
   }
   return 0;
}

}  // namespace resip

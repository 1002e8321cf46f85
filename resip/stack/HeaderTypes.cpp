#include "resip/stack/HeaderTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>

namespace resip
{

namespace
{

struct HeaderWord
{
   const char* name;
   int len;
   int type;
};

// Perfect hash over the 90 full names (type 90 has none) and the 18 compact forms:
// hash = length + sum of the bytes' association values, equal for both cases of a letter.
// Bytes that occur in no word map beyond the largest hash so that the lookup misses.
constexpr unsigned short kHeaderAsso[256] = {
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 17, 761, 761,
   761, 38, 21, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 15, 27, 57, 60, 48, 26, 36, 62, 47, 41, 44, 34, 5, 24, 28,
   25, 40, 37, 0, 3, 1, 20, 24, 54, 45, 54, 761, 761, 761, 761, 761,
   761, 15, 27, 57, 60, 48, 26, 36, 62, 47, 41, 44, 34, 5, 24, 28,
   25, 40, 37, 0, 3, 1, 20, 24, 54, 45, 54, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
   761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761, 761,
};
constexpr int kHeaderMaxHash = 760;
constexpr signed char kHeaderIndex[761] = {
   -1, 96, -1, -1, 93, -1, 92, -1, -1, -1, -1, -1, -1, -1, -1, -1, 105, -1, -1, -1,
   -1, 90, -1, -1, -1, -1, -1, 94, 102, 103, -1, -1, -1, 12, -1, 107, -1, -1, 101, -1,
   -1, -1, 106, -1, -1, 100, 91, -1, 95, 98, -1, -1, -1, -1, -1, 97, -1, -1, 99, -1,
   -1, 104, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 43, -1, -1,
   13, -1, -1, -1, -1, -1, -1, -1, -1, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, 2, -1, -1, -1, -1, -1, -1, 70, 33, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   24, -1, -1, -1, 76, -1, -1, 19, 65, 15, -1, -1, -1, -1, -1, -1, -1, 71, 72, -1,
   55, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, 16, -1, -1, -1, -1, -1, -1, -1, -1, -1, 11, -1, 51, -1, -1, 52,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 20, -1, -1, 58, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, 42, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 54, -1, -1, 57,
   -1, -1, -1, -1, -1, 48, -1, -1, -1, -1, 85, -1, 61, 73, -1, -1, -1, -1, 45, -1,
   -1, -1, -1, 56, -1, 10, 17, -1, -1, -1, -1, 14, 64, -1, -1, -1, -1, 46, -1, 50,
   -1, -1, -1, -1, -1, 8, -1, -1, -1, 23, -1, 26, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, 66, -1, -1, -1, -1, -1, -1, -1, -1, -1, 86, -1, -1,
   -1, 29, -1, -1, -1, -1, -1, 49, -1, -1, 1, -1, -1, 53, -1, -1, 35, 32, 37, 34,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, 36, -1, -1, -1, -1, -1, -1, 38, -1, -1, -1, -1, -1, 89, 63, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 77, -1, -1, -1, -1, -1, -1, -1,
   60, -1, -1, -1, 5, -1, -1, -1, -1, -1, -1, -1, -1, 3, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, 80, -1, 84, -1, -1, -1, 30, -1, 59, 9, 83, -1, -1, -1, -1, 18, -1,
   -1, 62, -1, -1, -1, -1, 22, -1, -1, -1, 88, -1, 81, -1, -1, -1, -1, -1, -1, -1,
   68, -1, -1, -1, -1, -1, -1, -1, 87, -1, -1, -1, -1, -1, -1, -1, -1, 6, -1, -1,
   -1, -1, -1, 67, -1, -1, -1, -1, -1, -1, -1, -1, -1, 69, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, 74, -1, -1, -1, -1, -1, -1, -1, -1, -1, 27, -1, -1, -1, -1, -1, 25, -1,
   -1, -1, -1, -1, 28, -1, -1, -1, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, 21, -1, -1, -1, -1, 78, -1, -1, -1, -1, -1, 39, 82, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, 47, -1, -1, -1, -1, 41, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 40, -1, -1, -1, -1, -1, -1, -1, 75,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, 44, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, 79, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   31,
};
constexpr HeaderWord kHeaderWords[] = {
   {"Via", 3, 0},
   {"Max-Forwards", 12, 1},
   {"Route", 5, 2},
   {"Record-Route", 12, 3},
   {"Path", 4, 4},
   {"Service-Route", 13, 5},
   {"Proxy-Require", 13, 6},
   {"Proxy-Authenticate", 18, 7},
   {"Identity", 8, 8},
   {"Identity-Info", 13, 9},
   {"Require", 7, 10},
   {"Contact", 7, 11},
   {"To", 2, 12},
   {"From", 4, 13},
   {"Call-ID", 7, 14},
   {"CSeq", 4, 15},
   {"Subject", 7, 16},
   {"Expires", 7, 17},
   {"Session-Expires", 15, 18},
   {"Min-SE", 6, 19},
   {"Accept", 6, 20},
   {"Accept-Encoding", 15, 21},
   {"Accept-Language", 15, 22},
   {"Alert-Info", 10, 23},
   {"Allow", 5, 24},
   {"Authentication-Info", 19, 25},
   {"Call-Info", 9, 26},
   {"Content-Disposition", 19, 27},
   {"Content-Encoding", 16, 28},
   {"Content-ID", 10, 29},
   {"Content-Language", 16, 30},
   {"Content-Transfer-Encoding", 25, 31},
   {"Content-Type", 12, 32},
   {"Date", 4, 33},
   {"Error-Info", 10, 34},
   {"In-Reply-To", 11, 35},
   {"Min-Expires", 11, 36},
   {"MIME-Version", 12, 37},
   {"Organization", 12, 38},
   {"Sec-WebSocket-Key", 17, 39},
   {"Sec-WebSocket-Key1", 18, 40},
   {"Sec-WebSocket-Key2", 18, 41},
   {"Origin", 6, 42},
   {"Host", 4, 43},
   {"Sec-WebSocket-Accept", 20, 44},
   {"Cookie", 6, 45},
   {"Priority", 8, 46},
   {"Proxy-Authorization", 19, 47},
   {"Reply-To", 8, 48},
   {"Retry-After", 11, 49},
   {"Flow-Timer", 10, 50},
   {"Server", 6, 51},
   {"SIP-ETag", 8, 52},
   {"SIP-If-Match", 12, 53},
   {"Supported", 9, 54},
   {"Timestamp", 9, 55},
   {"Unsupported", 11, 56},
   {"User-Agent", 10, 57},
   {"Warning", 7, 58},
   {"WWW-Authenticate", 16, 59},
   {"Subscription-State", 18, 60},
   {"Refer-To", 8, 61},
   {"Referred-By", 11, 62},
   {"Authorization", 13, 63},
   {"Replaces", 8, 64},
   {"Event", 5, 65},
   {"Allow-Events", 12, 66},
   {"Security-Client", 15, 67},
   {"Security-Server", 15, 68},
   {"Security-Verify", 15, 69},
   {"RSeq", 4, 70},
   {"RAck", 4, 71},
   {"Reason", 6, 72},
   {"Privacy", 7, 73},
   {"Request-Disposition", 19, 74},
   {"P-Media-Authorization", 21, 75},
   {"Join", 4, 76},
   {"Target-Dialog", 13, 77},
   {"P-Asserted-Identity", 19, 78},
   {"P-Preferred-Identity", 20, 79},
   {"Accept-Contact", 14, 80},
   {"Reject-Contact", 14, 81},
   {"P-Called-Party-ID", 17, 82},
   {"P-Associated-URI", 16, 83},
   {"Content-Length", 14, 84},
   {"Refer-Sub", 9, 85},
   {"Answer-Mode", 11, 86},
   {"Priv-Answer-Mode", 16, 87},
   {"Remote-Party-ID", 15, 88},
   {"History-Info", 12, 89},
   {"v", 1, 0},
   {"y", 1, 8},
   {"m", 1, 11},
   {"t", 1, 12},
   {"f", 1, 13},
   {"i", 1, 14},
   {"s", 1, 16},
   {"x", 1, 18},
   {"e", 1, 28},
   {"c", 1, 32},
   {"k", 1, 54},
   {"r", 1, 61},
   {"b", 1, 62},
   {"o", 1, 65},
   {"d", 1, 74},
   {"a", 1, 80},
   {"j", 1, 81},
   {"l", 1, 84},
};

constexpr int kSlots = Headers::MAX_HEADERS + 1;  // index type + 1; entry 0 is UNKNOWN



const std::array<Data, kSlots>& compactNames()
{
   static const auto& names = *new std::array<Data, kSlots>([] {
      std::array<Data, kSlots> n;
      for (int t = 0; t < Headers::MAX_HEADERS; ++t)
      {
         n[t + 1] = Data(Headers::getCompactText(t));
      }
      return n;
   }());
   return names;
}

// Names set with setHeaderName. Slots are zero-initialised before any code runs; a null
// slot means the full name. Set names are interned and never freed while the process runs,
// so a reference handed to an encoder on another thread stays valid.
std::atomic<const Data*> gCurrentName[kSlots];

// The printed names start as the full names, published into gCurrentName once, so that
// getHeaderName reads one pointer (a name set since stays as it is).
const std::array<Data, kSlots>& fullNames()
{
   static const auto& names = *new std::array<Data, kSlots>([] {
      std::array<Data, kSlots> n;
      for (int t = 0; t < Headers::MAX_HEADERS; ++t)
      {
         n[t + 1] = Data(Headers::getFullNameText(t));
      }
      return n;
   }());
   static const bool published = [] {
      for (int t = 0; t < kSlots; ++t)
      {
         const Data* unset = nullptr;
         gCurrentName[t].compare_exchange_strong(unset, &names[t], std::memory_order_acq_rel);
      }
      return true;
   }();
   (void)published;
   return names;
}


std::mutex& internLock()
{
   static std::mutex m;
   return m;
}

std::deque<Data>& internStore()
{
   static std::deque<Data>& store = *new std::deque<Data>();
   return store;
}

}  // namespace

const char* Headers::getFullNameText(int type)
{
   return inRange(type) ? kRows[type].name : "";
}

const char* Headers::getCompactText(int type)
{
   return inRange(type) ? kRows[type].compact : "";
}

Headers::Type Headers::getType(const char* name, int len)
{
   if (name == nullptr || len < 1 || len > 25)
   {
      return UNKNOWN;
   }
   const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
   unsigned int hash = static_cast<unsigned int>(len);
   for (int i = 0; i < len; ++i)
   {
      hash += kHeaderAsso[p[i]];
   }
   if (hash > static_cast<unsigned int>(kHeaderMaxHash))
   {
      return UNKNOWN;
   }
   const int index = kHeaderIndex[hash];
   if (index < 0)
   {
      return UNKNOWN;
   }
   const HeaderWord& w = kHeaderWords[index];
   if (w.len != len || ((p[0] ^ static_cast<unsigned char>(w.name[0])) & ~0x20) != 0)
   {
      return UNKNOWN;
   }
   // Every byte that gets here occurs in some name ("-", "1", "2" and letters; any other
   // byte hashes past the table), so setting bit 5 folds letter case and nothing else.
   // Compared in words; the last word may overlap the one before.
   const unsigned char* q = reinterpret_cast<const unsigned char*>(w.name);
   if (len >= 8)
   {
      constexpr uint64_t kFold = 0x2020202020202020ull;
      auto differs = [p, q](int at) {
         uint64_t a;
         uint64_t b;
         std::memcpy(&a, p + at, sizeof(a));
         std::memcpy(&b, q + at, sizeof(b));
         return (a | kFold) != (b | kFold);
      };
      for (int i = 0; i + 8 < len; i += 8)
      {
         if (differs(i))
         {
            return UNKNOWN;
         }
      }
      if (differs(len - 8))
      {
         return UNKNOWN;
      }
   }
   else if (len >= 4)
   {
      constexpr uint32_t kFold = 0x20202020u;
      auto differs = [p, q](int at) {
         uint32_t a;
         uint32_t b;
         std::memcpy(&a, p + at, sizeof(a));
         std::memcpy(&b, q + at, sizeof(b));
         return (a | kFold) != (b | kFold);
      };
      if (differs(0) || differs(len - 4))
      {
         return UNKNOWN;
      }
   }
   else
   {
      for (int i = 1; i < len; ++i)
      {
         if ((p[i] | 0x20) != (q[i] | 0x20))
         {
            return UNKNOWN;
         }
      }
   }
   return static_cast<Type>(w.type);
}

const Data& Headers::getHeaderName(int type)
{
   if (!inRange(type))
   {
      return Data::Empty();
   }
   const Data* set = gCurrentName[type + 1].load(std::memory_order_acquire);
   return set ? *set : fullNames()[type + 1];
}

const Data& Headers::getHeaderName(int type, bool compact)
{
   if (!inRange(type))
   {
      return Data::Empty();
   }
   if (compact && isCompactSwitchable(type))
   {
      return compactNames()[type + 1];
   }
   return fullNames()[type + 1];
}

void Headers::setHeaderName(int type, const char* name)
{
   if (!inRange(type) || name == nullptr)
   {
      return;
   }
   const Data wanted(name);
   const Data* chosen = nullptr;
   if (wanted == fullNames()[type + 1])
   {
      chosen = &fullNames()[type + 1];
   }
   else if (wanted == compactNames()[type + 1])
   {
      chosen = &compactNames()[type + 1];
   }
   else
   {
      std::lock_guard<std::mutex> guard(internLock());
      for (const Data& d : internStore())
      {
         if (d == wanted)
         {
            chosen = &d;
            break;
         }
      }
      if (chosen == nullptr)
      {
         internStore().push_back(wanted);
         chosen = &internStore().back();
      }
   }
   gCurrentName[type + 1].store(chosen, std::memory_order_release);
}

const Data& Headers::getFullName(int type)
{
   return inRange(type) ? fullNames()[type + 1] : Data::Empty();
}

const Data& Headers::getCompactName(int type)
{
   return inRange(type) ? compactNames()[type + 1] : Data::Empty();
}

bool Headers::isCompactSwitchable(int type)
{
   // Accept-Contact, Reject-Contact and Request-Disposition keep their full names.
   return inRange(type) && kRows[type].compact[0] != '\0' && type != AcceptContact &&
          type != RejectContact && type != RequestDisposition;
}

}  // namespace resip

/*
 * Stores, edits and writes out a SIP message whose parts live in a memory pool of its own. Text
 * from the wire is scanned into raw header values, which are parsed when a typed accessor asks for
 * them. mHeaderSlots maps a header type to an index in mHeaderLists: 0 means no list yet, a
 * positive number a present header, a negative one a removed header whose list is kept. Headers of
 * no known type go to mExtensionHeaders, which gets a hash index once it is long enough.
 * keepEncoding can hold the finished text ready for sending, so edits of the start line, headers
 * or body drop that text or patch it.
 */
#include "resip/stack/SipMessage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <tuple>
#include <typeinfo>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/BranchParameter.h"
#include "resip/stack/Embedded.h"
#include "resip/stack/MessageDecorator.h"
#include "resip/stack/MsgHeaderScanner.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/WireBuffer.h"
#include "rutil/AsanPoison.h"
#include "rutil/DataStream.h"
#include "rutil/Logger.h"
#include "rutil/MD5Stream.h"
#include "rutil/ParseException.h"
#include "rutil/Random.h"
#include "rutil/ResipClock.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

// When false, setBody takes the length it is handed and does not look at the Content-Length
// header.
bool SipMessage::checkContentLength = true;

namespace
{

// Counts the unused entry 0, so 23 different known headers fit before the vector has to grow.
constexpr std::size_t kListsReserved = 24;
// The longest datagram whose bytes go into a new message's arena, so that the message
// makes no heap block (and the thread that deletes it frees none it did not make): what is
// left must hold the header lists and the values both threads parse. A 650-byte INVITE
// with its bytes in the arena outgrows it while the stack checks it; an ACK or BYE of 350
// does not.
constexpr std::size_t kReceivedInArenaBytes = 512;
// A header's lines written anew for the kept text: a scratch text kept up to this size.
constexpr std::size_t kKeptScratchBytes = 4096;

// Header names and the start line's protocol are ASCII: letters match whatever their case,
// other bytes as they are (whatever the locale).
bool sameNoCase(const char* a, const char* b, std::size_t len)
{
   for (std::size_t i = 0; i < len; ++i)
   {
      const unsigned char x = static_cast<unsigned char>(a[i]);
      const unsigned char y = static_cast<unsigned char>(b[i]);
      if (x != y)
      {
         // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), but also '@' (0x40) into '`' (0x60).
         // The range test that follows therefore lets a difference in this bit pass for letters
         // alone.
         const unsigned char lx = x | 0x20;
         if (lx != (y | 0x20) || lx < 'a' || lx > 'z')
         {
            return false;
         }
      }
   }
   return true;
}

bool equalsNoCase(const Data& a, const char* b, std::size_t len)
{
   // Sizes are compared first because sameNoCase reads len bytes from both sides.
   return a.size() == len && sameNoCase(a.data(), b, len);
}

// Mixed with every name hashed, so that a peer cannot choose names that all land on one
// run of the index's slots.
std::uint64_t extensionSeed()
{
   // Made once per process on the first call and then shared by all messages, so a hash stored in
   // an index can be compared with one computed later.
   static const std::uint64_t seed = [] {
      static const char mark = 0;
      std::uint64_t s = ResipClock::getSystemTime() ^ reinterpret_cast<std::uintptr_t>(&mark);
      try
      {
         // Two draws fill the high and the low half of the seed. Each is narrowed to 32 unsigned
         // bits before it is widened, so a negative draw does not spread ones over the other half.
         s ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(Random::getCryptoRandom()))
              << 32;
         s ^= static_cast<std::uint32_t>(Random::getCryptoRandom());
      }
      catch (const std::exception&)
      {
         // The clock and the address alone.
      }
      return s;
   }();
   return seed;
}

// Every bit of the input reaches the low bits that choose the slot.
std::uint64_t finish(std::uint64_t h)
{
   // Each step can be undone (a shifted xor, or a multiplication by an odd number modulo 2^64), so
   // no two inputs are merged here.
   h ^= h >> 30;
   h *= 0xbf58476d1ce4e5b9ULL;
   h ^= h >> 27;
   h *= 0x94d049bb133111ebULL;
   h ^= h >> 31;
   return h;
}

// Names equal but for ASCII case hash the same: bit 0x20 of every byte is set before mixing
// (only letters differ in it between their two cases). Never 0, which marks a free slot.
std::uint32_t extensionHash(const char* name, std::size_t len)
{
   constexpr std::uint64_t lower = 0x2020202020202020ULL;
   std::uint64_t h = extensionSeed() ^ (len * 0x9e3779b97f4a7c15ULL);
   // For "X-Call-Info" (11 bytes) one round takes "X-Call-I" and the tail step packs "nfo". The
   // word is copied out because a name can start at any address. It is read in the machine's byte
   // order and the seed is made anew in each process, so a hash means nothing outside this one.
   while (len >= 8)
   {
      std::uint64_t w;
      std::memcpy(&w, name, 8);
      h = (h ^ (w | lower)) * 0x9e3779b97f4a7c15ULL;
      // A product carries only upwards: without folding the high half down, names that
      // differ only in the top bits of a word would keep the same low bits.
      h ^= h >> 32;
      name += 8;
      len -= 8;
   }
   if (len > 0)
   {
      std::uint64_t w = 0;
      for (std::size_t i = 0; i < len; ++i)
      {
         w = (w << 8) | (static_cast<unsigned char>(name[i]) | 0x20u);
      }
      h ^= w;
   }
   h = finish(h);
   // Equal hashes are no proof of equal names: setting bit 0x20 also merges a few bytes that are
   // not letters, and 64 bits are narrowed to 32. Look-ups therefore compare the text as well.
   const std::uint32_t folded = static_cast<std::uint32_t>(h ^ (h >> 32));
   return folded != 0 ? folded : 1;
}

// The first type from t on whose header is present (slot above 0), or MAX_HEADERS. Most
// slots are 0: those are passed over four at a time.
int nextPresent(const short* slots, int t)
{
   while (t < Headers::MAX_HEADERS)
   {
      // Four 16-bit slots make one 64-bit word. From t = 5 the slots 5, 6 and 7 are tried singly,
      // then 8 to 11 in one read; the bound keeps that read inside the array. A removed header
      // (negative slot) makes the word non-zero and is then passed over by the single test.
      if ((t & 3) == 0 && t + 4 <= Headers::MAX_HEADERS)
      {
         uint64_t four;
         std::memcpy(&four, slots + t, sizeof(four));
         if (four == 0)
         {
            t += 4;
            continue;
         }
      }
      if (slots[t] > 0)
      {
         return t;
      }
      ++t;
   }
   return Headers::MAX_HEADERS;
}

// Shared by encodeBrief and checkBrief, so that both ask for the same form of the address.
bool maskUsers()
{
   return Log::level(Subsystem::SIP) == Log::Debug;
}

}  // namespace

namespace
{
// A message is a few kilobytes, past the allocator's per-thread caches: each new one would
// take an arena's lock, which the stack thread and the user's thread (each deleting the
// other's messages) fight over, and sort the arena's free chunks first. Each thread keeps
// the blocks of a few messages it deleted for the next ones it makes; the flows between
// the two threads balance, so the allocator is seldom asked. Sanitizer builds leave every
// block to the allocator so that it still sees each use after delete.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEL_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(ZEL_SANITIZED_HEAP)
// With none kept, operator delete stores no block and operator new finds none, so both go straight
// to the allocator.
constexpr int kKeptMessageBlocks = 0;
#else
constexpr int kKeptMessageBlocks = 32;
#endif
struct KeptMessageBlocks
{
   // At least one element even when nothing is kept, since C++ has no arrays of length zero.
   void* blocks[kKeptMessageBlocks > 0 ? kKeptMessageBlocks : 1];
   int count = 0;
   bool open = true;
   ~KeptMessageBlocks()
   {
      // Closed before the blocks are freed, so that a message deleted later on this thread goes to
      // the allocator instead of into an array that nobody empties any more.
      open = false;
      while (count > 0)
      {
         ::operator delete(blocks[--count]);
      }
   }
};
thread_local KeptMessageBlocks tKeptMessageBlocks;
}  // namespace

void* SipMessage::operator new(std::size_t size)
{
   KeptMessageBlocks& kept = tKeptMessageBlocks;
   // A derived class inherits this operator with a larger size of its own. The test sends other
   // sizes to the allocator, so a kept block fits a SipMessage exactly. The block stored last is
   // taken first, as it is the likeliest to be still in the processor's cache.
   if (size == sizeof(SipMessage) && kept.count > 0)
   {
      return kept.blocks[--kept.count];
   }
   return ::operator new(size);
}

void SipMessage::operator delete(void* block, std::size_t size) noexcept
{
   if (block == nullptr)
   {
      return;
   }
   KeptMessageBlocks& kept = tKeptMessageBlocks;
   // The deleting thread keeps the block, whichever thread made it. Once 32 are held, or the
   // thread's cache has closed, the block goes back to the allocator.
   if (size == sizeof(SipMessage) && kept.open && kept.count < kKeptMessageBlocks)
   {
      kept.blocks[kept.count++] = block;
      return;
   }
   ::operator delete(block);
}

// A transport marks the message as received, a null pointer as made locally. make() sets the mark
// itself for external bytes that come without a transport.
SipMessage::SipMessage(const Transport* fromWire)
   : mFromWire(fromWire != nullptr),
     mHeaderLists(StlPoolAllocator<HeaderFieldValueList*>(&mPool)),
     mExtensionHeaders(ExtensionHeaders::allocator_type(&mPool)),
     mReceivedTransport(fromWire),
     mReceiveBuffers(StlPoolAllocator<char*>(&mPool)),
     mCreatedTime(ResipClock::getSystemTime()),
     mKeptEncoding(nullptr, PoolDelete{&mPool})
{
   startEmpty();
}

// The copy has its own pool, a creation time of now and no kept encoding. The receive account
// stays with the original, so the copy charges nothing and releases nothing.
SipMessage::SipMessage(const SipMessage& from)
   : TransactionMessage(),
     mFromWire(from.mFromWire),
     mHeaderLists(StlPoolAllocator<HeaderFieldValueList*>(&mPool)),
     mExtensionHeaders(ExtensionHeaders::allocator_type(&mPool)),
     mReceivedTransport(from.mReceivedTransport),
     mReceiveBuffers(StlPoolAllocator<char*>(&mPool)),
     mCreatedTime(ResipClock::getSystemTime()),
     mKeptEncoding(nullptr, PoolDelete{&mPool})
{
   startEmpty();
   copyFrom(from);
}

SipMessage& SipMessage::operator=(const SipMessage& rhs)
{
   // Assigning a message to itself would destroy the source before it is copied. clear() also puts
   // back the unused entry 0, which copyFrom relies on because it appends from index 1. The
   // creation time and the receive charge of the target stay as they were.
   if (this != &rhs)
   {
      freeMem();
      clear();
      copyFrom(rhs);
   }
   return *this;
}

SipMessage::~SipMessage()
{
   // The kept text, the raw body, the owned pointers and the containers themselves go with
   // the members.
   destroyOwned();
   // The start line's room is this object's own memory (perhaps on a stack).
   asanUnpoison(mStartLineMem, sizeof(mStartLineMem));
   // A received message counts against its account for as long as it exists; the amount remembered
   // at charging time is given back here.
   if (mReceiveAccount)
   {
      mReceiveAccount->release(mReceiveCharge);
   }
}

SipMessage* SipMessage::clone() const
{
   return new SipMessage(*this);
}

HeaderFieldValueList* SipMessage::newList()
{
   // Lives in pool memory, so plain delete must not be used on it: run the destructor and return
   // the room with mPool.deallocate, or use poolDelete.
   return new (mPool.allocate(sizeof(HeaderFieldValueList))) HeaderFieldValueList(&mPool);
}

void SipMessage::clear()
{
   freeMem();
   startEmpty();
}

// What a new message starts from and clear() leaves, with nothing held to free.
void SipMessage::startEmpty()
{
   std::fill(std::begin(mHeaderSlots), std::end(mHeaderSlots), 0);
   // Room for the headers of an ordinary message at once, so the vector does not leave
   // outgrown copies in the arena.
   mHeaderLists.reserve(kListsReserved);
   // Indexes have to start at 1 because a slot of 0 means "no list", and because remove() marks a
   // header by negating its index, which 0 would not survive.
   mHeaderLists.push_back(newList());  // entry 0: never used
   mIsRequest = false;
   mIsResponse = false;
}

// The start line's room is poisoned for the address sanitizer from the destruction of a line
// in it until the next is placed, so that a line kept across its replacement or the
// message's clear() is reported when read. Only a destroyed line poisons it (a constructor
// that throws leaves it addressable), and the destructor unpoisons it.
void* SipMessage::startLineRoom()
{
   asanUnpoison(mStartLineMem, sizeof(mStartLineMem));
   return mStartLineMem;
}

void SipMessage::destroyStartLine()
{
   // The line was placed in mStartLineMem, so it is destroyed and not deleted. The pointer keeps
   // its old value: a caller that goes on using the message must set it to null, as setStartLine
   // and freeMem do.
   mStartLine->~StartLine();
   asanPoison(mStartLineMem, sizeof(mStartLineMem));
}

// Ends the owned objects but leaves the containers and pointers to them in place, which is enough
// for the destructor. A message that lives on needs the resets in freeMem, or the next run would
// destroy the same objects again.
void SipMessage::destroyOwned()
{
   for (HeaderFieldValueList* list : mHeaderLists)
   {
      list->~HeaderFieldValueList();
      mPool.deallocate(list);
   }
   for (auto& ext : mExtensionHeaders)
   {
      ext.second->~HeaderFieldValueList();
      mPool.deallocate(ext.second);
   }
   if (mExtensionIndex != nullptr)
   {
      // The slots need no destructor, as asserted in rebuildExtensionIndex, so their memory is
      // simply returned.
      mPool.deallocate(mExtensionIndex);
   }
   for (char* buffer : mReceiveBuffers)
   {
      HeaderFieldValue::freeBuffer(buffer);
   }
   if (mStartLine != nullptr)
   {
      destroyStartLine();
   }
   freeContents();
   for (auto d = mOutboundDecorators.rbegin(); d != mOutboundDecorators.rend(); ++d)
   {
      delete *d;
   }
   freeSecurityAttributes();
}

void SipMessage::freeMem()
{
   dropKeptEncoding();
   destroyOwned();
   mHeaderLists.clear();
   mExtensionHeaders.clear();
   // A stale index would send the next extension look-up into memory already returned to the pool.
   mExtensionIndex = nullptr;
   mExtensionSlots = 0;
   mReceiveBuffers.clear();
   mStartLine = nullptr;
   mOutboundDecorators.clear();
   freeRawBody();
   mForceTarget.reset();
   mInvalidReason.reset();
}

void SipMessage::freeRawBody()
{
   mRawBody.clear();
}

// Expects a message fresh from startEmpty(): it appends to the lists and does not free anything
// held before.
void SipMessage::copyFrom(const SipMessage& from)
{
   mOutboundDecorated = from.mOutboundDecorated;
   mBadAck200 = from.mBadAck200;
   mFromWire = from.mFromWire;
   mCompactHeaders = from.mCompactHeaders;
   mReceivedTransport = from.mReceivedTransport;
   mSource = from.mSource;
   mDestination = from.mDestination;
   mRfc2543TransactionId = from.mRfc2543TransactionId;
   mIsRequest = from.mIsRequest;
   mIsResponse = from.mIsResponse;
   mInvalid = from.mInvalid;
   mClientPort = from.mClientPort;
   mInterfaceName = from.mInterfaceName;
   mNetworkId = from.mNetworkId;
   mTcpMss = from.mTcpMss;
   mSipTimer = from.mSipTimer;
   mRequestHold = from.mRequestHold;
   if (from.mInvalidReason != nullptr)
   {
      mInvalidReason.reset(new Data(*from.mInvalidReason));
   }
   mTlsDomain = from.mTlsDomain;

   // Slot numbers are taken over unchanged, so each list has to land at the same index as in the
   // source. Entry 0 is there already, and the others follow from 1, including the lists of
   // removed headers, which negative slots still refer to.
   std::copy(std::begin(from.mHeaderSlots), std::end(from.mHeaderSlots),
             std::begin(mHeaderSlots));
   for (std::size_t i = 1; i < from.mHeaderLists.size(); ++i)
   {
      mHeaderLists.push_back(new (static_cast<PoolBase*>(&mPool))
                                HeaderFieldValueList(*from.mHeaderLists[i], &mPool));
   }
   for (const auto& ext : from.mExtensionHeaders)
   {
      mExtensionHeaders.emplace_back(
         ext.first,
         new (static_cast<PoolBase*>(&mPool)) HeaderFieldValueList(*ext.second, &mPool));
   }
   // The slots of the source's index refer to the source's own entries and are useless here, so an
   // index is built from this message's entries. With few of them nothing is built.
   rebuildExtensionIndex();

   if (from.mStartLine != nullptr)
   {
      // Cloned into this object's own room and not onto the heap, which is what destroyStartLine
      // counts on.
      mStartLine = from.mStartLine->clone(startLineRoom());
   }

   copyContentsFrom(from);

   if (from.mForceTarget != nullptr)
   {
      mForceTarget.reset(new Uri(*from.mForceTarget));
   }
   copySecurityAttributesFrom(from);
   // The clones arrive together with the mOutboundDecorated flag, so callOutboundDecorators on a
   // copy of a decorated message rolls back first.
   for (const MessageDecorator* d : from.mOutboundDecorators)
   {
      mOutboundDecorators.push_back(d->clone());
   }
}

SipMessage* SipMessage::make(const Data& bytes, bool isExternal)
{
   // The buffer length is passed on as an int, so the text plus the scanner's extra characters has
   // to fit in one.
   if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) -
                         MsgHeaderScanner::MaxNumCharsChunkOverflow)
   {
      InfoLog(<< "Scanner rejecting buffer as unparsable / fragmented.");
      return nullptr;
   }
   SipMessage* msg = new SipMessage(nullptr);
   if (isExternal)
   {
      msg->mFromWire = true;
   }
   const unsigned int len = static_cast<unsigned int>(bytes.size());
   // The copy of the bytes opens the message's first heap block, whose rest then holds
   // what outgrows the arena: one allocation for both. It goes with the message.
   char* buffer = static_cast<char*>(
      msg->mPool.allocateInBlock(len + HeaderFieldValue::PaddingBytes));
   if (buffer != nullptr)
   {
      // Room past the end of the text is required, because the scanner puts a sentinel there.
      std::memset(buffer + len, 0, HeaderFieldValue::PaddingBytes);
   }
   else
   {
      // The pool could not provide the room. addBuffer hands the separate buffer to the message,
      // which frees it in destroyOwned.
      buffer = MsgHeaderScanner::allocateBuffer(static_cast<int>(len));
      msg->addBuffer(buffer);
   }
   if (len > 0)
   {
      std::memcpy(buffer, bytes.data(), len);
   }

   MsgHeaderScanner scanner;
   scanner.prepareForMessage(msg);
   char* unprocessed = nullptr;
   // The whole text is already here, so a scan that stops before the empty line after the headers
   // is a failure and not a wait for more bytes. Deleting the message frees the buffer too,
   // whichever way it was obtained.
   if (scanner.scanChunk(buffer, len, &unprocessed) != MsgHeaderScanner::HeadersComplete)
   {
      InfoLog(<< "Scanner rejecting buffer as unparsable / fragmented.");
      InfoLog(<< bytes);
      delete msg;
      return nullptr;
   }
   // The scanner leaves unprocessed at the first byte after the headers: with 420 bytes of headers
   // in a text of 500, the remaining 80 become the body. When nothing remains, setBody is not
   // called.
   const unsigned int used = static_cast<unsigned int>(unprocessed - buffer);
   if (used < len)
   {
      msg->setBody(unprocessed, len - used);
   }
   return msg;
}

// Moves the message from one account to another, or to none when account is null. The old charge
// is released with the amount it was made with, and the new amount is remembered for the release
// to come, so that charges and releases balance.
void SipMessage::chargeReceive(std::shared_ptr<ReceiveAccount> account, std::size_t bytes)
{
   if (mReceiveAccount)
   {
      mReceiveAccount->release(mReceiveCharge);
   }
   mReceiveAccount = std::move(account);
   mReceiveCharge = mReceiveAccount ? bytes : 0;
   if (mReceiveAccount)
   {
      mReceiveAccount->charge(bytes);
   }
}

void SipMessage::addBuffer(char* buffer)
{
   mReceiveBuffers.push_back(buffer);
}

// The buffer belongs to the message on both paths and the caller must not free it: arena memory
// goes with the pool, a heap buffer is listed in mReceiveBuffers. A text of 512 bytes still asks
// the arena and one of 513 does not; an arena without room returns null and leads to the heap as
// well.
char* SipMessage::receiveBuffer(std::size_t len)
{
   char* buffer = nullptr;
   if (len <= kReceivedInArenaBytes)
   {
      buffer = static_cast<char*>(mPool.allocateInArena(len + HeaderFieldValue::PaddingBytes));
   }
   if (buffer != nullptr)
   {
      std::memset(buffer + len, 0, HeaderFieldValue::PaddingBytes);
      return buffer;
   }
   buffer = HeaderFieldValue::allocateBuffer(static_cast<unsigned int>(len));
   addBuffer(buffer);
   return buffer;
}

void SipMessage::setStartLine(const char* text, int len)
{
   dropKeptEncoding();
   if (mStartLine != nullptr)
   {
      destroyStartLine();
      // Null while the new line is being constructed: should that throw, the message's destructor
      // must not destroy the old line a second time.
      mStartLine = nullptr;
   }
   mIsRequest = false;
   mIsResponse = false;
   // Whatever does not begin with "SIP/" is taken for a request: "SIP/2.0 200 OK" gives a
   // response, "INVITE sip:a@b SIP/2.0" a request. The length test keeps the comparison inside a
   // very short text, which also counts as a request line.
   if (len >= 4 && sameNoCase(text, "SIP/", 4))
   {
      mStartLine = new (startLineRoom()) StatusLine(text, len);
      mIsResponse = true;
   }
   else
   {
      mStartLine = new (startLineRoom()) RequestLine(text, len);
      mIsRequest = true;
   }
}

const Data& SipMessage::printedName(int type) const
{
   return mCompactHeaders ? Headers::getHeaderName(type, true) : Headers::getHeaderName(type);
}

void SipMessage::markInvalid(const Data& reason)
{
   if (mInvalidReason == nullptr)
   {
      mInvalidReason.reset(new Data);
   }
   if (mInvalid)
   {
      // The reasons form a list separated by commas, and a reason is skipped when it is already
      // there as a whole entry. With "Bad A,Bad B" stored, "Bad B" is found at 6, runs to the end
      // and is skipped. "Bad" is found at 0 and 6 but is followed by a blank each time, so it is
      // added.
      const Data& given = *mInvalidReason;
      for (Data::size_type at = given.find(reason); at != Data::npos;
           at = given.find(reason, at + 1))
      {
         const Data::size_type end = at + reason.size();
         if ((at == 0 || given[at - 1] == ',') && (end == given.size() || given[end] == ','))
         {
            return;
         }
      }
      *mInvalidReason += ",";
   }
   mInvalid = true;
   *mInvalidReason += reason;
}

HeaderFieldValueList* SipMessage::findExtension(const char* name, std::size_t len) const
{
   const auto entry = findExtensionEntry(name, len);
   return entry != mExtensionHeaders.end() ? entry->second : nullptr;
}

SipMessage::ExtensionHeaders::iterator SipMessage::findExtensionEntry(const char* name,
                                                                      std::size_t len,
                                                                      std::uint32_t hash) const
{
   // Casting const away lets const and non-const callers share one search; nothing is changed
   // here.
   auto& headers = const_cast<ExtensionHeaders&>(mExtensionHeaders);
   if (mExtensionIndex == nullptr)
   {
      for (auto it = headers.begin(); it != headers.end(); ++it)
      {
         if (equalsNoCase(it->first, name, len))
         {
            return it;
         }
      }
      return headers.end();
   }
   // Zero means the caller has not computed the hash, which works because extensionHash does not
   // return it.
   if (hash == 0)
   {
      hash = extensionHash(name, len);
   }
   // The number of slots is a power of two, so the mask does the work of a remainder. With 16
   // slots and a home of 15 the probe goes 15, 0, 1 and so on, until it meets the name or a free
   // slot. The load limit in indexExtension guarantees a free slot, without which a search for an
   // absent name would not end.
   const std::size_t mask = mExtensionSlots - 1;
   for (std::size_t i = hash & mask;; i = (i + 1) & mask)
   {
      const ExtensionSlot& slot = mExtensionIndex[i];
      if (slot.hash == 0)
      {
         return headers.end();
      }
      if (slot.hash == hash && equalsNoCase(slot.entry->first, name, len))
      {
         return slot.entry;
      }
   }
}

HeaderFieldValueList* SipMessage::appendExtension(const char* name, std::size_t len)
{
   // Does not check whether the name is there already. The caller must have looked, or there would
   // be two entries of one name and look-ups would reach just one of them.
   HeaderFieldValueList* list = newList();
   mExtensionHeaders.emplace_back(Data(name, len), list);
   extensionAppended(0);
   return list;
}

void SipMessage::extensionAppended(std::uint32_t hash)
{
   // Runs after the new entry has been put at the back of the list. An existing index gains that
   // one entry; otherwise, on reaching kIndexedFrom, an index is built over all entries, the new
   // one included.
   if (mExtensionIndex != nullptr)
   {
      const Data& name = mExtensionHeaders.back().first;
      indexExtension(std::prev(mExtensionHeaders.end()),
                     hash != 0 ? hash : extensionHash(name.data(), name.size()));
   }
   else if (mExtensionHeaders.size() >= kIndexedFrom)
   {
      rebuildExtensionIndex();
   }
}

void SipMessage::indexExtension(ExtensionHeaders::iterator entry, std::uint32_t hash)
{
   // At most three quarters full, so that a probe for a new name ends soon.
   if (mExtensionHeaders.size() * 4 > mExtensionSlots * 3)
   {
      // With 16 slots the thirteenth name leads here (13 * 4 = 52 is above 48) and the index grows
      // to 32. Rebuilding from an index copies the slots that were filled, and the new entry is
      // not among them yet, so it still has to be placed below.
      rebuildExtensionIndex();
   }
   const std::size_t mask = mExtensionSlots - 1;
   std::size_t i = hash & mask;
   while (mExtensionIndex[i].hash != 0)
   {
      i = (i + 1) & mask;
   }
   mExtensionIndex[i].entry = entry;
   mExtensionIndex[i].hash = hash;
}

void SipMessage::unindexExtension(ExtensionHeaders::iterator entry)
{
   if (mExtensionIndex == nullptr)
   {
      return;
   }
   // Has to run while the entry is still in the list: its name yields the home slot, and its
   // iterator is what the slots are compared with.
   const std::size_t mask = mExtensionSlots - 1;
   std::size_t i = extensionHash(entry->first.data(), entry->first.size()) & mask;
   while (mExtensionIndex[i].entry != entry)
   {
      if (mExtensionIndex[i].hash == 0)
      {
         return;
      }
      i = (i + 1) & mask;
   }
   // Later slots of the run whose home is not between the hole and them move back into it,
   // so that no probe stops short of them.
   for (std::size_t j = (i + 1) & mask; mExtensionIndex[j].hash != 0; j = (j + 1) & mask)
   {
      const std::size_t home = mExtensionIndex[j].hash & mask;
      // Positions are compared around the ring. With the hole at 14 and j at 1, entries whose home
      // is 15, 0 or 1 stay, because their probes do not pass the hole. One with home 14 or 12
      // moves into slot 14, and slot 1 becomes the new hole.
      const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (!stays)
      {
         mExtensionIndex[i] = mExtensionIndex[j];
         i = j;
      }
   }
   // Freed after the moves, since i has followed the hole to its last place.
   mExtensionIndex[i].hash = 0;
}

void SipMessage::rebuildExtensionIndex()
{
   const std::size_t count = mExtensionHeaders.size();
   // A short list is searched entry by entry and needs no index. An index that exists is rebuilt
   // whatever the count.
   if (count < kIndexedFrom && mExtensionIndex == nullptr)
   {
      return;
   }
   // Half full at most, so that it doubles only after as many names again. Grown from an
   // index, the hashes come from its slots (the entry being added is placed after).
   std::size_t slots = 16;
   // Seven names fit 16 slots ((7 + 1) * 2 = 16), eight need 18 and so get 32. Doubling from 16
   // keeps the count a power of two, as the masks require.
   while (slots < (count + 1) * 2)
   {
      slots *= 2;
   }
   static_assert(std::is_trivially_copyable<ExtensionSlot>::value &&
                    std::is_trivially_destructible<ExtensionSlot>::value,
                 "the index is plain memory of the pool");
   auto* index = static_cast<ExtensionSlot*>(mPool.allocate(slots * sizeof(ExtensionSlot)));
   for (std::size_t i = 0; i < slots; ++i)
   {
      new (index + i) ExtensionSlot{mExtensionHeaders.end(), 0};
   }
   const std::size_t mask = slots - 1;
   auto place = [index, mask](ExtensionHeaders::iterator entry, std::uint32_t hash) {
      std::size_t i = hash & mask;
      while (index[i].hash != 0)
      {
         i = (i + 1) & mask;
      }
      index[i].entry = entry;
      index[i].hash = hash;
   };
   if (mExtensionIndex != nullptr)
   {
      for (std::size_t i = 0; i < mExtensionSlots; ++i)
      {
         if (mExtensionIndex[i].hash != 0)
         {
            place(mExtensionIndex[i].entry, mExtensionIndex[i].hash);
         }
      }
      mPool.deallocate(mExtensionIndex);
   }
   else
   {
      for (auto it = mExtensionHeaders.begin(); it != mExtensionHeaders.end(); ++it)
      {
         place(it, extensionHash(it->first.data(), it->first.size()));
      }
   }
   mExtensionIndex = index;
   mExtensionSlots = slots;
}

void SipMessage::addHeader(Headers::Type type, const char* name, int nameLen,
                           const char* value, int valueLen)
{
   // Dropped before the value goes in, as the kept text would lack the new line.
   dropKeptEncoding();
   addScannedValue(scannedList(type, name, nameLen, false), type, value, valueLen);
}

HeaderFieldValueList* SipMessage::scannedList(Headers::Type type, const char* name, int nameLen,
                                              bool borrowName)
{
   // Laid out for the known headers, nearly every line of a message.
   if (__builtin_expect(type < 0 || type >= Headers::MAX_HEADERS, 0))
   {
      const std::size_t len = nameLen > 0 ? static_cast<std::size_t>(nameLen) : 0;
      // Computed once and used for both the search and the append. Without an index it stays 0,
      // and extensionAppended works it out if one has to be built or filled.
      const std::uint32_t hash = mExtensionIndex != nullptr ? extensionHash(name, len) : 0;
      const auto entry = findExtensionEntry(name, len, hash);
      if (entry != mExtensionHeaders.end())
      {
         return entry->second;
      }
      HeaderFieldValueList* list = newList();
      // A borrowed name refers to the caller's bytes, which must stay valid for as long as the
      // entry does. That holds for names lying in a buffer the message keeps; for others
      // borrowName has to be false.
      if (borrowName)
      {
         mExtensionHeaders.emplace_back(std::piecewise_construct,
                                        std::forward_as_tuple(Data::Borrow, name, len),
                                        std::forward_as_tuple(list));
      }
      else
      {
         mExtensionHeaders.emplace_back(Data(name, len), list);
      }
      if (mExtensionIndex != nullptr || mExtensionHeaders.size() >= kIndexedFrom)
      {
         extensionAppended(hash);
      }
      return list;
   }
   short& slot = mHeaderSlots[type];
   if (slot == 0)
   {
      HeaderFieldValueList* list = newList();
      mHeaderLists.push_back(list);
      slot = static_cast<short>(mHeaderLists.size() - 1);
      return list;
   }
   // A header removed earlier comes back with its old list, which remove() has emptied.
   if (slot < 0)
   {
      slot = static_cast<short>(-slot);
   }
   return mHeaderLists[static_cast<std::size_t>(slot)];
}

void SipMessage::addSingleValue(HeaderFieldValueList* list, Headers::Type type,
                                const char* value, int valueLen)
{
   // The first value wins. A second one, such as from another Call-ID line, is left out and the
   // message is marked invalid; nothing is thrown, so scanning can go on.
   if (list->size() == 1)
   {
      markInvalid("Multiple values in single-value header " + Headers::getHeaderName(type));
      return;
   }
   // A header line with nothing after the colon still adds a value of length 0, so that the header
   // counts as present with one value.
   list->push_back(value != nullptr ? value : "",
                   valueLen > 0 ? static_cast<unsigned int>(valueLen) : 0, false);
}

void SipMessage::setBody(const char* start, unsigned int len)
{
   dropKeptEncoding();
   if (checkContentLength)
   {
      // Asked first because the non-const header() is the editing form, which makes a header that
      // is absent.
      if (exists(h_ContentLength))
      {
         UInt32Category& length = header(h_ContentLength);
         try
         {
            length.checkParsed();
         }
         catch (const ParseException& e)
         {
            markInvalid("Malformed Content-Length");
            InfoLog(<< "Malformed Content-Length. Ignoring. " << e);
            // Replaced whole: the failed value throws on every access.
            length = UInt32Category(HeaderFieldValue::Empty(), Headers::ContentLength);
            // With the real length in its place neither comparison below finds a difference, and
            // the body is kept whole.
            length.value() = len;
         }
         const unsigned int contentLength = length.value();
         // With 120 bytes at hand, a Content-Length of 100 cuts off the last 20 and the message
         // stays valid. A Content-Length of 150 keeps all 120, corrects the header to 120 and
         // marks the message invalid.
         if (contentLength < len)
         {
            InfoLog(<< (len - contentLength) << " extra bytes after body. Ignoring these bytes.");
            len = contentLength;
         }
         else if (contentLength > len)
         {
            InfoLog(<< "Content Length (" << contentLength << ") is " << (contentLength - len)
                    << " bytes larger than body (" << len << ")!"
                    << " (We are supposed to 400 this) ");
            markInvalid("Bad Content-Length (larger than datagram)");
            length.value() = len;
         }
      }
      else
      {
         InfoLog(<< "Message has a body, but no Content-Length header.");
      }
   }
   freeRawBody();
   mRawBody.init(start, len, false);
}

// Start line.

RequestLine& SipMessage::header(const RequestLineType&)
{
   dropKeptEncoding();
   // Asking a message without a start line for its request line turns it into a request. One that
   // is already a response keeps its status line and throws, since the cast below would be wrong
   // for it.
   if (mStartLine == nullptr)
   {
      mStartLine = new (startLineRoom()) RequestLine();
      mIsRequest = true;
   }
   else if (!mIsRequest)
   {
      throw Exception("Message has no request line", __FILE__, __LINE__);
   }
   return *static_cast<RequestLine*>(mStartLine);
}

const RequestLine& SipMessage::header(const RequestLineType&) const
{
   // Const access creates nothing, so a message without a start line throws here as well.
   if (mStartLine == nullptr || !mIsRequest)
   {
      throw Exception("Message has no request line", __FILE__, __LINE__);
   }
   return *static_cast<const RequestLine*>(mStartLine);
}

StatusLine& SipMessage::header(const StatusLineType&)
{
   dropKeptEncoding();
   // The mirror image of the request line accessor: an empty message becomes a response, and a
   // request throws.
   if (mStartLine == nullptr)
   {
      mStartLine = new (startLineRoom()) StatusLine();
      mIsResponse = true;
   }
   else if (!mIsResponse)
   {
      throw Exception("Message has no status line", __FILE__, __LINE__);
   }
   return *static_cast<StatusLine*>(mStartLine);
}

const StatusLine& SipMessage::header(const StatusLineType&) const
{
   if (mStartLine == nullptr || !mIsResponse)
   {
      throw Exception("Message has no status line", __FILE__, __LINE__);
   }
   return *static_cast<const StatusLine*>(mStartLine);
}

// Known headers.

bool SipMessage::exists(const HeaderBase& headerType) const
{
   const int type = headerType.getTypeNum();
   // A header object may carry a type outside the known range, so the bounds come before the array
   // access. A removed header has a negative slot and counts as absent.
   return type >= 0 && type < Headers::MAX_HEADERS && mHeaderSlots[type] > 0;
}

// The question to ask before taking the first value: a header can be present and still hold none,
// for which exists() returns true.
bool SipMessage::empty(const HeaderBase& headerType) const
{
   if (!exists(headerType))
   {
      return true;
   }
   return mHeaderLists[static_cast<std::size_t>(mHeaderSlots[headerType.getTypeNum()])]
      ->parsedEmpty();
}

void SipMessage::remove(Headers::Type type)
{
   if (type < 0 || type >= Headers::MAX_HEADERS)
   {
      return;
   }
   // The type is passed along so that the kept text can survive when changeHeader is at work on
   // this very header.
   dropKeptEncoding(type);
   short& slot = mHeaderSlots[type];
   if (slot > 0)
   {
      mHeaderLists[static_cast<std::size_t>(slot)]->clear();
      // Negating keeps the index for later use: slot 5 becomes -5, and 5 again when the header
      // returns. The list itself stays in mHeaderLists, because taking it out would shift the
      // lists that other slots refer to.
      slot = static_cast<short>(-slot);
   }
}

// Does not test the range, so the type must be a known one. A header that was absent comes back
// with an empty list; ensureHeader adds the value that a single-value header needs.
HeaderFieldValueList* SipMessage::ensureHeaders(Headers::Type type)
{
   dropKeptEncoding(type);
   short& slot = mHeaderSlots[type];
   if (slot == 0)
   {
      mHeaderLists.push_back(newList());
      slot = static_cast<short>(mHeaderLists.size() - 1);
   }
   else if (slot < 0)
   {
      slot = static_cast<short>(-slot);
   }
   return mHeaderLists[static_cast<std::size_t>(slot)];
}

HeaderFieldValueList* SipMessage::ensureHeader(Headers::Type type)
{
   // Read before ensureHeaders, which makes the slot positive.
   const bool wasPresent = mHeaderSlots[type] > 0;
   HeaderFieldValueList* list = ensureHeaders(type);
   if (!wasPresent && list->parsedEmpty())
   {
      // A single-value header must have one value for its accessor to refer to, so an empty one is
      // put in. The parser container was built for the list without it and goes first, to be made
      // again over the new content.
      list->freeParserContainer();
      list->push_back(nullptr, 0, false);
   }
   return list;
}

HeaderFieldValueList* SipMessage::presentList(Headers::Type type) const
{
   if (type < 0 || type >= Headers::MAX_HEADERS || mHeaderSlots[type] <= 0)
   {
      throwMissing(type);
   }
   return mHeaderLists[static_cast<std::size_t>(mHeaderSlots[type])];
}

void SipMessage::throwMissing(Headers::Type type) const
{
   const Data& name = Headers::getHeaderName(type);
   InfoLog(<< "Missing Header [" << name << "]");
   InfoLog(<< *this);
   throw Exception("Missing header " + name, __FILE__, __LINE__);
}

// The counterpart of presentList for callers to whom an absent header is an ordinary case: null
// instead of an exception.
const HeaderFieldValueList* SipMessage::getRawHeader(Headers::Type type) const
{
   if (type < 0 || type >= Headers::MAX_HEADERS || mHeaderSlots[type] <= 0)
   {
      return nullptr;
   }
   return mHeaderLists[static_cast<std::size_t>(mHeaderSlots[type])];
}

void SipMessage::setRawHeader(const HeaderFieldValueList* hfvs, Headers::Type type)
{
   if (hfvs == nullptr || type < 0 || type >= Headers::MAX_HEADERS)
   {
      return;
   }
   HeaderFieldValueList* list = ensureHeaders(type);
   // Happens when hfvs came from getRawHeader of this same message; the values are already in
   // place.
   if (list == hfvs)
   {
      return;
   }
   *list = *hfvs;
   // An empty list assigned to a single-value header gets the same empty value as in ensureHeader.
   if (!Headers::isMulti(type) && list->parsedEmpty())
   {
      list->freeParserContainer();
      list->push_back(nullptr, 0, false);
   }
}

std::ostream& SipMessage::encodeSingleHeader(Headers::Type type, std::ostream& str) const
{
   const HeaderFieldValueList* list = getRawHeader(type);
   if (list != nullptr)
   {
      list->encode(type, printedName(type), str);
   }
   return str;
}

// Parses the headers, the start line and the body at once, so that a parse failure shows here and
// not at some later access. Types without a registered header object are passed over unless they
// already have a container.
void SipMessage::parseAllHeaders()
{
   dropKeptEncoding();
   for (int t = 0; t < Headers::MAX_HEADERS; ++t)
   {
      const short slot = mHeaderSlots[t];
      if (slot <= 0)
      {
         continue;
      }
      HeaderFieldValueList* list = mHeaderLists[static_cast<std::size_t>(slot)];
      if (list->getParserContainer() == nullptr)
      {
         const HeaderBase* instance = HeaderBase::getInstance(t);
         if (instance == nullptr)
         {
            continue;
         }
         if (!Headers::isMulti(static_cast<Headers::Type>(t)) && list->empty())
         {
            // Gives the container of a single-value header an entry to parse.
            list->push_back(nullptr, 0, false);
         }
         list->setPooledParserContainer(instance->makeContainer(list, mPool));
      }
      list->getParserContainer()->parseAll();
   }
   for (auto& ext : mExtensionHeaders)
   {
      extensionContainer(ext.second).parseAll();
   }
   if (mStartLine == nullptr)
   {
      throw Exception("Message has no start line", __FILE__, __LINE__);
   }
   mStartLine->checkParsedAndMark();
   getContents();
}

// Extension headers.

bool SipMessage::exists(const ExtensionHeader& symbol) const
{
   return findExtension(symbol.getName().data(), symbol.getName().size()) != nullptr;
}

ParserContainer<StringCategory>& SipMessage::header(const ExtensionHeader& symbol)
{
   dropKeptEncoding();
   const Data& name = symbol.getName();
   HeaderFieldValueList* list = findExtension(name.data(), name.size());
   // The non-const form makes the header when it is absent, so from then on exists() is true even
   // if no value is ever added. The const form throws instead.
   if (list == nullptr)
   {
      list = appendExtension(name.data(), name.size());
   }
   return extensionContainer(list);
}

ParserContainer<StringCategory>& SipMessage::extensionContainer(HeaderFieldValueList* list) const
{
   // Built on first access, from const methods too. Extension values are handled as StringCategory
   // throughout, which is what the unchecked cast at the end rests on.
   if (list->getParserContainer() == nullptr)
   {
      list->setPooledParserContainer(new (static_cast<PoolBase*>(&mPool))
                                        ParserContainer<StringCategory>(
                                           list, Headers::RESIP_DO_NOT_USE, mPool));
   }
   return *static_cast<ParserContainer<StringCategory>*>(list->getParserContainer());
}

const ParserContainer<StringCategory>& SipMessage::header(const ExtensionHeader& symbol) const
{
   HeaderFieldValueList* list = findExtension(symbol.getName().data(), symbol.getName().size());
   if (list == nullptr)
   {
      InfoLog(<< "Missing Header [" << symbol.getName() << "]");
      throw Exception("Missing header " + symbol.getName(), __FILE__, __LINE__);
   }
   return extensionContainer(list);
}

void SipMessage::remove(const ExtensionHeader& symbol)
{
   dropKeptEncoding();
   const auto entry = findExtensionEntry(symbol.getName().data(), symbol.getName().size());
   if (entry == mExtensionHeaders.end())
   {
      return;
   }
   // Unlike a known header, an extension is erased for good, since no slot array refers to its
   // position. The index goes first, while the entry can still be found, then the list, then the
   // entry holding the pointer to it.
   unindexExtension(entry);
   poolDelete(entry->second, &mPool);
   mExtensionHeaders.erase(entry);
}

// Method and transaction identity.

MethodTypes SipMessage::method() const
{
   try
   {
      if (mIsRequest)
      {
         return header(h_RequestLine).method();
      }
      if (mIsResponse)
      {
         return header(h_CSeq).method();
      }
   }
   catch (const ParseException&)
   {
   }
   return UNKNOWN;
}

const Data& SipMessage::methodStr() const
{
   const MethodTypes m = method();
   if (m != UNKNOWN)
   {
      return getMethodName(m);
   }
   // An unknown method still has its text in the request line or the CSeq. When that text cannot
   // be parsed either, the result is empty.
   try
   {
      if (mIsRequest)
      {
         return header(h_RequestLine).unknownMethodName();
      }
      if (mIsResponse)
      {
         return header(h_CSeq).unknownMethodName();
      }
   }
   catch (const ParseException&)
   {
   }
   return Data::Empty();
}

namespace
{
// The RFC 3261 id of a top Via (its branch after the magic cookie), or null for an RFC 2543
// one. The branch is looked up once: this runs several times for every message.
const Data* rfc3261Id(const Via& top)
{
   if (!top.exists(p_branch)) return nullptr;
   const auto& branch = top.param(p_branch);
   // A branch made of the cookie alone is treated as an RFC 2543 one, because an empty id would be
   // shared by unrelated transactions.
   if (!branch.hasMagicCookie() || branch.getTransactionId().empty()) return nullptr;
   return &branch.getTransactionId();
}
}  // namespace

const Data& SipMessage::getTransactionId() const
{
   if (empty(h_Vias))
   {
      InfoLog(<< "Bad message with no Vias: " << *this);
      throw Exception("No Via in message", __FILE__, __LINE__);
   }
   if (const Data* id = rfc3261Id(header(h_Vias).front())) return *id;
   // Empty means not computed yet. The hash is kept after the first call, so later changes of the
   // headers do not alter the id.
   if (mRfc2543TransactionId.empty())
   {
      compute2543TransactionHash();
   }
   return mRfc2543TransactionId;
}

const Data& SipMessage::getRFC2543TransactionId() const
{
   // With an RFC 3261 branch the stored value is returned as it stands and nothing is computed. A
   // message without a Via gets a hash here, where getTransactionId throws.
   if (!empty(h_Vias) && rfc3261Id(header(h_Vias).front()))
   {
      return mRfc2543TransactionId;
   }
   if (mRfc2543TransactionId.empty())
   {
      compute2543TransactionHash();
   }
   return mRfc2543TransactionId;
}

void SipMessage::compute2543TransactionHash() const
{
   if (!mIsRequest)
   {
      InfoLog(<< "Trying to compute a transaction id on a 2543 response. Drop the response");
      InfoLog(<< *this);
      throw Exception("Drop invalid 2543 response", __FILE__, __LINE__);
   }
   MD5Stream strm;
   const Uri& ruri = header(h_RequestLine).uri();
   strm << ruri.scheme() << ruri.user() << ruri.host() << ruri.port() << ruri.password()
        << ruri.commutativeParameterHash();
   if (!empty(h_Vias))
   {
      const Via& via = header(h_Vias).front();
      strm << via.protocolName() << via.protocolVersion() << via.transport() << via.sentHost()
           << via.sentPort() << via.commutativeParameterHash();
   }
   if (header(h_From).exists(p_tag))
   {
      strm << header(h_From).param(p_tag);
   }
   const MethodTypes m = method();
   // The ACK for a failed INVITE carries the To tag of the response, which the INVITE did not
   // have. The tag is left out for these methods so that the hashes can still agree.
   if (m != INVITE && m != ACK && m != CANCEL && header(h_To).exists(p_tag))
   {
      strm << header(h_To).param(p_tag);
   }
   strm << header(h_CallID).value();
   // Hashed as if it were the INVITE: an INVITE with CSeq 7 and its ACK with CSeq 7 both feed
   // INVITE and 7. With the other fields equal, the ACK or CANCEL finds the transaction it belongs
   // to.
   if (m == ACK || m == CANCEL)
   {
      strm << static_cast<int>(INVITE) << header(h_CSeq).sequence();
   }
   else
   {
      strm << static_cast<int>(header(h_CSeq).method()) << header(h_CSeq).sequence();
   }
   mRfc2543TransactionId = strm.getHex();
}

bool SipMessage::isClientTransaction() const
{
   // A received response and a request we send belong to a client transaction, the other two
   // combinations to a server one.
   return mFromWire ? mIsResponse : mIsRequest;
}

// Output.

std::ostream& SipMessage::encode(std::ostream& str) const
{
   Data text;
   encodeWire(text, false);
   return str.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void SipMessage::encode(Data& out) const
{
   encodeWire(out, false);
}

void SipMessage::encode(std::string& out) const
{
   out.clear();
   // A derived kind of message may write itself differently, and a body held as an object has to
   // be turned into text first. Both take the way over a Data; otherwise the raw body is appended
   // straight from its buffer and copied once.
   if (typeid(*this) != typeid(SipMessage) || mContents != nullptr)
   {
      Data wire;
      encode(wire);
      out.assign(wire.data(), wire.size());
      return;
   }
   Data head;
   // The last argument leaves out the bytes of the body, while the Content-Length line still
   // counts them.
   encodeWire(head, false, [](int, std::size_t, std::size_t) {}, false);
   out.reserve(head.size() + mRawBody.getLength());
   out.append(head.data(), head.size());
   out.append(mRawBody.getBuffer(), mRawBody.getLength());
}

// Before C++17 a static constexpr array indexed at run time needs this definition outside the
// class.
constexpr Headers::Type SipMessage::KeptEncoding::Spliced[];

// The result numbers the start, end and written arrays of the kept text; None means that the
// header's lines cannot be replaced in place.
int SipMessage::KeptEncoding::indexOf(int type)
{
   for (int i = 0; i < 4; ++i)
   {
      if (Spliced[i] == type)
      {
         return i;
      }
   }
   return None;
}

void SipMessage::keepEncoding()
{
   std::unique_ptr<KeptEncoding, PoolDelete> kept(
      new (static_cast<PoolBase*>(&mPool)) KeptEncoding(), PoolDelete{&mPool});
   KeptEncoding& k = *kept;
   if (typeid(*this) != typeid(SipMessage))
   {
      // A kind of message that writes itself its own way (a keep-alive): its own text,
      // nothing of it written anew in place.
      encode(k.text);
      mKeptEncoding = std::move(kept);
      return;
   }
   // Records the byte range of each header that can later be replaced in place. One that is absent
   // now keeps written at false, and changeHeader then drops the text instead of patching it.
   encodeWire(k.text, false, [&k](int type, std::size_t from, std::size_t to) {
      const int i = KeptEncoding::indexOf(type);
      if (i != KeptEncoding::None)
      {
         k.start[i] = from;
         k.end[i] = to;
         k.written[i] = true;
      }
   });
   // Stored after the encoding has succeeded, so that a throw on the way leaves the message as it
   // was.
   mKeptEncoding = std::move(kept);
}

// Moves the text out, so a second call returns false until keepEncoding has run again. When it
// returns false, out is untouched.
bool SipMessage::takeKeptEncoding(Data& out)
{
   if (mKeptEncoding == nullptr)
   {
      return false;
   }
   out = std::move(mKeptEncoding->text);
   mKeptEncoding.reset();
   return true;
}

void SipMessage::changeHeader(Headers::Type type, void* change, void (*run)(void*))
{
   const int i = KeptEncoding::indexOf(type);
   // Without a kept text, or for a header whose lines are not recorded in it, there is nothing to
   // patch: the text is dropped and the change runs on its own.
   if (mKeptEncoding == nullptr || i == KeptEncoding::None || !mKeptEncoding->written[i])
   {
      dropKeptEncoding();
      run(change);
      return;
   }
   // A change that throws (or lines the encoder refuses) leaves no kept text: it would miss
   // what the change did, and its mark would keep later changes of the header from dropping
   // it.
   struct DropUnlessDone
   {
      const SipMessage& msg;
      bool done;
      ~DropUnlessDone()
      {
         if (!done)
         {
            msg.dropKeptEncoding();
         }
      }
   } guard{*this, false};
   // While this mark is set, dropping on account of this header leaves the text alone. A change
   // that reaches any other part still drops it, which the test after the call detects.
   mKeptEncoding->changing = type;
   run(change);
   if (mKeptEncoding == nullptr)
   {
      return;  // something else changed too
   }
   KeptEncoding& kept = *mKeptEncoding;
   kept.changing = KeptEncoding::None;
   // The lines the whole message's encoding writes for the header (none once removed),
   // into a text this thread keeps for it, so that it seldom grows.
   thread_local Data tLines;
   tLines.clear();
   const short slot = mHeaderSlots[type];
   if (slot > 0)
   {
      WireBuffer out(tLines);
      mHeaderLists[static_cast<std::size_t>(slot)]->encode(type, printedName(type), out);
   }
   // The range is the one held before the change; replace() moves the ends of this header and the
   // places of those behind it. For a removed header tLines is empty and the lines vanish from the
   // text.
   kept.replace(i, kept.start[i], kept.end[i], tLines.data(), tLines.size());
   guard.done = true;
   // One very long header should not make the thread hold on to its room for good.
   if (tLines.capacity() > kKeptScratchBytes)
   {
      tLines = Data();
   }
}

void SipMessage::KeptEncoding::replace(int i, std::size_t from, std::size_t to,
                                       const char* bytes, std::size_t n)
{
   // Replacing bytes 120 to 165 with 60 new ones moves the tail from 165 to 180 and lengthens the
   // text by 15. With from equal to to, this is a pure insertion, as fillTopViaRport uses it.
   const std::size_t size = text.size();
   const std::size_t old = to - from;
   if (n > old)
   {
      text.appendRoom(n - old);
      // Fetched after appendRoom, which may move the text.
      char* p = text.writableData();
      std::memmove(p + to + (n - old), p + to, size - to);
      text.commitAppend(n - old);
   }
   else if (n < old)
   {
      char* p = text.writableData();
      // The tail moves forward before the text is cut, or its last bytes would be lost.
      std::memmove(p + from + n, p + to, size - to);
      text.truncate(size - (old - n));
   }
   if (n > 0)
   {
      std::memcpy(text.writableData() + from, bytes, n);
   }
   // Lines after the replaced ones moved with the difference; the header's own end too
   // when the bytes replaced lie within its lines.
   for (int j = 0; j < 4; ++j)
   {
      if (written[j] && j != i && start[j] >= to)
      {
         // Added first and subtracted afterwards, so that the unsigned value does not pass below
         // zero when the text shrinks: 200 + 40 - 60 gives 180.
         start[j] = start[j] + n - old;
         end[j] = end[j] + n - old;
      }
   }
   end[i] = end[i] + n - old;
}

// Puts the port into an rport parameter that stands without a value, by editing the raw text:
// ";rport;branch=x" becomes ";rport=5060;branch=x". The rest of the Via keeps its exact bytes. A
// false result means nothing was changed, and the caller has to find another way.
bool SipMessage::fillTopViaRport(int port)
{
   const short slot = mHeaderSlots[Headers::Via];
   if (slot <= 0 || port < 1 || static_cast<const SipMessage*>(this)->header(h_Vias).empty())
   {
      return false;
   }
   // Parsed through the const view, which leaves the Via as it is written.
   const Via& top = static_cast<const SipMessage*>(this)->header(h_Vias).front();
   // The raw text may be edited only while it is what the header is written from. A Via that is
   // malformed or was changed through its fields is in another state and is refused.
   if (!top.isWellFormed() || top.getState() != LazyParser::WellFormed)
   {
      return false;
   }
   ParserContainerBase* vias = mHeaderLists[static_cast<std::size_t>(slot)]->getParserContainer();
   ParserCategory* via = vias->entry(0).pc;
   auto* rport = static_cast<RportParameter*>(via->getParameterByEnum(ParameterTypes::rport));
   // There must be an rport, it must not have a value yet, and the offset where its bare name ends
   // must be known (negative when it is not).
   if (rport == nullptr || rport->hasValue() || rport->bareNameEnd() < 0)
   {
      return false;
   }
   const HeaderFieldValue& raw = via->getHeaderField();
   const char* old = raw.getBuffer();
   const std::size_t oldLen = raw.getLength();
   const std::size_t at = static_cast<std::size_t>(rport->bareNameEnd());
   static constexpr std::size_t kNameLen = 5;
   // Checks the offset against the text itself: the five bytes before it must spell the name, in
   // either case. For ";rport;" the offset lies just behind the "t", where the value belongs.
   if (old == nullptr || at < kNameLen || at > oldLen ||
       strncasecmp(old + at - kNameLen, "rport", kNameLen) != 0)
   {
      return false;
   }
   const Data digits(port);
   // Room for '=' and the ten digits of the largest int; no terminating zero is needed, as n
   // carries the length.
   char value[16];
   value[0] = '=';
   std::memcpy(value + 1, digits.data(), digits.size());
   const std::size_t n = 1 + digits.size();

   // The kept text holds the Via's raw text right after its name: it takes the same bytes.
   if (mKeptEncoding != nullptr)
   {
      KeptEncoding& kept = *mKeptEncoding;
      const int i = KeptEncoding::indexOf(Headers::Via);
      // The colon and the blank account for the 2: after "Via" the value begins 5 bytes into the
      // line, after the compact "v" 3 bytes.
      const std::size_t valueAt = kept.start[i] + printedName(Headers::Via).size() + 2;
      // Patched only if the very same bytes stand at that place. Otherwise the kept text is
      // dropped, and the Via itself is still changed below.
      if (!kept.written[i] || kept.changing != KeptEncoding::None ||
          valueAt + oldLen > kept.end[i] ||
          std::memcmp(kept.text.data() + valueAt, old, oldLen) != 0)
      {
         dropKeptEncoding();
      }
      else
      {
         kept.replace(i, valueAt + at, valueAt + at, value, n);
      }
   }

   // The Via's new text, from the message's pool when it has room (it goes with the
   // message); the old text stays too, as the parsed fields may point into it.
   const std::size_t newLen = oldLen + n;
   const std::size_t bytes = newLen + HeaderFieldValue::PaddingBytes;
   char* fresh = static_cast<char*>(mPool.allocateKept(bytes));
   if (fresh == nullptr)
   {
      fresh = HeaderFieldValue::allocateBuffer(static_cast<unsigned int>(newLen));
      mReceiveBuffers.push_back(fresh);
   }
   std::memcpy(fresh, old, at);
   std::memcpy(fresh + at, value, n);
   std::memcpy(fresh + at + n, old + at, oldLen - at);
   std::memset(fresh + newLen, 0, HeaderFieldValue::PaddingBytes);
   // The value may have owned its former buffer, which then comes back here. The message takes it
   // over instead of freeing it, because parsed fields can still point into it.
   if (char* own = vias->rebaseRaw(0, fresh, static_cast<unsigned int>(newLen)))
   {
      mReceiveBuffers.push_back(own);
   }
   // Sets the parsed parameter as well, so that reading the field and reading the text give the
   // same port.
   rport->port() = port;
   return true;
}

std::ostream& SipMessage::encodeSipFrag(std::ostream& str) const
{
   Data text;
   encodeWire(text, true);
   return str.write(text.data(), static_cast<std::streamsize>(text.size()));
}

namespace
{

// What a value written from its fields takes about beyond its raw bytes (a made value has
// none; a changed one mostly gains a parameter).
constexpr std::size_t kWrittenFromFieldsHint = 48;

std::size_t hintOf(const LazyParser& value)
{
   const std::size_t raw = value.getHeaderField().getLength();
   return value.isWrittenFromFields() ? raw + kWrittenFromFieldsHint : raw;
}

std::size_t hintOf(const ParserContainerBase::HeaderKit& kit)
{
   // An entry that has not been parsed has no pc, and its raw text is what will be written.
   return kit.pc != nullptr ? hintOf(*kit.pc) : kit.hfv.getLength();
}

}  // namespace

std::size_t SipMessage::encodedSizeHint() const
{
   // Raw lengths plus the names and separators, and a guess for values written from
   // their fields; when these are longer the buffer grows once.
   std::size_t size = 64;
   if (mStartLine != nullptr)
   {
      size += hintOf(*mStartLine) + 2;
   }
   for (std::size_t i = 1; i < mHeaderLists.size(); ++i)
   {
      // An allowance for the header's name; the 2 added per value covers what stands between
      // values or ends the line.
      size += 24;
      const HeaderFieldValueList& list = *mHeaderLists[i];
      if (const ParserContainerBase* container = list.getParserContainer())
      {
         // The truth for the header, as it is for the encoding.
         for (std::size_t e = 0; e < container->size(); ++e)
         {
            size += hintOf(container->entry(e)) + 2;
         }
         continue;
      }
      for (const HeaderFieldValue& v : list)
      {
         size += v.getLength() + 2;
      }
   }
   for (const auto& ext : mExtensionHeaders)
   {
      size += ext.first.size() + 4;
      for (const HeaderFieldValue& v : *ext.second)
      {
         size += v.getLength() + 2;
      }
   }
   // A body held as an object is not in the guess, since its size is unknown until it is encoded;
   // the buffer grows for it when needed.
   return size + mRawBody.getLength();
}

void SipMessage::encodeWire(Data& out, bool isSipFrag) const
{
   encodeWire(out, isSipFrag, [](int, std::size_t, std::size_t) {});
}

// After each known header, note receives the type and the byte range its lines take in out, which
// is how keepEncoding learns what it can replace later. The start line, extension headers and
// Content-Length are not reported.
template <class Note>
void SipMessage::encodeWire(Data& out, bool isSipFrag, Note&& note, bool withRawBody) const
{
   WireBuffer w(out);
   // The hint includes the whole raw body, so taking this off cannot wrap below zero.
   const std::size_t leftOut = withRawBody || mContents != nullptr ? 0 : mRawBody.getLength();
   w.reserve(encodedSizeHint() - leftOut);
   if (mStartLine != nullptr)
   {
      mStartLine->encode(w);
      w.append("\r\n", 2);
   }
   for (int t = nextPresent(mHeaderSlots, 0); t < Headers::MAX_HEADERS;
        t = nextPresent(mHeaderSlots, t + 1))
   {
      // Held back to the end, where the length is taken from the body as written; the value stored
      // in the header is not used.
      if (t == Headers::ContentLength)
      {
         continue;
      }
      const std::size_t from = w.size();
      mHeaderLists[static_cast<std::size_t>(mHeaderSlots[t])]->encode(t, printedName(t), w);
      note(t, from, w.size());
   }
   for (const auto& ext : mExtensionHeaders)
   {
      ext.second->encode(ext.first, w);
   }
   // Written by its printed name, so that a compact-header message says "l".
   const Data& lengthName = printedName(Headers::ContentLength);
   if (mContents != nullptr)
   {
      // Turned into text before the line above it is written, because its size has to come first.
      const Data body = bodyText();
      w.append(lengthName);
      w.append(": ", 2);
      w.appendNumber(body.size());
      w.append("\r\n\r\n", 4);
      w.append(body);
   }
   else
   {
      const unsigned int len = mRawBody.getLength();
      // A fragment without a body gets no Content-Length line, and SipFrag::parse in turn sets a
      // body only when that header is present. The empty line after the headers is written in both
      // cases.
      if (!isSipFrag || len > 0)
      {
         w.append(lengthName);
         w.append(": ", 2);
         w.appendNumber(len);
         w.append("\r\n", 2);
      }
      w.append("\r\n", 2);
      if (withRawBody)
      {
         w.append(mRawBody.getBuffer(), len);
      }
   }
}

// Writes the message in the form of the header part of a URI, with '?' before the first item and
// '&' before the others, as in "?Priority=urgent&body=hi". The start line has no place in that
// form, and Content-Length is left out.
std::ostream& SipMessage::encodeEmbedded(std::ostream& str) const
{
   bool first = true;
   auto separator = [&first, &str]() {
      str << (first ? '?' : '&');
      first = false;
   };
   for (int t = 0; t < Headers::MAX_HEADERS; ++t)
   {
      if (t == Headers::ContentLength || mHeaderSlots[t] <= 0)
      {
         continue;
      }
      const HeaderFieldValueList* list = mHeaderLists[static_cast<std::size_t>(mHeaderSlots[t])];
      // Tested before separator() runs, so that a header without values does not leave a lone '&'
      // behind.
      if (list->parsedEmpty())
      {
         continue;
      }
      separator();
      list->encodeEmbedded(printedName(t), str);
   }
   for (const auto& ext : mExtensionHeaders)
   {
      if (ext.second->parsedEmpty())
      {
         continue;
      }
      separator();
      ext.second->encodeEmbedded(ext.first, str);
   }
   if (mContents != nullptr || mRawBody.getLength() > 0)
   {
      separator();
      str << "body=" << Embedded::encode(bodyText());
   }
   return str;
}

std::ostream& SipMessage::encodeBrief(std::ostream& str) const
{
   const bool mask = maskUsers();
   if (mIsRequest)
   {
      const RequestLine& rl = header(h_RequestLine);
      str << "SipReq:  ";
      if (rl.method() == UNKNOWN)
      {
         str << rl.unknownMethodName();
      }
      else
      {
         str << getMethodName(rl.method());
      }
      str << " " << rl.uri().getAor(mask);
   }
   else if (mIsResponse)
   {
      str << "SipResp: " << header(h_StatusLine).statusCode();
   }

   if (!empty(h_Vias))
   {
      str << " tid=";
      // A bad message has to be loggable too: a transaction id that cannot be found is printed as
      // a word instead of ending the line with an exception. The contact below is treated the same
      // way.
      try
      {
         str << getTransactionId();
      }
      catch (const BaseException&)
      {
         str << "BAD-VIA";
      }
   }
   else
   {
      str << " NO-VIAS ";
   }

   str << " cseq=";
   if (exists(h_CSeq))
   {
      header(h_CSeq).encode(str);
   }

   if (!empty(h_Contacts))
   {
      try
      {
         // A copy, so that turning the escaping off does not alter the message's own contact.
         NameAddr contact(header(h_Contacts).front());
         contact.setUseCharacterEscaping(false);
         const Data aor = contact.uri().getAor(mask);
         str << " contact=" << aor;
      }
      catch (const ParseException&)
      {
         str << " MALFORMED CONTACT ";
      }
   }

   str << " / ";
   if (exists(h_CSeq))
   {
      str << header(h_CSeq).sequence();
   }
   str << (mFromWire ? " from(wire)" : " from(tu)");
   if (!mTlsDomain.empty())
   {
      str << " tlsd=" << mTlsDomain;
   }
   return str;
}

// Makes the start line and CSeq accesses that encodeBrief will make and discards the results, so
// that a failure surfaces here before any text is written. The Via and the contact are not tried,
// as encodeBrief handles their parse failures itself.
void SipMessage::checkBrief() const
{
   if (mIsRequest)
   {
      const RequestLine& rl = header(h_RequestLine);
      rl.method();
      rl.uri().getAor(maskUsers());
   }
   else if (mIsResponse)
   {
      header(h_StatusLine).statusCode();
   }
   if (exists(h_CSeq))
   {
      header(h_CSeq).sequence();
   }
}

// Joins the From URI, To URI, Call-ID, CSeq, Date, Contact URI and body with '|'. Signer and
// verifier must arrive at the same bytes, so neither the order nor the separators may change. A
// missing contact leaves its place empty but keeps its separators.
Data SipMessage::getCanonicalIdentityString() const
{
   Data result;
   {
      // The inner scope ends the stream, which puts its remaining bytes into result, before result
      // is read.
      DataStream strm(result);
      strm << header(h_From).uri();
      strm << "|" << header(h_To).uri();
      strm << "|" << header(h_CallID).value();
      strm << "|";
      // Written from the parsed values and not from the raw text, so that extra blanks on the way
      // do not change the result: "1   INVITE" gives "1 INVITE".
      header(h_CSeq).checkParsed();
      header(h_CSeq).encodeParsed(strm);
      strm << "|";
      if (!exists(h_Date))
      {
         WarningLog(<< "Computing Identity on message with no Date header");
      }
      header(h_Date).checkParsed();
      header(h_Date).encodeParsed(strm);
      strm << "|";
      if (!empty(h_Contacts))
      {
         NameAddr contact(header(h_Contacts).front());
         // A Contact of "*" has no URI to write.
         if (contact.isAllContacts())
         {
            strm << "*";
         }
         else
         {
            contact.setUseCharacterEscaping(false);
            strm << contact.uri();
         }
      }
      strm << "|";
      if (mContents != nullptr || mRawBody.getLength() > 0)
      {
         strm << bodyText();
      }
   }
   InfoLog(<< "Indentity Canonical String is: " << result);
   return result;
}

// Routing.

void SipMessage::setForceTarget(const Uri& uri)
{
   if (mForceTarget != nullptr)
   {
      *mForceTarget = uri;
   }
   else
   {
      mForceTarget.reset(new Uri(uri));
   }
}

void SipMessage::clearForceTarget()
{
   mForceTarget.reset();
}

const Uri& SipMessage::getForceTarget() const
{
   if (mForceTarget == nullptr)
   {
      throw Exception("No forced target", __FILE__, __LINE__);
   }
   return *mForceTarget;
}

// Turns a URI into the request it describes. From "sip:a@b;method=REFER?Subject=x" the request
// line gets REFER and "sip:a@b", and Subject is merged into the headers. The method parameter and
// the embedded headers are read from source and removed from the request line's copy, as they are
// not part of the target address.
void SipMessage::mergeUri(const Uri& source)
{
   RequestLine& rl = header(h_RequestLine);
   rl.uri() = source;
   rl.uri().removeEmbedded();

   if (source.exists(p_method))
   {
      const Data& name = source.param(p_method);
      rl.method() = getMethodType(name);
      if (rl.method() == UNKNOWN)
      {
         rl.unknownMethodName() = name;
      }
      rl.uri().remove(p_method);
   }

   if (!source.hasEmbedded())
   {
      return;
   }
   // A URI may come from a peer (Refer-To, Contact, redirect), so credentials, security
   // agreement and the headers that identify or route the transaction are never taken from
   // it; the list holds only headers that are safe to take.
   static constexpr Headers::Type kMergeable[] = {
      Headers::AuthenticationInfo, Headers::ContentTransferEncoding, Headers::Event,
      Headers::Expires,            Headers::SessionExpires,          Headers::MinSE,
      Headers::InReplyTo,          Headers::MaxForwards,             Headers::MinExpires,
      Headers::Priority,           Headers::ReferTo,                 Headers::ReferredBy,
      Headers::Replaces,           Headers::ReplyTo,                 Headers::RetryAfter,
      Headers::Server,             Headers::SIPETag,                 Headers::SIPIfMatch,
      Headers::Subject,            Headers::SubscriptionState,       Headers::To,
      Headers::Warning,            Headers::ProxyAuthenticate,       Headers::WWWAuthenticate,
      Headers::AlertInfo,          Headers::AllowEvents,             Headers::CallInfo,
      Headers::ErrorInfo,          Headers::ProxyRequire,            Headers::Require,
      Headers::Unsupported,        Headers::AnswerMode,              Headers::PrivAnswerMode,
      Headers::RSeq,               Headers::RAck,
   };
   const SipMessage& embedded = source.embedded();
   for (Headers::Type type : kMergeable)
   {
      // Each header object knows the type of its values and does the merging; a type without one
      // is skipped.
      const HeaderBase* instance = HeaderBase::getInstance(type);
      if (instance != nullptr)
      {
         instance->merge(*this, embedded);
      }
   }
}

// Decorators.

void SipMessage::addOutboundDecorator(std::unique_ptr<MessageDecorator> decorator)
{
   // The message takes ownership and deletes the decorator in the end; a null pointer is ignored.
   if (decorator != nullptr)
   {
      mOutboundDecorators.push_back(decorator.release());
   }
}

void SipMessage::callOutboundDecorators(const Tuple& source, const Tuple& destination,
                                        const Data& sigcompId)
{
   // Decorators may change any header, which the kept text would not show. Without decorators the
   // text stays usable.
   if (!mOutboundDecorators.empty())
   {
      dropKeptEncoding();
   }
   // On a repeated send the changes of the last round are undone first, in reverse order, so that
   // they do not pile up and the decorators see the message as it was. New source and destination
   // values can then give a different result.
   if (mOutboundDecorated)
   {
      for (auto it = mOutboundDecorators.rbegin(); it != mOutboundDecorators.rend(); ++it)
      {
         (*it)->rollbackMessage(*this);
      }
   }
   for (MessageDecorator* d : mOutboundDecorators)
   {
      d->decorateMessage(*this, source, destination, sigcompId);
   }
   mOutboundDecorated = true;
}

void SipMessage::rollbackOutboundDecorators()
{
   if (!mOutboundDecorators.empty())
   {
      dropKeptEncoding();
   }
   for (auto it = mOutboundDecorators.rbegin(); it != mOutboundDecorators.rend(); ++it)
   {
      (*it)->rollbackMessage(*this);
   }
   mOutboundDecorated = false;
}

// Deletes without rolling back: changes already made to the message stay in it.
void SipMessage::clearOutboundDecorators()
{
   while (!mOutboundDecorators.empty())
   {
      delete mOutboundDecorators.back();
      mOutboundDecorators.pop_back();
   }
}

// The CANCEL gets clones because each message deletes its own decorators. They are added without
// being run, and callOutboundDecorators on the CANCEL applies them.
void SipMessage::copyOutboundDecoratorsToStackCancel(SipMessage& cancel)
{
   for (const MessageDecorator* d : mOutboundDecorators)
   {
      if (d->copyToStackCancels())
      {
         cancel.mOutboundDecorators.push_back(d->clone());
      }
   }
}

// The same scheme for the ACK to a failure response; each decorator decides separately for the two
// kinds of message.
void SipMessage::copyOutboundDecoratorsToStackFailureAck(SipMessage& ack)
{
   for (const MessageDecorator* d : mOutboundDecorators)
   {
      if (d->copyToStackFailureAcks())
      {
         ack.mOutboundDecorators.push_back(d->clone());
      }
   }
}

// Header objects.

void HeaderBase::merge(SipMessage& target, const SipMessage& source) const
{
   const Headers::Type type = getTypeNum();
   if (type < 0 || type >= Headers::RESIP_DO_NOT_USE || !source.exists(*this))
   {
      return;
   }
   // The source is const, but its lists are reached through pointers and can still be given a
   // parser container. It is made in the source's pool, because the list it belongs to lives
   // there.
   HeaderFieldValueList* from =
      source.mHeaderLists[static_cast<std::size_t>(source.mHeaderSlots[type])];
   if (from->getParserContainer() == nullptr)
   {
      if (!Headers::isMulti(type) && from->empty())
      {
         from->push_back(nullptr, 0, false);
      }
      from->setPooledParserContainer(makeContainer(from, source.mPool));
   }
   HeaderFieldValueList* to =
      Headers::isMulti(type) ? target.ensureHeaders(type) : target.ensureHeader(type);
   // Merging a message into itself has to stop here: clear() below would remove the very values
   // that are to be copied.
   if (to == from)
   {
      return;
   }
   if (to->getParserContainer() == nullptr)
   {
      to->setPooledParserContainer(makeContainer(to, target.mPool));
   }
   ParserContainerBase* container = to->getParserContainer();
   // A single-value header is replaced, while a multi-value one keeps its values and gets the
   // source's behind them: "Require: a" merged with "Require: b" ends up holding a and b.
   if (!Headers::isMulti(type))
   {
      container->clear();
   }
   container->append(*from->getParserContainer());
}

}  // namespace resip

#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "resip/stack/Cookie.h"
#include "resip/stack/DinkyPool.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/Headers.h"
#include "resip/stack/MethodTypes.h"
#include "resip/stack/ParserContainer.h"
#include "resip/stack/ReceiveAccount.h"
#include "resip/stack/RequestHold.h"
#include "resip/stack/RequestLine.h"
#include "resip/stack/SipTimer.h"
#include "resip/stack/StatusLine.h"
#include "resip/stack/StringCategory.h"
#include "resip/stack/TransactionMessage.h"
#include "resip/stack/Tuple.h"
#include "resip/stack/Uri.h"
#include "rutil/BaseException.h"
#include "rutil/Data.h"

namespace resip
{

class Contents;
class MessageDecorator;
class SecurityAttributes;
class Transport;
class Via;
class WsCookieContext;

// One SIP request or response. Header values stay raw (pointing into the receive
// buffers) until read through an accessor; only the values read are parsed. Lazy parsing
// changes the message even through const accessors: one thread at a time.
class SipMessage : public TransactionMessage
{
public:
   class Exception : public BaseException
   {
   public:
      Exception(const Data& msg, const Data& file, int line) : BaseException(msg, file, line) {}
      const char* name() const noexcept override { return "SipMessage::Exception"; }
   };

   static constexpr std::size_t ArenaBytes = 3732;
   // The first heap block the arena continues in once it is full (later ones are larger).
   static constexpr std::size_t ArenaBlockBytes = 2048;
   using ExtensionHeaders = std::list<std::pair<Data, HeaderFieldValueList*>,
                                      StlPoolAllocator<std::pair<Data, HeaderFieldValueList*>>>;

   // Turns on the Content-Length check of setBody.
   static bool checkContentLength;

   explicit SipMessage(const Transport* fromWire = nullptr);
   SipMessage(const SipMessage& from);
   SipMessage& operator=(const SipMessage& rhs);
   ~SipMessage() override;

   // Messages are allocated from blocks each thread keeps (see SipMessage.cpp).
   static void* operator new(std::size_t size);
   static void operator delete(void* block, std::size_t size) noexcept;

   SipMessage* clone() const override;

   // A whole message held in one buffer; null when it cannot be framed.
   static SipMessage* make(const Data& bytes, bool isExternal = false);

   // Framing side (the scanner and the transports).
   void addBuffer(char* buffer);
   // Room for len received bytes and the scanner's padding after them, which goes with the
   // message: inside its arena while that leaves room enough for the headers, else a
   // buffer of its own.
   char* receiveBuffer(std::size_t len);
   // Counts the message against account until it is destroyed (a copy carries no charge);
   // a second charge replaces the first.
   void chargeReceive(std::shared_ptr<ReceiveAccount> account, std::size_t bytes);
   std::size_t receiveCharge() const { return mReceiveCharge; }
   void setStartLine(const char* text, int len);
   void addHeader(Headers::Type type, const char* name, int nameLen, const char* value,
                  int valueLen);
   // Borrowed bytes (inside a buffer the message owns), checked against Content-Length.
   void setBody(const char* start, unsigned int len);
   void clear();

   // Start line.
   RequestLine& header(const RequestLineType&);
   const RequestLine& header(const RequestLineType&) const;
   StatusLine& header(const StatusLineType&);
   const StatusLine& header(const StatusLineType&) const;

   // Known headers.
   bool exists(const HeaderBase& headerType) const;
   bool empty(const HeaderBase& headerType) const;
   void remove(Headers::Type type);
   void remove(const HeaderBase& headerType) { remove(headerType.getTypeNum()); }

   // The container of a list header or the value of a single-value one; the non-const
   // form adds the header when absent, the const form throws Exception "Missing header".
   template <Headers::Type T, class C>
   typename TypedHeader<T, C>::ValueType& header(const TypedHeader<T, C>&)
   {
      HeaderFieldValueList* hfvs =
         TypedHeader<T, C>::isMulti ? ensureHeaders(T) : ensureHeader(T);
      return typedValue<T, C>(hfvs);
   }
   template <Headers::Type T, class C>
   const typename TypedHeader<T, C>::ValueType& header(const TypedHeader<T, C>&) const
   {
      return typedValue<T, C>(presentList(T));
   }

   const HeaderFieldValueList* getRawHeader(Headers::Type type) const;
   void setRawHeader(const HeaderFieldValueList* hfvs, Headers::Type type);
   std::ostream& encodeSingleHeader(Headers::Type type, std::ostream& str) const;
   // Parses every header, the start line (then written from its fields) and the body.
   void parseAllHeaders();

   // Extension headers, matched by name ignoring ASCII case.
   bool exists(const ExtensionHeader& symbol) const;
   ParserContainer<StringCategory>& header(const ExtensionHeader& symbol);
   // Throws Exception "Missing header" when absent.
   const ParserContainer<StringCategory>& header(const ExtensionHeader& symbol) const;
   void remove(const ExtensionHeader& symbol);
   const ExtensionHeaders& getExtensionHeaders() const { return mExtensionHeaders; }

   // Body.
   Contents* getContents() const;
   void setContents(const Contents* contents);
   void setContents(std::unique_ptr<Contents> contents);
   // Removes the body with its Content-* headers; null when there was none or it is not
   // well formed.
   std::unique_ptr<Contents> releaseContents();
   void setRawBody(const HeaderFieldValue& body);
   const HeaderFieldValue& getRawBody() const { return mRawBody; }

   // Method and transaction identity.
   MethodTypes method() const;
   const Data& methodStr() const;
   const Data& getTransactionId() const override;
   const Data& getRFC2543TransactionId() const;
   void setRFC2543TransactionId(const Data& tid) { mRfc2543TransactionId = tid; }
   void compute2543TransactionHash() const;
   bool isClientTransaction() const override;

   // Output.
   std::ostream& encode(std::ostream& str) const override;
   // Appends the same wire text to out, sized first (what the transports send).
   virtual void encode(Data& out) const;
   // The same wire text into out (replacing what it held), sized once: a body as it came
   // is copied into out alone, with no whole text beside it (what the logs of a message of
   // megabytes take).
   void encode(std::string& out) const;
   // The wire text made on the sender's thread (which so learns that the message encodes)
   // is kept until the message next changes: any non-const access to its start line,
   // headers, body or header form drops it. The transport then sends it as it is instead
   // of encoding the message again on the stack thread. Throws what encode throws.
   void keepEncoding();
   // Moves the kept text into out (replacing what out held); false when none is kept.
   bool takeKeptEncoding(Data& out);
   bool hasKeptEncoding() const { return mKeptEncoding != nullptr; }
   // Runs change(), which may reach the header of the given type (Via, Contact,
   // Record-Route or Referred-By: what the stack completes in the messages it sends) and
   // keeps the kept text in step: that header's lines are written anew in their place,
   // which gives the text that encoding the whole message would give. Reaching anything
   // else in change() drops the kept text, as any change does, and so does a change() that
   // throws (the exception passes on).
   template <class Change>
   void changeHeader(Headers::Type type, Change&& change)
   {
      // Called through a plain pointer: a std::function of a lambda with several captures
      // would take a heap block per call.
      changeHeader(type, const_cast<void*>(static_cast<const void*>(std::addressof(change))),
                   [](void* c) { (*static_cast<std::remove_reference_t<Change>*>(c))(); });
   }
   // RFC 3581: port becomes the value of the top Via's bare rport without writing the Via
   // anew: "=port" goes into the Via's raw text where its parse found rport, and into the
   // kept text at the same place, so the Via still goes out as it came. False, with nothing
   // changed, when the Via is written from its fields or its rport is not bare in its text.
   bool fillTopViaRport(int port);
   virtual std::ostream& encodeSipFrag(std::ostream& str) const;
   std::ostream& encodeEmbedded(std::ostream& str) const;
   std::ostream& encodeBrief(std::ostream& str) const override;
   // Parses what encodeBrief reads and throws where it would, writing nothing: for callers
   // that treat a message without a summary as broken even when no log shows the summary.
   void checkBrief() const;
   Data getCanonicalIdentityString() const;
   // Write compact header names (per message, instead of the process-wide names).
   void setCompactHeaders(bool on)
   {
      dropKeptEncoding();
      mCompactHeaders = on;
   }
   bool getCompactHeaders() const { return mCompactHeaders; }

   // Routing.
   void setForceTarget(const Uri& uri);
   void clearForceTarget();
   const Uri& getForceTarget() const;
   bool hasForceTarget() const { return mForceTarget != nullptr; }
   // Request URI from uri; its method parameter and the permitted embedded headers go
   // into the message.
   void mergeUri(const Uri& source);

   // Decorators (none is added by the system itself).
   void addOutboundDecorator(std::unique_ptr<MessageDecorator> decorator);
   void callOutboundDecorators(const Tuple& source, const Tuple& destination,
                               const Data& sigcompId);
   void rollbackOutboundDecorators();
   void clearOutboundDecorators();
   void copyOutboundDecoratorsToStackCancel(SipMessage& cancel);
   void copyOutboundDecoratorsToStackFailureAck(SipMessage& ack);
   bool getOutboundDecorated() const { return mOutboundDecorated; }
   std::size_t numOutboundDecorators() const { return mOutboundDecorators.size(); }

   // Fields.
   bool isRequest() const { return mIsRequest; }
   bool isResponse() const { return mIsResponse; }
   bool isExternal() const { return mFromWire; }
   void setFromExternal() { mFromWire = true; }
   bool isInvalid() const { return mInvalid; }
   const Data* getReason() const { return mInvalidReason.get(); }
   // Marks a received message malformed (a request is answered 400); a reason already
   // given is not repeated, so the text stays bounded whatever the peer repeats.
   void markInvalid(const Data& reason);
   bool isBadAck200() const { return mBadAck200; }
   void setBadAck200(bool on = true) { mBadAck200 = on; }
   const Transport* getReceivedTransport() const { return mReceivedTransport; }
   void setReceivedTransport(const Transport* transport) { mReceivedTransport = transport; }
   const Tuple& getSource() const { return mSource; }
   void setSource(const Tuple& tuple) { mSource = tuple; }
   const Tuple& getDestination() const { return mDestination; }
   Tuple& getDestination() { return mDestination; }
   void setDestination(const Tuple& tuple) { mDestination = tuple; }
   int getClientPort() const { return mClientPort; }
   void setClientPort(int port) { mClientPort = port; }
   const SipTimer& getSipTimer() const { return mSipTimer; }
   void setSipTimer(const SipTimer& timer) { mSipTimer = timer; }
   // A received request's hold on its server transaction, shared with its copies: once the
   // last of them goes unanswered, the transaction ends.
   void setRequestHold(std::shared_ptr<RequestHold> hold) { mRequestHold = std::move(hold); }
   bool hasRequestHold() const { return mRequestHold != nullptr; }
   const Data& getInterfaceName() const { return mInterfaceName; }
   void setInterfaceName(const Data& name) { mInterfaceName = name; }
   int getNetworkId() const { return mNetworkId; }
   void setNetworkId(int id) { mNetworkId = id; }
   int getTcpMss() const { return mTcpMss; }
   void setTcpMss(int mss) { mTcpMss = mss; }
   uint64_t getCreatedTimeMicroSec() const { return mCreatedTime; }
   const Data& getTlsDomain() const { return mTlsDomain; }
   void setTlsDomain(const Data& domain) { mTlsDomain = domain; }
   const std::list<Data>& getTlsPeerNames() const { return mTlsPeerNames; }
   void setTlsPeerNames(const std::list<Data>& names) { mTlsPeerNames = names; }
   const std::vector<Cookie>& getWsCookies() const { return mWsCookies; }
   void setWsCookies(const std::vector<Cookie>& cookies) { mWsCookies = cookies; }
   const std::shared_ptr<WsCookieContext>& getWsCookieContext() const
   {
      return mWsCookieContext;
   }
   void setWsCookieContext(std::shared_ptr<WsCookieContext> context)
   {
      mWsCookieContext = std::move(context);
   }
   const SecurityAttributes* getSecurityAttributes() const { return mSecurityAttributes; }
   void setSecurityAttributes(std::unique_ptr<SecurityAttributes> attributes);
   // Bytes of the message's arena in use (what a benchmark reports).
   std::size_t arenaBytesUsed() const { return mPool.usedBytes(); }

private:
   friend class HeaderBase;
   friend class MsgHeaderScanner;
   using HeaderLists =
      std::vector<HeaderFieldValueList*, StlPoolAllocator<HeaderFieldValueList*>>;

   template <Headers::Type T, class C>
   typename TypedHeader<T, C>::ValueType& typedValue(HeaderFieldValueList* hfvs) const
   {
      using Container = ParserContainer<C>;
      if (hfvs->getParserContainer() == nullptr)
      {
         if (!TypedHeader<T, C>::isMulti && hfvs->empty())
         {
            hfvs->push_back(nullptr, 0, false);
         }
         hfvs->setPooledParserContainer(new (static_cast<PoolBase*>(&mPool))
                                           Container(hfvs, T, mPool));
      }
      Container* container = static_cast<Container*>(hfvs->getParserContainer());
      if constexpr (TypedHeader<T, C>::isMulti)
      {
         return *container;
      }
      else
      {
         if (container->empty())
         {
            throwMissing(T);
         }
         return container->front();
      }
   }

   // Any change drops the kept text, except one to the header that changeHeader is
   // changing.
   void dropKeptEncoding() const
   {
      if (mKeptEncoding != nullptr)
      {
         mKeptEncoding.reset();
      }
   }
   void dropKeptEncoding(Headers::Type type) const
   {
      if (mKeptEncoding != nullptr && type != mKeptEncoding->changing)
      {
         mKeptEncoding.reset();
      }
   }
   struct KeptEncoding
   {
      // The headers changeHeader may write anew, and where their lines lie in the text.
      static constexpr Headers::Type Spliced[] = {Headers::Via, Headers::Contact,
                                                  Headers::RecordRoute, Headers::ReferredBy};
      static constexpr int None = -1;
      static int indexOf(int type);

      // Bytes from..to of the text, which lie in the lines of spliced header i, become
      // the n bytes given; the positions of the lines after them move along.
      void replace(int i, std::size_t from, std::size_t to, const char* bytes, std::size_t n);

      Data text;
      std::size_t start[4] = {};
      std::size_t end[4] = {};
      bool written[4] = {};
      int changing = None;
   };
   void changeHeader(Headers::Type type, void* change, void (*run)(void*));
   HeaderFieldValueList* newList();
   HeaderFieldValueList* ensureHeaders(Headers::Type type);
   HeaderFieldValueList* ensureHeader(Headers::Type type);
   // The list of a present header; throws the missing-header exception otherwise.
   HeaderFieldValueList* presentList(Headers::Type type) const;
   [[noreturn]] void throwMissing(Headers::Type type) const;
   const Data& printedName(int type) const;
   // Extension headers are found by a scan of their names while they are few and through
   // a hash index of them from kIndexedFrom names on, so that a message of many distinct
   // names costs no scan per header. hash is extensionHash(name, len), 0 when not known.
   HeaderFieldValueList* findExtension(const char* name, std::size_t len) const;
   ExtensionHeaders::iterator findExtensionEntry(const char* name, std::size_t len,
                                                 std::uint32_t hash = 0) const;
   HeaderFieldValueList* appendExtension(const char* name, std::size_t len);
   // Indexes the last extension header (hash 0: not known yet), or all of them once they
   // are kIndexedFrom.
   void extensionAppended(std::uint32_t hash);
   void indexExtension(ExtensionHeaders::iterator entry, std::uint32_t hash);
   void unindexExtension(ExtensionHeaders::iterator entry);
   void rebuildExtensionIndex();
   ParserContainer<StringCategory>& extensionContainer(HeaderFieldValueList* list) const;
   // addHeader in two steps, so that the scanner finds a line's list once for all its
   // values. The scanner's names lie in a receive buffer of this message, as its values
   // do: an extension header's name may borrow them (borrowName).
   HeaderFieldValueList* scannedList(Headers::Type type, const char* name, int nameLen,
                                     bool borrowName);
   void addScannedValue(HeaderFieldValueList* list, Headers::Type type, const char* value,
                        int valueLen)
   {
      if (type < 0 || type >= Headers::MAX_HEADERS || Headers::isMulti(type))
      {
         if (valueLen > 0)
         {
            list->push_back(value, static_cast<unsigned int>(valueLen), false);
         }
         return;
      }
      addSingleValue(list, type, value, valueLen);
   }
   void addSingleValue(HeaderFieldValueList* list, Headers::Type type, const char* value,
                       int valueLen);
   void encodeWire(Data& out, bool isSipFrag) const;
   // The same, telling note(type, start, end) where each header's lines went.
   // Without withRawBody, a body as it came (no contents made of it) is left out.
   template <class Note>
   void encodeWire(Data& out, bool isSipFrag, Note&& note, bool withRawBody = true) const;
   std::size_t encodedSizeHint() const;
   void startEmpty();
   void* startLineRoom();
   void destroyStartLine();
   void copyFrom(const SipMessage& from);
   void freeMem();
   // Frees what no member's own destructor frees (header lists, received bytes, start
   // line, body, decorators, security attributes), leaving the members pointing at it.
   void destroyOwned();
   // Body and security attributes (with the bodies' code).
   void freeContents();
   void copyContentsFrom(const SipMessage& from);
   void copySecurityAttributesFrom(const SipMessage& from);
   void freeSecurityAttributes();
   Data bodyText() const;
   void freeRawBody();

   bool mOutboundDecorated = false;
   bool mBadAck200 = false;
   bool mFromWire;
   bool mCompactHeaders = false;
   // Declared before everything allocated from it, so it is destroyed last.
   mutable DinkyPool<ArenaBytes, ArenaBlockBytes> mPool;
   HeaderLists mHeaderLists;
   short mHeaderSlots[Headers::MAX_HEADERS];
   ExtensionHeaders mExtensionHeaders;
   // Open addressing with linear probing, in the message's pool; hash 0 marks a free slot.
   struct ExtensionSlot
   {
      ExtensionHeaders::iterator entry;
      std::uint32_t hash;
   };
   static constexpr std::size_t kIndexedFrom = 8;
   ExtensionSlot* mExtensionIndex = nullptr;
   std::size_t mExtensionSlots = 0;  // a power of two
   const Transport* mReceivedTransport;
   Tuple mSource;
   Tuple mDestination;
   int mClientPort = 0;
   SipTimer mSipTimer;
   Data mInterfaceName;
   int mNetworkId = 0;
   int mTcpMss = 0;
   std::vector<char*, StlPoolAllocator<char*>> mReceiveBuffers;
   std::shared_ptr<ReceiveAccount> mReceiveAccount;
   std::shared_ptr<RequestHold> mRequestHold;
   std::size_t mReceiveCharge = 0;
   StartLine* mStartLine = nullptr;
   alignas(RequestLine) alignas(StatusLine) unsigned char
      mStartLineMem[sizeof(RequestLine) > sizeof(StatusLine) ? sizeof(RequestLine)
                                                             : sizeof(StatusLine)];
   HeaderFieldValue mRawBody;
   mutable Contents* mContents = nullptr;
   mutable Data mRfc2543TransactionId;
   bool mIsRequest = false;
   bool mIsResponse = false;
   bool mInvalid = false;
   std::unique_ptr<Data> mInvalidReason;
   uint64_t mCreatedTime;
   std::unique_ptr<Uri> mForceTarget;
   Data mTlsDomain;
   std::list<Data> mTlsPeerNames;
   std::vector<Cookie> mWsCookies;
   std::shared_ptr<WsCookieContext> mWsCookieContext;
   SecurityAttributes* mSecurityAttributes = nullptr;
   std::vector<MessageDecorator*> mOutboundDecorators;
   // In the message's pool: made on the sender's thread, it is mostly dropped on the
   // stack's, and a heap block would be freed into the other thread's heap.
   struct PoolDelete
   {
      PoolBase* pool;
      void operator()(KeptEncoding* kept) const { poolDelete(kept, pool); }
   };
   // Dropped from const accessors that hand out what may change the text (the body).
   mutable std::unique_ptr<KeptEncoding, PoolDelete> mKeptEncoding;
};

}  // namespace resip

/*
 * Holds a session description as a tree of value objects: a session with its own lines and a list
 * of media, each with its formats, attributes and codecs. The line types read themselves from a
 * ParseBuffer with parse() and write themselves with encode(). The attribute index and a medium's
 * codec list are derived data, filled on first read behind const methods, so threads sharing one
 * object need a lock even to read it. Media point back to their session, so copying a session or
 * medium takes more than a memberwise copy.
 */
#pragma once

#include <cstddef>
#include <iosfwd>
#include <list>
#include <map>
#include <utility>

#include "resip/stack/Contents.h"
#include "resip/stack/Uri.h"
#include "rutil/Data.h"

namespace resip
{

// Used by reference alone in these declarations, so the full type is needed just where parsing is
// implemented.
class ParseBuffer;

// SDP attribute lines of one level (session or medium): kept in the order read or added,
// with an index by name for look-ups.
class AttributeHelper
{
public:
   using AttributeList = std::list<std::pair<Data, Data>>;

   AttributeHelper() = default;
   // A copy takes the list, the index and the flag together, so it is exactly as far indexed as
   // its source.
   AttributeHelper(const AttributeHelper& rhs) = default;
   AttributeHelper& operator=(const AttributeHelper& rhs) = default;

   // A flag such as a=sendrecv has no value and uses the default empty one. The same name may
   // occur more than once, which is why the index keeps a list per name.
   void addAttribute(const Data& name, const Data& value = Data::Empty());
   void clearAttribute(const Data& name);
   // Removes the values of `name` for which keep() is false; the others stay in order.
   template <typename Keep>
   void clearAttributeExcept(const Data& name, Keep keep);

   bool exists(const Data& name) const;
   const std::list<Data>& getValues(const Data& name) const;
   // Gives the lines in their order without building the index, which suits a caller that walks
   // all of them.
   const AttributeList& attributes() const { return mAttributeList; }

   void parse(ParseBuffer& pb);
   std::ostream& encode(std::ostream& stream) const;

   static const std::list<Data>& emptyValues();

private:
   // The values by name, built from the list on the first read by name: a body that is
   // only parsed and written back never needs it.
   const std::map<Data, std::list<Data>>& index() const;

   // The list is the authority on content and order; the map below is derived from it and can be
   // rebuilt from it.
   AttributeList mAttributeList;
   mutable std::map<Data, std::list<Data>> mAttributes;
   // Starts true because an empty map already matches an empty list. While it is false, the map
   // must not be read before index() has brought it up to date.
   mutable bool mIndexed = true;
};

// Line-level helpers of the SDP reader.
void skipEol(ParseBuffer& pb);
void parseEorP(ParseBuffer& pb, Data& value, Data& freeText);
// A decimal number with an optional unit d, h, m or s, in seconds. Negative values (the
// offsets of z= lines) come back in two's complement.
unsigned long parseTypedTime(ParseBuffer& pb);

// application/sdp: one session description (RFC 4566).
class SdpContents : public Contents
{
public:
   enum AddrType
   {
      AddrUnknown = 0,
      IP4 = 1,
      IP6 = 2
   };
   // Has one entry for each AddrType value, counted from 0. A new enumerator therefore needs a new
   // entry, and the enumerators must stay without gaps.
   static const char* const NetworkType[3];

   class Session
   {
   public:
      // Declared ahead because Codec takes a Medium by reference, while Medium holds codecs by
      // value and so has to be defined after Codec.
      class Medium;

      // One payload type of a medium, with its rtpmap text and own format lines.
      class Codec
      {
      public:
         using FormatParameters = std::map<Data, Data>;

         Codec();
         Codec(const Data& name, int payloadType, int rate);
         // No payload number is among the arguments; it can be assigned through payloadType().
         Codec(const Data& name, unsigned long rate, const Data& parameters,
               const Data& encodingParameters);
         Codec(const Codec& rhs) = default;
         Codec& operator=(const Codec& rhs) = default;

         const Data& getName() const { return mName; }
         unsigned long getRate() const { return mRate; }
         // The non-const accessors of these classes return references to the members, so callers
         // write straight into the object and no code runs on a change.
         int& payloadType() { return mPayloadType; }
         int payloadType() const { return mPayloadType; }
         Data& parameters() { return mParameters; }
         const Data& parameters() const { return mParameters; }
         Data& encodingParameters() { return mEncodingParameters; }
         const Data& encodingParameters() const { return mEncodingParameters; }
         // Keyed by parameter name: a name is held once, and iteration follows the order of the
         // names, not that of the format line.
         FormatParameters& formatParameters() { return mFormatParameters; }
         const FormatParameters& formatParameters() const { return mFormatParameters; }

         // The text of an a=rtpmap value after its payload number.
         void parse(ParseBuffer& pb, const Medium& medium, int payloadType);
         void assignFormatParameters(const Medium& medium);
         void assignFormatParametersInternal(const Medium& medium, const Data& attributeName);

         // RFC 3551 static payload types, built on first use.
         static const std::map<int, Codec>& getStaticCodecs();

         // These are static objects defined in a source file. Their initialisation order against
         // statics of other source files is not defined, so initialisers elsewhere must not read
         // them; getStaticCodecs() has no such limit on itself, being built on first use.
         static const Codec ULaw_8000;
         static const Codec ALaw_8000;
         static const Codec G729_8000;
         static const Codec G723_8000;
         static const Codec GSM_8000;
         static const Codec TelephoneEvent;
         static const Codec FrfDialedDigit;
         static const Codec CN;

         // Result of a failed codec search.
         static const Codec& emptyCodec();

         static const Data rtpmap;
         static const Data fmtp;
         static const Data imageattr;
         static const Data framesize;

      private:
         // Lets Medium use the private overloads, which work on format lines that were read once.
         friend class Medium;
         // A medium's format lines by payload number, read once for all its codecs.
         struct FormatLines;
         void parseText(ParseBuffer& pb, int payloadType);
         // Takes lines already sorted by payload number, so building many codecs does not scan the
         // medium's attributes again for each of them. The public overload starts from the medium
         // itself.
         void assignFormatParameters(const FormatLines& lines);

         Data mName;
         unsigned long mRate = 0;
         // -1 means that no number is assigned. 0 could not serve for this, because it is a real
         // payload type (PCMU among the static ones).
         int mPayloadType = -1;
         Data mParameters;
         Data mEncodingParameters;
         FormatParameters mFormatParameters;
      };

      class Origin
      {
      public:
         Origin();
         Origin(const Data& user, const unsigned long long& sessionId,
                const unsigned long long& version, AddrType addrType, const Data& address);
         Origin(const Origin& rhs) = default;
         Origin& operator=(const Origin& rhs) = default;

         void setAddress(const Data& address, AddrType addrType = IP4);

         Data& user() { return mUser; }
         const Data& user() const { return mUser; }
         unsigned long long& sessionId() { return mSessionId; }
         unsigned long long sessionId() const { return mSessionId; }
         unsigned long long& version() { return mVersion; }
         unsigned long long version() const { return mVersion; }
         AddrType& addressType() { return mAddrType; }
         AddrType addressType() const { return mAddrType; }
         Data& address() { return mAddress; }
         const Data& address() const { return mAddress; }

         void parse(ParseBuffer& pb);
         std::ostream& encode(std::ostream& stream) const;

      private:
         Data mUser;
         // Session id and version may have more digits than 32 bits can hold; unsigned long can be
         // that narrow on some platforms, unsigned long long has at least 64 bits.
         unsigned long long mSessionId = 0;
         unsigned long long mVersion = 0;
         AddrType mAddrType = IP4;
         Data mAddress;
      };

      class Email
      {
      public:
         Email() = default;
         Email(const Data& address, const Data& freeText);
         Email(const Email& rhs) = default;
         Email& operator=(const Email& rhs) = default;

         Data& address() { return mAddress; }
         const Data& address() const { return mAddress; }
         Data& freeText() { return mFreeText; }
         const Data& freeText() const { return mFreeText; }

         void parse(ParseBuffer& pb);
         std::ostream& encode(std::ostream& stream) const;

      private:
         Data mAddress;
         Data mFreeText;
      };

      class Phone
      {
      public:
         Phone() = default;
         Phone(const Data& number, const Data& freeText);
         Phone(const Phone& rhs) = default;
         Phone& operator=(const Phone& rhs) = default;

         Data& number() { return mNumber; }
         const Data& number() const { return mNumber; }
         Data& freeText() { return mFreeText; }
         const Data& freeText() const { return mFreeText; }

         void parse(ParseBuffer& pb);
         std::ostream& encode(std::ostream& stream) const;

      private:
         Data mNumber;
         Data mFreeText;
      };

      class Connection
      {
      public:
         Connection();
         Connection(AddrType addrType, const Data& address, unsigned long ttl = 0);
         Connection(const Connection& rhs) = default;
         Connection& operator=(const Connection& rhs) = default;

         void setAddress(const Data& address, AddrType addrType = IP4);

         AddrType& addressType() { return mAddrType; }
         AddrType addressType() const { return mAddrType; }
         Data& address() { return mAddress; }
         const Data& address() const { return mAddress; }
         unsigned long& ttl() { return mTTL; }
         unsigned long ttl() const { return mTTL; }

         void parse(ParseBuffer& pb);
         std::ostream& encode(std::ostream& stream) const;

      private:
         AddrType mAddrType = IP4;
         Data mAddress;
         // 0 is also the constructor's default argument and stands for a connection given without
         // a TTL.
         unsigned long mTTL = 0;
      };

      class Bandwidth
      {
      public:
         Bandwidth() = default;
         Bandwidth(const Data& modifier, unsigned long value);
         Bandwidth(const Bandwidth& rhs) = default;
         Bandwidth& operator=(const Bandwidth& rhs) = default;

         Data& modifier() { return mModifier; }
         const Data& modifier() const { return mModifier; }
         unsigned long& value() { return mValue; }
         unsigned long value() const { return mValue; }

         void parse(ParseBuffer& pb);
         std::ostream& encode(std::ostream& stream) const;

      private:
         // In b=AS:64 the modifier is AS and the value 64. The unit follows from the modifier: AS
         // counts kilobits per second, TIAS bits per second, so values under different modifiers
         // cannot be compared directly.
         Data mModifier;
         unsigned long mValue = 0;
      };

      class Time
      {
      public:
         class Repeat
         {
         public:
            Repeat() = default;
            // All values are in seconds. The line r=7d 1h 0 25h stands for interval 7 * 86400 =
            // 604800, duration 3600 and the offsets 0 and 25 * 3600 = 90000. The offsets count
            // from the start time of the enclosing Time.
            Repeat(unsigned long interval, unsigned long duration, std::list<int> offsets);

            unsigned long& interval() { return mInterval; }
            unsigned long interval() const { return mInterval; }
            unsigned long& duration() { return mDuration; }
            unsigned long duration() const { return mDuration; }
            std::list<int>& offsets() { return mOffsets; }
            const std::list<int>& offsets() const { return mOffsets; }

            void parse(ParseBuffer& pb);
            std::ostream& encode(std::ostream& stream) const;

         private:
            unsigned long mInterval = 0;
            unsigned long mDuration = 0;
            std::list<int> mOffsets;
         };

         Time() = default;
         Time(unsigned long start, unsigned long stop);
         Time(const Time& rhs) = default;
         Time& operator=(const Time& rhs) = default;

         void addRepeat(const Repeat& repeat);

         unsigned long& start() { return mStart; }
         unsigned long start() const { return mStart; }
         unsigned long& stop() { return mStop; }
         unsigned long stop() const { return mStop; }
         std::list<Repeat>& repeats() { return mRepeats; }
         const std::list<Repeat>& repeats() const { return mRepeats; }

         void parse(ParseBuffer& pb);
         std::ostream& encode(std::ostream& stream) const;

      private:
         // Start and stop both 0, as in t=0 0, describe a session without time limits, so a
         // default Time is already a meaningful line.
         unsigned long mStart = 0;
         unsigned long mStop = 0;
         // Repeats are held per Time because an r= line refers to the t= line before it.
         std::list<Repeat> mRepeats;
      };

      class Timezones
      {
      public:
         class Adjustment
         {
         public:
            Adjustment() = default;
            // The offset is signed, unlike the time: parseTypedTime() returns -1h as the two's
            // complement of 3600, and narrowing that to int gives -3600 again.
            Adjustment(unsigned long time, int offset);
            Adjustment(const Adjustment& rhs) = default;
            Adjustment& operator=(const Adjustment& rhs) = default;

            unsigned long& time() { return mTime; }
            unsigned long time() const { return mTime; }
            int& offset() { return mOffset; }
            int offset() const { return mOffset; }

         private:
            unsigned long mTime = 0;
            int mOffset = 0;
         };

         Timezones() = default;
         Timezones(const Timezones& rhs) = default;
         Timezones& operator=(const Timezones& rhs) = default;

         void addAdjustment(const Adjustment& adjustment);
         std::list<Adjustment>& adjustments() { return mAdjustments; }
         const std::list<Adjustment>& adjustments() const { return mAdjustments; }

         void parse(ParseBuffer& pb);
         std::ostream& encode(std::ostream& stream) const;

      private:
         std::list<Adjustment> mAdjustments;
      };

      class Encryption
      {
      public:
         enum KeyType
         {
            NoEncryption = 0,
            Prompt = 1,
            Clear = 2,
            Base64 = 3,
            // An enumerator called Uri would hide the class resip::Uri inside Encryption.
            UriKey = 4
         };
         // Has one entry for each KeyType value, 0 to 4, so enum and table have to be changed
         // together.
         static const char* const KeyTypes[5];

         Encryption() = default;
         Encryption(const KeyType& method, const Data& key);
         Encryption(const Encryption& rhs) = default;
         Encryption& operator=(const Encryption& rhs) = default;

         KeyType& method() { return mMethod; }
         KeyType method() const { return mMethod; }
         Data& key() { return mKey; }
         const Data& key() const { return mKey; }

         void parse(ParseBuffer& pb);
         std::ostream& encode(std::ostream& stream) const;

      private:
         KeyType mMethod = NoEncryption;
         Data mKey;
      };

      class Medium
      {
      public:
         Medium();
         Medium(const Data& name, unsigned long port, unsigned long multicast,
                const Data& protocol);
         // The copy belongs to no session.
         Medium(const Medium& rhs);
         // A defaulted assignment would carry over the session pointer of rhs, which may belong to
         // another description.
         Medium& operator=(const Medium& rhs);

         // Stores a plain pointer and takes no ownership. The session has to outlive the medium or
         // be reset here, since session-wide look-ups go through this pointer.
         void setSession(Session* session) { mSession = session; }
         Session* session() const { return mSession; }

         Data& name() { return mName; }
         const Data& name() const { return mName; }
         unsigned long& port() { return mPort; }
         unsigned long port() const { return mPort; }
         void setPort(int port);
         unsigned long& multicast() { return mMulticast; }
         unsigned long multicast() const { return mMulticast; }
         Data& protocol() { return mProtocol; }
         const Data& protocol() const { return mProtocol; }
         // Editing this list does not touch mRtpMapDone: a codec list that was already built stays
         // as it is until something marks it stale.
         std::list<Data>& formats() { return mFormats; }
         const std::list<Data>& formats() const { return mFormats; }
         void addFormat(const Data& format);
         Data& information() { return mInformation; }
         const Data& information() const { return mInformation; }
         void setInformation(const Data& information) { mInformation = information; }

         // The medium's own c= lines.
         std::list<Connection>& connections() { return mConnections; }
         // Shows just the medium's own lines. Use getConnections() for the address in effect; it
         // returns a list by value, so changes to that result reach neither medium nor session.
         const std::list<Connection>& connections() const { return mConnections; }
         // Its own, or else the session's when that has an address.
         std::list<Connection> getConnections() const;
         void addConnection(const Connection& connection);
         void setConnection(const Connection& connection);

         std::list<Bandwidth>& bandwidths() { return mBandwidths; }
         const std::list<Bandwidth>& bandwidths() const { return mBandwidths; }
         void addBandwidth(const Bandwidth& bandwidth);
         void setBandwidth(const Bandwidth& bandwidth);

         Encryption& encryption() { return mEncryption; }
         const Encryption& encryption() const { return mEncryption; }

         // Const access only: attributes are changed through the medium's own methods, because
         // rtpmap and fmtp lines feed the codec list and a change to them can make it stale.
         const AttributeHelper& attributeHelper() const { return mAttributeHelper; }
         void addAttribute(const Data& name, const Data& value = Data::Empty());
         void clearAttribute(const Data& name);
         // Session-level attributes count too while the medium is in a session.
         bool exists(const Data& name) const;
         // Unlike exists(), leaves the session's attributes out, for callers that need to know at
         // which level a line stands.
         bool existsInMedium(const Data& name) const;
         const std::list<Data>& getValues(const Data& name) const;

         // Builds the codec list from the formats and codec lines on first use.
         std::list<Codec>& codecs();
         // May build the list although it is const, so a first call changes the object and must
         // not run at the same time as another reader.
         const std::list<Codec>& codecs() const;
         // Tells whether the list is current without causing it to be built.
         bool codecsBuilt() const { return mRtpMapDone; }
         void addCodec(const Codec& codec);
         void clearCodecs();
         // Returns the map as it stands and does not start a build, unlike codecs(). Call codecs()
         // first, or check codecsBuilt().
         const std::map<int, Codec>& rtpMap() const { return mRtpMap; }

         // The result is a reference: the lists that were searched must outlive its use, and
         // rebuilding a codec list can invalidate it. emptyCodec() stands for no match. `matching`
         // may be left null by callers that do not need the second result.
         const Codec& findFirstMatchingCodecs(const std::list<Codec>& codecs,
                                              Codec* matching = nullptr) const;
         const Codec& findFirstMatchingCodecs(const Medium& other,
                                              Codec* matching = nullptr) const;
         int findTelephoneEventPayloadType() const;

         void parse(ParseBuffer& pb);
         std::ostream& encode(std::ostream& stream) const;

      private:
         friend class Session;
         void buildCodecs() const;
         // Only lowers the flag; the old codecs stay in memory until the next read through
         // codecs() replaces them. It can be const because the flag is mutable.
         void markCodecsStale() const { mRtpMapDone = false; }

         Session* mSession = nullptr;
         Data mName;
         unsigned long mPort = 0;
         unsigned long mMulticast = 1;
         Data mProtocol;
         // Formats and codec state change when the codec list is first read, also
         // through const access.
         mutable std::list<Data> mFormats;
         mutable std::list<Codec> mCodecs;
         Data mInformation;
         std::list<Connection> mConnections;
         std::list<Bandwidth> mBandwidths;
         Encryption mEncryption;
         // Mutable like the codec state, so that building the codecs from a const method may
         // change it.
         mutable AttributeHelper mAttributeHelper;
         mutable bool mRtpMapDone = false;
         mutable std::map<int, Codec> mRtpMap;
      };

      using MediumContainer = std::list<Medium>;

      Session();
      Session(int version, const Origin& origin, const Data& name);
      // Written out because a medium's copy belongs to no session: a memberwise copy would leave
      // the new media without a pointer to their new session.
      Session(const Session& rhs);
      Session& operator=(const Session& rhs);

      int& version() { return mVersion; }
      int version() const { return mVersion; }
      Origin& origin() { return mOrigin; }
      const Origin& origin() const { return mOrigin; }
      Data& name() { return mName; }
      const Data& name() const { return mName; }
      // A Medium copied straight into this list has a null session() until setSession() is called,
      // and until then the session's attributes do not count in its look-ups.
      MediumContainer& media() { return mMedia; }
      const MediumContainer& media() const { return mMedia; }
      Data& information() { return mInformation; }
      const Data& information() const { return mInformation; }
      Uri& uri() { return mUri; }
      const Uri& uri() const { return mUri; }
      std::list<Email>& emails() { return mEmails; }
      const std::list<Email>& emails() const { return mEmails; }
      std::list<Phone>& phones() { return mPhones; }
      const std::list<Phone>& phones() const { return mPhones; }
      Connection& connection() { return mConnection; }
      const Connection& connection() const { return mConnection; }
      std::list<Bandwidth>& bandwidths() { return mBandwidths; }
      const std::list<Bandwidth>& bandwidths() const { return mBandwidths; }
      std::list<Time>& times() { return mTimes; }
      const std::list<Time>& times() const { return mTimes; }
      Timezones& timezones() { return mTimezones; }
      const Timezones& timezones() const { return mTimezones; }
      Encryption& encryption() { return mEncryption; }
      const Encryption& encryption() const { return mEncryption; }
      const AttributeHelper& attributeHelper() const { return mAttributeHelper; }

      void addEmail(const Email& email);
      void addPhone(const Phone& phone);
      void addBandwidth(const Bandwidth& bandwidth);
      void clearBandwidth();
      void addTime(const Time& time);
      void addMedium(const Medium& medium);

      void addAttribute(const Data& name, const Data& value = Data::Empty());
      void clearAttribute(const Data& name);
      bool exists(const Data& name) const;
      const std::list<Data>& getValues(const Data& name) const;

      void parse(ParseBuffer& pb);
      std::ostream& encode(std::ostream& stream) const;

   private:
      // Session attributes count for media too, so codec lists built before a change at this level
      // may no longer fit it.
      void markMediaCodecsStale();

      int mVersion = 0;
      Origin mOrigin;
      Data mName;
      // A std::list keeps its elements at their addresses when others are added or removed, so a
      // reference to one medium survives changes to the rest.
      MediumContainer mMedia;
      Data mInformation;
      Uri mUri;
      std::list<Email> mEmails;
      std::list<Phone> mPhones;
      Connection mConnection;
      std::list<Bandwidth> mBandwidths;
      std::list<Time> mTimes;
      Timezones mTimezones;
      Encryption mEncryption;
      AttributeHelper mAttributeHelper;
   };

   SdpContents();
   // Takes a received body as text. Parsing waits until the model is needed, so malformed text
   // shows up at that later point and not here.
   SdpContents(const HeaderFieldValue& hfv, const Mime& contentType);
   SdpContents(const SdpContents& rhs);
   SdpContents& operator=(const SdpContents& rhs);
   ~SdpContents() override;

   Contents* clone() const override;

   static const Mime& getStaticType();
   static bool init();

   // The const form completes the lazy parse; the other also has the body written from
   // the model from now on.
   Session& session();
   // Read through a const reference when nothing is to be changed. On a non-const object plain
   // session() picks the other overload even for a mere read, and the received text is then no
   // longer what gets written.
   const Session& session() const;

   // A received description longer than this is malformed. An offer or answer of a phone is
   // a few kilobytes; its model costs tens of times its text, so what a peer may send within
   // a message's limit would otherwise decide the memory and work of every parse and copy.
   static constexpr std::size_t MaxBytes = 64 * 1024;

   // The limit is 64 * 1024 = 65536 bytes, and a body of exactly that length is still accepted.
   void parse(ParseBuffer& pb) override;
   // Writes from the model, not from the received text, so layout the model does not hold is not
   // reproduced.
   std::ostream& encodeParsed(std::ostream& stream) const override;

   static const SdpContents Empty;

private:
   Session mSession;
};

bool operator==(const SdpContents::Session::Codec& lhs, const SdpContents::Session::Codec& rhs);
// Defined through ==, so that the rule for equal codecs stands in one place.
inline bool operator!=(const SdpContents::Session::Codec& lhs,
                       const SdpContents::Session::Codec& rhs)
{
   return !(lhs == rhs);
}
std::ostream& operator<<(std::ostream& stream, const SdpContents::Session::Codec& codec);

// Walks the ordered list once, calls keep() once per value of `name`, and patches the index to
// match, so no rebuild is needed. With rtpmap values "0 PCMU/8000" and "8 PCMA/8000" and a keep()
// that accepts the second, the first is erased and the index entry becomes a list of one. `name`
// is compared during the whole walk and must not refer to an element of the list itself; keep()
// must not change this object.
template <typename Keep>
void AttributeHelper::clearAttributeExcept(const Data& name, Keep keep)
{
   // Without this the map could lack names that are so far just in the list, and the look-up below
   // would wrongly end the call.
   index();
   auto found = mAttributes.find(name);
   if (found == mAttributes.end())
   {
      return;
   }
   std::list<Data> kept;
   for (auto it = mAttributeList.begin(); it != mAttributeList.end();)
   {
      if (it->first == name && !keep(it->second))
      {
         // erase() returns the next element, so this branch must not advance the iterator again.
         it = mAttributeList.erase(it);
      }
      else
      {
         if (it->first == name)
         {
            kept.push_back(it->second);
         }
         ++it;
      }
   }
   // A name without values must leave the map: an entry with an empty list would make the name
   // look present.
   if (kept.empty())
   {
      mAttributes.erase(found);
   }
   else
   {
      // The map node stays in place, so a reference to this list remains valid and now shows the
      // reduced values.
      found->second.swap(kept);
   }
}

}  // namespace resip

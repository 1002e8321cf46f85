#pragma once

#include <bitset>
#include <iosfwd>
#include <memory>
#include <vector>

#include "resip/stack/ParserCategory.h"
#include "rutil/Data.h"
#include "rutil/TransportType.h"

namespace resip
{

class SipMessage;

// A sip, sips, tel, urn, msrp or msrps URI (any other scheme is read like sip). User part
// and password are percent-escaped on the wire and held unescaped, unless the object's
// escaping switch is off, in which case they are kept and written exactly as they stand.
class Uri : public ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(Uri)
   RESIP_PARAMETER_FACTORY(Uri)

   explicit Uri(PoolBase* pool = nullptr);
   Uri(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool);
   // Parse at once; a malformed text throws ParseException.
   explicit Uri(const Data& text);
   Uri(const Data& text, bool useCharacterEscaping);
   Uri(const Uri& rhs, PoolBase* pool = nullptr);
   Uri& operator=(const Uri& rhs);
   ~Uri() override;

   // The sip URI standing for a tel URI at the host of hostUri.
   static Uri fromTel(const Uri& tel, const Uri& hostUri);

   Data& scheme();
   const Data& scheme() const;
   // Non-const access drops the canonical mark of the host.
   Data& host();
   const Data& host() const;
   Data& user();
   const Data& user() const;
   Data& userParameters();
   const Data& userParameters() const;
   int& port();
   int port() const;
   Data& password();
   const Data& password() const;
   // urn only: everything after "urn:".
   const Data& urnText() const;

   void setUseCharacterEscaping(bool on) { mUseCharacterEscaping = on; }
   bool getUseCharacterEscaping() const { return mUseCharacterEscaping; }

   // Adds (true) or removes (false) a character of the escaped set of user parts or
   // passwords, for every URI. Called before the stack runs: the sets are read unlocked.
   static void setUriUserEncoding(unsigned char c, bool encode);
   static void setUriPasswordEncoding(unsigned char c, bool encode);

   void parse(ParseBuffer& pb) override;
   // withParameters false leaves the parameters that follow to a name-address.
   virtual void parse(ParseBuffer& pb, bool withParameters);
   // Throws ParseException, writing nothing, when the text would hold CR, LF or NUL.
   std::ostream& encodeParsed(std::ostream& stream) const override;
   Data toString() const;

   bool hasEmbedded() const;
   void removeEmbedded();
   std::ostream& encodeEmbeddedHeaders(std::ostream& stream) const;
   // The embedded headers as a header-only message, read from the received text on first
   // access; the non-const form marks the URI changed.
   SipMessage& embedded();
   const SipMessage& embedded() const;
   void parseEmbeddedHeaders(ParseBuffer& pb);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   // RFC 3261 section 19.1.4. These may bring the hosts of both objects to canonical form.
   bool operator==(const Uri& other) const;
   bool operator!=(const Uri& other) const { return !(*this == other); }
   bool operator<(const Uri& other) const;
   bool aorEqual(const Uri& other) const;

   // "scheme:user@host" with ":port" when addPort and the port is set.
   Data getAOR(bool addPort) const;
   // "user@host".
   Data getAorNoPort() const;
   // "user@host:port" (port when set); the user part masked as "xxxx" when maskUser.
   Data getAor(bool maskUser) const;
   // Scheme, user and host, and the port unless it is the transport's default one.
   Uri getAorAsUri(TransportType transport) const;

   bool userIsTelephoneSubscriber() const;
   bool isEnumSearchable() const;
   // One domain per suffix, in order; empty when the user part is no E.164 number.
   std::vector<Data> getEnumLookups(const std::vector<Data>& suffixes) const;

   // Set once the character tables have been built while the library loads.
   static bool tablesMightBeInitialized;

   static const std::bitset<256>& userEncodingTable();
   static const std::bitset<256>& passwordEncodingTable();
   static const std::bitset<256>& telephoneEncodingTable();

private:
   Data buildAor(bool noScheme, bool allowPort, bool maskUser) const;
   // IPv6 to canonical text, anything else to lower case.
   void canonicalizeHost() const;
   void copyFields(const Uri& rhs);
   void encodeFields(std::ostream& stream) const;

   Data mScheme;
   mutable Data mHost;
   Data mUser;
   Data mUserParameters;
   int mPort = 0;
   Data mPassword;
   Data mUrnText;
   mutable bool mHostCanonicalized = false;
   bool mUseCharacterEscaping = true;
   // As received, "?" included.
   std::unique_ptr<Data> mEmbeddedHeadersText;
   mutable std::unique_ptr<SipMessage> mEmbeddedHeaders;
};

}  // namespace resip

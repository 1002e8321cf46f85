#pragma once

#include <iosfwd>

#include "resip/stack/ParserCategory.h"
#include "resip/stack/Uri.h"
#include "rutil/Data.h"

namespace resip
{

// A name-address: an optional display name, a URI and header parameters, or the "*" of
// Contact. Parameters inside the angle brackets belong to the URI, those after them (or
// after a URI written without brackets) to the name-address.
class NameAddr : public ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(NameAddr)
   RESIP_PARAMETER_FACTORY(NameAddr)

   NameAddr();
   NameAddr(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool);
   explicit NameAddr(const Uri& uri);
   // Parses at once; a malformed text throws ParseException. With computeAor the URI's
   // host is brought to canonical form as taking its address of record does.
   explicit NameAddr(const Data& text, bool computeAor = false);
   NameAddr(const NameAddr& other, PoolBase* pool = nullptr);
   NameAddr& operator=(const NameAddr& other);
   ~NameAddr() override;

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   Uri& uri();
   const Uri& uri() const;
   // As received: a quoted name keeps its backslash escapes. A name set here is escaped
   // when written.
   Data& displayName();
   const Data& displayName() const;

   bool isAllContacts() const;
   void setAllContacts() { mAllContacts = true; }

   // Percent-escaping of the URI's user part and password, for later parsing and writing.
   void setUseCharacterEscaping(bool on) { mUri.setUseCharacterEscaping(on); }

   bool mustQuoteDisplayName() const;

   // Equal URIs and byte-equal display names; parameters are not compared.
   bool operator==(const NameAddr& other) const;
   bool operator!=(const NameAddr& other) const { return !(*this == other); }
   // By URI alone.
   bool operator<(const NameAddr& other) const;

   void parse(ParseBuffer& pb) override;
   // Throws ParseException, writing nothing, when the text would hold CR, LF or NUL.
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   void copyFields(const NameAddr& other);
   void encodeFields(std::ostream& stream) const;

   bool mAllContacts = false;
   Uri mUri;
   Data mDisplayName;
   // The received quoted text; written as it stands while the name still equals it.
   Data mReceivedQuotedName;
   bool mNameReceivedQuoted = false;
};

}  // namespace resip

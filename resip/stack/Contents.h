#pragma once

#include <iosfwd>
#include <vector>

#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/Headers.h"
#include "resip/stack/LazyParser.h"
#include "resip/stack/Mime.h"
#include "resip/stack/ParserContainer.h"
#include "resip/stack/StringCategory.h"
#include "resip/stack/Token.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/Data.h"

namespace resip
{

class ParseBuffer;

// Descriptors of the body headers that only body parts carry; told apart by address.
class MIME_Header
{
protected:
   constexpr MIME_Header() = default;
};

class H_ContentID : public MIME_Header
{
public:
   constexpr H_ContentID() = default;
};
inline constexpr H_ContentID h_ContentID{};

class H_ContentDescription : public MIME_Header
{
public:
   constexpr H_ContentDescription() = default;
};
inline constexpr H_ContentDescription h_ContentDescription{};

// Base of every message body: its media type and the MIME headers a body part may carry.
// A received body keeps its raw text and is parsed into its class's model on first look.
class Contents : public LazyParser
{
public:
   // A received body; the raw bytes are borrowed, not copied.
   Contents(const HeaderFieldValue& headerFieldValue, const Mime& contentsType);
   // A received body whose raw bytes are copied with padding.
   Contents(const HeaderFieldValue& headerFieldValue, HeaderFieldValue::CopyPaddingEnum,
            const Mime& contentsType);
   // A body built in code: always written from its model.
   explicit Contents(const Mime& contentsType);
   Contents(const Contents& rhs);
   Contents(const Contents& rhs, HeaderFieldValue::CopyPaddingEnum);
   Contents& operator=(const Contents& rhs);
   ~Contents() override;

   const Data& errorContext() const override;
   // The body's text: raw while unchanged, from the model once changed.
   virtual Data getBodyData() const;
   virtual Contents* clone() const = 0;

   // A new body (owned by the caller) over the bytes of `contents`, which must outlive it
   // unless it is first copied. Types nobody registered give an OctetContents of `type`.
   static Contents* createContents(const Mime& type, const Data& contents);
   // The same over a raw value whose bytes are borrowed.
   static Contents* createContents(const Mime& type, const HeaderFieldValue& contents);

   // Parses first. Content-Type is always there; Disposition, Language and
   // Transfer-Encoding when set; anything else false.
   bool exists(const HeaderBase& headerType) const;
   // Content-ID and Content-Description; does not parse.
   bool exists(const MIME_Header& headerType) const;
   void remove(const HeaderBase& headerType);
   void remove(const MIME_Header& headerType);

   Mime& header(const H_ContentType& headerType);
   const Mime& header(const H_ContentType& headerType) const;
   Token& header(const H_ContentDisposition& headerType);
   const Token& header(const H_ContentDisposition& headerType) const;
   StringCategory& header(const H_ContentTransferEncoding& headerType);
   const StringCategory& header(const H_ContentTransferEncoding& headerType) const;
   ParserContainer<Token>& header(const H_ContentLanguages& headerType);
   const ParserContainer<Token>& header(const H_ContentLanguages& headerType) const;
   StringCategory& header(const H_ContentLength& headerType);
   const StringCategory& header(const H_ContentLength& headerType) const;
   Token& header(const H_ContentID& headerType);
   const Token& header(const H_ContentID& headerType) const;
   StringCategory& header(const H_ContentDescription& headerType);
   const StringCategory& header(const H_ContentDescription& headerType) const;

   // MIME-Version.
   int& version() { return mVersion; }
   int version() const { return mVersion; }
   int& minorVersion() { return mMinorVersion; }
   int minorVersion() const { return mMinorVersion; }

   // Takes over a heap array (new char[] or HeaderFieldValue::allocateBuffer) until the body
   // is destroyed or assigned to.
   void addBuffer(char* buffer);

   // A body part's header block carries at most as many lines as a message may carry
   // headers; past that it is malformed (each unknown line is reported, so a peer's lines
   // would otherwise decide the work and the log).
   static constexpr int MaxPartHeaders = 256;

   // Reads the header block of a body part into the fields.
   void preParseHeaders(ParseBuffer& pb);
   // Writes the part's header lines and the blank line that ends them.
   std::ostream& encodeHeaders(std::ostream& str) const;

protected:
   // A body of another class over rhs's MIME headers and raw text (copied with padding),
   // which this class parses anew: what rhs's own class parsed out of it is not this
   // class's. A body written from its fields gives no text.
   Contents(const Contents& rhs, const Mime& contentsType);
   // Assignment with the raw bytes copied with padding, for a class whose parse writes into
   // the room after them (as its CopyPadding constructor copies them).
   void assignPadded(const Contents& rhs);

   Mime mType;

private:
   void freeMembers();
   void copyMembers(const Contents& rhs);
   void readLanguages(const char* value, const char* end);
   void readVersion(const Data& context, const char* value, const char* end);
   static void logConstMissing(const char* descriptor);

   Token* mDisposition = nullptr;
   StringCategory* mTransferEncoding = nullptr;
   ParserContainer<Token>* mLanguages = nullptr;
   Token* mId = nullptr;
   StringCategory* mDescription = nullptr;
   StringCategory* mLength = nullptr;
   int mVersion = 1;
   int mMinorVersion = 0;
   std::vector<char*> mBufferList;
};

// Same when the MD5 digests of the two bodies' encodings match.
bool operator==(const Contents& lhs, const Contents& rhs);
bool operator!=(const Contents& lhs, const Contents& rhs);

}  // namespace resip

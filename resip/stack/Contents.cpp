/*
 * Gives message bodies their common behaviour: creation by MIME type, storage of the body's own
 * header fields, and reading and writing of those fields. createContents picks a factory and falls
 * back to plain octets. The optional fields are heap objects owned by the body, null while absent;
 * preParseHeaders fills them from a part's header block, the header accessors create them on
 * demand and encodeHeaders writes them. The body text itself is parsed lazily, when checkParsed is
 * called.
 */
#include "resip/stack/Contents.h"

#include <cstring>
#include <iostream>
#include <ostream>

#include "resip/stack/ContentsFactoryBase.h"
#include "resip/stack/ContentsRegistry.h"
#include "resip/stack/OctetContents.h"
#include "rutil/DataStream.h"
#include "rutil/Logger.h"
#include "rutil/MD5Stream.h"
#include "rutil/ParseBuffer.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::CONTENTS

namespace resip
{

namespace
{

// Every body class of the stack exists as soon as the library is loaded.
const bool stackBodiesRegistered = registerStackContents();

bool isWhite(char c)
{
   return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <class T>
T* copyOf(const T* p)
{
   // Null stays null, so a field absent in the source is absent in the copy too.
   return p == nullptr ? nullptr : new T(*p);
}

// A value's bytes as a raw header value; the bytes are borrowed.
HeaderFieldValue rawValue(const char* start, const char* end)
{
   return HeaderFieldValue(start, static_cast<unsigned int>(end - start));
}

// A value read from a part's header block, holding its own copy of the bytes: the block
// may not outlive the body.
template <class T>
T* parsedValue(const char* start, const char* end, Headers::Type type)
{
   // Parsed as a local first, so that a value that throws leaves no heap object behind.
   T value(rawValue(start, end), type, nullptr);
   value.checkParsed();
   return new T(value);
}

// The end of the header line starting at `p`: the next CRLF not followed by a space or
// tab (folded lines stay in the value), or `end`.
const char* lineEnd(const char* p, const char* end)
{
   // In "a", CRLF, " b", CRLF the first CRLF is followed by a space, so the scan jumps past all
   // three characters and returns the second CRLF; the value spans both lines. A lone CR or LF
   // does not end a value.
   while (p < end)
   {
      if (*p == '\r' && p + 1 < end && p[1] == '\n')
      {
         if (p + 2 < end && (p[2] == ' ' || p[2] == '\t'))
         {
            p += 3;
            continue;
         }
         return p;
      }
      ++p;
   }
   return end;
}

}  // namespace

Contents::Contents(const HeaderFieldValue& headerFieldValue, const Mime& contentsType)
   : LazyParser(headerFieldValue), mType(contentsType)
{
}

Contents::Contents(const HeaderFieldValue& headerFieldValue,
                   HeaderFieldValue::CopyPaddingEnum padding, const Mime& contentsType)
   : LazyParser(headerFieldValue, padding), mType(contentsType)
{
}

Contents::Contents(const Mime& contentsType) : LazyParser(), mType(contentsType)
{
}

Contents::Contents(const Contents& rhs) : LazyParser(rhs), mType(rhs.mType)
{
   copyMembers(rhs);
}

Contents::Contents(const Contents& rhs, HeaderFieldValue::CopyPaddingEnum padding)
   : LazyParser(rhs, padding), mType(rhs.mType)
{
   copyMembers(rhs);
}

// Copies a body under another type. If rhs is written from its fields, its raw bytes are not taken
// over and the base starts from the empty value; otherwise they are copied. The header fields come
// along in both cases.
Contents::Contents(const Contents& rhs, const Mime& contentsType)
   : LazyParser(rhs.isWrittenFromFields() ? HeaderFieldValue::Empty() : rhs.getHeaderField(),
                HeaderFieldValue::CopyPadding),
     mType(contentsType)
{
   copyMembers(rhs);
}

Contents& Contents::operator=(const Contents& rhs)
{
   // Without this test, assigning a body to itself would free the fields it is about to copy.
   if (this != &rhs)
   {
      // Has to run first: copyMembers overwrites the pointers without deleting what they held.
      freeMembers();
      LazyParser::operator=(rhs);
      mType = rhs.mType;
      copyMembers(rhs);
   }
   return *this;
}

void Contents::assignPadded(const Contents& rhs)
{
   if (this != &rhs)
   {
      freeMembers();
      LazyParser::assign(rhs, HeaderFieldValue::CopyPadding);
      mType = rhs.mType;
      copyMembers(rhs);
   }
}

Contents::~Contents()
{
   freeMembers();
}

void Contents::freeMembers()
{
   delete mDisposition;
   // Pointers are reset because the object can live on after this, in an assignment: exists() and
   // the accessors take null as absent, and a second call must not delete again.
   mDisposition = nullptr;
   delete mTransferEncoding;
   mTransferEncoding = nullptr;
   delete mLanguages;
   mLanguages = nullptr;
   delete mId;
   mId = nullptr;
   delete mDescription;
   mDescription = nullptr;
   delete mLength;
   mLength = nullptr;
   for (char* buffer : mBufferList)
   {
      HeaderFieldValue::freeBuffer(buffer);
   }
   mBufferList.clear();
}

// Expects the pointers to be free for overwriting, as in a new object or after freeMembers.
// mBufferList is left out on purpose: each buffer has one owner that frees it, and sharing the
// pointers would free them twice.
void Contents::copyMembers(const Contents& rhs)
{
   mDisposition = copyOf(rhs.mDisposition);
   mTransferEncoding = copyOf(rhs.mTransferEncoding);
   mLanguages = copyOf(rhs.mLanguages);
   mId = copyOf(rhs.mId);
   mDescription = copyOf(rhs.mDescription);
   mLength = copyOf(rhs.mLength);
   mVersion = rhs.mVersion;
   mMinorVersion = rhs.mMinorVersion;
}

const Data& Contents::errorContext() const
{
   // Allocated once and never destroyed, so the returned reference stays good even while other
   // statics are torn down at exit.
   static const Data& context = *new Data("Contents");
   return context;
}

Data Contents::getBodyData() const
{
   // A body that fails to parse throws here, before anything is written.
   checkParsed();
   Data out;
   {
      // The inner block ends the stream before the return, so what it still buffers has reached
      // out by then.
      DataStream ds(out);
      encode(ds);
   }
   return out;
}

void Contents::addBuffer(char* buffer)
{
   // The body takes ownership: freeMembers passes the buffer to HeaderFieldValue::freeBuffer, so
   // it must come from a matching allocation and not be freed by the caller.
   mBufferList.push_back(buffer);
}

Contents* Contents::createContents(const Mime& type, const Data& contents)
{
   return createContents(type, HeaderFieldValue(contents.data(),
                                                static_cast<unsigned int>(contents.size())));
}

// The caller owns the result. Registration is requested on every call, so registerStackContents
// has to tolerate being repeated.
Contents* Contents::createContents(const Mime& type, const HeaderFieldValue& contents)
{
   (void)stackBodiesRegistered;
   registerStackContents();  // also when called from another library's static start-up
   const ContentsFactoryBase* factory = ContentsFactoryBase::find(type);
   if (factory != nullptr)
   {
      return factory->create(contents, type);
   }
   // A type without a factory is no error; its bytes are kept as they are, together with the type.
   return new OctetContents(contents, type);
}

bool Contents::exists(const HeaderBase& headerType) const
{
   checkParsed();
   switch (headerType.getTypeNum())
   {
      case Headers::ContentType:
         // The type is a plain member set by each constructor, so it is there even when no other
         // field is.
         return true;
      case Headers::ContentDisposition:
         return mDisposition != nullptr;
      case Headers::ContentLanguage:
         return mLanguages != nullptr;
      case Headers::ContentTransferEncoding:
         return mTransferEncoding != nullptr;
      default:
         return false;
   }
}

bool Contents::exists(const MIME_Header& headerType) const
{
   // These descriptors are told apart by address, so only the global objects themselves match; a
   // copy of one would be reported as absent.
   if (&headerType == &h_ContentID)
   {
      return mId != nullptr;
   }
   if (&headerType == &h_ContentDescription)
   {
      return mDescription != nullptr;
   }
   return false;
}

void Contents::remove(const HeaderBase& headerType)
{
   switch (headerType.getTypeNum())
   {
      case Headers::ContentDisposition:
         delete mDisposition;
         mDisposition = nullptr;
         break;
      case Headers::ContentLanguage:
         delete mLanguages;
         mLanguages = nullptr;
         break;
      case Headers::ContentTransferEncoding:
         delete mTransferEncoding;
         mTransferEncoding = nullptr;
         break;
      // Content-Type lands here as well: a body cannot lose its type, and the request is ignored.
      default:
         break;
   }
}

void Contents::remove(const MIME_Header& headerType)
{
   if (&headerType == &h_ContentID)
   {
      delete mId;
      mId = nullptr;
   }
   else if (&headerType == &h_ContentDescription)
   {
      delete mDescription;
      mDescription = nullptr;
   }
}

void Contents::logConstMissing(const char* descriptor)
{
   ErrLog(<< "You called Contents::header(const " << descriptor
          << "& headerType) _const_ without first calling exists(), and the header does not "
             "exist. Our behavior in this scenario is to implicitly create the header(using "
             "const_cast!); this is probably not what you want, but it is either this or "
             "assert/throw an exception. Since this has been the behavior for so long, we are "
             "not throwing here, _yet_. You need to fix your code, before we _do_ start "
             "throwing. This is why const-correctness should never be made a TODO item "
             "</rant>");
}

Mime& Contents::header(const H_ContentType&)
{
   // Needs no parse, as the type is known from construction and does not come from the body text.
   return mType;
}

const Mime& Contents::header(const H_ContentType&) const
{
   return mType;
}

// The non-const accessors mark the body changed and create a missing field; the const ones
// create it too (after an error line) but leave the body as it was.
#define RESIP_CONTENTS_HEADER(Descriptor, Class, member)                 \
   Class& Contents::header(const Descriptor&)                            \
   {                                                                     \
      checkParsedAndMark();                                              \
      if (member == nullptr)                                             \
      {                                                                  \
         member = new Class;                                             \
      }                                                                  \
      return *member;                                                    \
   }                                                                     \
   const Class& Contents::header(const Descriptor&) const                \
   {                                                                     \
      checkParsed();                                                     \
      if (member == nullptr)                                             \
      {                                                                  \
         logConstMissing(#Descriptor);                                   \
         const_cast<Contents*>(this)->member = new Class;                \
      }                                                                  \
      return *member;                                                    \
   }

// Each line makes a const and a non-const accessor for one member. The returned reference lasts
// until the field is removed or the body assigned or destroyed. A member added here also belongs
// in freeMembers and copyMembers, or it would leak and be lost in copies.
RESIP_CONTENTS_HEADER(H_ContentDisposition, Token, mDisposition)
RESIP_CONTENTS_HEADER(H_ContentTransferEncoding, StringCategory, mTransferEncoding)
RESIP_CONTENTS_HEADER(H_ContentLanguages, ParserContainer<Token>, mLanguages)
RESIP_CONTENTS_HEADER(H_ContentLength, StringCategory, mLength)
RESIP_CONTENTS_HEADER(H_ContentID, Token, mId)
RESIP_CONTENTS_HEADER(H_ContentDescription, StringCategory, mDescription)

#undef RESIP_CONTENTS_HEADER

void Contents::readLanguages(const char* value, const char* end)
{
   // The list is created only once, so several Content-Language lines add to the same one.
   if (mLanguages == nullptr)
   {
      mLanguages = new ParserContainer<Token>;
   }
   const char* p = value;
   while (p < end)
   {
      // Commas are skipped along with white space, so empty elements vanish: " en, ,fr " yields
      // "en" and "fr".
      while (p < end && (isWhite(*p) || *p == ','))
      {
         ++p;
      }
      if (p == end)
      {
         break;
      }
      const char* start = p;
      while (p < end && *p != ',')
      {
         ++p;
      }
      const char* stop = p;
      while (stop > start && isWhite(stop[-1]))
      {
         --stop;
      }
      Token language(rawValue(start, stop), Headers::ContentLanguage, nullptr);
      // Parsed before it is added, so a bad language throws without entering the list; those added
      // earlier stay.
      language.checkParsed();
      mLanguages->push_back(language);
   }
}

void Contents::readVersion(const Data& context, const char* value, const char* end)
{
   ParseBuffer pb(value, static_cast<size_t>(end - value), context);
   // Steps over white space and at most one parenthesised comment, which ends at the first closing
   // parenthesis. "1 (draft).0" thus reads as 1 and 0.
   auto skipComment = [&pb]()
   {
      pb.skipWhitespace();
      if (!pb.eof() && *pb.position() == '(')
      {
         pb.skipToChar(')');
         pb.skipChar(')');
         pb.skipWhitespace();
      }
   };
   skipComment();
   const int major = pb.integer();
   skipComment();
   pb.skipChar('.');
   skipComment();
   const int minor = pb.integer();
   // Stored only after both numbers were read, so a malformed value leaves the earlier version
   // whole. Text after the minor number is not looked at.
   mVersion = major;
   mMinorVersion = minor;
}

void Contents::preParseHeaders(ParseBuffer& pb)
{
   try
   {
      int lines = 0;
      while (!pb.eof())
      {
         // Also consumes the CRLF that ended the previous value, since the position is reset to
         // just before it.
         pb.skipWhitespace();
         if (pb.eof())
         {
            break;
         }
         // Bounds the work one part can cause. Exactly MaxPartHeaders lines are accepted; unknown
         // names count, while a folded header counts once.
         if (++lines > MaxPartHeaders)
         {
            pb.fail(__FILE__, __LINE__, "too many header lines in a body part");
         }
         const char* nameStart = pb.position();
         pb.skipToOneOf(" \t\r\n:");
         const Data name(nameStart, static_cast<size_t>(pb.position() - nameStart));
         // White space between the name and the colon is accepted.
         pb.skipWhitespace();
         pb.skipChar(':');
         pb.skipWhitespace();
         const char* valueStart = pb.position();
         const char* valueEnd = lineEnd(valueStart, pb.end());
         pb.reset(valueEnd);

         const Headers::Type type =
            Headers::getType(name.data(), static_cast<int>(name.size()));
         switch (type)
         {
            case Headers::ContentDisposition:
               // Deleted and nulled before parsing: if the new value throws, the destructor must
               // not find a pointer to freed memory. When a header is repeated, the last one wins.
               delete mDisposition;
               mDisposition = nullptr;
               mDisposition = parsedValue<Token>(valueStart, valueEnd, type);
               break;
            case Headers::ContentLanguage:
               readLanguages(valueStart, valueEnd);
               break;
            case Headers::ContentTransferEncoding:
               delete mTransferEncoding;
               mTransferEncoding = nullptr;
               mTransferEncoding = parsedValue<StringCategory>(valueStart, valueEnd, type);
               break;
            case Headers::ContentType:
               break;  // the caller reads the part's type itself
            case Headers::ContentId:
               delete mId;
               mId = nullptr;
               mId = parsedValue<Token>(valueStart, valueEnd, type);
               break;
            case Headers::ContentLength:
               delete mLength;
               mLength = nullptr;
               mLength = parsedValue<StringCategory>(valueStart, valueEnd, type);
               break;
            case Headers::MIMEVersion:
               readVersion(pb.errorContext(), valueStart, valueEnd);
               break;
            default:
               // This header is recognised by name, ignoring case, rather than by a type number,
               // hence Headers::NONE for its value.
               if (name.isEqualNoCase("Content-Description"))
               {
                  delete mDescription;
                  mDescription = nullptr;
                  mDescription = parsedValue<StringCategory>(valueStart, valueEnd, Headers::NONE);
               }
               else
               {
                  // An unknown header is reported and skipped; the rest of the block is still
                  // read.
                  std::cerr << "Unknown MIME Content- header: " << name << std::endl;
                  ErrLog(<< "Unknown MIME Content- header: " << name);
               }
               break;
         }
      }
   }
   catch (const ParseException& e)
   {
      ErrLog(<< "Some problem parsing contents: " << e);
      // Thrown anew as a plain ParseException with the original message, context and place. The
      // remaining lines are not read, but fields set before the failure stay.
      throw ParseException(e.getMessage(), e.getContext(), e.getFile(), e.getLine());
   }
}

std::ostream& Contents::encodeHeaders(std::ostream& str) const
{
   // 1.0 is taken as understood and not written; a part read as version 2.1 gets "MIME-Version:
   // 2.1" back.
   if (mVersion != 1 || mMinorVersion != 0)
   {
      str << "MIME-Version" << ": " << mVersion << '.' << mMinorVersion << "\r\n";
   }
   str << "Content-Type" << ": ";
   mType.encode(str);
   str << "\r\n";
   // The fields are read directly: writing a part must not parse (and perhaps fail on) its
   // body, which is written as received until it is looked into.
   if (mDisposition != nullptr)
   {
      str << "Content-Disposition" << ": ";
      mDisposition->encode(str);
      str << "\r\n";
   }
   if (mLanguages != nullptr)
   {
      str << "Content-Language" << ": ";
      // Joins the languages into one line separated by ", ", even if they arrived on several
      // lines.
      bool first = true;
      for (const Token& language : *mLanguages)
      {
         if (!first)
         {
            str << ", ";
         }
         first = false;
         language.encode(str);
      }
      str << "\r\n";
   }
   if (mTransferEncoding != nullptr)
   {
      str << "Content-Transfer-Encoding" << ": ";
      mTransferEncoding->encode(str);
      str << "\r\n";
   }
   if (mId != nullptr)
   {
      str << "Content-Id" << ": ";
      mId->encode(str);
      str << "\r\n";
   }
   if (mDescription != nullptr)
   {
      str << "Content-Description" << ": ";
      mDescription->encode(str);
      str << "\r\n";
   }
   if (mLength != nullptr)
   {
      str << "Content-Length" << ": ";
      // Written as held, not counted from the body, so whoever changes the body must keep this
      // field in step.
      mLength->encode(str);
      str << "\r\n";
   }
   // The empty line that ends the header block; it is written even when Content-Type is the only
   // header.
   str << "\r\n";
   return str;
}

bool operator==(const Contents& lhs, const Contents& rhs)
{
   // Compares digests of what encode writes, so two bodies of different classes are equal if they
   // encode to the same bytes. The type and header fields matter only as far as encode writes
   // them.
   MD5Stream left;
   lhs.encode(left);
   MD5Stream right;
   rhs.encode(right);
   return left.getHex() == right.getHex();
}

bool operator!=(const Contents& lhs, const Contents& rhs)
{
   return !(lhs == rhs);
}

}  // namespace resip

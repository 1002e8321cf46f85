/*
 * Splits a multipart body at its boundary lines into parts and writes such a body back. parse
 * finds a delimiter, separates the part's headers from its body, reads the part's Content-Type and
 * has a Contents object of that type created. The parts are owned through raw pointers in mParts,
 * which copying clones and clear() deletes. Nested multiparts carry their depth, so parse can
 * refuse bodies that nest too far.
 */
#include "resip/stack/MultipartMixedContents.h"

#include <cstring>
#include <ostream>

#include "resip/stack/ContentsFactory.h"
#include "rutil/ParseBuffer.h"
#include "rutil/Random.h"

namespace resip
{

namespace
{

const bool registered = MultipartMixedContents::init();

// Finds the first occurrence of what, which must not be empty, or returns null.
const char* search(const char* from, const char* end, const Data& what)
{
   const size_t n = what.size();
   while (from < end && static_cast<size_t>(end - from) >= n)
   {
      // Looks just at places where the whole text still fits: with 10 bytes left and n = 4, that
      // is 7 starting points. This keeps the memcmp below within the range.
      const void* hit = std::memchr(from, what[0], static_cast<size_t>(end - from) - n + 1);
      if (hit == nullptr)
      {
         return nullptr;
      }
      const char* p = static_cast<const char*>(hit);
      if (std::memcmp(p, what.data(), n) == 0)
      {
         return p;
      }
      from = p + 1;
   }
   return nullptr;
}

// A boundary counts only where it is followed by "--", by optional padding and CR, or by
// the end of the text; longer text that merely starts with it belongs to the part.
const char* findBoundary(const char* from, const char* end, const Data& delimiter)
{
   for (const char* p = search(from, end, delimiter); p != nullptr;
        p = search(p + 1, end, delimiter))
   {
      const char* after = p + delimiter.size();
      if (after + 1 < end && after[0] == '-' && after[1] == '-')
      {
         return p;
      }
      while (after < end && (*after == ' ' || *after == '\t'))
      {
         ++after;
      }
      if (after == end || *after == '\r')
      {
         return p;
      }
   }
   return nullptr;
}

// The end of the header line starting at `p` (folded lines included), or `end`.
const char* lineEnd(const char* p, const char* end)
{
   while (p < end)
   {
      // A CR LF followed by a blank is a fold and does not end the line.
      if (*p == '\r' && p + 1 < end && p[1] == '\n' &&
          !(p + 2 < end && (p[2] == ' ' || p[2] == '\t')))
      {
         return p;
      }
      ++p;
   }
   return end;
}

bool isWhite(char c)
{
   return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The part's own Content-Type, looked for only in its header block; text/plain without it
// (RFC 2046).
Mime partType(const char* start, const char* end)
{
   const char* line = start;
   while (line < end)
   {
      const char* stop = lineEnd(line, end);
      const char* colon = static_cast<const char*>(std::memchr(line, ':', stop - line));
      if (colon != nullptr)
      {
         const char* nameStart = line;
         while (nameStart < colon && isWhite(*nameStart))
         {
            ++nameStart;
         }
         const char* nameEnd = colon;
         while (nameEnd > nameStart && isWhite(nameEnd[-1]))
         {
            --nameEnd;
         }
         if (Data(nameStart, static_cast<size_t>(nameEnd - nameStart))
                .isEqualNoCase("Content-Type"))
         {
            const char* value = colon + 1;
            while (value < stop && isWhite(*value))
            {
               ++value;
            }
            Mime type(HeaderFieldValue(value, static_cast<unsigned int>(stop - value)),
                      Headers::ContentType);
            // Parsed at once, so a malformed Content-Type fails here rather than at a later
            // access.
            type.checkParsed();
            return type;
         }
      }
      if (stop == end)
      {
         break;
      }
      // Steps over the CR LF at which lineEnd stopped.
      line = stop + 2;
   }
   return Mime("text", "plain");
}

}  // namespace

bool MultipartMixedContents::init()
{
   (void)registered;
   return registerContentsFactory<MultipartMixedContents>();
}

// The object is not deleted, so the reference stays valid during static destruction.
const Mime& MultipartMixedContents::getStaticType()
{
   static const Mime& type = *new Mime("multipart", "mixed");
   return type;
}

MultipartMixedContents::MultipartMixedContents() : Contents(getStaticType())
{
   setBoundary();
}

MultipartMixedContents::MultipartMixedContents(const Mime& contentsType) : Contents(contentsType)
{
   addBoundaryIfMissing();
}

MultipartMixedContents::MultipartMixedContents(const HeaderFieldValue& hfv,
                                               const Mime& contentsType)
   : Contents(hfv, contentsType)
{
   addBoundaryIfMissing();
}

MultipartMixedContents::MultipartMixedContents(const MultipartMixedContents& rhs)
   : Contents(rhs), mNesting(rhs.mNesting)
{
   for (const Contents* part : rhs.mParts)
   {
      mParts.push_back(part->clone());
   }
}

MultipartMixedContents& MultipartMixedContents::operator=(const MultipartMixedContents& rhs)
{
   // Without this test, self-assignment would delete the very parts it is about to clone.
   if (this != &rhs)
   {
      Contents::operator=(rhs);
      clear();
      mNesting = rhs.mNesting;
      for (const Contents* part : rhs.mParts)
      {
         mParts.push_back(part->clone());
      }
   }
   return *this;
}

MultipartMixedContents::~MultipartMixedContents()
{
   clear();
}

Contents* MultipartMixedContents::clone() const
{
   return new MultipartMixedContents(*this);
}

// Deletes the parts, so pointers to them held elsewhere become invalid.
void MultipartMixedContents::clear()
{
   for (Contents* part : mParts)
   {
      delete part;
   }
   mParts.clear();
}

void MultipartMixedContents::addBoundaryIfMissing()
{
   // Only an absent parameter is filled in, because a received body must be split at the boundary
   // its sender named.
   if (!mType.exists(p_boundary))
   {
      setBoundary();
   }
}

void MultipartMixedContents::setBoundary()
{
   mType.param(p_boundary) = Random::getRandomHex(8);
}

void MultipartMixedContents::setBoundary(const Data& boundary)
{
   mType.param(p_boundary) = boundary;
}

std::ostream& MultipartMixedContents::encodeParsed(std::ostream& str) const
{
   // The const reference selects the const accessors of the type.
   const Mime& type = mType;
   Data boundary;
   if (type.exists(p_boundary))
   {
      for (char c : type.param(p_boundary))
      {
         // Quotes belong to the parameter's syntax, not to the boundary, so "ab" in quotes is
         // written as --ab.
         if (c != '"')
         {
            boundary += c;
         }
      }
   }
   bool first = true;
   for (const Contents* part : mParts)
   {
      // The line break before a boundary belongs to the delimiter, and the first one needs none.
      // With boundary x, parts A and B come out as --x CRLF A CRLF --x CRLF B CRLF --x--.
      if (!first)
      {
         str << "\r\n";
      }
      first = false;
      str << "--" << boundary << "\r\n";
      part->encodeHeaders(str);
      part->encode(str);
   }
   str << "\r\n--" << boundary << "--";
   return str;
}

void MultipartMixedContents::parse(ParseBuffer& pb)
{
   const Mime& type = mType;
   const Data boundary = type.exists(p_boundary) ? type.param(p_boundary) : Data::Empty();
   if (boundary.empty())
   {
      pb.fail(__FILE__, __LINE__, "multipart body without a boundary");
   }
   // Checked before any part is created, which bounds the depth of nested parsing.
   if (mNesting >= MaxNesting)
   {
      pb.fail(__FILE__, __LINE__, "multipart nested too deep");
   }
   const Data first = Data("--") + boundary;
   // Later boundaries include the CR LF before them, which keeps that line break out of the part's
   // body.
   const Data delimiter = Data("\r\n") + first;

   // Searched without a leading CR LF, as the first boundary may open the body. Text before it is
   // skipped.
   const char* start = findBoundary(pb.position(), pb.end(), first);
   if (start == nullptr)
   {
      pb.skipToEnd();  // then the skip below fails as running past the end
   }
   else
   {
      pb.reset(start);
   }
   pb.skipN(first.size());

   // Each pass starts right behind a boundary, finishes that line and reads one part.
   for (;;)
   {
      while (!pb.eof() && (*pb.position() == ' ' || *pb.position() == '\t'))
      {
         pb.skipChar();
      }
      if (pb.eof() || *pb.position() != '\r')
      {
         throw Exception("Invalid line ending, missing CR", __FILE__, __LINE__);
      }
      pb.skipChar();
      if (pb.eof() || *pb.position() != '\n')
      {
         throw Exception("Invalid line ending, missing LF", __FILE__, __LINE__);
      }
      pb.skipChar();

      // Tested before the next part is created, so mParts does not grow beyond MaxParts.
      if (mParts.size() >= MaxParts)
      {
         clear();  // a refused body keeps none of them
         pb.fail(__FILE__, __LINE__, "multipart with too many parts");
      }
      const char* partStart = pb.position();
      const char* partEnd = findBoundary(partStart, pb.end(), delimiter);
      if (partEnd == nullptr)
      {
         // The code below uses partEnd without another test and relies on fail() throwing.
         pb.fail(__FILE__, __LINE__, "no delimiter after a part");
      }

      // An empty line right away means a part without headers; otherwise the headers end
      // at the first empty line, which may share its CRLF with the delimiter.
      const char* headersEnd = nullptr;
      const char* bodyStart = nullptr;
      if (partEnd == partStart)
      {
         headersEnd = partStart;  // an empty part
         bodyStart = partStart;
      }
      else if (partEnd - partStart >= 2 && partStart[0] == '\r' && partStart[1] == '\n')
      {
         headersEnd = partStart;
         bodyStart = partStart + 2;
      }
      else
      {
         // The search reaches 2 bytes into the delimiter to accept its CR LF as the empty line. In
         // "A: b" CRLF CRLF "--x", the part ends at offset 6 and the empty line is found at 4.
         const char* blank = search(partStart, partEnd + 2, Data("\r\n\r\n"));
         if (blank == nullptr)
         {
            pb.fail(__FILE__, __LINE__, "no empty line after the headers of a part");
         }
         headersEnd = blank;
         // In that example blank + 4 is 8, beyond the part's end at 6, so the body is empty and
         // its length does not go negative.
         bodyStart = blank + 4 < partEnd ? blank + 4 : partEnd;
      }

      const Mime contentType = partType(partStart, headersEnd);
      Contents* part = Contents::createContents(
         contentType,
         HeaderFieldValue(bodyStart, static_cast<unsigned int>(partEnd - bodyStart)));
      // Stored before its headers are read, so the part is already owned by mParts if that throws.
      mParts.push_back(part);
      if (auto* inner = dynamic_cast<MultipartMixedContents*>(part))
      {
         // The inner body's own parse compares this with MaxNesting; a body at depth 3 gives its
         // inner ones 4.
         inner->mNesting = mNesting + 1;
      }
      ParseBuffer headers(partStart, static_cast<size_t>(headersEnd - partStart),
                          pb.errorContext());
      part->preParseHeaders(headers);

      pb.reset(partEnd);
      pb.skipN(delimiter.size());
      // Two dashes after the boundary mark the last one; otherwise the next pass reads another
      // part.
      if (pb.lengthRemaining() >= 2 && pb.position()[0] == '-' && pb.position()[1] == '-')
      {
         pb.skipToEnd();  // the epilogue is ignored
         return;
      }
   }
}

}  // namespace resip

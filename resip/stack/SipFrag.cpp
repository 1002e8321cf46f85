#include "resip/stack/SipFrag.h"

#include <cstring>
#include <ostream>

#include "resip/stack/ContentsFactory.h"
#include "resip/stack/MsgHeaderScanner.h"
#include "resip/stack/SipMessage.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{

const bool registered = SipFrag::init();

const char kBlankLine[4] = {'\r', '\n', '\r', '\n'};

}  // namespace

bool SipFrag::init()
{
   (void)registered;
   return registerContentsFactory<SipFrag>();
}

const Mime& SipFrag::getStaticType()
{
   static const Mime& type = *new Mime("message", "sipfrag");
   return type;
}

SipFrag::SipFrag(const Mime& contentsType) : Contents(contentsType), mMessage(new SipMessage)
{
}

SipFrag::SipFrag(const HeaderFieldValue& hfv, const Mime& contentsType)
   : Contents(hfv, HeaderFieldValue::CopyPadding, contentsType)
{
}

SipFrag::SipFrag(const SipFrag& rhs)
   : Contents(rhs, HeaderFieldValue::CopyPadding),
     mMessage(rhs.mMessage != nullptr ? new SipMessage(*rhs.mMessage) : nullptr)
{
}

SipFrag& SipFrag::operator=(const SipFrag& rhs)
{
   if (this != &rhs)
   {
      // The old message points into the raw text that goes with the assignment.
      delete mMessage;
      mMessage = nullptr;
      // The parse writes after the text: the copy keeps the room for it, as in the copy
      // constructor.
      assignPadded(rhs);
      mMessage = rhs.mMessage != nullptr ? new SipMessage(*rhs.mMessage) : nullptr;
   }
   return *this;
}

SipFrag::~SipFrag()
{
   delete mMessage;
}

Contents* SipFrag::clone() const
{
   return new SipFrag(*this);
}

SipMessage& SipFrag::message()
{
   checkParsedAndMark();
   if (mMessage == nullptr)
   {
      mMessage = new SipMessage;
   }
   return *mMessage;
}

const SipMessage& SipFrag::message() const
{
   checkParsed();
   if (mMessage == nullptr)
   {
      const_cast<SipFrag*>(this)->mMessage = new SipMessage;
   }
   return *mMessage;
}

bool SipFrag::hasStartLine(char* buffer, int size)
{
   if (buffer == nullptr || size <= 0)
   {
      return true;
   }
   ParseBuffer pb(buffer, static_cast<size_t>(size));
   pb.skipWhitespace();
   pb.skipToOneOf(" \t:\r\n");
   if (pb.eof())
   {
      return true;
   }
   while (!pb.eof() && (*pb.position() == ' ' || *pb.position() == '\t'))
   {
      pb.skipChar();
   }
   if (pb.eof())
   {
      return true;
   }
   const char next = *pb.position();
   return next != ':' && next != '\r' && next != '\n';
}

void SipFrag::parse(ParseBuffer& pb)
{
   delete mMessage;
   mMessage = new SipMessage;

   pb.assertNotEof();  // an empty fragment

   // The raw text is our own padded copy, so the bytes after it may be written.
   char* text = const_cast<char*>(static_cast<const char*>(pb.position()));
   const unsigned int size = static_cast<unsigned int>(pb.lengthRemaining());
   char* const textEnd = text + size;

   MsgHeaderScanner scanner;
   scanner.prepareForFrag(mMessage, hasStartLine(text, static_cast<int>(size)));

   // Ending the text with an empty line completes headers that run to its end; the
   // padding holds these four bytes and the scanner's one sentinel.
   std::memcpy(mSavedBytes, textEnd, sizeof(mSavedBytes));
   std::memcpy(textEnd, kBlankLine, sizeof(kBlankLine));
   char* unprocessed = nullptr;
   MsgHeaderScanner::ScanResult result = MsgHeaderScanner::SyntaxError;
   try
   {
      result = scanner.scanChunk(text, size + sizeof(kBlankLine), &unprocessed);
   }
   catch (...)
   {
      std::memcpy(textEnd, mSavedBytes, sizeof(mSavedBytes));
      throw;
   }
   std::memcpy(textEnd, mSavedBytes, sizeof(mSavedBytes));

   if (result != MsgHeaderScanner::HeadersComplete)
   {
      pb.fail(__FILE__, __LINE__, "malformed message fragment");
   }

   if (mMessage->exists(h_ContentLength))
   {
      if (unprocessed != nullptr && unprocessed < textEnd)
      {
         mMessage->setBody(unprocessed, static_cast<unsigned int>(textEnd - unprocessed));
      }
      else
      {
         mMessage->setBody(textEnd, 0);
      }
   }
   pb.skipToEnd();
}

std::ostream& SipFrag::encodeParsed(std::ostream& str) const
{
   if (mMessage != nullptr)
   {
      mMessage->encodeSipFrag(str);
   }
   return str;
}

}  // namespace resip

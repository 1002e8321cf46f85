#include "resip/stack/Auth.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/DataStream.h"
#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

namespace
{

const std::bitset<256>& authValueTerminators()
{
   static const std::bitset<256> set = [] {
      std::bitset<256> s;
      for (unsigned char c : {' ', '\t', '\r', '\n', ','})
      {
         s.set(c);
      }
      return s;
   }();
   return set;
}

// A challenge quotes qop; credentials do not.
bool quotesQop(Headers::Type type)
{
   return type == Headers::WWWAuthenticate || type == Headers::ProxyAuthenticate ||
          type == Headers::AuthenticationInfo;
}

}  // namespace

Auth::Auth() : ParserCategory(nullptr)
{
}

Auth::Auth(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

Auth::Auth(const Auth& rhs, PoolBase* pool) : ParserCategory(rhs, pool), mScheme(rhs.mScheme)
{
}

Auth& Auth::operator=(const Auth& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mScheme = rhs.mScheme;
   }
   return *this;
}

ParserCategory* Auth::clone() const
{
   return new Auth(*this);
}

ParserCategory* Auth::clone(void* location) const
{
   return new (location) Auth(*this);
}

ParserCategory* Auth::clone(PoolBase* pool) const
{
   return new (pool) Auth(*this, pool);
}

Data& Auth::scheme()
{
   checkParsedAndMark();
   return mScheme;
}

const Data& Auth::scheme() const
{
   checkParsed();
   return mScheme;
}

void Auth::throwMissingAuth(ParameterTypes::Type type) const
{
   InfoLog(<< "Missing parameter " << ParameterTypes::getName(type));
   InfoLog(<< *this);
   throw Exception("Missing parameter", __FILE__, __LINE__);
}

Parameter* Auth::createParam(ParameterTypes::Type type, ParseBuffer& pb,
                             const std::bitset<256>& terminators, PoolBase* pool)
{
   if (type == ParameterTypes::qop)
   {
      DataParameter* qop = new (pool) DataParameter(type, pb, terminators);
      qop->setQuoted(quotesQop(mHeaderType));
      return qop;
   }
   return ParameterTypes::createParam(ParamClass::Auth, type, pb, terminators, pool);
}

void Auth::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* start = pb.position();
   pb.skipToOneOf("\r\n\t =");
   if (!pb.eof() && *pb.position() == '=')
   {
      // No scheme, as in Authentication-Info.
      pb.reset(start);
      mScheme.clear();
   }
   else
   {
      pb.data(mScheme, start);
      pb.skipWhitespace();
   }
   parseAuthParameters(pb);
}

void Auth::parseAuthParameters(ParseBuffer& pb)
{
   while (!pb.eof())
   {
      const char* nameStart = pb.position();
      pb.skipToOneOf(" \t\r\n=");
      const unsigned int nameLength =
         static_cast<unsigned int>(static_cast<const char*>(pb.position()) - nameStart);
      if (nameLength == 0)
      {
         // An "=" where a name should begin would otherwise be read here forever.
         pb.fail(__FILE__, __LINE__, "Empty authentication parameter name");
      }
      const ParameterTypes::Type type = ParameterTypes::getType(nameStart, nameLength);
      Parameter* p = nullptr;
      if (type != ParameterTypes::UNKNOWN)
      {
         p = createParam(type, pb, authValueTerminators(), mPool);
      }
      if (p != nullptr)
      {
         mParameters.push_back(p);
      }
      else
      {
         mUnknownParameters.push_back(
            new (mPool) UnknownParameter(nameStart, nameLength, pb, authValueTerminators()));
      }

      pb.skipWhitespace();
      if (pb.eof() || *pb.position() != ',')
      {
         return;
      }
      // Empty list elements (",,") are allowed (RFC 7235 section 1.2).
      while (!pb.eof() && *pb.position() == ',')
      {
         pb.skipChar();
         pb.skipWhitespace();
      }
   }
}

std::ostream& Auth::encodeAuthParameters(std::ostream& stream) const
{
   bool first = true;
   for (const ParameterList* list : {&mParameters, &mUnknownParameters})
   {
      for (const Parameter* p : *list)
      {
         if (!first)
         {
            stream << ',';
         }
         p->encode(stream);
         first = false;
      }
   }
   return stream;
}

std::ostream& Auth::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      if (!mScheme.empty())
      {
         ds << mScheme << ' ';
      }
      encodeAuthParameters(ds);
   });
}

}  // namespace resip

/*
 * Reads a header value lazily: value() triggers the parse that splits the text into one token and
 * its parameters, and encodeParsed writes both back. Tag supplies the parameter accessors and
 * factory, so each test can bring its own table. The free function at the end turns an object with
 * an encode method into Data that a test can compare.
 */
#pragma once

// A minimal header value category for exercising the parser framework: a token value
// followed by parameters, with the parameter table of the class Tag.
#include <ostream>

#include "resip/stack/ParserCategory.h"
#include "rutil/DataStream.h"
#include "rutil/ParseBuffer.h"

namespace zeltest
{

template <class Tag>
class TestCategory : public resip::ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(Tag)
   RESIP_PARAMETER_FACTORY(Tag)

   TestCategory(const resip::HeaderFieldValue& hfv, resip::Headers::Type type,
                resip::PoolBase* pool)
      : ParserCategory(hfv, type, pool)
   {
   }
   TestCategory(const char* text, resip::Headers::Type type = resip::Headers::NONE)
      : ParserCategory(text, static_cast<int>(std::char_traits<char>::length(text)), type,
                       nullptr)
   {
   }
   TestCategory() : ParserCategory(nullptr) {}
   TestCategory(const TestCategory& rhs, resip::PoolBase* pool = nullptr)
      : ParserCategory(rhs, pool), mValue(rhs.mValue)
   {
   }
   TestCategory& operator=(const TestCategory& rhs)
   {
      if (this != &rhs)
      {
         ParserCategory::operator=(rhs);
         mValue = rhs.mValue;
      }
      return *this;
   }

   resip::ParserCategory* clone() const override { return new TestCategory(*this); }
   resip::ParserCategory* clone(void* location) const override
   {
      return new (location) TestCategory(*this);
   }
   resip::ParserCategory* clone(resip::PoolBase* pool) const override
   {
      return new (pool) TestCategory(*this, pool);
   }

   // The mark has to be taken after the leading whitespace and before the skip, because data()
   // takes what lies between it and the current position. From " abc;x=1" mValue becomes "abc" and
   // the parameters start at the semicolon.
   void parse(resip::ParseBuffer& pb) override
   {
      pb.skipWhitespace();
      const char* mark = pb.position();
      pb.skipToOneOf(" \t;");
      pb.data(mValue, mark);
      parseParameters(pb);
   }

   std::ostream& encodeParsed(std::ostream& stream) const override
   {
      stream << mValue;
      return encodeParameters(stream);
   }

   const resip::Data& value() const
   {
      checkParsed();
      return mValue;
   }
   // Marks the object changed, so later output is built from mValue and not from the original
   // text.
   resip::Data& value()
   {
      checkParsedAndMark();
      return mValue;
   }

   bool operator==(const TestCategory& o) const { return value() == o.value(); }

private:
   resip::Data mValue;
};

template <class T>
resip::Data encoded(const T& object)
{
   resip::Data out;
   {
      // The stream has to end before out is returned, since its destructor flushes the last bytes.
      resip::DataStream ds(out);
      object.encode(ds);
   }
   return out;
}

}  // namespace zeltest

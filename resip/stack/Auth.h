#pragma once

#include "resip/stack/ParserCategory.h"

namespace resip
{

// A challenge (WWW-/Proxy-Authenticate), credentials (Authorization, Proxy-Authorization)
// or Authentication-Info: an optional scheme and comma-separated auth parameters.
class Auth : public ParserCategory
{
public:
   using ::resip::ParserCategory::exists;
   using ::resip::ParserCategory::param;
   using ::resip::ParserCategory::remove;

   Auth();
   Auth(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   Auth(const Auth& rhs, PoolBase* pool = nullptr);
   Auth& operator=(const Auth& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   Data& scheme();
   const Data& scheme() const;

   // Added when absent: qop unquoted, qop-options ("qop" too) quoted.
   template <class D>
   typename D::KindType::Value& param(const D& descriptor)
   {
      static_assert(std::is_base_of<Param<Auth>, D>::value, "parameter not recognised by Auth");
      checkParsedAndMark();
      const ParameterTypes::Type type = descriptor.getTypeNum();
      Parameter* p = getParameterByEnum(type);
      if (p == nullptr)
      {
         p = new (mPool) typename D::KindType(type);
         if (type == ParameterTypes::qop || type == ParameterTypes::qopOptions)
         {
            p->setQuoted(type == ParameterTypes::qopOptions);
         }
         mParameters.push_back(p);
      }
      return static_cast<typename D::KindType*>(p)->value();
   }
   // Throws ParserCategory::Exception "Missing parameter" when absent.
   template <class D>
   const typename D::KindType::Value& param(const D& descriptor) const
   {
      static_assert(std::is_base_of<Param<Auth>, D>::value, "parameter not recognised by Auth");
      checkParsed();
      const Parameter* p = getParameterByEnum(descriptor.getTypeNum());
      if (p == nullptr)
      {
         throwMissingAuth(descriptor.getTypeNum());
      }
      return static_cast<const typename D::KindType*>(p)->value();
   }
   template <class D>
   bool exists(const D& descriptor) const
   {
      static_assert(std::is_base_of<Param<Auth>, D>::value, "parameter not recognised by Auth");
      return typedExists(descriptor.getTypeNum());
   }
   template <class D>
   void remove(const D& descriptor)
   {
      static_assert(std::is_base_of<Param<Auth>, D>::value, "parameter not recognised by Auth");
      typedRemove(descriptor.getTypeNum());
   }

   Parameter* createParam(ParameterTypes::Type type, ParseBuffer& pb,
                          const std::bitset<256>& terminators, PoolBase* pool) override;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;
   void parseAuthParameters(ParseBuffer& pb);
   std::ostream& encodeAuthParameters(std::ostream& stream) const;

private:
   [[noreturn]] void throwMissingAuth(ParameterTypes::Type type) const;

   Data mScheme;
};

}  // namespace resip

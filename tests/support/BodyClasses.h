#pragma once
// What copying and assigning a body needs of its own class (Contents itself only clones),
// the table of the SIP stack's body classes and a body's text and model, for tests and fuzz
// targets that copy each class and compare what a reader sees.
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "resip/stack/Contents.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/Mime.h"
#include "resip/stack/MultipartAlternativeContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/MultipartRelatedContents.h"
#include "resip/stack/MultipartSignedContents.h"
#include "resip/stack/OctetContents.h"
#include "resip/stack/Pkcs7Contents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipFrag.h"
#include "rutil/Data.h"
#include "rutil/DataStream.h"

namespace zeltest {

struct BodyClass {
  std::function<std::unique_ptr<resip::Contents>(const resip::Contents&)> copy;
  std::function<void(resip::Contents&, const resip::Contents&)> assign;
  // A body of the class over borrowed bytes, as the factory makes one.
  std::function<std::unique_ptr<resip::Contents>(const resip::HeaderFieldValue&,
                                                 const resip::Mime&)>
      make;
};

// A body of another class than T throws std::bad_cast.
template <class T>
BodyClass ClassOf() {
  return BodyClass{
      [](const resip::Contents& c) -> std::unique_ptr<resip::Contents> {
        return std::make_unique<T>(dynamic_cast<const T&>(c));
      },
      [](resip::Contents& to, const resip::Contents& from) {
        dynamic_cast<T&>(to) = dynamic_cast<const T&>(from);
      },
      [](const resip::HeaderFieldValue& hfv,
         const resip::Mime& type) -> std::unique_ptr<resip::Contents> {
        return std::make_unique<T>(hfv, type);
      }};
}

using BodyClasses = std::unordered_map<std::type_index, BodyClass>;

// Every body class of the SIP stack, by its type.
inline const BodyClasses& StackBodyClasses() {
  using namespace resip;
  static const BodyClasses all = {
      {typeid(SipFrag), ClassOf<SipFrag>()},
      {typeid(PlainContents), ClassOf<PlainContents>()},
      {typeid(GenericContents), ClassOf<GenericContents>()},
      {typeid(OctetContents), ClassOf<OctetContents>()},
      {typeid(CpimContents), ClassOf<CpimContents>()},
      {typeid(Pkcs7Contents), ClassOf<Pkcs7Contents>()},
      {typeid(Pkcs7SignedContents), ClassOf<Pkcs7SignedContents>()},
      {typeid(SdpContents), ClassOf<SdpContents>()},
      {typeid(MultipartMixedContents), ClassOf<MultipartMixedContents>()},
      {typeid(MultipartRelatedContents), ClassOf<MultipartRelatedContents>()},
      {typeid(MultipartAlternativeContents), ClassOf<MultipartAlternativeContents>()},
      {typeid(MultipartSignedContents), ClassOf<MultipartSignedContents>()},
  };
  return all;
}

// The body as written: its raw text, or its fields once changed.
inline resip::Data Encoded(const resip::Contents& body) {
  resip::Data out;
  {
    resip::DataStream ds(out);
    body.encode(ds);
  }
  return out;
}

// Its fields written out; parses it first.
inline resip::Data EncodedParsed(const resip::Contents& body) {
  resip::Data out;
  {
    resip::DataStream ds(out);
    body.encodeParsed(ds);
  }
  return out;
}

}  // namespace zeltest

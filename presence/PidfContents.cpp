/*
 * Turns a received presence body into the path and value entries of mExtensions, with the body's
 * MIME type deciding which root element the XML parser is told to expect. The stack creates
 * objects of this type through the factory that init registers, and parse then fills the multimap
 * that toString and outside readers use.
 */
#include "presence/PidfContents.h"

#include "presence/xmlparser.h"
#include "resip/stack/ContentsFactory.h"
#include "rutil/ParseBuffer.h"
#include "runtime/Log.h"

namespace {

const std::string kEntity = "entity";
const resip::Mime kPidfType("application", "pidf+xml");
const resip::Mime kPidfDiffType("application", "pidf-diff+xml");

}  // namespace

PidfContents::PidfContents(const resip::HeaderFieldValue& hfv, const resip::Mime& contentsType)
    : resip::Contents(hfv, contentsType) {}

PidfContents::PidfContents(const resip::Contents& other, const resip::Mime& contentsType)
    : resip::Contents(other, contentsType) {}

PidfContents::PidfContents(const PidfContents& other) = default;

PidfContents& PidfContents::operator=(const PidfContents& other) {
  if (this == &other) return *this;
  resip::Contents::operator=(other);
  mExtensions = other.mExtensions;
  return *this;
}

PidfContents::~PidfContents() = default;

std::ostream& PidfContents::encodeParsed(std::ostream& str) const { return str; }

resip::Contents* PidfContents::clone() const { return new PidfContents(*this); }

const resip::Mime& PidfContents::getStaticType() {
  // Allocated and not deleted, so the reference stays valid even while other statics are being
  // destroyed at exit.
  static const resip::Mime& type = *new resip::Mime("application", "pidf+xml");
  return type;
}

bool PidfContents::init() {
  // init runs once for each source file that includes the header; the function-local static keeps
  // that to a single factory.
  static const auto& factory = *new resip::ContentsFactory<PidfContents>(getStaticType());
  (void)factory;
  return true;
}

void PidfContents::parse(resip::ParseBuffer& pb) {
  if (CurrentLogLevel() >= 2 && !IsShipBuild()) {
    const char* start = pb.position();
    // The buffer is a range without a terminating zero, hence the copy before %s.
    IMS_LOG(2, "%s: %s", METHOD_NAME, std::string(start, pb.end() - start).c_str());
  }
  int result = 0;
  if (mType == kPidfType) {
    result = xmlparser::parse(pb, mExtensions, "presence", "urn:ietf:params:xml:ns:pidf");
  } else if (mType == kPidfDiffType) {
    const char* start = pb.position();
    result = xmlparser::parse(pb, mExtensions, "pidf-full", "urn:ietf:params:xml:ns:pidf-diff");
    // A diff body may have either root. The first attempt has moved the buffer, so it goes back to
    // the saved start before the second.
    if (result == xmlparser::kRootNotMatched) {
      pb.reset(start);
      result = xmlparser::parse(pb, mExtensions, "pidf-diff", "urn:ietf:params:xml:ns:pidf-diff");
    }
  } else {
    return;
  }
  IMS_LOG(2, "%s: parse xml result: %d", METHOD_NAME, result);
}

void PidfContents::toString() const {
  auto entity = mExtensions.find(kEntity);
  if (entity != mExtensions.end() && !IsShipBuild()) {
    IMS_LOG(2, "%s: Entity:%s", METHOD_NAME, entity->second.c_str());
  }
  IMS_LOG(2, "%s: mExtensions:", "toString");
  if (IsShipBuild()) return;
  for (const auto& entry : mExtensions) {
    IMS_LOG(2, "%s: %s  :  %s", METHOD_NAME, entry.first.c_str(), entry.second.c_str());
  }
}

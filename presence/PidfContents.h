#pragma once
// A received presence document body (application/pidf+xml, application/pidf-diff+xml). It is
// parsed on first read into the flattened path model of xmlparser; nothing of our own making
// is ever encoded from it.
#include <map>
#include <string>

#include "resip/stack/Contents.h"

class PidfContents : public resip::Contents {
 public:
  PidfContents(const resip::HeaderFieldValue& hfv, const resip::Mime& contentsType);
  // Over another body's MIME headers and raw text (a multipart's part), read anew as PIDF.
  PidfContents(const resip::Contents& other, const resip::Mime& contentsType);
  PidfContents(const PidfContents& other);
  PidfContents& operator=(const PidfContents& other);
  ~PidfContents() override;

  std::ostream& encodeParsed(std::ostream& str) const override;
  void parse(resip::ParseBuffer& pb) override;
  resip::Contents* clone() const override;
  virtual const char* GetHandlerIdString() { return "PIDF-CONTENTS"; }

  static const resip::Mime& getStaticType();
  // Registers the factory for application/pidf+xml; true on every call.
  static bool init();

  // The entries to the log; bodies only outside ship builds.
  void toString() const;

  // Read after isWellFormed() returned true.
  std::multimap<std::string, std::string> mExtensions;
};

namespace {
[[maybe_unused]] const bool pidfContentsInit = PidfContents::init();
}  // namespace

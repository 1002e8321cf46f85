#pragma once
// Small readers over a received MSRP SDP shared by the messaging layers.
#include <string>
#include <vector>

#include "resip/stack/SdpContents.h"

class ImHelper {
 public:
  using Medium = resip::SdpContents::Session::Medium;

  // The first medium of that name, or a shared empty medium (no name, port 0). The body is
  // only read: a received SDP stays as it came. Throws the parser's error for a body that
  // does not parse.
  static const Medium& GetMedia(const resip::SdpContents& sdp, const std::string& name) {
    for (const Medium& medium : sdp.session().media()) {
      if (medium.name() == name) return medium;
    }
    return EmptyMedium();
  }

  // The values of every line of that attribute, in order (the medium's own, else the
  // session's); empty when there is none.
  static std::vector<std::string> GetAttributes(const Medium& medium, const std::string& name) {
    std::vector<std::string> values;
    for (const resip::Data& value : medium.getValues(name)) values.push_back(value.str());
    return values;
  }

 private:
  static const Medium& EmptyMedium() {
    static const Medium empty;
    return empty;
  }
};

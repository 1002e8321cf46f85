#pragma once
// SDP bodies for the media session tests: a body from its lines, with the usual session
// lines in front, parsed and owning its text.
#include <memory>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/SdpContents.h"

namespace mediatest {

using Lines = std::vector<std::string>;

// A parsed body that owns a copy of its text.
inline std::unique_ptr<resip::SdpContents> Body(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  resip::SdpContents received(
      resip::HeaderFieldValue(text.data(), static_cast<unsigned int>(text.size())),
      resip::SdpContents::getStaticType());
  received.isWellFormed();
  return std::make_unique<resip::SdpContents>(received);
}

// Session lines at `ip` followed by the media lines.
inline std::unique_ptr<resip::SdpContents> Sdp(const std::string& ip, const Lines& media,
                                               bool ipv6 = false) {
  const std::string family = ipv6 ? "IP6" : "IP4";
  Lines lines = {"v=0", "o=- 1 1 IN " + family + " " + ip, "s=-",
                 "c=IN " + family + " " + ip, "t=0 0"};
  lines.insert(lines.end(), media.begin(), media.end());
  return Body(lines);
}

// True when some log line contains the text.
inline bool LogHas(const std::string& text) {
  for (const auto& line : platform::logring::Snapshot()) {
    if (line.text.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace mediatest

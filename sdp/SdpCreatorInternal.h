#pragma once
// Helpers shared by the source files of SdpCreator; not for other users.
#include <string>

#include "resip/stack/SdpContents.h"

// "SdpCreator::Method()" for the "%s: ..." prefix of log lines; the pretty name of a method
// returning SdpCreator::Codec would not cut cleanly.
#define SDPCREATOR_METHOD ((std::string("SdpCreator::") + __func__ + "()").c_str())

namespace sdpcreator {

// One byte of an H.264 profile-level-id (0 profile_idc, 1 constraint flags, 2 level_idc);
// -1 unless the text, blanks around it aside, is six hexadecimal digits (RFC 6184).
inline int ProfileLevelIdByte(const std::string& text, int index) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos || index < 0 || index > 2) return -1;
  const size_t last = text.find_last_not_of(" \t");
  const std::string id = text.substr(first, last - first + 1);
  if (id.size() != 6) return -1;
  int value = 0;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    if (i / 2 == static_cast<size_t>(index)) value = value * 16 + digit;
  }
  return value;
}

// An offered medium this end does not take: port 0, its protocol and formats (with their
// codec lines, so the numbers stay readable), nothing else.
inline resip::SdpContents::Session::Medium Declined(
    const resip::SdpContents::Session::Medium& offered) {
  resip::SdpContents::Session::Medium medium(offered.name(), 0, 0, offered.protocol());
  for (const resip::SdpContents::Session::Codec& codec : offered.codecs()) {
    resip::SdpContents::Session::Codec line(codec.getName(), codec.payloadType(),
                                            static_cast<int>(codec.getRate()));
    line.encodingParameters() = codec.encodingParameters();
    medium.addCodec(line);
  }
  for (const resip::Data& format : offered.formats()) medium.addFormat(format);
  return medium;
}

// A medium left with no format at all (a disabled one without a codec in common) lists the
// formats of `other`: an m= line needs at least one.
inline void KeepFormats(resip::SdpContents::Session::Medium& medium,
                        const resip::SdpContents::Session::Medium& other) {
  if (!medium.formats().empty() || !medium.codecs().empty()) return;
  const resip::SdpContents::Session::Medium declined = Declined(other);
  for (const resip::SdpContents::Session::Codec& codec : declined.codecs()) {
    medium.addCodec(codec);
  }
  for (const resip::Data& format : declined.formats()) medium.addFormat(format);
}

}  // namespace sdpcreator

#pragma once
// Helpers shared by the source files of SdpUtil; not for other users.
#include <string>
#include <vector>

#include "resip/stack/SdpContents.h"
#include "runtime/StringUtil.h"
#include "rutil/Data.h"

// "SdpUtil::Method()" for the "%s: ..." prefix of log lines.
#define SDPUTIL_METHOD ((std::string("SdpUtil::") + __func__ + "()").c_str())

namespace sdpinternal {

// atoi without its overflow: optional blanks and sign, then digits; 0 when there are none.
inline int Atoi(const std::string& text) { return resip::Data(text).convertInt(); }

// A peer's number read as Atoi reads it, except that one outside an int reads as 0, as one
// that is no number, rather than wrapped into another.
inline int WireInt(const std::string& text) { return ReadLeadingInt(text).value_or(0); }

// The value of one of a codec's attributes ("fmtp", "imageattr", "framesize"). A codec
// built here rather than read carries its fmtp text in its parameters only.
std::string CodecAttributeValue(const resip::SdpContents::Session::Codec& codec,
                                const std::string& attrName);

// One unsigned Exp-Golomb code at `start`; false (value and length unchanged, "can not
// find code" logged) when the bits hold no complete code there.
bool ExpGolomb(const std::vector<bool>& bits, int start, int& value, int& length);

// `count` bits at `start`, most significant first; false (value 0) when they run past the
// end. A count below 1 reads 0.
bool BitValue(const std::vector<bool>& bits, int start, int count, unsigned int& value);

}  // namespace sdpinternal

#pragma once
// Helpers of the SDP tests: received SDP bodies, codecs with attributes, and a bit writer
// that builds parameter sets field by field.
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/SdpContents.h"

namespace sdptest {

using Codec = resip::SdpContents::Session::Codec;
using Medium = resip::SdpContents::Session::Medium;

// A received body over its own copy of the text (CRLF added per line), parsed on first use.
class ReceivedSdp {
 public:
  explicit ReceivedSdp(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) mText += line + "\r\n";
    mBody = std::make_unique<resip::SdpContents>(
        resip::HeaderFieldValue(mText.data(), static_cast<unsigned int>(mText.size())),
        resip::SdpContents::getStaticType());
  }
  // The body points into the text: neither is to move.
  ReceivedSdp(const ReceivedSdp&) = delete;
  ReceivedSdp& operator=(const ReceivedSdp&) = delete;

  resip::SdpContents* get() { return mBody.get(); }
  const resip::SdpContents* cget() const { return mBody.get(); }

 private:
  std::string mText;
  std::unique_ptr<resip::SdpContents> mBody;
};

// The session lines every test body starts with.
inline std::vector<std::string> SessionLines() {
  return {"v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0"};
}

// A codec as a received medium gives it: fmtp text and attribute map entries.
inline Codec MakeCodec(const std::string& name, const std::string& fmtp,
                       const std::string& imageattr = "", const std::string& framesize = "") {
  Codec codec(name.c_str(), 96, 90000);
  if (!fmtp.empty()) {
    codec.parameters() = fmtp;
    codec.formatParameters()["fmtp"] = fmtp;
  }
  if (!imageattr.empty()) codec.formatParameters()["imageattr"] = imageattr;
  if (!framesize.empty()) codec.formatParameters()["framesize"] = framesize;
  return codec;
}

// Writes fields most significant bit first; ue() is the unsigned Exp-Golomb code.
class BitWriter {
 public:
  BitWriter& u(int count, unsigned long long value) {
    for (int i = count - 1; i >= 0; --i) mBits.push_back(((value >> i) & 1) != 0);
    return *this;
  }
  BitWriter& ue(unsigned long long value) {
    unsigned long long code = value + 1;
    int bits = 0;
    while ((code >> bits) > 1) ++bits;
    u(bits, 0);
    return u(bits + 1, code);
  }
  BitWriter& bytes(const std::vector<unsigned char>& data) {
    for (unsigned char byte : data) u(8, byte);
    return *this;
  }
  // Pads with zero bits to a whole byte.
  std::vector<unsigned char> Finish() const {
    std::vector<unsigned char> out((mBits.size() + 7) / 8, 0);
    for (size_t i = 0; i < mBits.size(); ++i) {
      if (mBits[i]) out[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    }
    return out;
  }

 private:
  std::vector<bool> mBits;
};

inline std::string Base64(const std::vector<unsigned char>& bytes) {
  return resip::Data(bytes.data(), bytes.size()).base64encode().str();
}

inline std::vector<unsigned char> Hex(const std::string& text) {
  std::vector<unsigned char> out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace sdptest

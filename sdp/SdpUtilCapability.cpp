// Capability negotiation (RFC 5939), the bit readers of the parameter-set decoders, EVS
// format parameters and RTCP-XR.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "sdp/SdpUtilInternal.h"
#include "sdp/sdputil.h"

namespace {

// Attribute names looked up in a medium. A missing kPcfg ends the parse before anything is stored,
// and kRtcpFb doubles as the prefix of the capabilities built when there are no acap lines.
const std::string kTcap = "tcap";
const std::string kAcap = "acap";
const std::string kPcfg = "pcfg";
const std::string kRtcpFb = "rtcp-fb";

// Appends a piece to capability `number`, one blank after what it already holds.
void Append(std::map<int, std::string>& capabilities, int number, const std::string& piece) {
  // The index operator creates an empty entry for a new number, so the first piece gets no leading
  // blank. Pieces "a" and "b" under one number end up as "a b".
  std::string& text = capabilities[number];
  if (!text.empty()) text += ' ';
  text += piece;
}

// Reads "number piece piece ..." into `capabilities`, one append per piece. False for a
// line of fewer than two pieces.
bool ReadNumberedLines(const std::list<resip::Data>& values, const char* method,
                       const char* what, std::map<int, std::string>& capabilities) {
  // Lines read before a broken one stay in the map, so a false result does not mean that the
  // output is empty. Two lines with the same number run together into one text.
  for (const resip::Data& value : values) {
    std::string line = value.str();
    std::vector<std::string> pieces = sdputil::split(line, ' ');
    if (pieces.size() < 2) {
      IMS_LOG(1, "%s: %s is broken : %s", method, what, line.c_str());
      return false;
    }
    int number = sdpinternal::WireInt(pieces[0]);
    for (size_t i = 1; i < pieces.size(); ++i) {
      Append(capabilities, number, pieces[i]);
      IMS_LOG(1, "%s: %s was added : %d -> %s", method, what, number, pieces[i].c_str());
    }
  }
  return true;
}

// A decimal fraction ("9.6", "24.4"); reading stops at the first character that cannot
// belong to it. False when no digit is there.
bool ReadDecimal(const std::string& text, float& value) {
  // The output is written only on success, which lets DecimalOr try a second text with the same
  // variable.
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    ++i;
  }
  double result = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    result = result * 10 + (text[i] - '0');
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    // Fraction digits carry a shrinking weight: "24.4" reaches 24 in the first loop, then adds 4 *
    // 0.1. Digits on either side of the point are enough, so ".5" and "5." are read while "."
    // alone fails.
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      result += (text[i] - '0') * scale;
      scale /= 10;
      digits = true;
    }
  }
  if (!digits) return false;
  // The sign is applied last because an integer part of 0 could not carry it, as in "-0.5".
  value = static_cast<float>(negative ? -result : result);
  return true;
}

// A number of the fmtp text, or else the default, or else 0.
float DecimalOr(const std::string& text, const std::string& defaultValue) {
  float value = 0;
  if (ReadDecimal(text, value)) return value;
  if (ReadDecimal(defaultValue, value)) return value;
  return 0;
}

// The text after `key` up to the next ";" or the end; false when the key is absent.
bool EvsValue(const std::string& fmtp, const std::string& key, std::string& value) {
  size_t found = fmtp.find(key);
  if (found == std::string::npos) return false;
  size_t start = found + key.size();
  // For key "bw=", the text "bw=swb;br=9.6" gives "swb". An empty value, as in "bw=;", still
  // counts as found, so callers do not take it for an absent key.
  size_t end = fmtp.find(';', start);
  value = fmtp.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

bool HasRtcpXrCodec(const SdpUtil::Medium& medium) {
  for (const SdpUtil::Codec& codec : medium.codecs()) {
    if (codec.getName() == CodecList::AMR_WB.getName() ||
        codec.getName() == CodecList::EVS.getName()) {
      return true;
    }
  }
  return false;
}

// The medium must be audio and list AMR-WB or EVS; after that, support on either side is enough.
bool SupportRtcpXr(const SdpUtil::Medium& medium, bool localSupport, const char* method) {
  if (medium.name() != MediaType::AUDIO) {
    IMS_LOG(1, "%s: Currently RtcpXr Only Support for Audio", method);
    return false;
  }
  bool hasCodec = HasRtcpXrCodec(medium);
  bool remoteSupport = medium.exists(Attribute::RTCP_XR);
  IMS_LOG(2, "%s: Has AMR-WB Codec:%d, RemoteSupport:%d, LocalSupport:%d", method, hasCodec,
          remoteSupport, localSupport);
  if (!hasCodec) return false;
  return localSupport || remoteSupport;
}

int StatFlag(const std::string& value, const char* method) {
  // The token may follow other report blocks ("rcvr-rtt=all stat-summary=loss").
  static const std::string& kToken = *new std::string(RtcpXr::STAT_SUMMARY + "=");
  size_t found = value.find(kToken);
  if (found == std::string::npos) {
    IMS_LOG(1, "%s: Not exist Stat Summary", method);
    return 0;
  }
  size_t start = found + kToken.size();
  // The flag list ends at the next blank, so report blocks that follow it are not read as flags.
  size_t end = value.find(' ', start);
  std::string flags =
      value.substr(start, end == std::string::npos ? std::string::npos : end - start);
  static const struct {
    const std::string* word;
    int flag;
  } kFlags[] = {
      {&RtcpXr::LOSS, 1}, {&RtcpXr::DUP, 2}, {&RtcpXr::JITT, 4}, {&RtcpXr::TTL, 8},
      {&RtcpXr::HL, 16},
  };
  int result = 0;
  for (const std::string& piece : sdputil::split(flags, ',')) {
    // Words must match exactly. Unknown ones add nothing, and repeated ones change nothing because
    // the bits are ORed: LOSS with JITT gives 1 | 4 = 5.
    for (const auto& entry : kFlags) {
      if (piece == *entry.word) result |= entry.flag;
    }
  }
  IMS_LOG(2, "%s: Flag : %d", method, result);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Capability negotiation.

bool SdpUtil::ParseMediaCapability(const Medium& medium, std::map<int, std::string>& tcap,
                                   std::map<int, std::string>& acap,
                                   std::map<int, std::string>& pcfg) {
  const std::string method = std::string("SdpUtil::") + __func__ + "()";
  // Without pcfg there is nothing to negotiate, and the three maps stay as the caller passed them.
  // They are not cleared on the other paths either, so old entries would mix with new ones.
  if (!medium.exists(kPcfg)) return false;

  if (medium.exists(kTcap)) {
    for (const resip::Data& value : medium.getValues(kTcap)) {
      std::string line = value.str();
      std::vector<std::string> pieces = sdputil::split(line, ' ');
      if (pieces.size() < 2) {
        IMS_LOG(1, "%s: tcap is broken : %s", method.c_str(), line.c_str());
        return false;
      }
      // One transport protocol per number, counting up from the first.
      int number = sdpinternal::WireInt(pieces[0]);
      for (size_t i = 1; i < pieces.size(); ++i) {
        // "1 RTP/SAVPF RTP/SAVP" fills numbers 1 and 2. This assigns where acap and pcfg append,
        // so a later line that reaches the same number replaces the earlier protocol.
        tcap[number] = pieces[i];
        IMS_LOG(1, "%s: tcap was added : %d -> %s", method.c_str(), number, pieces[i].c_str());
        // Counting past INT_MAX would be signed overflow, which is undefined, so the remaining
        // pieces of the line are dropped.
        if (number == INT_MAX) break;
        ++number;
      }
    }
  }

  // Explicit acap lines take precedence; rtcp-fb values are looked at only when there are none.
  if (medium.exists(kAcap)) {
    if (!ReadNumberedLines(medium.getValues(kAcap), method.c_str(), "acap", acap)) return false;
  } else if (medium.exists(kRtcpFb)) {
    // Without acap lines, every rtcp-fb value is offered as an attribute capability.
    int number = 1;
    for (const resip::Data& value : medium.getValues(kRtcpFb)) {
      std::string line = value.str();
      std::vector<std::string> pieces = sdputil::split(line, ' ');
      if (pieces.size() < 2) {
        IMS_LOG(1, "%s: acap is broken : %s", method.c_str(), line.c_str());
        return false;
      }
      // The value is rebuilt in attribute form: "* nack pli" as the first value becomes capability
      // 1, "rtcp-fb:* nack pli".
      std::string text = kRtcpFb + ":";
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += ' ';
        text += pieces[i];
      }
      Append(acap, number, text);
      IMS_LOG(1, "%s: acap was added : %d -> %s", method.c_str(), number, text.c_str());
      ++number;
    }
  }

  // "1 t=1 a=1,2" is stored under 1 as "t=1 a=1,2", the form that ParseMediaCapabilityCfg takes
  // apart.
  return ReadNumberedLines(medium.getValues(kPcfg), method.c_str(), "pcfg", pcfg);
}

bool SdpUtil::ParseMediaCapabilityCfg(std::string cfg, int& tcapIndex,
                                      std::vector<int>& acapIndexes) {
  // -1 tells the caller that no "t" piece was present; if there are several, the last one wins.
  // acapIndexes is not reset, and new indexes go after those it already holds.
  tcapIndex = -1;
  for (const std::string& piece : sdputil::split(cfg, ' ')) {
    if (piece.empty()) continue;
    // Drops the key letter and the "=" after it, so "a=1,2" leaves "1,2". Pieces starting with
    // other letters are ignored.
    std::string numbers = piece.size() > 2 ? piece.substr(2) : std::string();
    if (piece[0] == 'a') {
      for (const std::string& item : sdputil::split(numbers, ',')) {
        acapIndexes.push_back(sdpinternal::WireInt(item));
      }
    } else if (piece[0] == 't') {
      tcapIndex = sdpinternal::WireInt(numbers);
    }
  }
  IMS_LOG(2, "%s: tcap index : %d", SDPUTIL_METHOD, tcapIndex);
  for (int index : acapIndexes) IMS_LOG(2, "%s: acap index : %d", SDPUTIL_METHOD, index);
  return true;
}

// ---------------------------------------------------------------------------------------
// Bit readers.

void SdpUtil::ConvetCharArrayToBoolVector(const char* data, int length,
                                          std::vector<bool>& bits) {
  // Bits are added after those already in the vector, highest bit of a byte first, the order in
  // which ExpGolomb and BitValue read them: 0x05 becomes 0,0,0,0,0,1,0,1.
  if (!data || length < 1) return;
  bits.reserve(bits.size() + static_cast<size_t>(length) * 8);
  for (int i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(data[i]);
    for (int bit = 7; bit >= 0; --bit) bits.push_back(((byte >> bit) & 1) != 0);
  }
}

bool sdpinternal::ExpGolomb(const std::vector<bool>& bits, int start, int& value,
                           int& length) {
  // Positions are computed in 64 bits so that a start near INT_MAX cannot overflow when the code
  // length is added.
  const long long size = static_cast<long long>(bits.size());
  if (start >= 0) {
    long long zeros = 0;
    while (start + zeros < size && !bits[start + zeros]) ++zeros;
    // A ue(v) code of a 32-bit value has at most 31 leading zeros.
    const long long codeLength = 2 * zeros + 1;
    // The terminating 1 and the bits after it must lie inside the vector. The limit of 31 zeros
    // keeps the code at 63 bits, which fits the 64-bit accumulator.
    if (start + zeros < size && zeros <= 31 && start + codeLength <= size) {
      uint64_t number = 0;
      for (long long i = 0; i < codeLength; ++i) {
        number = (number << 1) | (bits[start + i] ? 1 : 0);
      }
      // The code is read as one number and reduced by one: 00101 has two zeros, length 5, number 5
      // and value 4. Values above INT_MAX come out negative. On failure neither output is touched.
      value = static_cast<int>(static_cast<uint32_t>(number - 1));
      length = static_cast<int>(codeLength);
      return true;
    }
  }
  IMS_LOG(1, "%s: can not find code", "SdpUtil::ExpGolombCodingDecode()");
  return false;
}

void SdpUtil::ExpGolombCodingDecode(std::vector<bool> bits, int start, int& value,
                                    int& length) {
  // The result is dropped, so after a failed read the caller finds its own value and length
  // unchanged and must have set them beforehand.
  sdpinternal::ExpGolomb(bits, start, value, length);
}

bool sdpinternal::BitValue(const std::vector<bool>& bits, int start, int count,
                          unsigned int& value) {
  value = 0;
  // An empty read succeeds with 0, whatever the start position.
  if (count < 1) return true;
  // Bits past the end are not there to read.
  if (start < 0 || static_cast<long long>(start) + count > static_cast<long long>(bits.size())) {
    return false;
  }
  // The first bit read becomes the highest, so 1,0,1 gives 5. With a count above 32 only the last
  // 32 bits remain.
  for (int i = 0; i < count; ++i) value = (value << 1) | (bits[start + i] ? 1u : 0u);
  return true;
}

unsigned int SdpUtil::GetBitValue(std::vector<bool> bits, int start, int count) {
  unsigned int value = 0;
  // A read past the end returns 0 here, just like real zero bits; BitValue tells the two apart.
  sdpinternal::BitValue(bits, start, count, value);
  return value;
}

// ---------------------------------------------------------------------------------------
// EVS.

void SdpUtil::GetEvsRate(const std::string& fmtp, const std::string& key, float& low,
                         float& high, const std::string& defaultValue) {
  std::string value;
  if (!EvsValue(fmtp, key, value)) {
    low = high = DecimalOr(defaultValue, std::string());
    return;
  }
  size_t dash = value.find('-');
  if (dash == std::string::npos) {
    low = high = DecimalOr(value, defaultValue);
    return;
  }
  // "9.6-24.4" gives 9.6 and 24.4. The two ends fall back separately, so "9.6-" keeps its low end
  // and takes the default for the high one.
  low = DecimalOr(value.substr(0, dash), defaultValue);
  high = DecimalOr(value.substr(dash + 1), defaultValue);
}

void SdpUtil::GetEvsBw(const std::string& fmtp, const std::string& key, std::string& value,
                       const std::string& defaultValue) {
  if (!EvsValue(fmtp, key, value)) value = defaultValue;
}

void SdpUtil::GetEvsChAwRecv(const std::string& fmtp, const std::string& key, short& value,
                             const short& defaultValue) {
  std::string text;
  if (!EvsValue(fmtp, key, text)) {
    value = defaultValue;
    return;
  }
  // Digits are checked before strtoll because it returns 0 for text without a number, which would
  // look like a real 0 and hide the default.
  size_t start = text.find_first_not_of(" \t");
  if (start != std::string::npos && (text[start] == '-' || text[start] == '+')) ++start;
  if (start == std::string::npos || start >= text.size() || text[start] < '0' ||
      text[start] > '9') {
    // Not a number: the caller's default.
    value = defaultValue;
    return;
  }
  // Held at 64 bits' ends rather than wrapped, so the clamp below sees the number's sign.
  long long number = std::strtoll(text.c_str(), nullptr, 10);
  // Without the clamp, 70000 would narrow to 4464 in a 16-bit short; here it becomes 32767.
  if (number > SHRT_MAX) number = SHRT_MAX;
  if (number < SHRT_MIN) number = SHRT_MIN;
  value = static_cast<short>(number);
}

std::string SdpUtil::GetEvsCodecName(Codec codec) {
  std::string name = codec.getName().str();
  if (name != CodecList::EVS.getName()) return name;
  const std::string key = CodecParamEvs::BW + "=";
  std::string fmtp = sdpinternal::CodecAttributeValue(codec, Attribute::FMTP);
  if (fmtp.find(key) == std::string::npos) return name;
  std::string bandwidth;
  GetEvsBw(fmtp, key, bandwidth, std::string());
  // Only these spellings add a suffix. Another range, such as "nb-swb", returns the plain codec
  // name.
  if (bandwidth == "fb") return name + "-FB";
  if (bandwidth == "swb") return name + "-SWB";
  if (bandwidth == "nb-wb" || bandwidth == "wb") return name + "-WB";
  if (bandwidth == "nb") return name + "-NB";
  return name;
}

// ---------------------------------------------------------------------------------------
// RTCP-XR.

bool SdpUtil::IsSupportRtcpXr(Medium& medium, bool localSupport) {
  return SupportRtcpXr(medium, localSupport, "SdpUtil::IsSupportRtcpXr()");
}

bool SdpUtil::IsSupportRtcpXr(const Medium& medium, bool localSupport) {
  return SupportRtcpXr(medium, localSupport, "SdpUtil::IsSupportRtcpXr()");
}

int SdpUtil::GetStatFlag(resip::Data& value) {
  return StatFlag(value.str(), "SdpUtil::GetStatFlag()");
}

int SdpUtil::GetStatFlag(const resip::Data& value) {
  return StatFlag(value.str(), "SdpUtil::GetStatFlag()");
}

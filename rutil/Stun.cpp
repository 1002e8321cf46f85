/*
 * Builds, encodes, parses and answers STUN binding messages, with StunMessage as the form between
 * wire and caller. Encoding goes through Writer, which checks room for each append, and parsing
 * walks the attributes with every length checked against the bytes left. The has flags tell which
 * fields count, so both the builder and the parser zero the message first. XOR-mapped addresses
 * stay XOR-ed in the message, and stunXorAddress converts them either way.
 */
#include "rutil/Stun.h"

#include <cstring>

#include "rutil/Random.h"

namespace resip {

namespace {

uint16_t get16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t get32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Appends big-endian values to a fixed buffer. The first write that does not fit clears mOk, and
// all later appends are then dropped, so the encoder needs to ask ok() only once, at the end.
class Writer {
 public:
  Writer(char* buf, unsigned len) : mBuf(reinterpret_cast<unsigned char*>(buf)), mLen(len) {}
  bool ok() const { return mOk; }
  unsigned pos() const { return mPos; }
  void put16(uint16_t v) {
    if (!room(2)) return;
    mBuf[mPos++] = uint8_t(v >> 8);
    mBuf[mPos++] = uint8_t(v);
  }
  void put32(uint32_t v) {
    put16(uint16_t(v >> 16));
    put16(uint16_t(v));
  }
  void putBytes(const void* p, unsigned n) {
    if (!room(n)) return;
    std::memcpy(mBuf + mPos, p, n);
    mPos += n;
  }
  // Overwrites bytes already written and checks no bounds, so at must lie below pos() - 1.
  void set16(unsigned at, uint16_t v) {
    mBuf[at] = uint8_t(v >> 8);
    mBuf[at + 1] = uint8_t(v);
  }
  void putAddress(uint16_t type, const StunAtrAddress4& a) {
    put16(type);
    put16(8);
    put16(IPv4Family);  // reserved byte, then family
    put16(a.ipv4.port);
    put32(a.ipv4.addr);
  }

 private:
  bool room(unsigned n) {
    if (!mOk || mPos + n > mLen) mOk = false;
    return mOk;
  }
  unsigned char* mBuf;
  unsigned mLen;
  unsigned mPos = 0;
  bool mOk = true;
};

// False only when the attribute is malformed; an IPv6 address is skipped (*used false).
bool parseAddress(const unsigned char* p, unsigned len, StunAtrAddress4& out, bool* used) {
  *used = false;
  // Four bytes cover the reserved byte, the family and the port; the family has to be read before
  // the full length can be judged.
  if (len < 4) return false;
  const uint8_t family = p[1];
  if (family != IPv4Family) return true;
  if (len != 8) return false;
  out.family = family;
  out.ipv4.port = get16(p + 2);
  out.ipv4.addr = get32(p + 4);
  *used = true;
  return true;
}

StunAtrAddress4 v4(const StunAddress4& a) {
  StunAtrAddress4 r;
  r.family = IPv4Family;
  r.ipv4 = a;
  return r;
}

}  // namespace

void stunBuildReqSimple(StunMessage* msg, const StunAtrString& username, bool changePort,
                        bool changeIp, unsigned id) {
  std::memset(msg, 0, sizeof(*msg));
  msg->msgHdr.msgType = BindRequestMsg;
  const Data rnd = Random::getCryptoRandom(16);
  std::memcpy(msg->msgHdr.id.octet, rnd.data(), rnd.size() < 16 ? rnd.size() : 16);
  // Only the low 8 bits of id are kept, and an id of 0 leaves the random byte in place.
  if (id != 0) msg->msgHdr.id.octet[0] = static_cast<unsigned char>(id);
  if (changePort || changeIp) {
    msg->hasChangeRequest = true;
    // Asking for both changes gives 6.
    msg->changeRequest = (changeIp ? 4u : 0u) | (changePort ? 2u : 0u);
  }
  if (username.sizeValue > 0) {
    msg->hasUsername = true;
    msg->username = username;
  }
}

unsigned stunEncodeMessage(const StunMessage& msg, char* buf, unsigned bufLen) {
  Writer w(buf, bufLen);
  w.put16(msg.msgHdr.msgType);
  w.put16(0);  // length, filled in below
  w.putBytes(msg.msgHdr.id.octet, 16);
  if (msg.hasMappedAddress) w.putAddress(MappedAddress, msg.mappedAddress);
  if (msg.hasResponseAddress) w.putAddress(ResponseAddress, msg.responseAddress);
  if (msg.hasChangeRequest) {
    w.put16(ChangeRequest);
    w.put16(4);
    w.put32(msg.changeRequest);
  }
  if (msg.hasSourceAddress) w.putAddress(SourceAddress, msg.sourceAddress);
  if (msg.hasChangedAddress) w.putAddress(ChangedAddress, msg.changedAddress);
  if (msg.hasUsername) {
    unsigned n = msg.username.sizeValue;
    if (n > STUN_MAX_STRING) n = STUN_MAX_STRING;
    // Rounds up to a multiple of 4, and this padded length is what goes on the wire: a 5-byte name
    // is sent as 8 bytes and parses back with sizeValue 8, zeros included.
    const unsigned padded = (n + 3) & ~3u;
    w.put16(Username);
    w.put16(uint16_t(padded));
    w.putBytes(msg.username.value, n);
    static const char zeros[4] = {0, 0, 0, 0};
    w.putBytes(zeros, padded - n);
  }
  if (msg.hasXorMappedAddress) w.putAddress(XorMappedAddress, msg.xorMappedAddress);
  if (!w.ok()) return 0;
  // The length leaves out the 20-byte header: a request with only a change request is 28 bytes
  // long and carries 8. Patching after the ok() check ensures that the header was really written.
  w.set16(2, uint16_t(w.pos() - 20));
  return w.pos();
}

bool stunParseMessage(const char* buf, unsigned bufLen, StunMessage& msg) {
  std::memset(&msg, 0, sizeof(msg));
  if (!buf || bufLen < 20) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(buf);
  msg.msgHdr.msgType = get16(p);
  msg.msgHdr.msgLength = get16(p + 2);
  std::memcpy(msg.msgHdr.id.octet, p + 4, 16);
  if (p[0] & 0xc0) return false;  // not STUN: the two top bits are zero
  // The buffer must hold exactly one message; trailing bytes are refused as well as missing ones.
  if (20u + msg.msgHdr.msgLength != bufLen) return false;

  unsigned pos = 20;
  while (pos < bufLen) {
    // pos never passes bufLen, so this subtraction cannot wrap; comparing pos + 4 with bufLen
    // could.
    if (bufLen - pos < 4) return false;
    const uint16_t type = get16(p + pos);
    const uint16_t len = get16(p + pos + 2);
    pos += 4;
    if (len > bufLen - pos) return false;
    const unsigned char* v = p + pos;
    bool used = false;
    switch (type) {
      case MappedAddress:
        if (!parseAddress(v, len, msg.mappedAddress, &used)) return false;
        // The last attribute of a type decides: an IPv6 one after an IPv4 one clears the flag
        // again.
        msg.hasMappedAddress = used;
        break;
      case ResponseAddress:
        if (!parseAddress(v, len, msg.responseAddress, &used)) return false;
        msg.hasResponseAddress = used;
        break;
      case SourceAddress:
        if (!parseAddress(v, len, msg.sourceAddress, &used)) return false;
        msg.hasSourceAddress = used;
        break;
      case ChangedAddress:
        if (!parseAddress(v, len, msg.changedAddress, &used)) return false;
        msg.hasChangedAddress = used;
        break;
      case XorMappedAddress:
      case XorMappedAddressOld:
        if (!parseAddress(v, len, msg.xorMappedAddress, &used)) return false;
        // Two attribute types share this field, so the flag is only ever added to; a skipped IPv6
        // address in one does not hide an IPv4 address from the other.
        msg.hasXorMappedAddress = msg.hasXorMappedAddress || used;
        break;
      case ChangeRequest:
        if (len != 4) return false;
        msg.hasChangeRequest = true;
        msg.changeRequest = get32(v);
        break;
      case Username:
        // Keeps the copy within value. A name of 256 bytes fills it without a terminator, so
        // readers must go by sizeValue.
        if (len > STUN_MAX_STRING) return false;
        msg.hasUsername = true;
        std::memcpy(msg.username.value, v, len);
        msg.username.sizeValue = len;
        break;
      default:
        break;  // attributes this code does not use
    }
    // RFC 5389 pads every attribute to 4 bytes; RFC 3489 ones are already multiples.
    const unsigned padded = (len + 3u) & ~3u;
    // The last attribute may come without its padding: with len 5 and 5 bytes left the message
    // ends here, but with 6 left it is malformed.
    if (padded > bufLen - pos) {
      if (len != bufLen - pos) return false;
      pos = bufLen;
    } else {
      pos += padded;
    }
  }
  return true;
}

// If the id starts with the bytes 21 12 a4 42 (hex), the port mask is 0x2112: port 5060 (0x13c4)
// becomes 0x32d6, and a second call gives 5060 back.
StunAddress4 stunXorAddress(const StunAddress4& xored, const UInt128& id) {
  const uint32_t mask = get32(id.octet);
  StunAddress4 r;
  r.addr = xored.addr ^ mask;
  r.port = uint16_t(xored.port ^ uint16_t(mask >> 16));
  return r;
}

bool stunServerProcessMsg(const char* buf, unsigned bufLen, const StunAddress4& from,
                          const StunAddress4& myAddr, const StunAddress4& altAddr,
                          StunMessage* resp) {
  StunMessage req;
  // The request is parsed into a local, so resp stays untouched when the answer is false.
  if (!stunParseMessage(buf, bufLen, req) || req.msgHdr.msgType != BindRequestMsg) {
    return false;
  }
  std::memset(resp, 0, sizeof(*resp));
  resp->msgHdr.msgType = BindResponseMsg;
  // Only the id is copied, which lets the client match the answer to its request; msgLength stays
  // 0 because stunEncodeMessage works out the length itself.
  resp->msgHdr.id = req.msgHdr.id;
  resp->hasMappedAddress = true;
  resp->mappedAddress = v4(from);
  resp->hasXorMappedAddress = true;
  // The XOR is its own inverse.
  resp->xorMappedAddress = v4(stunXorAddress(from, req.msgHdr.id));
  resp->hasSourceAddress = true;
  resp->sourceAddress = v4(myAddr);
  resp->hasChangedAddress = true;
  resp->changedAddress = v4(altAddr);
  return true;
}

}  // namespace resip

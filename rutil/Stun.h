#pragma once
// The STUN (RFC 3489 / RFC 5389) binding exchange over IPv4, as a SIP UDP transport needs
// it: build and encode a binding request, parse a binding response (MAPPED-ADDRESS or
// XOR-MAPPED-ADDRESS), and answer a binding request. Addresses and ports are in host order.
#include <cstdint>

namespace resip {

constexpr uint16_t BindRequestMsg = 0x0001;
constexpr uint16_t BindResponseMsg = 0x0101;
constexpr uint16_t BindErrorResponseMsg = 0x0111;

constexpr uint16_t MappedAddress = 0x0001;
constexpr uint16_t ResponseAddress = 0x0002;
constexpr uint16_t ChangeRequest = 0x0003;
constexpr uint16_t SourceAddress = 0x0004;
constexpr uint16_t ChangedAddress = 0x0005;
constexpr uint16_t Username = 0x0006;
constexpr uint16_t XorMappedAddress = 0x0020;
constexpr uint16_t XorMappedAddressOld = 0x8020;  // value used before RFC 5389

constexpr uint8_t IPv4Family = 0x01;
constexpr unsigned STUN_MAX_MESSAGE_SIZE = 2048;
constexpr unsigned STUN_MAX_STRING = 256;

struct UInt128 {
  unsigned char octet[16];
};

struct StunAddress4 {
  uint16_t port;
  uint32_t addr;
};

struct StunAtrAddress4 {
  uint8_t family;
  StunAddress4 ipv4;
};

struct StunAtrString {
  char value[STUN_MAX_STRING];
  uint16_t sizeValue;  // 0: absent
};

struct StunMsgHdr {
  uint16_t msgType;
  uint16_t msgLength;  // bytes after the 20-byte header
  UInt128 id;          // the 16 bytes after type and length (RFC 5389: cookie + id)
};

struct StunMessage {
  StunMsgHdr msgHdr;
  bool hasMappedAddress;
  StunAtrAddress4 mappedAddress;
  bool hasResponseAddress;
  StunAtrAddress4 responseAddress;
  bool hasChangeRequest;
  uint32_t changeRequest;
  bool hasSourceAddress;
  StunAtrAddress4 sourceAddress;
  bool hasChangedAddress;
  StunAtrAddress4 changedAddress;
  bool hasUsername;
  StunAtrString username;
  bool hasXorMappedAddress;
  StunAtrAddress4 xorMappedAddress;  // as on the wire (still XOR-ed)
};

// A binding request with a random transaction id whose first byte is id (when not 0).
void stunBuildReqSimple(StunMessage* msg, const StunAtrString& username, bool changePort,
                        bool changeIp, unsigned id = 0);

// Encodes into buf; the length written, or 0 when buf is too small.
unsigned stunEncodeMessage(const StunMessage& msg, char* buf, unsigned bufLen);

// Parses a whole message; false for anything malformed (the message is then unspecified).
// IPv6 addresses and unknown attributes are skipped.
bool stunParseMessage(const char* buf, unsigned bufLen, StunMessage& msg);

// The address and port of an XOR-MAPPED-ADDRESS: the address XOR-ed with the first 32
// bits of the transaction-id field, the port with their upper 16 bits.
StunAddress4 stunXorAddress(const StunAddress4& xored, const UInt128& id);

// Answers a binding request from `from` received at myAddr: resp gets MAPPED-ADDRESS and
// XOR-MAPPED-ADDRESS of `from`, SOURCE-ADDRESS myAddr and CHANGED-ADDRESS altAddr, and the
// request's transaction id. The answer always goes back to `from`: a RESPONSE-ADDRESS in
// the request is ignored, and change requests are not served (no secondary address).
// False when buf is not a well-formed binding request.
bool stunServerProcessMsg(const char* buf, unsigned bufLen, const StunAddress4& from,
                          const StunAddress4& myAddr, const StunAddress4& altAddr,
                          StunMessage* resp);

}  // namespace resip

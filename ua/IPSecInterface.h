#pragma once
// The kernel's IPsec associations and policies of one security agreement (ESP, transport
// mode), installed and removed over a PF_KEY v2 socket shared by all objects.
#include <cstdint>
#include <string>

class IPSecInterface {
 public:
  enum IPSecIPVersion { IPSEC_IP_INVALID = -1, IPSEC_IPV4 = 0, IPSEC_IPV6 = 1 };

  enum { OP_ADD = 1, OP_DELETE = 3 };
  enum { DIR_INBOUND = 1, DIR_OUTBOUND = 2 };

  static constexpr int kRequestSize = 2048;
  static constexpr int kReplySize = 1024;
  static constexpr uint32_t kMaxReqId = 32000;

  IPSecInterface();
  virtual ~IPSecInterface();
  IPSecInterface(const IPSecInterface&) = delete;
  IPSecInterface& operator=(const IPSecInterface&) = delete;

  void SetIPSecInformation(unsigned spiUcPs, unsigned spiUsPc, unsigned spiPcUS,
                           unsigned spiPsUC, unsigned PortUc, unsigned PortUs, unsigned PortPc,
                           unsigned PortPs, std::string encAlgo, std::string encKey,
                           std::string authAlgo, std::string authKey, std::string ipVersion,
                           std::string localIp, std::string proxyIp);

  // Takes a reference on the shared socket, opening it for the first one.
  static int Initialize();

  // op 1 adds, op 3 deletes. 0 when every message was answered without error, else -1
  // (all four messages are still sent).
  int IPSecOperateOnSPD(int op);
  int IPSecOperateOnSAD(int op);

  // One message and its reply: 0, or -1 when the socket fails, no matching reply arrives
  // within the reply timeout, or the kernel answers with an error.
  int IPSecApplySAPolicy(int op, int direction, const std::string& src, const std::string& dst,
                         uint32_t srcPort, uint32_t dstPort);
  int IPSecApplySAAssoc(int op, const std::string& src, const std::string& dst,
                        uint32_t srcPort, uint32_t dstPort, uint32_t spi);

  void IPSecSetIpAddress(int extType, IPSecIPVersion version, const std::string& address,
                         int port, int* offset);
  void IPSecSetSAKey(unsigned extType, std::string key, int* offset);
  int IPSecSetSAKeyAuth(unsigned extType, void* key, int keyLength, int* offset);

  // A bare 16-byte message of `type` for ESP (flushes) and its reply: 0 or -1.
  static int IPSecDataReset(int type);

  // Bound on the wait for each reply.
  static void SetReplyTimeoutMs(int ms);
  static int ReplyTimeoutMs();

  // Shared counters, readable for diagnostics and settable by tests.
  static uint32_t NextSequence();
  static uint32_t NextPolicyReqId();
  static uint32_t NextAssocReqId();
  static void SetCounters(uint32_t sequence, uint32_t policyReqId, uint32_t assocReqId);
  static int SocketFd();
  static int RefCount();

  unsigned EncAlgoNumber() const { return mEncAlgoNum; }
  unsigned AuthAlgoNumber() const { return mAuthAlgoNum; }
  IPSecIPVersion IpVersion() const { return mIpVersionNum; }
  size_t EncKeyLength() const { return mEncKey.size(); }
  size_t AuthKeyLength() const { return mAuthKey.size(); }

 private:
  int WriteHeader(uint8_t type);
  void FinishHeader(int length);
  bool Room(int offset, size_t bytes);
  static int Exchange(const void* data, size_t length, const char* who);

  unsigned mSpiUcPs = 0;
  unsigned mSpiUsPc = 0;
  unsigned mSpiPcUS = 0;
  unsigned mSpiPsUC = 0;
  unsigned mPortUc = 0;
  unsigned mPortUs = 0;
  unsigned mPortPc = 0;
  unsigned mPortPs = 0;
  std::string mEncAlgo;
  unsigned mEncAlgoNum = 0;
  std::string mEncKey;
  std::string mAuthAlgo;
  unsigned mAuthAlgoNum = 0;
  std::string mAuthKey;
  std::string mIpVersion;
  IPSecIPVersion mIpVersionNum = IPSEC_IP_INVALID;
  std::string mLocalIp;
  std::string mProxyIp;
  bool mHasReference = false;
  bool mOverflow = false;  // a writer found no room: the message is not sent
  unsigned char mRequest[kRequestSize];
  unsigned char mReply[kReplySize];
};

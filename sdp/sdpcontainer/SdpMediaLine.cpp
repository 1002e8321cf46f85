#include "sdp/sdpcontainer/SdpMediaLine.h"

#include "sdp/sdpcontainer/EnumText.h"

namespace sdpcontainer {

using detail::EnumText;
using detail::ParseEnum;

#define SDP_TABLE_SIZE_CHECK(name)                                                           \
  static_assert(                                                                             \
      sizeof(SdpMediaLine::name##String) / sizeof(const char*) == SdpMediaLine::name##Count, \
      #name " table size")

const char* const SdpMediaLine::SdpMediaTypeString[] = {"NONE", "UNKNOWN",     "AUDIO",  "VIDEO",
                                                        "TEXT", "APPLICATION", "MESSAGE"};
const char* const SdpMediaLine::SdpTransportProtocolTypeString[] = {
    "NONE",     "UNKNOWN",  "UDP",
    "RTP/AVP",  "RTP/SAVP", "RTP/SAVPF",
    "TCP",      "TCP/RTP/AVP", "TCP/TLS",
    "UDP/TLS",  "DCCP/TLS", "DCCP/TLS/RTP/SAVP",
    "UDP/TLS/RTP/SAVP", "TCP/TLS/RTP/SAVP", "RTP/AVPF"};
const char* const SdpMediaLine::SdpEncryptionMethodString[] = {"NONE", "CLEAR", "BASE64", "URI",
                                                               "PROMPT"};
const char* const SdpMediaLine::SdpDirectionTypeString[] = {"NONE", "SENDRECV", "SENDONLY",
                                                            "RECVONLY", "INACTIVE"};
const char* const SdpMediaLine::SdpOrientationTypeString[] = {"NONE", "PORTRAIT", "LANDSCAPE",
                                                              "SEASCAPE"};
const char* const SdpMediaLine::SdpTcpSetupAttributeString[] = {"NONE", "ACTIVE", "PASSIVE",
                                                                "ACTPASS", "HOLDCONN"};
const char* const SdpMediaLine::SdpTcpConnectionAttributeString[] = {"NONE", "NEW", "EXISTING"};
const char* const SdpMediaLine::SdpCryptoSuiteTypeString[] = {
    "NONE", "AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32", "F8_128_HMAC_SHA1_80"};
const char* const SdpMediaLine::SdpCryptoKeyMethodString[] = {"NONE", "INLINE"};
const char* const SdpMediaLine::SdpCryptoSrtpFecOrderTypeString[] = {"NONE", "FEC_SRTP",
                                                                     "SRTP_FEC"};
const char* const SdpMediaLine::SdpFingerPrintHashFuncTypeString[] = {
    "NONE", "SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512", "MD5", "MD2"};
const char* const SdpMediaLine::SdpKeyManagementProtocolTypeString[] = {"NONE", "MIKEY"};
const char* const SdpMediaLine::SdpPreConditionTypeString[] = {"NONE", "QOS"};
const char* const SdpMediaLine::SdpPreConditionStrengthTypeString[] = {
    "MANDATORY", "OPTIONAL", "NONE", "FAILURE", "UNKNOWN"};
const char* const SdpMediaLine::SdpPreConditionStatusTypeString[] = {"NONE", "E2E", "LOCAL",
                                                                     "REMOTE"};
const char* const SdpMediaLine::SdpPreConditionDirectionTypeString[] = {"NONE", "SEND", "RECV",
                                                                        "SENDRECV"};

SDP_TABLE_SIZE_CHECK(SdpMediaType);
SDP_TABLE_SIZE_CHECK(SdpTransportProtocolType);
SDP_TABLE_SIZE_CHECK(SdpEncryptionMethod);
SDP_TABLE_SIZE_CHECK(SdpDirectionType);
SDP_TABLE_SIZE_CHECK(SdpOrientationType);
SDP_TABLE_SIZE_CHECK(SdpTcpSetupAttribute);
SDP_TABLE_SIZE_CHECK(SdpTcpConnectionAttribute);
SDP_TABLE_SIZE_CHECK(SdpCryptoSuiteType);
SDP_TABLE_SIZE_CHECK(SdpCryptoKeyMethod);
SDP_TABLE_SIZE_CHECK(SdpCryptoSrtpFecOrderType);
SDP_TABLE_SIZE_CHECK(SdpFingerPrintHashFuncType);
SDP_TABLE_SIZE_CHECK(SdpKeyManagementProtocolType);
SDP_TABLE_SIZE_CHECK(SdpPreConditionType);
SDP_TABLE_SIZE_CHECK(SdpPreConditionStrengthType);
SDP_TABLE_SIZE_CHECK(SdpPreConditionStatusType);
SDP_TABLE_SIZE_CHECK(SdpPreConditionDirectionType);

SdpMediaLine::SdpMediaLine()
    : mMediaType(MEDIA_TYPE_NONE),
      mTransportProtocolType(PROTOCOL_TYPE_NONE),
      mEncryptionMethod(ENCRYPTION_METHOD_NONE),
      mDirection(DIRECTION_TYPE_NONE),
      mPacketTime(0),
      mMaxPacketTime(0),
      mOrientation(ORIENTATION_TYPE_NONE),
      mFrameRate(0),
      mQuality(0),
      mTcpSetupAttribute(TCP_SETUP_ATTRIBUTE_NONE),
      mTcpConnectionAttribute(TCP_CONNECTION_ATTRIBUTE_NONE),
      mFingerPrintHashFunction(FINGERPRINT_HASH_FUNC_NONE),
      mKeyManagementProtocol(KEYMANAGEMENT_PROTOCOL_NONE),
      mMaximumPacketRate(0.0),
      mRtpCandidatePresent(false),
      mRtcpCandidatePresent(false) {}

SdpMediaLine::SdpMediaLine(const SdpMediaLine& rhs) = default;
SdpMediaLine& SdpMediaLine::operator=(const SdpMediaLine& rhs) = default;
SdpMediaLine::~SdpMediaLine() = default;

void SdpMediaLine::setMediaType(const char* mediaTypeText) {
  mMediaTypeString = mediaTypeText;
  mMediaType = getMediaTypeFromString(mediaTypeText);
}

void SdpMediaLine::setTransportProtocolType(const char* protocolText) {
  mTransportProtocolTypeString = protocolText;
  mTransportProtocolType = getTransportProtocolTypeFromString(protocolText);
}

void SdpMediaLine::addCandidate(SdpCandidate& candidate) {
  for (const SdpConnection& connection : mConnections) {
    if (connection.getPort() == candidate.getPort() &&
        connection.getAddress() == candidate.getConnectionAddress()) {
      mRtpCandidatePresent = true;
      candidate.setInUse(true);
      break;
    }
  }
  for (const SdpConnection& connection : mRtcpConnections) {
    if (connection.getPort() == candidate.getPort() &&
        connection.getAddress() == candidate.getConnectionAddress()) {
      mRtcpCandidatePresent = true;
      candidate.setInUse(true);
      break;
    }
  }
  mCandidates.insert(candidate);
}

void SdpMediaLine::addCandidate(const char* foundation, unsigned int id,
                                SdpCandidate::SdpCandidateTransportType transport,
                                uint64_t priority, const char* connectionAddress, unsigned int port,
                                SdpCandidate::SdpCandidateType candidateType,
                                const char* relatedAddress, unsigned int relatedPort) {
  SdpCandidate candidate(foundation, id, transport, priority, connectionAddress, port,
                         candidateType, relatedAddress, relatedPort, false);
  addCandidate(candidate);
}

SdpMediaLine::SdpMediaType SdpMediaLine::getMediaTypeFromString(const char* type) {
  static const EnumText<SdpMediaType> table[] = {
      {"audio", MEDIA_TYPE_AUDIO},     {"video", MEDIA_TYPE_VIDEO},
      {"text", MEDIA_TYPE_TEXT},       {"application", MEDIA_TYPE_APPLICATION},
      {"message", MEDIA_TYPE_MESSAGE},
  };
  return ParseEnum(type, table, MEDIA_TYPE_UNKNOWN);
}

SdpMediaLine::SdpTransportProtocolType SdpMediaLine::getTransportProtocolTypeFromString(
    const char* type) {
  static const EnumText<SdpTransportProtocolType> table[] = {
      {"udp", PROTOCOL_TYPE_UDP},
      {"RTP/AVP", PROTOCOL_TYPE_RTP_AVP},
      {"RTP/SAVP", PROTOCOL_TYPE_RTP_SAVP},
      {"RTP/SAVPF", PROTOCOL_TYPE_RTP_SAVPF},
      {"TCP", PROTOCOL_TYPE_TCP},
      {"TCP/RTP/AVP", PROTOCOL_TYPE_TCP_RTP_AVP},
      {"TCP/TLS", PROTOCOL_TYPE_TCP_TLS},
      {"UDP/TLS", PROTOCOL_TYPE_UDP_TLS},
      {"DCCP/TLS", PROTOCOL_TYPE_DCCP_TLS},
      {"DCCP/TLS/RTP/SAVP", PROTOCOL_TYPE_DCCP_TLS_RTP_SAVP},
      {"UDP/TLS/RTP/SAVP", PROTOCOL_TYPE_UDP_TLS_RTP_SAVP},
      {"TCP/TLS/RTP/SAVP", PROTOCOL_TYPE_TCP_TLS_RTP_SAVP},
      {"RTP/AVPF", PROTOCOL_TYPE_RTP_AVPF},
  };
  return ParseEnum(type, table, PROTOCOL_TYPE_UNKNOWN);
}

SdpMediaLine::SdpOrientationType SdpMediaLine::getOrientationTypeFromString(const char* type) {
  static const EnumText<SdpOrientationType> table[] = {
      {"portrait", ORIENTATION_TYPE_PORTRAIT},
      {"landscape", ORIENTATION_TYPE_LANDSCAPE},
      {"seascape", ORIENTATION_TYPE_SEASCAPE},
  };
  return ParseEnum(type, table, ORIENTATION_TYPE_NONE);
}

SdpMediaLine::SdpTcpSetupAttribute SdpMediaLine::getTcpSetupAttributeFromString(
    const char* attrib) {
  static const EnumText<SdpTcpSetupAttribute> table[] = {
      {"active", TCP_SETUP_ATTRIBUTE_ACTIVE},
      {"passive", TCP_SETUP_ATTRIBUTE_PASSIVE},
      {"actpass", TCP_SETUP_ATTRIBUTE_ACTPASS},
      {"holdconn", TCP_SETUP_ATTRIBUTE_HOLDCONN},
  };
  return ParseEnum(attrib, table, TCP_SETUP_ATTRIBUTE_NONE);
}

SdpMediaLine::SdpTcpConnectionAttribute SdpMediaLine::getTcpConnectionAttributeFromString(
    const char* attrib) {
  static const EnumText<SdpTcpConnectionAttribute> table[] = {
      {"new", TCP_CONNECTION_ATTRIBUTE_NEW},
      {"existing", TCP_CONNECTION_ATTRIBUTE_EXISTING},
  };
  return ParseEnum(attrib, table, TCP_CONNECTION_ATTRIBUTE_NONE);
}

SdpMediaLine::SdpCryptoSuiteType SdpMediaLine::getCryptoSuiteTypeFromString(const char* type) {
  static const EnumText<SdpCryptoSuiteType> table[] = {
      {"AES_CM_128_HMAC_SHA1_80", CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_80},
      {"AES_CM_128_HMAC_SHA1_32", CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_32},
      {"F8_128_HMAC_SHA1_80", CRYPTO_SUITE_TYPE_F8_128_HMAC_SHA1_80},
  };
  return ParseEnum(type, table, CRYPTO_SUITE_TYPE_NONE);
}

SdpMediaLine::SdpCryptoKeyMethod SdpMediaLine::getCryptoKeyMethodFromString(const char* type) {
  static const EnumText<SdpCryptoKeyMethod> table[] = {{"inline", CRYPTO_KEY_METHOD_INLINE}};
  return ParseEnum(type, table, CRYPTO_KEY_METHOD_NONE);
}

SdpMediaLine::SdpCryptoSrtpFecOrderType SdpMediaLine::SdpCrypto::getSrtpFecOrderFromString(
    const char* order) {
  static const EnumText<SdpCryptoSrtpFecOrderType> table[] = {
      {"FEC_SRTP", CRYPTO_SRTP_FEC_ORDER_TYPE_FEC_SRTP},
      {"SRTP_FEC", CRYPTO_SRTP_FEC_ORDER_TYPE_SRTP_FEC},
  };
  return ParseEnum(order, table, CRYPTO_SRTP_FEC_ORDER_TYPE_NONE);
}

SdpMediaLine::SdpFingerPrintHashFuncType SdpMediaLine::getFingerPrintHashFuncTypeFromString(
    const char* type) {
  static const EnumText<SdpFingerPrintHashFuncType> table[] = {
      {"sha-1", FINGERPRINT_HASH_FUNC_SHA_1},     {"sha-224", FINGERPRINT_HASH_FUNC_SHA_224},
      {"sha-256", FINGERPRINT_HASH_FUNC_SHA_256}, {"sha-384", FINGERPRINT_HASH_FUNC_SHA_384},
      {"sha-512", FINGERPRINT_HASH_FUNC_SHA_512}, {"md5", FINGERPRINT_HASH_FUNC_MD5},
      {"md2", FINGERPRINT_HASH_FUNC_MD2},
  };
  return ParseEnum(type, table, FINGERPRINT_HASH_FUNC_NONE);
}

SdpMediaLine::SdpKeyManagementProtocolType SdpMediaLine::getKeyManagementProtocolTypeFromString(
    const char* type) {
  static const EnumText<SdpKeyManagementProtocolType> table[] = {
      {"mikey", KEYMANAGEMENT_PROTOCOL_MIKEY}};
  return ParseEnum(type, table, KEYMANAGEMENT_PROTOCOL_NONE);
}

SdpMediaLine::SdpPreConditionType SdpMediaLine::getPreConditionTypeFromString(const char* type) {
  static const EnumText<SdpPreConditionType> table[] = {{"qos", PRECONDITION_TYPE_QOS}};
  return ParseEnum(type, table, PRECONDITION_TYPE_NONE);
}

SdpMediaLine::SdpPreConditionStrengthType SdpMediaLine::getPreConditionStrengthTypeFromString(
    const char* type) {
  static const EnumText<SdpPreConditionStrengthType> table[] = {
      {"mandatory", PRECONDITION_STRENGTH_MANDATORY}, {"optional", PRECONDITION_STRENGTH_OPTIONAL},
      {"none", PRECONDITION_STRENGTH_NONE},           {"failure", PRECONDITION_STRENGTH_FAILURE},
      {"unknown", PRECONDITION_STRENGTH_UNKNOWN},
  };
  return ParseEnum(type, table, PRECONDITION_STRENGTH_NONE);
}

SdpMediaLine::SdpPreConditionStatusType SdpMediaLine::getPreConditionStatusTypeFromString(
    const char* type) {
  static const EnumText<SdpPreConditionStatusType> table[] = {
      {"e2e", PRECONDITION_STATUS_E2E},
      {"local", PRECONDITION_STATUS_LOCAL},
      {"remote", PRECONDITION_STATUS_REMOTE},
  };
  return ParseEnum(type, table, PRECONDITION_STATUS_NONE);
}

SdpMediaLine::SdpPreConditionDirectionType SdpMediaLine::getPreConditionDirectionTypeFromString(
    const char* type) {
  static const EnumText<SdpPreConditionDirectionType> table[] = {
      {"send", PRECONDITION_DIRECTION_SEND},
      {"recv", PRECONDITION_DIRECTION_RECV},
      {"sendrecv", PRECONDITION_DIRECTION_SENDRECV},
  };
  return ParseEnum(type, table, PRECONDITION_DIRECTION_NONE);
}

}  // namespace sdpcontainer

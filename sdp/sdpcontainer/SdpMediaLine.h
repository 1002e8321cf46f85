#pragma once
// One media description (m= section) of the structured model: codecs, destinations,
// bandwidths, direction, SRTP crypto, fingerprint, preconditions, ICE candidates and the
// potential configurations of capability negotiation.
#include <cstdint>
#include <list>
#include <set>

#include "rutil/Data.h"
#include "sdp/sdpcontainer/Sdp.h"
#include "sdp/sdpcontainer/SdpCandidate.h"
#include "sdp/sdpcontainer/SdpCandidatePair.h"
#include "sdp/sdpcontainer/SdpCodec.h"

namespace sdpcontainer {

class SdpMediaLine {
 public:
  enum SdpMediaType {
    MEDIA_TYPE_NONE = 0,
    MEDIA_TYPE_UNKNOWN = 1,
    MEDIA_TYPE_AUDIO = 2,
    MEDIA_TYPE_VIDEO = 3,
    MEDIA_TYPE_TEXT = 4,
    MEDIA_TYPE_APPLICATION = 5,
    MEDIA_TYPE_MESSAGE = 6,
  };
  static const char* const SdpMediaTypeString[];
  static const unsigned SdpMediaTypeCount = 7;

  // RTP/AVPF comes last so that the other values keep their numbers.
  enum SdpTransportProtocolType {
    PROTOCOL_TYPE_NONE = 0,
    PROTOCOL_TYPE_UNKNOWN = 1,
    PROTOCOL_TYPE_UDP = 2,
    PROTOCOL_TYPE_RTP_AVP = 3,
    PROTOCOL_TYPE_RTP_SAVP = 4,
    PROTOCOL_TYPE_RTP_SAVPF = 5,
    PROTOCOL_TYPE_TCP = 6,
    PROTOCOL_TYPE_TCP_RTP_AVP = 7,
    PROTOCOL_TYPE_TCP_TLS = 8,
    PROTOCOL_TYPE_UDP_TLS = 9,
    PROTOCOL_TYPE_DCCP_TLS = 10,
    PROTOCOL_TYPE_DCCP_TLS_RTP_SAVP = 11,
    PROTOCOL_TYPE_UDP_TLS_RTP_SAVP = 12,
    PROTOCOL_TYPE_TCP_TLS_RTP_SAVP = 13,
    PROTOCOL_TYPE_RTP_AVPF = 14,
  };
  static const char* const SdpTransportProtocolTypeString[];
  static const unsigned SdpTransportProtocolTypeCount = 15;

  enum SdpEncryptionMethod {
    ENCRYPTION_METHOD_NONE = 0,
    ENCRYPTION_METHOD_CLEAR = 1,
    ENCRYPTION_METHOD_BASE64 = 2,
    ENCRYPTION_METHOD_URI = 3,
    ENCRYPTION_METHOD_PROMPT = 4,
  };
  static const char* const SdpEncryptionMethodString[];
  static const unsigned SdpEncryptionMethodCount = 5;

  enum SdpDirectionType {
    DIRECTION_TYPE_NONE = 0,
    DIRECTION_TYPE_SENDRECV = 1,
    DIRECTION_TYPE_SENDONLY = 2,
    DIRECTION_TYPE_RECVONLY = 3,
    DIRECTION_TYPE_INACTIVE = 4,
  };
  static const char* const SdpDirectionTypeString[];
  static const unsigned SdpDirectionTypeCount = 5;

  enum SdpOrientationType {
    ORIENTATION_TYPE_NONE = 0,
    ORIENTATION_TYPE_PORTRAIT = 1,
    ORIENTATION_TYPE_LANDSCAPE = 2,
    ORIENTATION_TYPE_SEASCAPE = 3,
  };
  static const char* const SdpOrientationTypeString[];
  static const unsigned SdpOrientationTypeCount = 4;

  enum SdpTcpSetupAttribute {
    TCP_SETUP_ATTRIBUTE_NONE = 0,
    TCP_SETUP_ATTRIBUTE_ACTIVE = 1,
    TCP_SETUP_ATTRIBUTE_PASSIVE = 2,
    TCP_SETUP_ATTRIBUTE_ACTPASS = 3,
    TCP_SETUP_ATTRIBUTE_HOLDCONN = 4,
  };
  static const char* const SdpTcpSetupAttributeString[];
  static const unsigned SdpTcpSetupAttributeCount = 5;

  enum SdpTcpConnectionAttribute {
    TCP_CONNECTION_ATTRIBUTE_NONE = 0,
    TCP_CONNECTION_ATTRIBUTE_NEW = 1,
    TCP_CONNECTION_ATTRIBUTE_EXISTING = 2,
  };
  static const char* const SdpTcpConnectionAttributeString[];
  static const unsigned SdpTcpConnectionAttributeCount = 3;

  enum SdpCryptoSuiteType {
    CRYPTO_SUITE_TYPE_NONE = 0,
    CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_80 = 1,
    CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_32 = 2,
    CRYPTO_SUITE_TYPE_F8_128_HMAC_SHA1_80 = 3,
  };
  static const char* const SdpCryptoSuiteTypeString[];
  static const unsigned SdpCryptoSuiteTypeCount = 4;

  enum SdpCryptoKeyMethod {
    CRYPTO_KEY_METHOD_NONE = 0,
    CRYPTO_KEY_METHOD_INLINE = 1,
  };
  static const char* const SdpCryptoKeyMethodString[];
  static const unsigned SdpCryptoKeyMethodCount = 2;

  enum SdpCryptoSrtpFecOrderType {
    CRYPTO_SRTP_FEC_ORDER_TYPE_NONE = 0,
    CRYPTO_SRTP_FEC_ORDER_TYPE_FEC_SRTP = 1,
    CRYPTO_SRTP_FEC_ORDER_TYPE_SRTP_FEC = 2,
  };
  static const char* const SdpCryptoSrtpFecOrderTypeString[];
  static const unsigned SdpCryptoSrtpFecOrderTypeCount = 3;

  enum SdpFingerPrintHashFuncType {
    FINGERPRINT_HASH_FUNC_NONE = 0,
    FINGERPRINT_HASH_FUNC_SHA_1 = 1,
    FINGERPRINT_HASH_FUNC_SHA_224 = 2,
    FINGERPRINT_HASH_FUNC_SHA_256 = 3,
    FINGERPRINT_HASH_FUNC_SHA_384 = 4,
    FINGERPRINT_HASH_FUNC_SHA_512 = 5,
    FINGERPRINT_HASH_FUNC_MD5 = 6,
    FINGERPRINT_HASH_FUNC_MD2 = 7,
  };
  static const char* const SdpFingerPrintHashFuncTypeString[];
  static const unsigned SdpFingerPrintHashFuncTypeCount = 8;

  enum SdpKeyManagementProtocolType {
    KEYMANAGEMENT_PROTOCOL_NONE = 0,
    KEYMANAGEMENT_PROTOCOL_MIKEY = 1,
  };
  static const char* const SdpKeyManagementProtocolTypeString[];
  static const unsigned SdpKeyManagementProtocolTypeCount = 2;

  enum SdpPreConditionType {
    PRECONDITION_TYPE_NONE = 0,
    PRECONDITION_TYPE_QOS = 1,
  };
  static const char* const SdpPreConditionTypeString[];
  static const unsigned SdpPreConditionTypeCount = 2;

  enum SdpPreConditionStrengthType {
    PRECONDITION_STRENGTH_MANDATORY = 0,
    PRECONDITION_STRENGTH_OPTIONAL = 1,
    PRECONDITION_STRENGTH_NONE = 2,
    PRECONDITION_STRENGTH_FAILURE = 3,
    PRECONDITION_STRENGTH_UNKNOWN = 4,
  };
  static const char* const SdpPreConditionStrengthTypeString[];
  static const unsigned SdpPreConditionStrengthTypeCount = 5;

  enum SdpPreConditionStatusType {
    PRECONDITION_STATUS_NONE = 0,
    PRECONDITION_STATUS_E2E = 1,
    PRECONDITION_STATUS_LOCAL = 2,
    PRECONDITION_STATUS_REMOTE = 3,
  };
  static const char* const SdpPreConditionStatusTypeString[];
  static const unsigned SdpPreConditionStatusTypeCount = 4;

  enum SdpPreConditionDirectionType {
    PRECONDITION_DIRECTION_NONE = 0,
    PRECONDITION_DIRECTION_SEND = 1,
    PRECONDITION_DIRECTION_RECV = 2,
    PRECONDITION_DIRECTION_SENDRECV = 3,
  };
  static const char* const SdpPreConditionDirectionTypeString[];
  static const unsigned SdpPreConditionDirectionTypeCount = 4;

  class SdpConnection {
   public:
    SdpConnection(Sdp::SdpNetType netType = Sdp::NET_TYPE_NONE,
                  Sdp::SdpAddressType addressType = Sdp::ADDRESS_TYPE_NONE,
                  const char* address = nullptr, unsigned int port = 0,
                  unsigned int multicastIpV4Ttl = 0)
        : mNetType(netType),
          mAddressType(addressType),
          mAddress(address),
          mPort(port),
          mMulticastIpV4Ttl(multicastIpV4Ttl) {}

    Sdp::SdpNetType getNetType() const { return mNetType; }
    Sdp::SdpAddressType getAddressType() const { return mAddressType; }
    const resip::Data& getAddress() const { return mAddress; }
    unsigned int getPort() const { return mPort; }
    unsigned int getMulticastIpV4Ttl() const { return mMulticastIpV4Ttl; }
    void setNetType(Sdp::SdpNetType netType) { mNetType = netType; }
    void setAddressType(Sdp::SdpAddressType addressType) { mAddressType = addressType; }
    void setAddress(const char* address) { mAddress = address; }
    void setPort(unsigned int port) { mPort = port; }
    void setMulticastIpV4Ttl(unsigned int ttl) { mMulticastIpV4Ttl = ttl; }

   private:
    Sdp::SdpNetType mNetType;
    Sdp::SdpAddressType mAddressType;
    resip::Data mAddress;
    unsigned int mPort;
    unsigned int mMulticastIpV4Ttl;
  };
  using ConnectionList = std::list<SdpConnection>;

  class SdpCrypto {
   public:
    class SdpCryptoKeyParam {
     public:
      SdpCryptoKeyParam(SdpCryptoKeyMethod keyMethod = CRYPTO_KEY_METHOD_NONE,
                        const char* keyValue = nullptr, unsigned int srtpLifetime = 0,
                        unsigned int srtpMkiValue = 0, unsigned int srtpMkiLength = 0)
          : mKeyMethod(keyMethod),
            mKeyValue(keyValue),
            mSrtpLifetime(srtpLifetime),
            mSrtpMkiValue(srtpMkiValue),
            mSrtpMkiLength(srtpMkiLength) {}

      SdpCryptoKeyMethod getKeyMethod() const { return mKeyMethod; }
      const resip::Data& getKeyValue() const { return mKeyValue; }
      unsigned int getSrtpLifetime() const { return mSrtpLifetime; }
      unsigned int getSrtpMkiValue() const { return mSrtpMkiValue; }
      unsigned int getSrtpMkiLength() const { return mSrtpMkiLength; }
      void setKeyMethod(SdpCryptoKeyMethod keyMethod) { mKeyMethod = keyMethod; }
      void setKeyValue(const char* keyValue) { mKeyValue = keyValue; }
      void setSrtpLifetime(unsigned int lifetime) { mSrtpLifetime = lifetime; }
      void setSrtpMkiValue(unsigned int value) { mSrtpMkiValue = value; }
      void setSrtpMkiLength(unsigned int length) { mSrtpMkiLength = length; }

     private:
      SdpCryptoKeyMethod mKeyMethod;
      resip::Data mKeyValue;
      unsigned int mSrtpLifetime;
      unsigned int mSrtpMkiValue;
      unsigned int mSrtpMkiLength;
    };
    using CryptoKeyParamList = std::list<SdpCryptoKeyParam>;
    using GenericSessionParamList = std::list<resip::Data>;

    static SdpCryptoSrtpFecOrderType getSrtpFecOrderFromString(const char* order);

    void addCryptoKeyParam(SdpCryptoKeyMethod keyMethod, const char* keyValue,
                           unsigned int srtpLifetime = 0, unsigned int srtpMkiValue = 0,
                           unsigned int srtpMkiLength = 0) {
      mCryptoKeyParams.emplace_back(keyMethod, keyValue, srtpLifetime, srtpMkiValue, srtpMkiLength);
    }
    void addGenericSessionParam(const char* param) { mGenericSessionParams.emplace_back(param); }

    void setTag(unsigned int tag) { mTag = tag; }
    void setSuite(SdpCryptoSuiteType suite) { mSuite = suite; }
    void setSrtpKdr(unsigned int kdr) { mSrtpKdr = kdr; }
    void setEncryptedSrtp(bool encrypted) { mEncryptedSrtp = encrypted; }
    void setEncryptedSrtcp(bool encrypted) { mEncryptedSrtcp = encrypted; }
    void setAuthenticatedSrtp(bool authenticated) { mAuthenticatedSrtp = authenticated; }
    void setSrtpFecOrder(SdpCryptoSrtpFecOrderType order) { mSrtpFecOrder = order; }
    void setSrtpFecKey(SdpCryptoKeyMethod method, const char* key, unsigned int lifetime,
                       unsigned int mkiValue, unsigned int mkiLength) {
      mSrtpFecKeyMethod = method;
      mSrtpFecKey = key;
      mSrtpFecKeyLifetime = lifetime;
      mSrtpFecKeyMkiValue = mkiValue;
      mSrtpFecKeyMkiLength = mkiLength;
    }
    void setSrtpWsh(unsigned int windowSizeHint) { mSrtpWsh = windowSizeHint; }

    unsigned int getTag() const { return mTag; }
    SdpCryptoSuiteType getSuite() const { return mSuite; }
    const CryptoKeyParamList& getCryptoKeyParams() const { return mCryptoKeyParams; }
    unsigned int getSrtpKdr() const { return mSrtpKdr; }
    bool getEncryptedSrtp() const { return mEncryptedSrtp; }
    bool getEncryptedSrtcp() const { return mEncryptedSrtcp; }
    bool getAuthenticatedSrtp() const { return mAuthenticatedSrtp; }
    SdpCryptoSrtpFecOrderType getSrtpFecOrder() const { return mSrtpFecOrder; }
    SdpCryptoKeyMethod getSrtpFecKeyMethod() const { return mSrtpFecKeyMethod; }
    const resip::Data& getSrtpFecKey() const { return mSrtpFecKey; }
    unsigned int getSrtpFecKeyLifetime() const { return mSrtpFecKeyLifetime; }
    unsigned int getSrtpFecKeyMkiValue() const { return mSrtpFecKeyMkiValue; }
    unsigned int getSrtpFecKeyMkiLength() const { return mSrtpFecKeyMkiLength; }
    unsigned int getSrtpWsh() const { return mSrtpWsh; }
    const GenericSessionParamList& getGenericSessionParams() const { return mGenericSessionParams; }

   private:
    unsigned int mTag = 0;
    SdpCryptoSuiteType mSuite = CRYPTO_SUITE_TYPE_NONE;
    CryptoKeyParamList mCryptoKeyParams;
    unsigned int mSrtpKdr = 0;
    bool mEncryptedSrtp = true;
    bool mEncryptedSrtcp = true;
    bool mAuthenticatedSrtp = true;
    SdpCryptoSrtpFecOrderType mSrtpFecOrder = CRYPTO_SRTP_FEC_ORDER_TYPE_FEC_SRTP;
    SdpCryptoKeyMethod mSrtpFecKeyMethod = CRYPTO_KEY_METHOD_NONE;
    resip::Data mSrtpFecKey;
    unsigned int mSrtpFecKeyLifetime = 0;
    unsigned int mSrtpFecKeyMkiValue = 0;
    unsigned int mSrtpFecKeyMkiLength = 0;
    unsigned int mSrtpWsh = 0;
    GenericSessionParamList mGenericSessionParams;
  };
  using CryptoList = std::list<SdpCrypto>;

  class SdpPreCondition {
   public:
    SdpPreCondition(SdpPreConditionType type = PRECONDITION_TYPE_NONE,
                    SdpPreConditionStatusType status = PRECONDITION_STATUS_NONE,
                    SdpPreConditionDirectionType direction = PRECONDITION_DIRECTION_NONE)
        : mType(type), mStatus(status), mDirection(direction) {}

    SdpPreConditionType getType() const { return mType; }
    SdpPreConditionStatusType getStatus() const { return mStatus; }
    SdpPreConditionDirectionType getDirection() const { return mDirection; }
    void setType(SdpPreConditionType type) { mType = type; }
    void setStatus(SdpPreConditionStatusType status) { mStatus = status; }
    void setDirection(SdpPreConditionDirectionType direction) { mDirection = direction; }

   private:
    SdpPreConditionType mType;
    SdpPreConditionStatusType mStatus;
    SdpPreConditionDirectionType mDirection;
  };
  using PreConditionList = std::list<SdpPreCondition>;

  class SdpPreConditionDesiredStatus : public SdpPreCondition {
   public:
    SdpPreConditionDesiredStatus(
        SdpPreConditionType type = PRECONDITION_TYPE_NONE,
        SdpPreConditionStatusType status = PRECONDITION_STATUS_NONE,
        SdpPreConditionDirectionType direction = PRECONDITION_DIRECTION_NONE,
        SdpPreConditionStrengthType strength = PRECONDITION_STRENGTH_MANDATORY)
        : SdpPreCondition(type, status, direction), mStrength(strength) {}

    SdpPreConditionStrengthType getStrength() const { return mStrength; }
    void setStrength(SdpPreConditionStrengthType strength) { mStrength = strength; }

   private:
    SdpPreConditionStrengthType mStrength;
  };
  using PreConditionDesiredStatusList = std::list<SdpPreConditionDesiredStatus>;

  class SdpRemoteCandidate {
   public:
    SdpRemoteCandidate(unsigned int componentId = 0, const char* connectionAddress = nullptr,
                       unsigned int port = 0)
        : mComponentId(componentId), mConnectionAddress(connectionAddress), mPort(port) {}

    unsigned int getComponentId() const { return mComponentId; }
    const resip::Data& getConnectionAddress() const { return mConnectionAddress; }
    unsigned int getPort() const { return mPort; }
    void setComponentId(unsigned int componentId) { mComponentId = componentId; }
    void setConnectionAddress(const char* address) { mConnectionAddress = address; }
    void setPort(unsigned int port) { mPort = port; }

   private:
    unsigned int mComponentId;
    resip::Data mConnectionAddress;
    unsigned int mPort;
  };
  using RemoteCandidateList = std::list<SdpRemoteCandidate>;

  // Read while converting capability negotiation; not fields of a media line.
  class SdpTransportProtocolCapabilities {
   public:
    SdpTransportProtocolCapabilities(unsigned int id = 0,
                                     SdpTransportProtocolType type = PROTOCOL_TYPE_NONE)
        : mId(id), mType(type) {}
    unsigned int getId() const { return mId; }
    SdpTransportProtocolType getType() const { return mType; }

   private:
    unsigned int mId;
    SdpTransportProtocolType mType;
  };

  class SdpPotentialConfiguration {
   public:
    class ConfigIdItem {
     public:
      ConfigIdItem(unsigned int id = 0, bool optional = false) : mId(id), mOptional(optional) {}
      unsigned int getId() const { return mId; }
      bool getOptional() const { return mOptional; }

     private:
      unsigned int mId;
      bool mOptional;
    };
    using ConfigIdList = std::list<ConfigIdItem>;

    SdpPotentialConfiguration(unsigned int id = 0, bool deleteMediaAttributes = false,
                              bool deleteSessionAttributes = false, unsigned int transportId = 0)
        : mId(id),
          mDeleteMediaAttributes(deleteMediaAttributes),
          mDeleteSessionAttributes(deleteSessionAttributes),
          mTransportId(transportId) {}

    void addAttributeId(unsigned int id, bool optional) {
      mAttributeIds.emplace_back(id, optional);
    }
    unsigned int getId() const { return mId; }
    bool getDeleteMediaAttributes() const { return mDeleteMediaAttributes; }
    bool getDeleteSessionAttributes() const { return mDeleteSessionAttributes; }
    unsigned int getTransportId() const { return mTransportId; }
    const ConfigIdList& getAttributeIds() const { return mAttributeIds; }

   private:
    unsigned int mId;
    bool mDeleteMediaAttributes;
    bool mDeleteSessionAttributes;
    unsigned int mTransportId;
    ConfigIdList mAttributeIds;
  };

  using CodecList = std::list<SdpCodec>;
  using BandwidthList = std::list<Sdp::SdpBandwidth>;
  using CandidateList = std::set<SdpCandidate>;
  using CandidatePairList = std::set<SdpCandidatePair>;
  using SdpMediaLineList = std::list<SdpMediaLine>;

  SdpMediaLine();
  SdpMediaLine(const SdpMediaLine& rhs);
  SdpMediaLine& operator=(const SdpMediaLine& rhs);
  virtual ~SdpMediaLine();

  static SdpMediaType getMediaTypeFromString(const char* type);
  static SdpTransportProtocolType getTransportProtocolTypeFromString(const char* type);
  static SdpOrientationType getOrientationTypeFromString(const char* type);
  static SdpTcpSetupAttribute getTcpSetupAttributeFromString(const char* attrib);
  static SdpTcpConnectionAttribute getTcpConnectionAttributeFromString(const char* attrib);
  static SdpCryptoSuiteType getCryptoSuiteTypeFromString(const char* type);
  static SdpCryptoKeyMethod getCryptoKeyMethodFromString(const char* type);
  static SdpFingerPrintHashFuncType getFingerPrintHashFuncTypeFromString(const char* type);
  static SdpKeyManagementProtocolType getKeyManagementProtocolTypeFromString(const char* type);
  static SdpPreConditionType getPreConditionTypeFromString(const char* type);
  static SdpPreConditionStrengthType getPreConditionStrengthTypeFromString(const char* type);
  static SdpPreConditionStatusType getPreConditionStatusTypeFromString(const char* type);
  static SdpPreConditionDirectionType getPreConditionDirectionTypeFromString(const char* type);

  // The text as received and the value it parses to.
  void setMediaType(const char* mediaTypeText);
  void setMediaType(SdpMediaType mediaType) { mMediaType = mediaType; }
  void setTransportProtocolType(const char* protocolText);
  void setTransportProtocolType(SdpTransportProtocolType type) { mTransportProtocolType = type; }

  void addCodec(const SdpCodec& codec) { mCodecs.push_back(codec); }
  void clearCodecs() { mCodecs.clear(); }
  void setTitle(const char* title) { mTitle = title; }
  void addConnection(const SdpConnection& connection) { mConnections.push_back(connection); }
  void addRtcpConnection(const SdpConnection& connection) {
    mRtcpConnections.push_back(connection);
  }
  void addBandwidth(const Sdp::SdpBandwidth& bandwidth) { mBandwidths.push_back(bandwidth); }
  void setEncryptionKey(SdpEncryptionMethod method, const char* key) {
    mEncryptionMethod = method;
    mEncryptionKey = key;
  }
  void setDirection(SdpDirectionType direction) { mDirection = direction; }
  void setPacketTime(unsigned int packetTime) { mPacketTime = packetTime; }
  void setMaxPacketTime(unsigned int maxPacketTime) { mMaxPacketTime = maxPacketTime; }
  void setOrientation(SdpOrientationType orientation) { mOrientation = orientation; }
  void setDescriptionLanguage(const char* language) { mDescriptionLanguage = language; }
  void setLanguage(const char* language) { mLanguage = language; }
  void setFrameRate(unsigned int frameRate) { mFrameRate = frameRate; }
  void setQuality(unsigned int quality) { mQuality = quality; }
  void setTcpSetupAttribute(SdpTcpSetupAttribute attribute) { mTcpSetupAttribute = attribute; }
  void setTcpConnectionAttribute(SdpTcpConnectionAttribute attribute) {
    mTcpConnectionAttribute = attribute;
  }
  void addCryptoSettings(const SdpCrypto& crypto) { mCryptos.push_back(crypto); }
  void setFingerPrint(SdpFingerPrintHashFuncType hashFunction, const char* fingerPrint) {
    mFingerPrintHashFunction = hashFunction;
    mFingerPrint = fingerPrint;
  }
  void setKeyManagementProtocol(SdpKeyManagementProtocolType protocol, const char* data) {
    mKeyManagementProtocol = protocol;
    mKeyManagementData = data;
  }
  void addPreConditionCurrentStatus(const SdpPreCondition& status) {
    mPreConditionCurrentStatus.push_back(status);
  }
  void addPreConditionConfirmStatus(const SdpPreCondition& status) {
    mPreConditionConfirmStatus.push_back(status);
  }
  void addPreConditionDesiredStatus(const SdpPreConditionDesiredStatus& status) {
    mPreConditionDesiredStatus.push_back(status);
  }
  void setMaximumPacketRate(double rate) { mMaximumPacketRate = rate; }
  void setLabel(const char* label) { mLabel = label; }
  void setIdentificationTag(const char* tag) { mIdentificationTag = tag; }
  void setIceUserFrag(const char* userFrag) { mIceUserFrag = userFrag; }
  void setIcePassword(const char* password) { mIcePassword = password; }
  void addRemoteCandidate(const SdpRemoteCandidate& candidate) {
    mRemoteCandidates.push_back(candidate);
  }
  // Marks the candidate in use (and the line's RTP or RTCP candidate present) when it is
  // one of the line's destinations, then stores a copy unless an equivalent one is there.
  void addCandidate(SdpCandidate& candidate);
  void addCandidate(const char* foundation, unsigned int id,
                    SdpCandidate::SdpCandidateTransportType transport, uint64_t priority,
                    const char* connectionAddress, unsigned int port,
                    SdpCandidate::SdpCandidateType candidateType,
                    const char* relatedAddress = nullptr, unsigned int relatedPort = 0);
  void addCandidatePair(const SdpCandidatePair& pair) { mCandidatePairs.insert(pair); }
  void addPotentialMediaView(const SdpMediaLine& view) { mPotentialMediaViews.push_back(view); }
  void setPotentialMediaViewString(const char* text) { mPotentialMediaViewString = text; }

  SdpMediaType getMediaType() const { return mMediaType; }
  const resip::Data& getMediaTypeString() const { return mMediaTypeString; }
  SdpTransportProtocolType getTransportProtocolType() const { return mTransportProtocolType; }
  const resip::Data& getTransportProtocolTypeString() const { return mTransportProtocolTypeString; }
  const CodecList& getCodecs() const { return mCodecs; }
  const resip::Data& getTitle() const { return mTitle; }
  const ConnectionList& getConnections() const { return mConnections; }
  const ConnectionList& getRtcpConnections() const { return mRtcpConnections; }
  const BandwidthList& getBandwidths() const { return mBandwidths; }
  SdpEncryptionMethod getEncryptionMethod() const { return mEncryptionMethod; }
  const resip::Data& getEncryptionKey() const { return mEncryptionKey; }
  SdpDirectionType getDirection() const { return mDirection; }
  unsigned int getPacketTime() const { return mPacketTime; }
  unsigned int getMaxPacketTime() const { return mMaxPacketTime; }
  SdpOrientationType getOrientation() const { return mOrientation; }
  const resip::Data& getDescriptionLanguage() const { return mDescriptionLanguage; }
  const resip::Data& getLanguage() const { return mLanguage; }
  unsigned int getFrameRate() const { return mFrameRate; }
  unsigned int getQuality() const { return mQuality; }
  SdpTcpSetupAttribute getTcpSetupAttribute() const { return mTcpSetupAttribute; }
  SdpTcpConnectionAttribute getTcpConnectionAttribute() const { return mTcpConnectionAttribute; }
  const CryptoList& getCryptos() const { return mCryptos; }
  SdpFingerPrintHashFuncType getFingerPrintHashFunction() const { return mFingerPrintHashFunction; }
  const resip::Data& getFingerPrint() const { return mFingerPrint; }
  SdpKeyManagementProtocolType getKeyManagementProtocol() const { return mKeyManagementProtocol; }
  const resip::Data& getKeyManagementData() const { return mKeyManagementData; }
  const PreConditionList& getPreConditionCurrentStatus() const {
    return mPreConditionCurrentStatus;
  }
  const PreConditionList& getPreConditionConfirmStatus() const {
    return mPreConditionConfirmStatus;
  }
  const PreConditionDesiredStatusList& getPreConditionDesiredStatus() const {
    return mPreConditionDesiredStatus;
  }
  double getMaximumPacketRate() const { return mMaximumPacketRate; }
  const resip::Data& getLabel() const { return mLabel; }
  const resip::Data& getIdentificationTag() const { return mIdentificationTag; }
  const resip::Data& getIceUserFrag() const { return mIceUserFrag; }
  const resip::Data& getIcePassword() const { return mIcePassword; }
  const RemoteCandidateList& getRemoteCandidates() const { return mRemoteCandidates; }
  const CandidateList& getCandidates() const { return mCandidates; }
  bool isRtpCandidatePresent() const { return mRtpCandidatePresent; }
  bool isRtcpCandidatePresent() const { return mRtcpCandidatePresent; }
  bool isIceSupported() const {
    return mRtpCandidatePresent && (mRtcpConnections.empty() || mRtcpCandidatePresent);
  }
  const CandidatePairList& getCandidatePairs() const { return mCandidatePairs; }
  const SdpMediaLineList& getPotentialMediaViews() const { return mPotentialMediaViews; }
  const resip::Data& getPotentialMediaViewString() const { return mPotentialMediaViewString; }

 private:
  SdpMediaType mMediaType;
  resip::Data mMediaTypeString;
  SdpTransportProtocolType mTransportProtocolType;
  resip::Data mTransportProtocolTypeString;
  CodecList mCodecs;
  resip::Data mTitle;
  ConnectionList mConnections;
  ConnectionList mRtcpConnections;
  BandwidthList mBandwidths;
  SdpEncryptionMethod mEncryptionMethod;
  resip::Data mEncryptionKey;
  SdpDirectionType mDirection;
  unsigned int mPacketTime;
  unsigned int mMaxPacketTime;
  SdpOrientationType mOrientation;
  resip::Data mDescriptionLanguage;
  resip::Data mLanguage;
  unsigned int mFrameRate;
  unsigned int mQuality;
  SdpTcpSetupAttribute mTcpSetupAttribute;
  SdpTcpConnectionAttribute mTcpConnectionAttribute;
  CryptoList mCryptos;
  SdpFingerPrintHashFuncType mFingerPrintHashFunction;
  resip::Data mFingerPrint;
  SdpKeyManagementProtocolType mKeyManagementProtocol;
  resip::Data mKeyManagementData;
  PreConditionList mPreConditionCurrentStatus;
  PreConditionList mPreConditionConfirmStatus;
  PreConditionDesiredStatusList mPreConditionDesiredStatus;
  double mMaximumPacketRate;
  resip::Data mLabel;
  resip::Data mIdentificationTag;
  resip::Data mIceUserFrag;
  resip::Data mIcePassword;
  RemoteCandidateList mRemoteCandidates;
  CandidateList mCandidates;
  bool mRtpCandidatePresent;
  bool mRtcpCandidatePresent;
  CandidatePairList mCandidatePairs;
  SdpMediaLineList mPotentialMediaViews;
  resip::Data mPotentialMediaViewString;
};

}  // namespace sdpcontainer

#pragma once
// Records of the library's plumbing: SIP and XCAP message logs, stack timer wake-ups, DNS
// queries and answers, echolocate diagnostics, host-driven raw SIP, key dumps, typed item
// lists and capability exchange.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ImsData.h"
#include "runtime/PrimitiveData.h"
#include "runtime/ZelExport.h"
#include "rutil/Data.h"

class Handler;

// Notification 10003: one SIP message sent or received.
class ZEL_EXPORT SipMessageData : public ImsData {
 public:
  enum SipDirection { SIP_SENT = 0, SIP_RECEIVED = 1 };
  enum SipOrigin { SIP_ORIGIN_INTERNAL = 0, SIP_ORIGIN_EXTERNAL = 1 };

  SipMessageData();
  explicit SipMessageData(int id);
  SipMessageData(int id, int value, SipDirection direction, SipOrigin origin,
                 std::string const& message);
  ~SipMessageData() override;

  int mValue;
  SipDirection mDirection;
  SipOrigin mOrigin;
  std::string mMessage;
  std::string mSmsHex;
};

// A wake-up request of one SIP stack timer (events 91 set, 92 cancel of the alarm manager).
class ZEL_EXPORT AlarmData : public ImsData {
 public:
  AlarmData();
  explicit AlarmData(int id);
  AlarmData(std::string const& name, int delay);
  AlarmData(int id, int alarmId, std::string const& name, int delay);
  ~AlarmData() override;

  int mAlarmId;
  std::string mName;
  int mDelay;
};

// REQUEST_DNS_QUERY, or an internal query whose answer goes to mReplyTo (borrowed).
class ZEL_EXPORT DnsQueryData : public ImsData {
 public:
  DnsQueryData();
  explicit DnsQueryData(int id);
  DnsQueryData(int id, int const& handle, std::string const& interface, std::string const& host,
               std::string const& queryType, std::string const& transport,
               std::string const& service, Handler* replyTo);
  ~DnsQueryData() override;

  int mHandle;
  std::string mInterface;
  std::string mHost;
  std::list<std::string> mDnsServers;
  std::string mQueryType;
  std::string mTransport;
  std::string mService;
  Handler* mReplyTo;
};

// The answer of a DNS query: notification 20007, or event 201 to the reply-to handler.
class ZEL_EXPORT DnsResponse : public ImsData {
 public:
  DnsResponse();
  explicit DnsResponse(int id);
  DnsResponse(int id, int handle, std::string host, std::list<std::string>& addresses, int port);
  ~DnsResponse() override;

  std::string mHost;
  std::list<std::string> mAddresses;
  int mPort;
  int mHandle;
};

// Notification 20009: one operator's network-quality diagnostics.
class ZEL_EXPORT EcholocateData : public ImsData {
 public:
  enum EcholocateType { ECHO_SIGNAL = 0, ECHO_RTP = 1 };

  struct EchoSignalMsg {
    std::string mStr1;
    std::string mStr2;
    std::string mStr3;
    std::string mStr4;
    std::string mStr5;
    std::string mStr6;
    std::string mStr7;
  };

  struct EchoRtpMsg {
    std::string mStr1;
    std::string mStr2;
    std::string mStr3;
    std::string mStr4;
    std::string mStr5;
    std::string mStr6;
    std::string mStr7;
  };

  EcholocateData();
  explicit EcholocateData(int id);
  EcholocateData(int id, int value, EcholocateType type, EchoSignalMsg signal, EchoRtpMsg rtp);
  ~EcholocateData() override;

  int mValue;
  EcholocateType mType;
  EchoSignalMsg mSignal;
  EchoRtpMsg mRtp;
};

// REQUEST_SIP_DIALOG_SEND_SIP and REQUEST_SIP_DIALOG_OPEN: a raw SIP message to send.
class ZEL_EXPORT SendSipData : public ImsData {
 public:
  SendSipData();
  explicit SendSipData(int id);
  SendSipData(int id, int uaHandle, std::string const& message);
  ~SendSipData() override;

  int mUaHandle;
  std::string mMessage;
};

// The answer to SendSipData.
class ZEL_EXPORT SendSipResponse : public ImsData {
 public:
  SendSipResponse();
  explicit SendSipResponse(int id);
  SendSipResponse(int id, int uaHandle, std::string const& text, bool result);
  ~SendSipResponse() override;

  int mUaHandle;
  std::string mText;
  bool mResult;
};

// Notification 10018: one XCAP request or response.
class ZEL_EXPORT XCapMessageData : public ImsData {
 public:
  enum XCapDirection { XCAP_REQUEST_SENT = 0, XCAP_RESPONSE_RECEIVED = 1 };

  XCapMessageData();
  XCapMessageData(int id, XCapDirection direction);
  ~XCapMessageData() override;

  int mValue;
  XCapDirection mDirection;
  std::string mMessage;
};

// Notification 20010.
class ZEL_EXPORT DumpData : public ImsData {
 public:
  DumpData();
  DumpData(int id, std::string text1, std::string text2, bool flag);
  ~DumpData() override;

  std::string mText1;
  std::string mText2;
  bool mFlag;
};

// Notification 20011: a typed item list of the host-driven dialog service.
class ZEL_EXPORT XqMessageData : public ImsData {
 public:
  struct ZEL_EXPORT XqContent {
    XqContent();
    explicit XqContent(std::string text);
    explicit XqContent(unsigned char value);
    explicit XqContent(unsigned short value);
    explicit XqContent(unsigned int value);

    int mType;            // 1 8-bit, 2 16-bit, 3 32-bit, 4 string
    unsigned int mValue;  // -1 for a string item
    std::string mText;
  };

  XqMessageData();
  explicit XqMessageData(int id);
  ~XqMessageData() override;

  void addContent(unsigned char value);
  void addContent(unsigned short value);
  void addContent(unsigned int value);
  void addContent(std::string text);

  int mValue1;
  int mValue2;
  std::list<XqContent> mContents;
};

// REQUEST_OPTIONS_CAP_EXCHANGE and REQUEST_OPTIONS_SEND_RESPONSE.
class ZEL_EXPORT OptionsData : public ImsData {
 public:
  OptionsData();
  OptionsData(int id, int uaHandle, std::string remoteUri,
              std::vector<unsigned int> const& capabilities);
  OptionsData(int id, int uaHandle, std::string remoteUri,
              std::vector<unsigned int> const& capabilities, std::string requestKey, int value);
  ~OptionsData() override;

  int mUaHandle;
  std::string mRemoteUri;
  std::vector<unsigned int> mCapabilities;
  std::string mRequestKey;
  int mValue;
};

// Notification 20006: a peer's certificate chain the TLS library refused, each certificate
// DER-encoded (data(), size()), in the TLS library's order; the host answers with its verdict
// (REQUEST_X509_CERT_VERIFY_RESULT). Defined in SystemRecords.cpp.
using X509CertChainData = PrimitiveData<std::vector<std::unique_ptr<resip::Data>>>;
#ifndef ZEL_DLOPEN_HOST
extern template class ZEL_EXPORT PrimitiveData<std::vector<std::unique_ptr<resip::Data>>>;
#endif

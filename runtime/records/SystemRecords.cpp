#include "runtime/records/SystemRecords.h"

#include <utility>

SipMessageData::SipMessageData() : SipMessageData(-1) {}

SipMessageData::SipMessageData(int id)
    : ImsData(id), mValue(-1), mDirection(SIP_SENT), mOrigin(SIP_ORIGIN_INTERNAL) {}

SipMessageData::SipMessageData(int id, int value, SipDirection direction, SipOrigin origin,
                               std::string const& message)
    : ImsData(id), mValue(value), mDirection(direction), mOrigin(origin), mMessage(message) {}

SipMessageData::~SipMessageData() = default;

AlarmData::AlarmData() : AlarmData(-1) {}

AlarmData::AlarmData(int id) : ImsData(id), mAlarmId(-1), mDelay(0) {}

AlarmData::AlarmData(std::string const& name, int delay)
    : ImsData(-1), mAlarmId(-1), mName(name), mDelay(delay) {}

AlarmData::AlarmData(int id, int alarmId, std::string const& name, int delay)
    : ImsData(id), mAlarmId(alarmId), mName(name), mDelay(delay) {}

AlarmData::~AlarmData() = default;

DnsQueryData::DnsQueryData() : DnsQueryData(-1) {}

DnsQueryData::DnsQueryData(int id) : ImsData(id), mHandle(-1), mReplyTo(nullptr) {}

DnsQueryData::DnsQueryData(int id, int const& handle, std::string const& interface,
                           std::string const& host, std::string const& queryType,
                           std::string const& transport, std::string const& service,
                           Handler* replyTo)
    : ImsData(id),
      mHandle(handle),
      mInterface(interface),
      mHost(host),
      mQueryType(queryType),
      mTransport(transport),
      mService(service),
      mReplyTo(replyTo) {}

// The reply-to handler is borrowed.
DnsQueryData::~DnsQueryData() = default;

DnsResponse::DnsResponse() : DnsResponse(-1) {}

DnsResponse::DnsResponse(int id) : ImsData(id), mPort(0), mHandle(-1) {}

DnsResponse::DnsResponse(int id, int handle, std::string host,
                         std::list<std::string>& addresses, int port)
    : ImsData(id), mHost(std::move(host)), mAddresses(addresses), mPort(port), mHandle(handle) {}

DnsResponse::~DnsResponse() = default;

EcholocateData::EcholocateData() : EcholocateData(-1) {}

EcholocateData::EcholocateData(int id) : ImsData(id), mValue(-1), mType(ECHO_SIGNAL) {}

EcholocateData::EcholocateData(int id, int value, EcholocateType type, EchoSignalMsg signal,
                               EchoRtpMsg rtp)
    : ImsData(id), mValue(value), mType(type), mSignal(signal), mRtp(rtp) {}

EcholocateData::~EcholocateData() = default;

SendSipData::SendSipData() : SendSipData(-1) {}

SendSipData::SendSipData(int id) : ImsData(id), mUaHandle(-1) {}

SendSipData::SendSipData(int id, int uaHandle, std::string const& message)
    : ImsData(id), mUaHandle(uaHandle), mMessage(message) {}

SendSipData::~SendSipData() = default;

SendSipResponse::SendSipResponse() : SendSipResponse(-1) {}

SendSipResponse::SendSipResponse(int id) : ImsData(id), mUaHandle(-1), mResult(false) {}

SendSipResponse::SendSipResponse(int id, int uaHandle, std::string const& text, bool result)
    : ImsData(id), mUaHandle(uaHandle), mText(text), mResult(result) {}

SendSipResponse::~SendSipResponse() = default;

XCapMessageData::XCapMessageData() : XCapMessageData(-1, XCAP_REQUEST_SENT) {}

XCapMessageData::XCapMessageData(int id, XCapDirection direction)
    : ImsData(id), mValue(-1), mDirection(direction) {}

XCapMessageData::~XCapMessageData() = default;

DumpData::DumpData() : ImsData(-1), mFlag(false) {}

DumpData::DumpData(int id, std::string text1, std::string text2, bool flag)
    : ImsData(id), mText1(std::move(text1)), mText2(std::move(text2)), mFlag(flag) {}

DumpData::~DumpData() = default;

XqMessageData::XqContent::XqContent() : mType(4), mValue(static_cast<unsigned int>(-1)) {}

XqMessageData::XqContent::XqContent(std::string text)
    : mType(4), mValue(static_cast<unsigned int>(-1)), mText(std::move(text)) {}

XqMessageData::XqContent::XqContent(unsigned char value) : mType(1), mValue(value) {}

XqMessageData::XqContent::XqContent(unsigned short value) : mType(2), mValue(value) {}

XqMessageData::XqContent::XqContent(unsigned int value) : mType(3), mValue(value) {}

XqMessageData::XqMessageData() : XqMessageData(-1) {}

XqMessageData::XqMessageData(int id) : ImsData(id), mValue1(1), mValue2(-1) {}

XqMessageData::~XqMessageData() = default;

void XqMessageData::addContent(unsigned char value) { mContents.emplace_back(value); }

void XqMessageData::addContent(unsigned short value) { mContents.emplace_back(value); }

void XqMessageData::addContent(unsigned int value) { mContents.emplace_back(value); }

void XqMessageData::addContent(std::string text) { mContents.emplace_back(std::move(text)); }

OptionsData::OptionsData() : ImsData(-1), mUaHandle(-1), mValue(-1) {}

OptionsData::OptionsData(int id, int uaHandle, std::string remoteUri,
                         std::vector<unsigned int> const& capabilities)
    : OptionsData(id, uaHandle, std::move(remoteUri), capabilities, std::string(), 0) {}

OptionsData::OptionsData(int id, int uaHandle, std::string remoteUri,
                         std::vector<unsigned int> const& capabilities, std::string requestKey,
                         int value)
    : ImsData(id),
      mUaHandle(uaHandle),
      mRemoteUri(std::move(remoteUri)),
      mCapabilities(capabilities),
      mRequestKey(std::move(requestKey)),
      mValue(value) {}

OptionsData::~OptionsData() = default;

template class PrimitiveData<std::vector<std::unique_ptr<resip::Data>>>;

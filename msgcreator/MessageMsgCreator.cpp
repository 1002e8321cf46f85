#include "msgcreator/MessageMsgCreator.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/records/SmsRecords.h"
#include "ua/ImsUserProfile.h"

namespace {

std::mutex gSourceLock;
std::function<std::string()>& Source() {
  static std::function<std::string()>& source = *new std::function<std::string()>();
  return source;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

MessageMsgCreator::MessageMsgCreator(ImsUserProfile* profile) : BaseMsgCreator(profile) {}

MessageMsgCreator::~MessageMsgCreator() = default;

void MessageMsgCreator::SetMsgAppInfoSource(std::function<std::string()> source) {
  std::lock_guard<std::mutex> g(gSourceLock);
  Source() = std::move(source);
}

std::string MessageMsgCreator::GetMsgAppInfo() {
  std::function<std::string()> source;
  {
    std::lock_guard<std::mutex> g(gSourceLock);
    source = Source();
  }
  return source ? source() : std::string();
}

int MessageMsgCreator::hexStr2byteArray(std::string& hex, int count, char* out) {
  if (!out || count < 1 || count > kBodyBufferSize ||
      static_cast<size_t>(count) > hex.size() / 2) {
    IMS_LOG(1, "%s: %d bytes from %zu hex digits refused", METHOD_NAME, count, hex.size());
    return -1;
  }
  // Checked whole first: a short message is sent entire or not at all.
  for (size_t i = 0; i < static_cast<size_t>(count) * 2; ++i) {
    if (HexDigit(hex[i]) < 0) {
      IMS_LOG(1, "%s: not a hex digit at %zu, refused", METHOD_NAME, i);
      return -1;
    }
  }
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) * 2;
    out[i] = static_cast<char>((HexDigit(hex[at]) << 4) | HexDigit(hex[at + 1]));
  }
  return 0;
}

void MessageMsgCreator::AddFieldForOptionTags(SipMessageBuilder* builder) {
  if (!builder || !mProfile) return;
  if (mProfile->mSupportOutbound) builder->AddSupported("outbound");
  builder->AddSupported("path");
  if (mProfile->mSupportGruu) builder->AddSupported("gruu");
}

void MessageMsgCreator::AddMsgAppInfoToSipUa(resip::SipMessage* msg) {
  if (!msg || !msg->exists(resip::h_UserAgent)) return;
  const std::string info = GetMsgAppInfo();
  if (info.empty()) return;
  resip::Data& value = msg->header(resip::h_UserAgent).value();
  value += " ";
  value += resip::Data(info);
}

int MessageMsgCreator::MakeSmsMessage(resip::SipMessage* out, SendMessageData* data) {
  if (!mProfile || !out || !data) {
    IMS_LOG(1, "%s: no profile, message or record", METHOD_NAME);
    return -1;
  }
  // A buffer of this message's own: nothing of an earlier short message can go with it.
  std::vector<char> body(kBodyBufferSize, 0);
  if (hexStr2byteArray(data->mPdu, data->mLength, body.data()) != 0) return -1;
  try {
    ImsUserProfile& p = *mProfile;
    const int mno = static_cast<int>(p.mMno);
    resip::PlainContents contents(resip::Data(body.data(), static_cast<size_t>(data->mLength)));

    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    builder.SetRequest(resip::MESSAGE, data->mSmsc, "", true);
    builder.SetTo(data->mSmsc, "", "", true);
    // Every SMS is a transaction of its own, with a new Call-ID.
    builder.SetCSeq(1, resip::MESSAGE);
    builder.AddReqDisposition("no-fork");
    if (mno == 1 && !data->mFrom.empty()) {
      builder.SetFrom(data->mFrom, resip::Helper::computeTag(resip::Helper::tagSize).c_str(), "");
      builder.AddPPreferredIdentity(data->mFrom);
    }
    builder.SetContents(&contents, data->mLength, data->mContentType, data->mContentSubType);
    AddFieldForOptionTags(&builder);
    if (!data->mInReplyTo.empty()) builder.SetInReplyTo(data->mInReplyTo);
    builder.AddAcceptContact("+g.3gpp.smsip", "", true);
    if (p.IsKoreaOperator()) {
      builder.AddAcceptContact("require", "", false);
      builder.AddAcceptContact("explicit", "", false);
    }
    resip::SipMessage msg;
    if (builder.Build(&msg) != 0) return -1;
    AddMsgAppInfoToSipUa(&msg);
    msg.remove(resip::h_Allows);
    msg.remove(resip::h_Contacts);
    if (mno == 1) {
      msg.remove(resip::h_ProxyRequires);
      msg.remove(resip::h_Requires);
      msg.remove(resip::h_Supporteds);
    } else {
      msg.header(resip::h_Allows).push_back(resip::Token(resip::Data("MESSAGE")));
    }
    SelectTransType(resip::MESSAGE, p.mInterface, &msg, false);
    *out = msg;
  } catch (const std::exception&) {
    // The text may quote the host's values: only the fact is logged.
    IMS_LOG(1, "%s: short message not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int MessageMsgCreator::Make200Ok(resip::SipMessage* out, resip::SipMessage* request) {
  return MakeSipResponse(out, request, 200);
}

int MessageMsgCreator::MakeSipResponse(resip::SipMessage* out, resip::SipMessage* request,
                                       int code) {
  if (!mProfile || !out || !request) {
    IMS_LOG(1, "%s: no profile, message or request", METHOD_NAME);
    return -1;
  }
  try {
    SipMessageBuilder builder(mProfile, nullptr, request);
    builder.SetStatus(code, "");
    resip::SipMessage msg;
    if (builder.Build(&msg) != 0) return -1;
    AddMsgAppInfoToSipUa(&msg);
    if (msg.exists(resip::h_To) && !msg.header(resip::h_To).exists(resip::p_tag)) {
      msg.header(resip::h_To).param(resip::p_tag) = resip::Helper::computeTag(resip::Helper::tagSize);
    }
    *out = msg;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: response not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

#include "msgcreator/HeaderReaders.h"

#include <climits>
#include <exception>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"

namespace {

int ToInt(unsigned value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

}  // namespace

RetryHdr::RetryHdr(resip::SipMessage* msg) : mRetryAfter(-1) {
  if (!msg) return;
  try {
    if (msg->exists(resip::h_RetryAfter)) {
      const resip::UInt32Category& retry = msg->header(resip::h_RetryAfter);
      if (retry.isWellFormed()) {
        mRetryAfter = ToInt(retry.value());
      } else {
        IMS_LOG(2, "%s: RetryAfter is not well formed.", METHOD_NAME);
      }
    }
    if (msg->exists(resip::h_Contacts)) {
      const resip::ParserContainer<resip::NameAddr>& contacts = msg->header(resip::h_Contacts);
      if (contacts.empty()) {
        IMS_LOG(2, "%s: Contact exists but empty.", METHOD_NAME);
        return;
      }
      const resip::NameAddr& contact = contacts.front();
      if (contact.isWellFormed()) {
        mContactUser = contact.uri().user().c_str();
      } else {
        IMS_LOG(2, "%s: Contact is not well formed.", METHOD_NAME);
      }
    }
  } catch (const std::exception&) {
    IMS_LOG(2, "%s: Contact is not well formed.", METHOD_NAME);
  }
}

WarningHdr::WarningHdr(resip::SipMessage* msg) : mCode(-1) {
  if (!msg) return;
  try {
    if (!msg->exists(resip::h_Warnings)) return;
    const resip::ParserContainer<resip::WarningCategory>& warnings = msg->header(resip::h_Warnings);
    if (warnings.empty()) {
      IMS_LOG(2, "%s: Warning exists but empty.", METHOD_NAME);
      return;
    }
    const resip::WarningCategory& warning = warnings.front();
    if (!warning.isWellFormed()) {
      IMS_LOG(2, "%s: Warning is not well formed.", METHOD_NAME);
      return;
    }
    mCode = ToInt(warning.code());
    mAgent = warning.hostname().c_str();
    mText = warning.text().c_str();
  } catch (const std::exception&) {
    mCode = -1;
    mAgent.clear();
    mText.clear();
    IMS_LOG(2, "%s: Warning is not well formed.", METHOD_NAME);
  }
}

ReasonHdr::ReasonHdr(resip::SipMessage* msg) : mCause(-1) {
  if (!msg) return;
  try {
    if (!msg->exists(resip::h_Reasons)) return;
    const resip::ParserContainer<resip::Token>& reasons = msg->header(resip::h_Reasons);
    if (reasons.empty()) {
      IMS_LOG(2, "%s: h_Reasons exists but empty.", METHOD_NAME);
      return;
    }
    const resip::Token& reason = reasons.front();
    if (!reason.isWellFormed()) {
      IMS_LOG(2, "%s: h_Reason is not well formed.", METHOD_NAME);
      return;
    }
    if (reason.exists(resip::p_cause)) {
      mCause = ToInt(reason.param(resip::p_cause));
      IMS_LOG(2, "%s: code: %d", METHOD_NAME, mCause);
    }
    if (reason.exists(resip::p_text)) {
      mText = reason.param(resip::p_text).c_str();
      IMS_LOG(2, "%s: reason: %s", METHOD_NAME, mText.c_str());
    }
  } catch (const std::exception&) {
    mCause = -1;
    mText.clear();
    IMS_LOG(2, "%s: h_Reason is not well formed.", METHOD_NAME);
  }
}

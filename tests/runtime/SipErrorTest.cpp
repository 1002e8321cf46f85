#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/ImsException.h"
#include "runtime/SipError.h"

namespace {

struct ConstantCase {
  const SipError* constant;
  int code;
  const char* reason;
};

const std::vector<ConstantCase>& AllConstants() {
  static const std::vector<ConstantCase> cases = {
    {&SipErrorBase::TRYING, 100, "Trying"},
    {&SipErrorBase::RINGING, 180, "Ringing"},
    {&SipErrorBase::CALL_IS_BEING_FORWARDED, 181, "Call Is Being Forwarded"},
    {&SipErrorBase::SESSION_PROGRESS, 183, "Session Progress"},
    {&SipErrorBase::EARLY_DIALOG_TERMINATED, 199, "Early Dialog Terminated"},
    {&SipErrorBase::OK, 200, "OK"},
    {&SipErrorBase::ACCEPTED, 202, "Accepted"},
    {&SipErrorBase::NO_NOTIFICATION, 204, "No Notification"},
    {&SipErrorBase::MULTIPLE_CHOICES, 300, "Multiple Choices"},
    {&SipErrorBase::MOVED_PERMANENTLY, 301, "Moved Permanently"},
    {&SipErrorBase::MOVED_TEMPORARILY, 302, "Moved Temporarily"},
    {&SipErrorBase::USE_PROXY, 305, "Use Proxy"},
    {&SipErrorBase::ALTERNATIVE_SERVICE, 380, "Alternative Service"},
    {&SipErrorBase::BAD_REQUEST, 400, "Bad Request"},
    {&SipErrorBase::UNAUTHORIZED, 401, "Unauthorized"},
    {&SipErrorBase::PAYMENT_REQUIRED, 402, "Payment Required"},
    {&SipErrorBase::FORBIDDEN, 403, "Forbidden"},
    {&SipErrorBase::NOT_FOUND, 404, "Not Found"},
    {&SipErrorBase::METHOD_NOT_ALLOWED, 405, "Method Not Allowed"},
    {&SipErrorBase::NOT_ACCEPTABLE, 406, "Not Acceptable"},
    {&SipErrorBase::PROXY_AUTHENTICATION_REQUIRED, 407, "Proxy Authentication Required"},
    {&SipErrorBase::REQUEST_TIMEOUT, 408, "Request Timeout"},
    {&SipErrorBase::GONE, 410, "Gone"},
    {&SipErrorBase::CONDITIONAL_REQUEST_FAILED, 412, "Conditional Request Failed"},
    {&SipErrorBase::REQUEST_ENTITY_TOO_LARGE, 413, "Request Entity Too Large"},
    {&SipErrorBase::REQUEST_URI_TOO_LONG, 414, "Request-URI Too Long"},
    {&SipErrorBase::UNSUPPORTED_MEDIA_TYPE, 415, "Unsupported Media Type"},
    {&SipErrorBase::UNSUPPORTED_URI_SCHEME, 416, "Unsupported URI Scheme"},
    {&SipErrorBase::UNKNOWN_RESOURCE_PRIORITY, 417, "Unknown Resource-Priority"},
    {&SipErrorBase::BAD_EXTENSION, 420, "Bad Extension"},
    {&SipErrorBase::EXTENSION_REQUIRED, 421, "Extension Required"},
    {&SipErrorBase::SESSION_INTERVAL_TOO_SMALL, 422, "Session Interval Too Small"},
    {&SipErrorBase::INTERVAL_TOO_BRIEF, 423, "Interval Too Brief"},
    {&SipErrorBase::BAD_LOCATION_INFORMATION, 424, "Bad Location Information"},
    {&SipErrorBase::USE_IDENTITY_HEADER, 428, "Use Identity Header"},
    {&SipErrorBase::PROVIDE_REFERRER_IDENTITY, 429, "Provide Referrer Identity"},
    {&SipErrorBase::FLOW_FAILED, 430, "Flow Failed"},
    {&SipErrorBase::ANONYMITY_DISALLOWED, 433, "Anonymity Disallowed"},
    {&SipErrorBase::BAD_IDENTITY_INFO, 436, "Bad Identity-Info"},
    {&SipErrorBase::UNSUPPORTED_CERTIFICATE, 437, "Unsupported Certificate"},
    {&SipErrorBase::INVALID_IDENTITY_HEADER, 438, "Invalid Identity Header"},
    {&SipErrorBase::FIRST_HOP_LACKS_OUTBOUND_SUPPORT, 439, "First Hop Lacks Outbound Support"},
    {&SipErrorBase::MAX_BREADTH_EXCEEDED, 440, "Max-Breadth Exceeded"},
    {&SipErrorBase::BAD_INFO_PACKAGE, 469, "Bad Info Package"},
    {&SipErrorBase::CONSENT_NEEDED, 470, "Consent Needed"},
    {&SipErrorBase::TEMPORARILY_UNAVAIABLE, 480, "Temporarily Unavailable"},
    {&SipErrorBase::CALL_DOES_NOT_EXIST, 481, "Call/Transaction Does Not Exist"},
    {&SipErrorBase::LOOP_DETECTED, 482, "Loop Detected"},
    {&SipErrorBase::TOO_MANY_HOPS, 483, "Too Many Hops"},
    {&SipErrorBase::ADDRESS_INCOMPLETE, 484, "Address Incomplete"},
    {&SipErrorBase::AMBIGUOUS, 485, "Ambiguous"},
    {&SipErrorBase::BUSY_HERE, 486, "Busy Here"},
    {&SipErrorBase::REQUEST_TERMINATED, 487, "Request Terminated"},
    {&SipErrorBase::NOT_ACCEPTABLE_HERE, 488, "Not Acceptable Here"},
    {&SipErrorBase::BAD_EVENT, 489, "Bad Event"},
    {&SipErrorBase::REQUEST_PENDING, 491, "Request Pending"},
    {&SipErrorBase::UNDECIPHERABLE, 493, "Undecipherable"},
    {&SipErrorBase::SECURITY_AGREEMENT_REQUIRED, 494, "Security Agreement Required"},
    {&SipErrorBase::SERVER_INTERNAL_ERROR, 500, "Server Internal Error"},
    {&SipErrorBase::NOT_IMPLEMENTED, 501, "Not Implemented"},
    {&SipErrorBase::BAD_GATEWAY, 502, "Bad Gateway"},
    {&SipErrorBase::SERVICE_UNAVAILABLE, 503, "Service Unavailable"},
    {&SipErrorBase::IMS_OUTAGE, 503, "Service Unavailable: IMS Outage"},
    {&SipErrorBase::SERVER_TIMEOUT, 504, "Server Time-out"},
    {&SipErrorBase::VERSION_NOT_SUPPORTED, 505, "Version Not Supported"},
    {&SipErrorBase::MESSAGE_TOO_LARGE, 513, "Message Too Large"},
    {&SipErrorBase::PRECONDITION_FAILURE, 580, "Precondition Failure"},
    {&SipErrorBase::BUSY_EVERYWHERE, 600, "Busy Everywhere"},
    {&SipErrorBase::DECLINE, 603, "Decline"},
    {&SipErrorBase::DOES_NOT_EXIST_ANYWHERE, 604, "Does Not Exist Anywhere"},
    {&SipErrorBase::NOT_ACCEPTABLE_GLOBALLY, 606, "Not Acceptable"},
    {&SipErrorBase::UNKNOWN_LOCAL_ERROR, 700, "Unknown Local Error"},
    {&SipErrorBase::NO_DNS, 703, ""},
    {&SipErrorBase::SIP_TIMEOUT, 708, ""},
    {&SipErrorBase::SIP_INVITE_TIMEOUT, 709, ""},
    {&SipErrorBase::STACK_CRASHED, 799, "Stack Crashed"},
  };
  return cases;
}

TEST(SipErrorBaseTest, EveryConstantHasItsCodeAndReason) {
  ASSERT_EQ(AllConstants().size(), 76u);
  std::set<const SipError*> distinct;
  for (const ConstantCase& c : AllConstants()) {
    SCOPED_TRACE(c.code);
    distinct.insert(c.constant);
    EXPECT_EQ(c.constant->GetCode(), c.code);
    EXPECT_EQ(c.constant->GetReason(), c.reason);
    EXPECT_TRUE(*c.constant == *c.constant);
    EXPECT_TRUE(SipErrorBase(c.code, c.reason) == *c.constant);
    EXPECT_FALSE(SipErrorBase(c.code, c.reason) != *c.constant);
  }
  EXPECT_EQ(distinct.size(), 76u);
}

struct EqualityCase {
  const char* what;
  SipError a;
  SipError b;
  bool equal;
};

TEST(SipErrorTest, EqualityTable) {
  const EqualityCase cases[] = {
      {"reasons compare ignoring case", SipError(503, "service unavailable"),
       SipErrorBase::SERVICE_UNAVAILABLE, true},
      {"503 names two constants: the reason tells them apart",
       SipErrorBase::SERVICE_UNAVAILABLE, SipErrorBase::IMS_OUTAGE, false},
      {"IMS outage phrase in any case", SipError(503, "SERVICE UNAVAILABLE: ims outage"),
       SipErrorBase::IMS_OUTAGE, true},
      {"bare 503 is neither 503 constant", SipError(503), SipErrorBase::SERVICE_UNAVAILABLE,
       false},
      {"bare 503 is neither 503 constant (outage)", SipError(503), SipErrorBase::IMS_OUTAGE,
       false},
      {"other 503 phrase", SipError(503, "Overloaded"), SipErrorBase::SERVICE_UNAVAILABLE,
       false},
      {"bare code naming one constant", SipError(404), SipErrorBase::NOT_FOUND, true},
      {"peer phrase for a code naming one constant", SipError(486, "User Busy"),
       SipErrorBase::BUSY_HERE, true},
      {"stack phrase 412", SipError(412, "Precondition Failed"),
       SipErrorBase::CONDITIONAL_REQUEST_FAILED, true},
      {"stack phrase 430", SipError(430, "Flow failed"), SipErrorBase::FLOW_FAILED, true},
      {"stack phrase 489", SipError(489, "Event Package Not Supported"),
       SipErrorBase::BAD_EVENT, true},
      {"stack has no 494 phrase", SipError(494), SipErrorBase::SECURITY_AGREEMENT_REQUIRED,
       true},
      {"stack has no 580 phrase", SipError(580), SipErrorBase::PRECONDITION_FAILURE, true},
      {"timer F response", SipError(708, "TimerF Timeout"), SipErrorBase::SIP_TIMEOUT, true},
      {"timer B response", SipError(709, "TimerB Timeout"), SipErrorBase::SIP_INVITE_TIMEOUT,
       true},
      {"codes differ", SipError(709, "TimerB Timeout"), SipErrorBase::SIP_TIMEOUT, false},
      {"same reason, codes differ", SipErrorBase::NOT_ACCEPTABLE,
       SipErrorBase::NOT_ACCEPTABLE_GLOBALLY, false},
      {"same reason, codes differ (values)", SipError(406, "Not Acceptable"),
       SipError(606, "Not Acceptable"), false},
      {"no constant for 409: case-insensitive reason", SipError(409, "Conflict"),
       SipError(409, "CONFLICT"), true},
      {"no constant for 409: reasons differ", SipError(409, "Conflict"),
       SipError(409, "Other"), false},
      {"no constant for 710: bare against phrase", SipError(710, "Timer CleanUp"),
       SipError(710), false},
      {"no constant, both bare", SipError(710), SipError(710), true},
      {"derived values compare the same way", SipErrorBase(421, "extension required"),
       SipErrorBase::EXTENSION_REQUIRED, true},
      {"empty reason constant against empty reason", SipError(703), SipErrorBase::NO_DNS,
       true},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    EXPECT_EQ(c.b != c.a, !c.equal);
  }
}

// The phrase the stack writes on the responses it makes, by code.
const std::vector<std::pair<int, const char*>>& StackPhrases() {
  static const std::vector<std::pair<int, const char*>> phrases = {
      {100, "Trying"}, {180, "Ringing"}, {181, "Call Is Being Forwarded"}, {182, "Queued"},
      {183, "Session Progress"}, {200, "OK"}, {202, "Accepted"}, {300, "Multiple Choices"},
      {301, "Moved Permanently"}, {302, "Moved Temporarily"}, {305, "Use Proxy"},
      {380, "Alternative Service"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {410, "Gone"},
      {412, "Precondition Failed"}, {413, "Request Entity Too Large"},
      {414, "Request-URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Unsupported URI Scheme"}, {420, "Bad Extension"}, {421, "Extension Required"},
      {422, "Session Interval Too Small"}, {423, "Interval Too Brief"}, {430, "Flow failed"},
      {439, "First Hop Lacks Outbound Support"}, {480, "Temporarily Unavailable"},
      {481, "Call/Transaction Does Not Exist"}, {482, "Loop Detected"},
      {483, "Too Many Hops"}, {484, "Address Incomplete"}, {485, "Ambiguous"},
      {486, "Busy Here"}, {487, "Request Terminated"}, {488, "Not Acceptable Here"},
      {489, "Event Package Not Supported"}, {491, "Request Pending"},
      {493, "Undecipherable"}, {500, "Server Internal Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Server Time-out"},
      {505, "Version Not Supported"}, {513, "Message Too Large"}, {600, "Busy Everywhere"},
      {603, "Decline"}, {604, "Does Not Exist Anywhere"}, {606, "Not Acceptable"},
      {708, "TimerF Timeout"}, {709, "TimerB Timeout"}, {710, "Timer CleanUp"},
  };
  return phrases;
}

std::string StackPhrase(int code) {
  for (const auto& p : StackPhrases())
    if (p.first == code) return p.second;
  return std::string();
}

// An error built from any response the stack makes matches the constant of its code; only
// the 503 outage constant needs its own phrase.
TEST(SipErrorTest, StackMadeResponsesMatchTheirConstant) {
  for (const ConstantCase& c : AllConstants()) {
    SCOPED_TRACE(c.reason);
    const SipError made(c.code, StackPhrase(c.code));
    if (c.constant == &SipErrorBase::IMS_OUTAGE)
      EXPECT_NE(made, *c.constant);
    else
      EXPECT_EQ(made, *c.constant);
  }
}

TEST(SipErrorTest, CopiesKeepTheirReasonAfterTheOriginalIsGone) {
  SipError copy(1, "");
  {
    SipError original(488, std::string("Not Acceptable Here, ") + "codecs");
    copy = original;
    SipError second(original);
    EXPECT_EQ(second.GetReason(), "Not Acceptable Here, codecs");
  }
  EXPECT_EQ(copy.GetCode(), 488);
  EXPECT_EQ(copy.GetReason(), "Not Acceptable Here, codecs");
  SipError fromConstant = SipErrorBase::STACK_CRASHED;
  EXPECT_EQ(fromConstant.GetCode(), 799);
  EXPECT_EQ(fromConstant.GetReason(), "Stack Crashed");
  EXPECT_EQ(SipError(200).GetReason(), "");
}

TEST(InternalErrorTest, ReasonTexts) {
  const std::pair<int, const char*> cases[] = {
      {200, "OK"},
      {401, "Unauthorized"},
      {406, "Not Acceptable"},
      {708, "Request Timeout"},
      {709, ""},
      {710, ""},
      {711, "Notify terminated deactivated"},
      {712, "Notify terminated rejected"},
      {713, ""},
      {714, "Notify terminated unregistered"},
      {1001, "Unsupported Event"},
      {1002, "Invalid Data"},
      {0, ""},
      {-1, ""},
      {404, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(InternalError::GetRespCodeReason(c.first), c.second)
      << c.first;
}

TEST(ImsExceptionTest, SmsManagerExceptionCarriesWhatItWasGiven) {
  Request* request = reinterpret_cast<Request*>(0x1234);
  try {
    throw ImsSmsManagerException("DoSendImsSms", 321,
                                 "total size of the SIP message should not exceed 1300 bytes",
                                 -1, request);
  } catch (const ImsException& e) {
    EXPECT_STREQ(e.what(), "total size of the SIP message should not exceed 1300 bytes");
    EXPECT_EQ(e.GetName(), "ImsSmsManager::Exception");
    EXPECT_EQ(e.GetFunction(), "DoSendImsSms");
    EXPECT_EQ(e.GetLine(), 321);
    EXPECT_EQ(e.GetCode(), -1);
    EXPECT_EQ(e.GetRequest(), request);
  }
  try {
    throw ImsSmsManagerException("f", 1, "as std::exception", 7, nullptr);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "as std::exception");
  }
}

}  // namespace

#include "runtime/SipError.h"

#include <cstddef>

#include "runtime/StringUtil.h"

#if defined(__cpp_constinit)
#define ZEL_CONSTINIT constinit
#elif defined(__clang__)
#define ZEL_CONSTINIT [[clang::require_constant_initialization]]
#elif defined(__GNUC__) && __GNUC__ >= 10
#define ZEL_CONSTINIT __constinit
#else
#define ZEL_CONSTINIT
#endif

// Storage of one named constant: constant-initialised (the compiler refuses otherwise) and
// never destroyed, so the constants are usable at any point of start-up and exit.
struct SipErrorConstant {
  constexpr SipErrorConstant(int code, const char* reason)
      : value(SipError::LiteralTag{}, code, reason) {}
  ~SipErrorConstant() {}
  union {
    SipError value;
  };
};

#define ZEL_SIP_ERROR_CONSTANTS(X) \
  X(TRYING, 100, "Trying") \
  X(RINGING, 180, "Ringing") \
  X(CALL_IS_BEING_FORWARDED, 181, "Call Is Being Forwarded") \
  X(SESSION_PROGRESS, 183, "Session Progress") \
  X(EARLY_DIALOG_TERMINATED, 199, "Early Dialog Terminated") \
  X(OK, 200, "OK") \
  X(ACCEPTED, 202, "Accepted") \
  X(NO_NOTIFICATION, 204, "No Notification") \
  X(MULTIPLE_CHOICES, 300, "Multiple Choices") \
  X(MOVED_PERMANENTLY, 301, "Moved Permanently") \
  X(MOVED_TEMPORARILY, 302, "Moved Temporarily") \
  X(USE_PROXY, 305, "Use Proxy") \
  X(ALTERNATIVE_SERVICE, 380, "Alternative Service") \
  X(BAD_REQUEST, 400, "Bad Request") \
  X(UNAUTHORIZED, 401, "Unauthorized") \
  X(PAYMENT_REQUIRED, 402, "Payment Required") \
  X(FORBIDDEN, 403, "Forbidden") \
  X(NOT_FOUND, 404, "Not Found") \
  X(METHOD_NOT_ALLOWED, 405, "Method Not Allowed") \
  X(NOT_ACCEPTABLE, 406, "Not Acceptable") \
  X(PROXY_AUTHENTICATION_REQUIRED, 407, "Proxy Authentication Required") \
  X(REQUEST_TIMEOUT, 408, "Request Timeout") \
  X(GONE, 410, "Gone") \
  X(CONDITIONAL_REQUEST_FAILED, 412, "Conditional Request Failed") \
  X(REQUEST_ENTITY_TOO_LARGE, 413, "Request Entity Too Large") \
  X(REQUEST_URI_TOO_LONG, 414, "Request-URI Too Long") \
  X(UNSUPPORTED_MEDIA_TYPE, 415, "Unsupported Media Type") \
  X(UNSUPPORTED_URI_SCHEME, 416, "Unsupported URI Scheme") \
  X(UNKNOWN_RESOURCE_PRIORITY, 417, "Unknown Resource-Priority") \
  X(BAD_EXTENSION, 420, "Bad Extension") \
  X(EXTENSION_REQUIRED, 421, "Extension Required") \
  X(SESSION_INTERVAL_TOO_SMALL, 422, "Session Interval Too Small") \
  X(INTERVAL_TOO_BRIEF, 423, "Interval Too Brief") \
  X(BAD_LOCATION_INFORMATION, 424, "Bad Location Information") \
  X(USE_IDENTITY_HEADER, 428, "Use Identity Header") \
  X(PROVIDE_REFERRER_IDENTITY, 429, "Provide Referrer Identity") \
  X(FLOW_FAILED, 430, "Flow Failed") \
  X(ANONYMITY_DISALLOWED, 433, "Anonymity Disallowed") \
  X(BAD_IDENTITY_INFO, 436, "Bad Identity-Info") \
  X(UNSUPPORTED_CERTIFICATE, 437, "Unsupported Certificate") \
  X(INVALID_IDENTITY_HEADER, 438, "Invalid Identity Header") \
  X(FIRST_HOP_LACKS_OUTBOUND_SUPPORT, 439, "First Hop Lacks Outbound Support") \
  X(MAX_BREADTH_EXCEEDED, 440, "Max-Breadth Exceeded") \
  X(BAD_INFO_PACKAGE, 469, "Bad Info Package") \
  X(CONSENT_NEEDED, 470, "Consent Needed") \
  X(TEMPORARILY_UNAVAIABLE, 480, "Temporarily Unavailable") \
  X(CALL_DOES_NOT_EXIST, 481, "Call/Transaction Does Not Exist") \
  X(LOOP_DETECTED, 482, "Loop Detected") \
  X(TOO_MANY_HOPS, 483, "Too Many Hops") \
  X(ADDRESS_INCOMPLETE, 484, "Address Incomplete") \
  X(AMBIGUOUS, 485, "Ambiguous") \
  X(BUSY_HERE, 486, "Busy Here") \
  X(REQUEST_TERMINATED, 487, "Request Terminated") \
  X(NOT_ACCEPTABLE_HERE, 488, "Not Acceptable Here") \
  X(BAD_EVENT, 489, "Bad Event") \
  X(REQUEST_PENDING, 491, "Request Pending") \
  X(UNDECIPHERABLE, 493, "Undecipherable") \
  X(SECURITY_AGREEMENT_REQUIRED, 494, "Security Agreement Required") \
  X(SERVER_INTERNAL_ERROR, 500, "Server Internal Error") \
  X(NOT_IMPLEMENTED, 501, "Not Implemented") \
  X(BAD_GATEWAY, 502, "Bad Gateway") \
  X(SERVICE_UNAVAILABLE, 503, "Service Unavailable") \
  X(IMS_OUTAGE, 503, "Service Unavailable: IMS Outage") \
  X(SERVER_TIMEOUT, 504, "Server Time-out") \
  X(VERSION_NOT_SUPPORTED, 505, "Version Not Supported") \
  X(MESSAGE_TOO_LARGE, 513, "Message Too Large") \
  X(PRECONDITION_FAILURE, 580, "Precondition Failure") \
  X(BUSY_EVERYWHERE, 600, "Busy Everywhere") \
  X(DECLINE, 603, "Decline") \
  X(DOES_NOT_EXIST_ANYWHERE, 604, "Does Not Exist Anywhere") \
  X(NOT_ACCEPTABLE_GLOBALLY, 606, "Not Acceptable") \
  X(UNKNOWN_LOCAL_ERROR, 700, "Unknown Local Error") \
  X(NO_DNS, 703, "") \
  X(SIP_TIMEOUT, 708, "") \
  X(SIP_INVITE_TIMEOUT, 709, "") \
  X(STACK_CRASHED, 799, "Stack Crashed") \

namespace {

#define X(name, code, reason) ZEL_CONSTINIT const SipErrorConstant k##name{code, reason};
ZEL_SIP_ERROR_CONSTANTS(X)
#undef X

constexpr int kConstantCodes[] = {
#define X(name, code, reason) code,
    ZEL_SIP_ERROR_CONSTANTS(X)
#undef X
};

int ConstantsWithCode(int code) {
  int n = 0;
  for (int c : kConstantCodes) n += (c == code);
  return n;
}

}  // namespace

#define X(name, code, reason) \
  ZEL_CONSTINIT const SipError& SipErrorBase::name = k##name.value;
ZEL_SIP_ERROR_CONSTANTS(X)
#undef X

SipError::SipError(int code, const std::string& reason)
    : mCode(code),
      mLiteral(nullptr),
      mReason(reason.empty() ? nullptr : std::make_shared<const std::string>(reason)) {}

SipError::~SipError() = default;

std::string SipError::GetReason() const {
  if (mReason) return *mReason;
  return mLiteral ? std::string(mLiteral) : std::string();
}

bool SipError::operator==(const SipError& other) const {
  if (mCode != other.mCode) return false;
  if (ConstantsWithCode(mCode) == 1) return true;
  return CompareNoCase(GetReason(), other.GetReason()) == 0;
}

bool SipError::operator!=(const SipError& other) const { return !(*this == other); }

SipErrorBase::SipErrorBase(int code) : SipError(code) {}

SipErrorBase::SipErrorBase(int code, const std::string& reason) : SipError(code, reason) {}

SipErrorBase::~SipErrorBase() = default;

InternalError::~InternalError() = default;

std::string InternalError::GetRespCodeReason(int code) {
  switch (code) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 406: return "Not Acceptable";
    case 708: return "Request Timeout";
    case 711: return "Notify terminated deactivated";
    case 712: return "Notify terminated rejected";
    case 714: return "Notify terminated unregistered";
    case 1001: return "Unsupported Event";
    case 1002: return "Invalid Data";
    default: return std::string();
  }
}

#pragma once
// A SIP failure as it travels through the system: a status code (or a local code of 700 and
// above for failures that never reached the network) with its reason phrase, and the named
// constants that the services build and compare errors with.
#include <memory>
#include <string>

class SipError {
 public:
  explicit constexpr SipError(int code) : mCode(code), mLiteral(nullptr), mReason() {}
  SipError(int code, const std::string& reason);
  SipError(const SipError&) = default;
  SipError& operator=(const SipError&) = default;
  virtual ~SipError();

  int GetCode() const { return mCode; }
  // Empty when none was given.
  std::string GetReason() const;

  // Equal when the codes are equal and either
  //  - the code names exactly one SipErrorBase constant: the code alone then identifies the
  //    failure, so a bare code or a response whose phrase differs from the constant's (the
  //    stack writes 412 "Precondition Failed", 708 "TimerF Timeout", 494 with no phrase)
  //    still matches that constant; or
  //  - the reasons are equal ignoring case. This decides for codes that name no constant and
  //    for codes that name several (503: SERVICE_UNAVAILABLE is not IMS_OUTAGE).
  // Per code this is an equivalence, so == stays transitive.
  bool operator==(const SipError& other) const;
  bool operator!=(const SipError& other) const;

 private:
  friend struct SipErrorConstant;
  struct LiteralTag {};
  // For the named constants: the reason is static text, so the value needs no allocation and
  // is constant-initialised.
  constexpr SipError(LiteralTag, int code, const char* reason)
      : mCode(code), mLiteral(reason), mReason() {}

  int mCode;
  const char* mLiteral;                         // static reason of a constant, else null
  std::shared_ptr<const std::string> mReason;  // any other reason; shared by copies, immutable
};

// The named errors. Each constant is constant-initialised and never destroyed, so static
// initialisers and destructors of other files may use them.
class SipErrorBase : public SipError {
 public:
  explicit SipErrorBase(int code);
  SipErrorBase(int code, const std::string& reason);
  ~SipErrorBase() override;

  static const SipError& TRYING;
  static const SipError& RINGING;
  static const SipError& CALL_IS_BEING_FORWARDED;
  static const SipError& SESSION_PROGRESS;
  static const SipError& EARLY_DIALOG_TERMINATED;
  static const SipError& OK;
  static const SipError& ACCEPTED;
  static const SipError& NO_NOTIFICATION;
  static const SipError& MULTIPLE_CHOICES;
  static const SipError& MOVED_PERMANENTLY;
  static const SipError& MOVED_TEMPORARILY;
  static const SipError& USE_PROXY;
  static const SipError& ALTERNATIVE_SERVICE;
  static const SipError& BAD_REQUEST;
  static const SipError& UNAUTHORIZED;
  static const SipError& PAYMENT_REQUIRED;
  static const SipError& FORBIDDEN;
  static const SipError& NOT_FOUND;
  static const SipError& METHOD_NOT_ALLOWED;
  static const SipError& NOT_ACCEPTABLE;
  static const SipError& PROXY_AUTHENTICATION_REQUIRED;
  static const SipError& REQUEST_TIMEOUT;
  static const SipError& GONE;
  static const SipError& CONDITIONAL_REQUEST_FAILED;
  static const SipError& REQUEST_ENTITY_TOO_LARGE;
  static const SipError& REQUEST_URI_TOO_LONG;
  static const SipError& UNSUPPORTED_MEDIA_TYPE;
  static const SipError& UNSUPPORTED_URI_SCHEME;
  static const SipError& UNKNOWN_RESOURCE_PRIORITY;
  static const SipError& BAD_EXTENSION;
  static const SipError& EXTENSION_REQUIRED;
  static const SipError& SESSION_INTERVAL_TOO_SMALL;
  static const SipError& INTERVAL_TOO_BRIEF;
  static const SipError& BAD_LOCATION_INFORMATION;
  static const SipError& USE_IDENTITY_HEADER;
  static const SipError& PROVIDE_REFERRER_IDENTITY;
  static const SipError& FLOW_FAILED;
  static const SipError& ANONYMITY_DISALLOWED;
  static const SipError& BAD_IDENTITY_INFO;
  static const SipError& UNSUPPORTED_CERTIFICATE;
  static const SipError& INVALID_IDENTITY_HEADER;
  static const SipError& FIRST_HOP_LACKS_OUTBOUND_SUPPORT;
  static const SipError& MAX_BREADTH_EXCEEDED;
  static const SipError& BAD_INFO_PACKAGE;
  static const SipError& CONSENT_NEEDED;
  static const SipError& TEMPORARILY_UNAVAIABLE;
  static const SipError& CALL_DOES_NOT_EXIST;
  static const SipError& LOOP_DETECTED;
  static const SipError& TOO_MANY_HOPS;
  static const SipError& ADDRESS_INCOMPLETE;
  static const SipError& AMBIGUOUS;
  static const SipError& BUSY_HERE;
  static const SipError& REQUEST_TERMINATED;
  static const SipError& NOT_ACCEPTABLE_HERE;
  static const SipError& BAD_EVENT;
  static const SipError& REQUEST_PENDING;
  static const SipError& UNDECIPHERABLE;
  static const SipError& SECURITY_AGREEMENT_REQUIRED;
  static const SipError& SERVER_INTERNAL_ERROR;
  static const SipError& NOT_IMPLEMENTED;
  static const SipError& BAD_GATEWAY;
  static const SipError& SERVICE_UNAVAILABLE;
  static const SipError& IMS_OUTAGE;
  static const SipError& SERVER_TIMEOUT;
  static const SipError& VERSION_NOT_SUPPORTED;
  static const SipError& MESSAGE_TOO_LARGE;
  static const SipError& PRECONDITION_FAILURE;
  static const SipError& BUSY_EVERYWHERE;
  static const SipError& DECLINE;
  static const SipError& DOES_NOT_EXIST_ANYWHERE;
  static const SipError& NOT_ACCEPTABLE_GLOBALLY;
  static const SipError& UNKNOWN_LOCAL_ERROR;
  static const SipError& NO_DNS;
  static const SipError& SIP_TIMEOUT;
  static const SipError& SIP_INVITE_TIMEOUT;
  static const SipError& STACK_CRASHED;
};

// Reason texts of the system's internal result codes.
class InternalError {
 public:
  virtual ~InternalError();
  // Empty for a code without a text.
  static std::string GetRespCodeReason(int code);
};

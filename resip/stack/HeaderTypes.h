#pragma once

#include "rutil/Data.h"

namespace resip
{

// The SIP stack's fixed vocabulary of header types. Names, compact forms and the
// list/comma flags are constant data; only the printed names can be switched (to compact
// forms) after load, and that switch is an atomic pointer swap per type.
class Headers
{
public:
   enum Type
   {
      UNKNOWN = -1,
      Via = 0,
      MaxForwards = 1,
      Route = 2,
      RecordRoute = 3,
      Path = 4,
      ServiceRoute = 5,
      ProxyRequire = 6,
      ProxyAuthenticate = 7,
      Identity = 8,
      IdentityInfo = 9,
      Require = 10,
      Contact = 11,
      To = 12,
      From = 13,
      CallID = 14,
      CSeq = 15,
      Subject = 16,
      Expires = 17,
      SessionExpires = 18,
      MinSE = 19,
      Accept = 20,
      AcceptEncoding = 21,
      AcceptLanguage = 22,
      AlertInfo = 23,
      Allow = 24,
      AuthenticationInfo = 25,
      CallInfo = 26,
      ContentDisposition = 27,
      ContentEncoding = 28,
      ContentId = 29,
      ContentLanguage = 30,
      ContentTransferEncoding = 31,
      ContentType = 32,
      Date = 33,
      ErrorInfo = 34,
      InReplyTo = 35,
      MinExpires = 36,
      MIMEVersion = 37,
      Organization = 38,
      SecWebSocketKey = 39,
      SecWebSocketKey1 = 40,
      SecWebSocketKey2 = 41,
      Origin = 42,
      Host = 43,
      SecWebSocketAccept = 44,
      Cookie = 45,
      Priority = 46,
      ProxyAuthorization = 47,
      ReplyTo = 48,
      RetryAfter = 49,
      FlowTimer = 50,
      Server = 51,
      SIPETag = 52,
      SIPIfMatch = 53,
      Supported = 54,
      Timestamp = 55,
      Unsupported = 56,
      UserAgent = 57,
      Warning = 58,
      WWWAuthenticate = 59,
      SubscriptionState = 60,
      ReferTo = 61,
      ReferredBy = 62,
      Authorization = 63,
      Replaces = 64,
      Event = 65,
      AllowEvents = 66,
      SecurityClient = 67,
      SecurityServer = 68,
      SecurityVerify = 69,
      RSeq = 70,
      RAck = 71,
      Reason = 72,
      Privacy = 73,
      RequestDisposition = 74,
      PMediaAuthorization = 75,
      Join = 76,
      TargetDialog = 77,
      PAssertedIdentity = 78,
      PPreferredIdentity = 79,
      AcceptContact = 80,
      RejectContact = 81,
      PCalledPartyId = 82,
      PAssociatedUri = 83,
      ContentLength = 84,
      ReferSub = 85,
      AnswerMode = 86,
      PrivAnswerMode = 87,
      RemotePartyId = 88,
      HistoryInfo = 89,
      RESIP_DO_NOT_USE = 90,
      MAX_HEADERS = 91,  // count of known types; never a type
      NONE = 92          // a category made outside any header list
   };

   // Type of a header name (no NUL needed), or UNKNOWN. Full names and the 18 compact
   // forms are recognised whatever the printed names currently are.
   static Type getType(const char* name, int len);

   // The current printed name of a type 0..90; empty for any other value.
   static const Data& getHeaderName(int type);
   // The name to write for a message that chooses its own form: the compact form of the
   // 15 switchable types when compact is true, else the full name. Not affected by
   // setHeaderName.
   static const Data& getHeaderName(int type, bool compact);
   // Replaces the printed name of a type 0..90 (a copy of name); ignores other values.
   // Safe against encoders reading names on other threads.
   static void setHeaderName(int type, const char* name);

   // The full name as listed in the table and the compact form that parsing knows
   // (empty when there is none).
   static const Data& getFullName(int type);
   static const Data& getCompactName(int type);
   // True for the 15 types whose printed name a compact-header profile switches.
   static bool isCompactSwitchable(int type);

   static bool isCommaTokenizing(Type type) { return commaTokenizingFlag(type); }
   static bool isCommaEncoding(Type type) { return commaEncodingFlag(type); }
   static bool isMulti(Type type) { return multiFlag(type); }

   // Flags as constant expressions for the typed header objects.
   static constexpr bool multiFlag(int type);
   static constexpr bool commaTokenizingFlag(int type);
   static constexpr bool commaEncodingFlag(int type);

   // The table's texts as C strings ("" outside 0..90).
   static const char* getFullNameText(int type);
   static const char* getCompactText(int type);

private:
   struct Row
   {
      const char* name;
      const char* compact;
      bool multi;
      bool commaTokenizing;
      bool commaEncoding;
   };
   static constexpr Row kRows[MAX_HEADERS] = {
   {"Via", "v", true, true, false},  // 0 Via
   {"Max-Forwards", "", false, false, false},  // 1 MaxForwards
   {"Route", "", true, true, false},  // 2 Route
   {"Record-Route", "", true, true, false},  // 3 RecordRoute
   {"Path", "", true, true, false},  // 4 Path
   {"Service-Route", "", true, true, false},  // 5 ServiceRoute
   {"Proxy-Require", "", true, true, true},  // 6 ProxyRequire
   {"Proxy-Authenticate", "", true, false, false},  // 7 ProxyAuthenticate
   {"Identity", "y", false, false, false},  // 8 Identity
   {"Identity-Info", "", false, true, false},  // 9 IdentityInfo
   {"Require", "", true, true, true},  // 10 Require
   {"Contact", "m", true, true, false},  // 11 Contact
   {"To", "t", false, true, false},  // 12 To
   {"From", "f", false, true, false},  // 13 From
   {"Call-ID", "i", false, false, false},  // 14 CallID
   {"CSeq", "", false, false, false},  // 15 CSeq
   {"Subject", "s", false, false, false},  // 16 Subject
   {"Expires", "", false, false, false},  // 17 Expires
   {"Session-Expires", "x", false, false, false},  // 18 SessionExpires
   {"Min-SE", "", false, false, false},  // 19 MinSE
   {"Accept", "", true, true, true},  // 20 Accept
   {"Accept-Encoding", "", true, true, true},  // 21 AcceptEncoding
   {"Accept-Language", "", true, true, true},  // 22 AcceptLanguage
   {"Alert-Info", "", true, true, false},  // 23 AlertInfo
   {"Allow", "", true, true, true},  // 24 Allow
   {"Authentication-Info", "", true, false, false},  // 25 AuthenticationInfo
   {"Call-Info", "", true, true, false},  // 26 CallInfo
   {"Content-Disposition", "", false, true, true},  // 27 ContentDisposition
   {"Content-Encoding", "e", false, true, true},  // 28 ContentEncoding
   {"Content-ID", "", false, true, true},  // 29 ContentId
   {"Content-Language", "", true, true, true},  // 30 ContentLanguage
   {"Content-Transfer-Encoding", "", false, false, false},  // 31 ContentTransferEncoding
   {"Content-Type", "c", false, true, true},  // 32 ContentType
   {"Date", "", false, false, false},  // 33 Date
   {"Error-Info", "", true, true, false},  // 34 ErrorInfo
   {"In-Reply-To", "", false, false, false},  // 35 InReplyTo
   {"Min-Expires", "", false, false, false},  // 36 MinExpires
   {"MIME-Version", "", false, true, true},  // 37 MIMEVersion
   {"Organization", "", false, false, false},  // 38 Organization
   {"Sec-WebSocket-Key", "", false, false, false},  // 39 SecWebSocketKey
   {"Sec-WebSocket-Key1", "", false, false, false},  // 40 SecWebSocketKey1
   {"Sec-WebSocket-Key2", "", false, false, false},  // 41 SecWebSocketKey2
   {"Origin", "", false, false, false},  // 42 Origin
   {"Host", "", false, false, false},  // 43 Host
   {"Sec-WebSocket-Accept", "", false, false, false},  // 44 SecWebSocketAccept
   {"Cookie", "", true, false, false},  // 45 Cookie
   {"Priority", "", false, true, true},  // 46 Priority
   {"Proxy-Authorization", "", true, false, false},  // 47 ProxyAuthorization
   {"Reply-To", "", false, true, false},  // 48 ReplyTo
   {"Retry-After", "", false, false, false},  // 49 RetryAfter
   {"Flow-Timer", "", false, false, false},  // 50 FlowTimer
   {"Server", "", false, false, false},  // 51 Server
   {"SIP-ETag", "", false, true, true},  // 52 SIPETag
   {"SIP-If-Match", "", false, true, true},  // 53 SIPIfMatch
   {"Supported", "k", true, true, true},  // 54 Supported
   {"Timestamp", "", false, false, false},  // 55 Timestamp
   {"Unsupported", "", true, true, true},  // 56 Unsupported
   {"User-Agent", "", false, false, false},  // 57 UserAgent
   {"Warning", "", true, true, true},  // 58 Warning
   {"WWW-Authenticate", "", true, false, false},  // 59 WWWAuthenticate
   {"Subscription-State", "", false, true, true},  // 60 SubscriptionState
   {"Refer-To", "r", false, true, false},  // 61 ReferTo
   {"Referred-By", "b", false, true, false},  // 62 ReferredBy
   {"Authorization", "", true, false, false},  // 63 Authorization
   {"Replaces", "", false, false, false},  // 64 Replaces
   {"Event", "o", false, true, true},  // 65 Event
   {"Allow-Events", "", true, true, true},  // 66 AllowEvents
   {"Security-Client", "", true, true, true},  // 67 SecurityClient
   {"Security-Server", "", true, true, true},  // 68 SecurityServer
   {"Security-Verify", "", true, true, true},  // 69 SecurityVerify
   {"RSeq", "", false, false, false},  // 70 RSeq
   {"RAck", "", false, false, false},  // 71 RAck
   {"Reason", "", true, true, true},  // 72 Reason
   {"Privacy", "", true, true, true},  // 73 Privacy
   {"Request-Disposition", "d", true, true, true},  // 74 RequestDisposition
   {"P-Media-Authorization", "", true, true, true},  // 75 PMediaAuthorization
   {"Join", "", false, false, false},  // 76 Join
   {"Target-Dialog", "", false, false, false},  // 77 TargetDialog
   {"P-Asserted-Identity", "", true, true, false},  // 78 PAssertedIdentity
   {"P-Preferred-Identity", "", true, true, false},  // 79 PPreferredIdentity
   {"Accept-Contact", "a", true, true, false},  // 80 AcceptContact
   {"Reject-Contact", "j", true, true, false},  // 81 RejectContact
   {"P-Called-Party-ID", "", false, true, false},  // 82 PCalledPartyId
   {"P-Associated-URI", "", true, true, false},  // 83 PAssociatedUri
   {"Content-Length", "l", false, false, false},  // 84 ContentLength
   {"Refer-Sub", "", false, true, true},  // 85 ReferSub
   {"Answer-Mode", "", false, true, true},  // 86 AnswerMode
   {"Priv-Answer-Mode", "", false, true, true},  // 87 PrivAnswerMode
   {"Remote-Party-ID", "", true, true, false},  // 88 RemotePartyId
   {"History-Info", "", true, true, false},  // 89 HistoryInfo
   {"RESIP_DO_NOT_USE", "", false, false, false},  // 90 RESIP_DO_NOT_USE
   };
   static constexpr bool inRange(int type) { return type >= 0 && type < MAX_HEADERS; }
};

constexpr bool Headers::multiFlag(int type)
{
   // Type 90 is registered without the list flag.
   return inRange(type) && type != RESIP_DO_NOT_USE && kRows[type].multi;
}

constexpr bool Headers::commaTokenizingFlag(int type)
{
   return inRange(type) && kRows[type].commaTokenizing;
}

constexpr bool Headers::commaEncodingFlag(int type)
{
   return inRange(type) && kRows[type].commaEncoding;
}

}  // namespace resip

/*
 * Binds each of these header types, at compile time, to the category class for its value. An empty
 * class derived from TypedHeader carries the pair of enumerator and category, and a constexpr
 * object of that class serves as the handle, so the handle's static type alone tells which
 * category goes with it. valueHeaderInstance goes the other way, from a type number known at run
 * time to the address of a handle. A new header that should be found by number needs three things
 * here: the class, the object and a case in that switch.
 */
#pragma once

// Header objects of the headers whose values are Via, Warning, Token, Auth, Mime, Date and
// the simple categories. Constant-initialised, so usable from any static initialiser.
#include "resip/stack/Auth.h"
#include "resip/stack/CSeqCategory.h"
#include "resip/stack/CallID.h"
#include "resip/stack/DateCategory.h"
#include "resip/stack/ExpiresCategory.h"
#include "resip/stack/Headers.h"
#include "resip/stack/Mime.h"
#include "resip/stack/PrivacyCategory.h"
#include "resip/stack/RAckCategory.h"
#include "resip/stack/StringCategory.h"
#include "resip/stack/Token.h"
#include "resip/stack/UInt32Category.h"
#include "resip/stack/Via.h"
#include "resip/stack/WarningCategory.h"

namespace resip
{

// The first template argument is the header's number, the second the class of its value. The body
// can stay empty because both are part of the type. Being a class of its own, it can select an
// overload or a template specialisation without any test at run time.
class H_Vias : public TypedHeader<Headers::Via, Via>
{
};
// Inline makes this a single object for all sources that include the header, so its address is the
// same everywhere and can be compared with the result of valueHeaderInstance. A namespace-scope
// constexpr object without it would be a separate copy in each source.
inline constexpr H_Vias h_Vias{};

// The value is a plain count. MaxForwards, MinExpires, RetryAfter, FlowTimer, RSeq and
// ContentLength all map to UInt32Category, so a change to that category reaches all six.
class H_MaxForwards : public TypedHeader<Headers::MaxForwards, UInt32Category>
{
};
inline constexpr H_MaxForwards h_MaxForwards{};

// The class name is plural while the enumerator is singular. The spelling has no effect on the
// binding, which rests on the template arguments alone.
class H_ProxyRequires : public TypedHeader<Headers::ProxyRequire, Token>
{
};
inline constexpr H_ProxyRequires h_ProxyRequires{};

// Challenges, credentials and AuthenticationInfo all map to Auth, five header types in total, so a
// change to that category has to suit both sides of the authentication exchange.
class H_ProxyAuthenticates : public TypedHeader<Headers::ProxyAuthenticate, Auth>
{
};
inline constexpr H_ProxyAuthenticates h_ProxyAuthenticates{};

class H_Identity : public TypedHeader<Headers::Identity, StringCategory>
{
};
inline constexpr H_Identity h_Identity{};

class H_Requires : public TypedHeader<Headers::Require, Token>
{
};
inline constexpr H_Requires h_Requires{};

// CallID names both an enumerator of Headers and a category class; the qualified first argument
// and the plain second one keep them apart.
class H_CallID : public TypedHeader<Headers::CallID, CallID>
{
};
inline constexpr H_CallID h_CallID{};
// A second object of the same class under another spelling. Code that goes by the static type
// treats the two alike, yet they have separate addresses: valueHeaderInstance(Headers::CallID)
// equals &h_CallId and differs from &h_CallID.
inline constexpr H_CallID h_CallId{};

// A CSeq value joins a number and a method, as in 314 INVITE, so it has a category of its own and
// not UInt32Category.
class H_CSeq : public TypedHeader<Headers::CSeq, CSeqCategory>
{
};
inline constexpr H_CSeq h_CSeq{};

class H_Subject : public TypedHeader<Headers::Subject, StringCategory>
{
};
inline constexpr H_Subject h_Subject{};

// ExpiresCategory serves Expires, SessionExpires and MinSE. These values are seconds, and in the
// session headers parameters may follow, as in 1800;refresher=uac. MinExpires further down is
// bound to UInt32Category instead, so code that names the category cannot treat it like these
// three.
class H_Expires : public TypedHeader<Headers::Expires, ExpiresCategory>
{
};
inline constexpr H_Expires h_Expires{};

class H_SessionExpires : public TypedHeader<Headers::SessionExpires, ExpiresCategory>
{
};
inline constexpr H_SessionExpires h_SessionExpires{};

class H_MinSE : public TypedHeader<Headers::MinSE, ExpiresCategory>
{
};
inline constexpr H_MinSE h_MinSE{};

// Accept and ContentType share Mime, since both name a type and a subtype, as in application/sdp.
class H_Accepts : public TypedHeader<Headers::Accept, Mime>
{
};
inline constexpr H_Accepts h_Accepts{};

class H_AcceptEncodings : public TypedHeader<Headers::AcceptEncoding, Token>
{
};
inline constexpr H_AcceptEncodings h_AcceptEncodings{};

class H_AcceptLanguages : public TypedHeader<Headers::AcceptLanguage, Token>
{
};
inline constexpr H_AcceptLanguages h_AcceptLanguages{};

class H_Allows : public TypedHeader<Headers::Allow, Token>
{
};
inline constexpr H_Allows h_Allows{};

class H_AuthenticationInfos : public TypedHeader<Headers::AuthenticationInfo, Auth>
{
};
inline constexpr H_AuthenticationInfos h_AuthenticationInfos{};

// The value is one word that parameters may follow, as in session;handling=optional. Event,
// SubscriptionState and Reason below have the same form and are bound to Token too.
class H_ContentDisposition : public TypedHeader<Headers::ContentDisposition, Token>
{
};
inline constexpr H_ContentDisposition h_ContentDisposition{};

class H_ContentEncoding : public TypedHeader<Headers::ContentEncoding, Token>
{
};
inline constexpr H_ContentEncoding h_ContentEncoding{};

class H_ContentId : public TypedHeader<Headers::ContentId, Token>
{
};
inline constexpr H_ContentId h_ContentId{};

class H_ContentLanguages : public TypedHeader<Headers::ContentLanguage, Token>
{
};
inline constexpr H_ContentLanguages h_ContentLanguages{};

// Bound to StringCategory, unlike the neighbouring ContentEncoding and ContentDisposition, so code
// written against a Token value does not carry over to this handle.
class H_ContentTransferEncoding : public TypedHeader<Headers::ContentTransferEncoding, StringCategory>
{
};
inline constexpr H_ContentTransferEncoding h_ContentTransferEncoding{};

class H_ContentType : public TypedHeader<Headers::ContentType, Mime>
{
};
inline constexpr H_ContentType h_ContentType{};

class H_Date : public TypedHeader<Headers::Date, DateCategory>
{
};
inline constexpr H_Date h_Date{};

// The value names other calls, hence the CallID category. Replaces, Join and TargetDialog reuse it
// because they too start with a call identifier, followed by dialog tags as parameters, as in
// abc;to-tag=1;from-tag=2 for Replaces.
class H_InReplyTo : public TypedHeader<Headers::InReplyTo, CallID>
{
};
inline constexpr H_InReplyTo h_InReplyTo{};

class H_MinExpires : public TypedHeader<Headers::MinExpires, UInt32Category>
{
};
inline constexpr H_MinExpires h_MinExpires{};

class H_MIMEVersion : public TypedHeader<Headers::MIMEVersion, Token>
{
};
inline constexpr H_MIMEVersion h_MIMEVersion{};

class H_Organization : public TypedHeader<Headers::Organization, StringCategory>
{
};
inline constexpr H_Organization h_Organization{};

// The SecWebSocket headers, Origin, Host and Cookie belong to the HTTP upgrade exchange that opens
// a WebSocket connection. They are numbered in the same enumeration as the SIP headers, so they
// get the same kind of handle and the same lookup.
class H_SecWebSocketKey : public TypedHeader<Headers::SecWebSocketKey, StringCategory>
{
};
inline constexpr H_SecWebSocketKey h_SecWebSocketKey{};

// The digit is part of the enumerator. SecWebSocketKey, SecWebSocketKey1 and SecWebSocketKey2 are
// three distinct numbers, since equal ones would clash as case labels in valueHeaderInstance.
class H_SecWebSocketKey1 : public TypedHeader<Headers::SecWebSocketKey1, StringCategory>
{
};
inline constexpr H_SecWebSocketKey1 h_SecWebSocketKey1{};

class H_SecWebSocketKey2 : public TypedHeader<Headers::SecWebSocketKey2, StringCategory>
{
};
inline constexpr H_SecWebSocketKey2 h_SecWebSocketKey2{};

class H_Origin : public TypedHeader<Headers::Origin, StringCategory>
{
};
inline constexpr H_Origin h_Origin{};

class H_Host : public TypedHeader<Headers::Host, StringCategory>
{
};
inline constexpr H_Host h_Host{};

class H_SecWebSocketAccept : public TypedHeader<Headers::SecWebSocketAccept, StringCategory>
{
};
inline constexpr H_SecWebSocketAccept h_SecWebSocketAccept{};

class H_Cookies : public TypedHeader<Headers::Cookie, StringCategory>
{
};
inline constexpr H_Cookies h_Cookies{};

class H_Priority : public TypedHeader<Headers::Priority, Token>
{
};
inline constexpr H_Priority h_Priority{};

class H_ProxyAuthorizations : public TypedHeader<Headers::ProxyAuthorization, Auth>
{
};
inline constexpr H_ProxyAuthorizations h_ProxyAuthorizations{};

class H_RetryAfter : public TypedHeader<Headers::RetryAfter, UInt32Category>
{
};
inline constexpr H_RetryAfter h_RetryAfter{};

class H_FlowTimer : public TypedHeader<Headers::FlowTimer, UInt32Category>
{
};
inline constexpr H_FlowTimer h_FlowTimer{};

class H_Server : public TypedHeader<Headers::Server, StringCategory>
{
};
inline constexpr H_Server h_Server{};

class H_SIPETag : public TypedHeader<Headers::SIPETag, Token>
{
};
inline constexpr H_SIPETag h_SIPETag{};

class H_SIPIfMatch : public TypedHeader<Headers::SIPIfMatch, Token>
{
};
inline constexpr H_SIPIfMatch h_SIPIfMatch{};

class H_Supporteds : public TypedHeader<Headers::Supported, Token>
{
};
inline constexpr H_Supporteds h_Supporteds{};

// Bound to text and not to UInt32Category: a SIP timestamp may have a fraction and a second number
// for the delay, as in 12.5 0.3, which one whole number cannot hold.
class H_Timestamp : public TypedHeader<Headers::Timestamp, StringCategory>
{
};
inline constexpr H_Timestamp h_Timestamp{};

class H_Unsupporteds : public TypedHeader<Headers::Unsupported, Token>
{
};
inline constexpr H_Unsupporteds h_Unsupporteds{};

class H_UserAgent : public TypedHeader<Headers::UserAgent, StringCategory>
{
};
inline constexpr H_UserAgent h_UserAgent{};

// WarningCategory::parse accepts one code, agent and quoted text and insists that nothing follows.
// A header line with several warnings therefore has to be split before a value gets there.
class H_Warnings : public TypedHeader<Headers::Warning, WarningCategory>
{
};
inline constexpr H_Warnings h_Warnings{};

class H_WWWAuthenticates : public TypedHeader<Headers::WWWAuthenticate, Auth>
{
};
inline constexpr H_WWWAuthenticates h_WWWAuthenticates{};

class H_SubscriptionState : public TypedHeader<Headers::SubscriptionState, Token>
{
};
inline constexpr H_SubscriptionState h_SubscriptionState{};

class H_Authorizations : public TypedHeader<Headers::Authorization, Auth>
{
};
inline constexpr H_Authorizations h_Authorizations{};

class H_Replaces : public TypedHeader<Headers::Replaces, CallID>
{
};
inline constexpr H_Replaces h_Replaces{};

class H_Event : public TypedHeader<Headers::Event, Token>
{
};
inline constexpr H_Event h_Event{};

// The enumerator already ends in s and the class name adds another, so the doubled letter is part
// of the name to use.
class H_AllowEventss : public TypedHeader<Headers::AllowEvents, Token>
{
};
inline constexpr H_AllowEventss h_AllowEventss{};
// The handle that lookup by number returns for AllowEvents. It has the same class as
// h_AllowEventss, so only an address comparison tells them apart.
inline constexpr H_AllowEventss h_AllowEvents{};

class H_SecurityClients : public TypedHeader<Headers::SecurityClient, Token>
{
};
inline constexpr H_SecurityClients h_SecurityClients{};

class H_SecurityServers : public TypedHeader<Headers::SecurityServer, Token>
{
};
inline constexpr H_SecurityServers h_SecurityServers{};

class H_SecurityVerifys : public TypedHeader<Headers::SecurityVerify, Token>
{
};
inline constexpr H_SecurityVerifys h_SecurityVerifys{};
// Lookup by number returns this one for SecurityVerify, not h_SecurityVerifys.
inline constexpr H_SecurityVerifys h_SecurityVerifies{};

class H_RSeq : public TypedHeader<Headers::RSeq, UInt32Category>
{
};
inline constexpr H_RSeq h_RSeq{};

// RSeq is a bare number, while RAck answers it with three parts: that number, then the number and
// method of the CSeq, as in 7 314 INVITE. Hence the separate category.
class H_RAck : public TypedHeader<Headers::RAck, RAckCategory>
{
};
inline constexpr H_RAck h_RAck{};

class H_Reasons : public TypedHeader<Headers::Reason, Token>
{
};
inline constexpr H_Reasons h_Reasons{};

// Semicolons in a Privacy value separate further privacy words and not parameters, as in
// id;critical, so Token would not fit its form.
class H_Privacys : public TypedHeader<Headers::Privacy, PrivacyCategory>
{
};
inline constexpr H_Privacys h_Privacys{};
inline constexpr H_Privacys h_Privacies{};

class H_RequestDispositions : public TypedHeader<Headers::RequestDisposition, Token>
{
};
inline constexpr H_RequestDispositions h_RequestDispositions{};

class H_PMediaAuthorizations : public TypedHeader<Headers::PMediaAuthorization, Token>
{
};
inline constexpr H_PMediaAuthorizations h_PMediaAuthorizations{};

class H_Join : public TypedHeader<Headers::Join, CallID>
{
};
inline constexpr H_Join h_Join{};

class H_TargetDialog : public TypedHeader<Headers::TargetDialog, CallID>
{
};
inline constexpr H_TargetDialog h_TargetDialog{};

class H_ContentLength : public TypedHeader<Headers::ContentLength, UInt32Category>
{
};
inline constexpr H_ContentLength h_ContentLength{};

class H_ReferSub : public TypedHeader<Headers::ReferSub, Token>
{
};
inline constexpr H_ReferSub h_ReferSub{};

class H_AnswerMode : public TypedHeader<Headers::AnswerMode, Token>
{
};
inline constexpr H_AnswerMode h_AnswerMode{};

class H_PrivAnswerMode : public TypedHeader<Headers::PrivAnswerMode, Token>
{
};
inline constexpr H_PrivAnswerMode h_PrivAnswerMode{};

// Has a class and an object like the others but no case in valueHeaderInstance, so looking up
// Headers::RESIP_DO_NOT_USE reaches the default and gives null.
class H_RESIP_DO_NOT_USEs : public TypedHeader<Headers::RESIP_DO_NOT_USE, StringCategory>
{
};
inline constexpr H_RESIP_DO_NOT_USEs h_RESIP_DO_NOT_USEs{};

// The registered object of a type among these headers (the second of a pair); null for
// every other type, and for type 90, which registers none.
constexpr const HeaderBase* valueHeaderInstance(int type)
{
   // The parameter is a plain int, so numbers outside the enumeration, negative ones included, are
   // accepted and end in the default. A type whose case is forgotten ends there as well: it still
   // compiles and shows up only as a null at run time.
   switch (type)
   {
      case Headers::Via:
         // The handles have static storage duration, so the returned pointer stays valid for the
         // whole run and must not be deleted. Converting to HeaderBase drops the category from the
         // static type; the caller has only the number to go by.
         return &h_Vias;
      case Headers::MaxForwards:
         return &h_MaxForwards;
      case Headers::ProxyRequire:
         return &h_ProxyRequires;
      case Headers::ProxyAuthenticate:
         return &h_ProxyAuthenticates;
      case Headers::Identity:
         return &h_Identity;
      case Headers::Require:
         return &h_Requires;
      case Headers::CallID:
         return &h_CallId;
      case Headers::CSeq:
         return &h_CSeq;
      case Headers::Subject:
         return &h_Subject;
      case Headers::Expires:
         return &h_Expires;
      case Headers::SessionExpires:
         return &h_SessionExpires;
      case Headers::MinSE:
         return &h_MinSE;
      case Headers::Accept:
         return &h_Accepts;
      case Headers::AcceptEncoding:
         return &h_AcceptEncodings;
      case Headers::AcceptLanguage:
         return &h_AcceptLanguages;
      case Headers::Allow:
         return &h_Allows;
      case Headers::AuthenticationInfo:
         return &h_AuthenticationInfos;
      case Headers::ContentDisposition:
         return &h_ContentDisposition;
      case Headers::ContentEncoding:
         return &h_ContentEncoding;
      case Headers::ContentId:
         return &h_ContentId;
      case Headers::ContentLanguage:
         return &h_ContentLanguages;
      case Headers::ContentTransferEncoding:
         return &h_ContentTransferEncoding;
      case Headers::ContentType:
         return &h_ContentType;
      case Headers::Date:
         return &h_Date;
      case Headers::InReplyTo:
         return &h_InReplyTo;
      case Headers::MinExpires:
         return &h_MinExpires;
      case Headers::MIMEVersion:
         return &h_MIMEVersion;
      case Headers::Organization:
         return &h_Organization;
      case Headers::SecWebSocketKey:
         return &h_SecWebSocketKey;
      case Headers::SecWebSocketKey1:
         return &h_SecWebSocketKey1;
      case Headers::SecWebSocketKey2:
         return &h_SecWebSocketKey2;
      case Headers::Origin:
         return &h_Origin;
      case Headers::Host:
         return &h_Host;
      case Headers::SecWebSocketAccept:
         return &h_SecWebSocketAccept;
      case Headers::Cookie:
         return &h_Cookies;
      case Headers::Priority:
         return &h_Priority;
      case Headers::ProxyAuthorization:
         return &h_ProxyAuthorizations;
      case Headers::RetryAfter:
         return &h_RetryAfter;
      case Headers::FlowTimer:
         return &h_FlowTimer;
      case Headers::Server:
         return &h_Server;
      case Headers::SIPETag:
         return &h_SIPETag;
      case Headers::SIPIfMatch:
         return &h_SIPIfMatch;
      case Headers::Supported:
         return &h_Supporteds;
      case Headers::Timestamp:
         return &h_Timestamp;
      case Headers::Unsupported:
         return &h_Unsupporteds;
      case Headers::UserAgent:
         return &h_UserAgent;
      case Headers::Warning:
         return &h_Warnings;
      case Headers::WWWAuthenticate:
         return &h_WWWAuthenticates;
      case Headers::SubscriptionState:
         return &h_SubscriptionState;
      case Headers::Authorization:
         return &h_Authorizations;
      case Headers::Replaces:
         return &h_Replaces;
      case Headers::Event:
         return &h_Event;
      case Headers::AllowEvents:
         return &h_AllowEvents;
      case Headers::SecurityClient:
         return &h_SecurityClients;
      case Headers::SecurityServer:
         return &h_SecurityServers;
      case Headers::SecurityVerify:
         return &h_SecurityVerifies;
      case Headers::RSeq:
         return &h_RSeq;
      case Headers::RAck:
         return &h_RAck;
      case Headers::Reason:
         return &h_Reasons;
      case Headers::Privacy:
         return &h_Privacies;
      case Headers::RequestDisposition:
         return &h_RequestDispositions;
      case Headers::PMediaAuthorization:
         return &h_PMediaAuthorizations;
      case Headers::Join:
         return &h_Join;
      case Headers::TargetDialog:
         return &h_TargetDialog;
      case Headers::ContentLength:
         return &h_ContentLength;
      case Headers::ReferSub:
         return &h_ReferSub;
      case Headers::AnswerMode:
         return &h_AnswerMode;
      case Headers::PrivAnswerMode:
         return &h_PrivAnswerMode;
      default:
         // Callers have to test for this before they dereference the result.
         return nullptr;
   }
}

}  // namespace resip

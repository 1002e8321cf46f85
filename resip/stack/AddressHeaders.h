#pragma once

#include "resip/stack/GenericUri.h"
#include "resip/stack/Headers.h"
#include "resip/stack/NameAddr.h"

namespace resip
{

// The headers whose values are name-addresses.
class H_Routes : public TypedHeader<Headers::Route, NameAddr>
{
};
inline constexpr H_Routes h_Routes{};
class H_RecordRoutes : public TypedHeader<Headers::RecordRoute, NameAddr>
{
};
inline constexpr H_RecordRoutes h_RecordRoutes{};
class H_Paths : public TypedHeader<Headers::Path, NameAddr>
{
};
inline constexpr H_Paths h_Paths{};
class H_ServiceRoutes : public TypedHeader<Headers::ServiceRoute, NameAddr>
{
};
inline constexpr H_ServiceRoutes h_ServiceRoutes{};
class H_Contacts : public TypedHeader<Headers::Contact, NameAddr>
{
};
inline constexpr H_Contacts h_Contacts{};
class H_To : public TypedHeader<Headers::To, NameAddr>
{
};
inline constexpr H_To h_To{};
class H_From : public TypedHeader<Headers::From, NameAddr>
{
};
inline constexpr H_From h_From{};
class H_ReplyTo : public TypedHeader<Headers::ReplyTo, NameAddr>
{
};
inline constexpr H_ReplyTo h_ReplyTo{};
class H_ReferTo : public TypedHeader<Headers::ReferTo, NameAddr>
{
};
inline constexpr H_ReferTo h_ReferTo{};
class H_ReferredBy : public TypedHeader<Headers::ReferredBy, NameAddr>
{
};
inline constexpr H_ReferredBy h_ReferredBy{};
class H_PAssertedIdentitys : public TypedHeader<Headers::PAssertedIdentity, NameAddr>
{
};
inline constexpr H_PAssertedIdentitys h_PAssertedIdentitys{};
inline constexpr H_PAssertedIdentitys h_PAssertedIdentities{};
class H_PPreferredIdentitys : public TypedHeader<Headers::PPreferredIdentity, NameAddr>
{
};
inline constexpr H_PPreferredIdentitys h_PPreferredIdentitys{};
inline constexpr H_PPreferredIdentitys h_PPreferredIdentities{};
class H_AcceptContacts : public TypedHeader<Headers::AcceptContact, NameAddr>
{
};
inline constexpr H_AcceptContacts h_AcceptContacts{};
class H_RejectContacts : public TypedHeader<Headers::RejectContact, NameAddr>
{
};
inline constexpr H_RejectContacts h_RejectContacts{};
class H_PCalledPartyId : public TypedHeader<Headers::PCalledPartyId, NameAddr>
{
};
inline constexpr H_PCalledPartyId h_PCalledPartyId{};
class H_PAssociatedUris : public TypedHeader<Headers::PAssociatedUri, NameAddr>
{
};
inline constexpr H_PAssociatedUris h_PAssociatedUris{};
class H_RemotePartyIds : public TypedHeader<Headers::RemotePartyId, NameAddr>
{
};
inline constexpr H_RemotePartyIds h_RemotePartyIds{};
class H_HistoryInfos : public TypedHeader<Headers::HistoryInfo, NameAddr>
{
};
inline constexpr H_HistoryInfos h_HistoryInfos{};

// The headers whose values are URIs in angle brackets, kept as text.
class H_IdentityInfo : public TypedHeader<Headers::IdentityInfo, GenericUri>
{
};
inline constexpr H_IdentityInfo h_IdentityInfo{};
class H_AlertInfos : public TypedHeader<Headers::AlertInfo, GenericUri>
{
};
inline constexpr H_AlertInfos h_AlertInfos{};
class H_CallInfos : public TypedHeader<Headers::CallInfo, GenericUri>
{
};
inline constexpr H_CallInfos h_CallInfos{};
class H_ErrorInfos : public TypedHeader<Headers::ErrorInfo, GenericUri>
{
};
inline constexpr H_ErrorInfos h_ErrorInfos{};

// The registered object of a type among these headers (the second of a pair); null for
// every other type.
constexpr const HeaderBase* addressHeaderInstance(int type)
{
   switch (type)
   {
      case Headers::Route:
         return &h_Routes;
      case Headers::RecordRoute:
         return &h_RecordRoutes;
      case Headers::Path:
         return &h_Paths;
      case Headers::ServiceRoute:
         return &h_ServiceRoutes;
      case Headers::Contact:
         return &h_Contacts;
      case Headers::To:
         return &h_To;
      case Headers::From:
         return &h_From;
      case Headers::ReplyTo:
         return &h_ReplyTo;
      case Headers::ReferTo:
         return &h_ReferTo;
      case Headers::ReferredBy:
         return &h_ReferredBy;
      case Headers::PAssertedIdentity:
         return &h_PAssertedIdentities;
      case Headers::PPreferredIdentity:
         return &h_PPreferredIdentities;
      case Headers::AcceptContact:
         return &h_AcceptContacts;
      case Headers::RejectContact:
         return &h_RejectContacts;
      case Headers::PCalledPartyId:
         return &h_PCalledPartyId;
      case Headers::PAssociatedUri:
         return &h_PAssociatedUris;
      case Headers::RemotePartyId:
         return &h_RemotePartyIds;
      case Headers::HistoryInfo:
         return &h_HistoryInfos;
      case Headers::IdentityInfo:
         return &h_IdentityInfo;
      case Headers::AlertInfo:
         return &h_AlertInfos;
      case Headers::CallInfo:
         return &h_CallInfos;
      case Headers::ErrorInfo:
         return &h_ErrorInfos;
      default:
         return nullptr;
   }
}

}  // namespace resip

/*
 * Turns a request number and a list of named text values into a record object of the IMS library,
 * and reads such records back as named fields. A table built once holds, per record type, the
 * requests it serves, the mangled name of its constructor, its size and its fields. Building finds
 * the entry by request number, checks the field names, calls the constructor through a looked-up
 * function pointer in raw memory, then applies the values in the caller's order. Reading finds the
 * entry by demangled type name instead. As the constructors are reached by pointer only, the sizes
 * and parameter lists here must agree with the library.
 */
#include "tools/imshost/RequestRecords.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "runtime/PayloadData.h"
#include "runtime/RequestId.h"
#include "runtime/records/AccessNetworkRecords.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/ConfigData.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/Presentity.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/ShareRecords.h"
#include "runtime/records/SmsRecords.h"
#include "runtime/records/SsRecords.h"
#include "runtime/records/SystemRecords.h"
#include "runtime/records/UAProfileData.h"
#include "runtime/records/XdmRecords.h"
#include "tools/imshost/FieldText.h"
#include "tools/imshost/FieldTable.h"

namespace imshost {

namespace {

// The table's record members: "F(T, mName)" named after the member, "FA(name, T, mName)"
// under a name of its own.
#define F IMSHOST_FIELD
// Both short names are object-like macros and stay defined to the end of the file, so from here on
// a token spelled F or FA is replaced wherever it stands, also as a template parameter or a
// variable. Headers have to be included above them.
#define FA IMSHOST_FIELD_AS

// Configuration block members: like the record's setters, each records its block's tag once.
std::vector<Field> Block(ConfigData::UPDATED_CONFIG tag, std::vector<Field> fields) {
  for (Field& f : fields) {
    // The old setter is copied into the new closure. The assignment below overwrites f.set, so a
    // closure that held a reference to it would end up calling itself without end.
    auto set = f.set;
    f.set = [set, tag](void* o, const std::string& rest, const std::string& value,
                       const SymbolLookup& lookup, std::string* why) {
      // The value is set first and the tag is recorded only when that worked, so a value that
      // fails to parse leaves no mark of an updated block behind.
      if (!set(o, rest, value, lookup, why)) return false;
      // The cast holds only for ConfigData, so Block may wrap fields of that record alone; the
      // pointer is the one Self<ConfigData> made.
      auto& config = *static_cast<ConfigData*>(o);
      // The list is searched before adding. Setting two members of the UPDATED_SS block adds
      // UPDATED_SS on the first and finds it on the second, so mUpdated holds it once; a member of
      // the UPDATED_RCS block set after that adds a second entry.
      for (int t : config.mUpdated)
        if (t == tag) return true;
      config.mUpdated.push_back(tag);
      return true;
    };
  }
  return fields;
}

// Strings field lists together in the order given, which becomes the order of the fields in the
// record's entry. The parts are copied, and nothing checks for a name that occurs in two of them.
std::vector<Field> Join(std::vector<std::vector<Field>> parts) {
  std::vector<Field> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ById: (int id); IdInts1..3: the identifier and one to three ints (given -1, then 0s);
// Publish: a presence document of one service tuple the host keeps; Unpublish: none.
// IdIntText, IdIntsText: the identifier, one or two ints (-1, then -1) and a text; Chat and
// ChatMessage: a chat's parameters and its message, both empty and owned by the record.
// Args: the identifier, then the declared parameters with empty values (0, "", null).
enum class Ctor {
  // How a record's constructor is to be called. Each value stands for one case of the switch in
  // BuildRequestRecord, which casts the looked-up address to that parameter list. The switch has
  // no default, so a new value needs its own case; otherwise the raw memory would go on as a
  // record that was never constructed.
  ById, Default, UaProfile, IdInts1, IdInts2, IdInts3, CallSetup, Subscribe, Publish, Unpublish,
  IdIntText, IdIntsText, Chat, ChatMessage, Args
};

// One line of the table: everything needed to build a record for a request and to reach its fields
// afterwards. Entries are made by Rec and the helpers on top of it, which take the size and the
// cast from the C++ type, so that these two cannot drift apart from each other.
struct RecordDef {
  const char* type;
  // One record type may serve several requests; the number given to the builder then tells them
  // apart, since it is stored as the record's identifier.
  std::vector<int> requests;
  Ctor kind;
  // The mangled name as the library exports it, complete with parameter types. For StartCamera the
  // ending Eiii stands for three ints: the identifier and two more. It has to name the same
  // parameter list that the call through kind or args uses.
  const char* symbol;
  // The number of bytes allocated before the constructor runs. It is sizeof the type in the host's
  // header, so that header must lay the record out as the library does; a smaller one would let
  // the constructor write past the block.
  size_t size;
  std::vector<Field> fields;
  void* (*self)(ImsData&);  // the record as its own type, for the fields
  // Set for Ctor::Args and left null for the other kinds. Standing last with a default lets Rec
  // leave it out of its braces.
  void (*args)(void* fn, void* memory, int id) = nullptr;  // Ctor::Args
};

// Goes from the common base to the record's own type before the type is dropped to void*. The
// field accessors cast that void* straight back to T*, so it must be a T* from the start and not
// an ImsData*. The cast is unchecked: the record really has to be a T.
template <typename T>
void* Self(ImsData& r) {
  return static_cast<T*>(&r);
}

// Default arguments of any parameter type; references bind to empty values.
template <typename T>
struct Arg {
  // Value initialisation: 0 for an int, false for a bool, null for a pointer, an empty string,
  // list or map. An empty std::unique_ptr<AdditionalContents> comes from here too, so those
  // records start without an extra body.
  static T get() { return T(); }
};
// A reference parameter needs an object that outlives this function, and a non-const one cannot
// bind to a temporary. Hence one static object per referenced type and thread. Two parameters of
// the same reference type in one call therefore refer to the same object, which is fine as long as
// both are meant to be empty.
template <typename T>
struct Arg<T&> {
  static T& get() {
    static thread_local std::remove_const_t<T> value;
    // Emptied on every call, because a constructor that takes a non-const reference may have
    // changed the object the time before.
    value = std::remove_const_t<T>();
    return value;
  }
};

// Parameters the record owns: built empty here and handed over.
template <>
struct Arg<FtSessionParam*> {
  // The general template would give a null pointer here, and the fields under mParam would have no
  // object to be set in. A specialization like this must stand before the first use that would
  // instantiate the general template for the same type.
  static FtSessionParam* get() { return new FtSessionParam; }
};
// Matches this exact type only. A unique_ptr to another type still takes the general template and
// arrives as null.
template <>
struct Arg<std::unique_ptr<FtPayload>> {
  static std::unique_ptr<FtPayload> get() { return std::make_unique<FtPayload>(); }
};

// Calls a constructor as a plain function whose first argument is the address of the object, as
// the Itanium C++ ABI lays down for constructors, then the identifier, then one empty value per
// type in P. The reinterpret_cast switches off checking by the compiler, so P must repeat the
// declared parameters in order, with by-value and by-reference ones told apart. For P = int, bool
// the call is fn(memory, id, 0, false).
template <typename... P>
void CallConstructor(void* fn, void* memory, int id) {
  reinterpret_cast<void (*)(void*, int, P...)>(fn)(memory, id, Arg<P>::get()...);
}

// A constructor that takes no identifier (set after it).
template <typename... P>
void CallValueConstructor(void* fn, void* memory, int) {
  // The identifier given to this function is dropped here, since the constructor has no place for
  // it; the Ctor::Args case of BuildRequestRecord sets it on the finished record.
  reinterpret_cast<void (*)(void*, P...)>(fn)(memory, Arg<P>::get()...);
}

// The common way into the table. T supplies both the size and the cast to the record's own type;
// kind and symbol have to be chosen to fit each other by hand.
template <typename T>
RecordDef Rec(const char* type, std::vector<int> requests, Ctor kind, const char* symbol,
              std::vector<Field> fields) {
  return RecordDef{type, std::move(requests), kind, symbol, sizeof(T), std::move(fields), &Self<T>};
}

// Passes a null pointer as the record to copy from, so it suits only a constructor that accepts
// null as its source. The identifier is not passed on and has to be set after the call.
void CopyOfNone(void* fn, void* memory, int) {
  reinterpret_cast<void (*)(void*, void*)>(fn)(memory, nullptr);
}

// A record whose one constructor copies another record (null: the unset record).
template <typename T>
RecordDef RecFrom(const char* type, std::vector<int> requests, const char* symbol,
                  std::vector<Field> fields) {
  // Ctor::Args sends the builder through d.args, so the kind and the function pointer below belong
  // together: with this kind and no pointer the builder would call through null.
  RecordDef d = Rec<T>(type, std::move(requests), Ctor::Args, symbol, std::move(fields));
  d.args = &CopyOfNone;
  return d;
}

// A record built by its constructor of these parameters (after the identifier).
template <typename T, typename... P>
RecordDef RecArgs(const char* type, std::vector<int> requests, const char* symbol,
                  std::vector<Field> fields) {
  RecordDef d = Rec<T>(type, std::move(requests), Ctor::Args, symbol, std::move(fields));
  // Binds the parameter list at compile time behind one common function type, so the builder needs
  // no case per signature. RecArgs<StartCamera, int, int> yields a function that calls the
  // constructor with (memory, id, 0, 0).
  d.args = &CallConstructor<P...>;
  return d;
}

// A pair of values: its one constructor takes them without the identifier.
template <typename A, typename B>
RecordDef RecPair(const char* type, std::vector<int> requests, const char* symbol) {
  using T = PairData<A, B>;
  // The two halves are listed as "first" and "second". Both accessors return references into the
  // stored pair, so setting a field changes the record itself and not a copy.
  RecordDef d = Rec<T>(type, std::move(requests), Ctor::Args, symbol,
                       {Via<T, A>("mValue", [](T& r) -> A& { return r.GetValue().first; }, "first"),
                        Via<T, B>("mValue", [](T& r) -> B& { return r.GetValue().second; }, "second")});
  // The constructor's own parameters are the two values, so the caller without an identifier is
  // used. A PairData<int, int> starts as (0, 0) and gets its request number from SetId afterwards.
  d.args = &CallValueConstructor<A, B>;
  return d;
}

// The one constructor of the user-agent creation record, with its parameters as the header
// declares them (after the identifier).
void ConstructUaProfile(void* fn, void* memory, int id) {
  using S = std::string const&;
  using V = std::string;
  // The types must follow the parameters in the UAProfileData symbol of the table one by one. S
  // marks texts taken by constant reference, V those taken by value, and the three containers near
  // the end are non-const references. A type left out or swapped still compiles and shifts the
  // arguments after it. All S parameters refer to the same empty string of the thread.
  CallConstructor<int, S, int, S, S, S, S, S, bool, int, S, bool, bool, bool, S, S, S, S, S, bool,
                  bool, int, int, V, unsigned int, V, S, S, S, S, S, S, bool, int, int, int, int,
                  bool, int, int, S, bool, bool, bool, bool, bool, int, bool, bool, int, int, S, S,
                  bool, bool, bool, S, int, int, int, int, S, bool, bool, int, bool, int, bool, bool,
                  bool, bool, bool, std::vector<std::string>&, std::vector<unsigned int>&, bool,
                  std::list<std::string>&>(fn, memory, id);
}

// The one service tuple of a published document; null for a removal.
ServiceTuple* TupleOf(PresencePublishData& r) {
  // Looks at the first tuple only, which is enough for a document from NewPresentity, as that
  // holds exactly one. A record without a document and a document without services both give null,
  // so the callers have one case to handle.
  return r.mPresentity && !r.mPresentity->mServices.empty() ? r.mPresentity->mServices.front()
                                                            : nullptr;
}

// A text of the published document (built by the library's constructors, one service tuple):
// settable only where the record has one.
Field Doc(const char* name, std::string* (*member)(PresencePublishData&)) {
  // The accessor given here returns the address of a text inside the document, or null when the
  // record has no such place. Reading and writing both go through it, so they agree on when the
  // text exists.
  Field f;
  f.name = name;
  // The member named for these fields is the pointer to the document, the same for every one of
  // them, because the texts lie behind it and not in the record.
  f.member = "mPresentity";
  f.type = "text";
  // The accessor is a plain function pointer, kept by value in the closure, so the field can
  // outlive this function.
  f.set = [member](void* o, const std::string& rest, const std::string& v, const SymbolLookup&,
                   std::string* why) {
    std::string* text = member(*static_cast<PresencePublishData*>(o));
    // Null is reported as an error here instead of being ignored, so a value meant for a document
    // is not lost without a word. BuildRequestRecord puts the record type and the field name
    // before this reason.
    if (!text) {
      *why = "no presence document to set";
      return false;
    }
    // From here on the text is treated like any string member: the rest of the field name and the
    // value go to the common setter, which reports its own reasons in why.
    return fieldvalue::SetValue(*text, rest, v, why);
  };
  f.get = [member](void* o, const std::string& name, fieldtext::Out& out) {
    // A text that is not there adds nothing to the output, while one that is there but empty is
    // still put out. This also lets the publish entry read a record that carries no document.
    if (std::string* text = member(*static_cast<PresencePublishData*>(o)))
      fieldtext::Put(out, name.c_str(), *text);
  };
  return f;
}

// A member object the record's constructor leaves null, built by the library's own exported
// constructor on the first field set; null when it is not there yet (printing) or the library
// lacks the constructor.
template <typename T, typename S>
std::function<S*(T&, const SymbolLookup*)> Built(std::unique_ptr<S> T::*p,
                                                 S* (*make)(void* fn, void* memory),
                                                 const char* symbol) {
  // The returned function serves setting and printing alike. The lookup pointer tells them apart:
  // with it an object may be created, without it the record is left as it is.
  return [p, make, symbol](T& r, const SymbolLookup* lookup) -> S* {
    // An object that already exists is returned for both uses, so the second field of a
    // CallEndData reason goes into the object made for the first. With no object and no lookup the
    // result is null, and printing does not create one.
    if (r.*p || !lookup) return (r.*p).get();
    // The lookup runs only when an object has to be built, so a library without this constructor
    // matters only to records whose fields ask for it.
    void* fn = (*lookup)(symbol);
    // Checked before memory is taken, so there is nothing to release on this path and the member
    // stays null.
    if (!fn) return nullptr;
    (r.*p).reset(make(fn, ::operator new(sizeof(S))));
    return (r.*p).get();
  };
}

using Text = const std::string&;
using U = UAProfileData;
using MC = UAProfileData::MediaConfig;
using C = ConfigData;
using CS = CallSetupData;
using Reason = CallEndData::Reason;
using Param = ImSessionParam;
using Chat = ImStartSessionData;
using ChatMessage = RequestSendImMessage;
using Noti = RequestSendImNotiStatus;
using IntData = PrimitiveData<int>;

// The value of a payload record.
template <typename V>
std::vector<Field> ValueFields() {
  // One field named "value", bound to the reference that GetValue returns. The template serves the
  // int, bool and string variants, so the three requests are scripted in the same way.
  return {Via<PrimitiveData<V>, V>("mValue", [](PrimitiveData<V>& r) -> V& { return r.GetValue(); },
                                   "value")};
}

// Shared by the three record parts that carry a list of these routes: chat messages, file payloads
// and notification statuses.
std::vector<Field> RecRouteFields() {
  return {F(ImdnRecRoute, mDisplay), F(ImdnRecRoute, mNameAddr)};
}

std::vector<Field> NamespaceFields() {
  return {F(CpimNamespace, mPrefix), F(CpimNamespace, mUri), F(CpimNamespace, mHeaders)};
}

// A chat message, its body printed only as set or empty.
std::vector<Field> MessageFields() {
  using IM = ImMessage;
  // The same list serves a message a record holds by pointer, through MessageOf, and the one
  // RequestSendImSlmMessage holds as a member. A change here alters the fields of all of those
  // records.
  return {F(IM, mFrom), F(IM, mFromDisplayName), Hidden(F(IM, mBody)), F(IM, mContentType),
          F(IM, mMessageId), F(IM, mDateTime), F(IM, mHeaders),
          StructList("mRecRoutes", "ImdnRecRoute", &IM::mRecRoutes, RecRouteFields()),
          F(IM, mStr1), F(IM, mStr2), F(IM, mDeviceName), F(IM, mStr3), F(IM, mStr4),
          F(IM, mFlag1), F(IM, mIsPublicMsg),
          StructList("mNamespaces", "CpimNamespace", &IM::mNamespaces, NamespaceFields()),
          F(IM, mTo), F(IM, mSilenceSupported), F(IM, mList), F(IM, mStr5), F(IM, mStr6)};
}

// The message a record owns (built with it).
template <typename T>
Field MessageOf() {
  // Gives the object out only if it is there and ignores the lookup, unlike Built. The builder
  // hands the chat constructors an empty message, so setting finds one in place; for a record
  // without a message the accessor returns null.
  return Struct<T, ImMessage>("mMessage", "ImMessage", MessageFields(),
                              [](T& r, const SymbolLookup*) { return r.mMessage.get(); });
}

// The session parameters of a file transfer; a chat's begin with them.
template <typename P>
std::vector<Field> SessionParamFields() {
  // Written once for FtSessionParam and ImSessionParam, which need only have members of these
  // names. Since the type is a template parameter, a member missing from either one is a compile
  // error and not a wrong offset.
  return {F(P, mValue), F(P, mSessionKey), F(P, mSessionType), F(P, mAlias), F(P, mStr2),
          F(P, mRecipients), F(P, mContributionId), F(P, mConversationId),
          F(P, mInReplyToContributionId), F(P, mSessionReplaces), F(P, mAssociatedId),
          F(P, mStr3), F(P, mAcceptContact)};
}

std::vector<Field> FtParamFields() { return SessionParamFields<FtSessionParam>(); }

// The members shared with file transfers come first, then the ten that belong to a chat only.
// Adding a shared member to SessionParamFields makes it appear in both records.
std::vector<Field> ChatParamFields() {
  return Join({SessionParamFields<Param>(),
               {F(Param, mStr4), F(Param, mSubject), F(Param, mGroupFlag), F(Param, mList1),
                F(Param, mList2), F(Param, mClosedGroupFlag), F(Param, mEnrichedCallFlag),
                F(Param, mCloseAfterSetup), F(Param, mRevokeSupported),
                F(Param, mFallbackSupported)}});
}

// Used for the payload FtStartSessionData owns through a pointer and for the one
// RequestSlmSendFile contains directly, so the names a script uses are the same for both requests.
std::vector<Field> PayloadFields() {
  using FP = FtPayload;
  return {F(FP, mStr1), F(FP, mStr2), F(FP, mStr3), F(FP, mInt1), F(FP, mInt2), F(FP, mInt3),
          F(FP, mStr4), F(FP, mStr5), F(FP, mStr6), F(FP, mInt4), F(FP, mInt5), F(FP, mInt6),
          F(FP, mStr7), F(FP, mStr8), F(FP, mHeaders),
          StructList("mRecRoutes", "ImdnRecRoute", &FP::mRecRoutes, RecRouteFields()),
          F(FP, mStr9), F(FP, mStr10), F(FP, mStr11), F(FP, mStr12),
          StructList("mNamespaces", "CpimNamespace", &FP::mNamespaces, NamespaceFields()),
          F(FP, mStr13), F(FP, mStr14), F(FP, mInt7), F(FP, mStr15), F(FP, mStr16),
          F(FP, mTimeDuration), F(FP, mSendOnly), F(FP, mFileHash), F(FP, mBarCycle),
          F(FP, mPublicAccount)};
}

// Serves two records: the report of a file transfer start and the spam report of a standalone
// message.
std::vector<Field> ReportFields() {
  return {F(ReportData, mStr1), F(ReportData, mStr2), F(ReportData, mStr3)};
}

std::vector<Field> ParticipantFields() {
  return {F(ImParticipant, mUri), F(ImParticipant, mType)};
}

// The members of the nested media configuration, reached through UaProfileFields with "media" as
// the name there. The list is made once, while the table is being built.
std::vector<Field> MediaFields() {
  return {
      F(MC, audioPort), F(MC, isAmrOctecAlign), F(MC, audioCodec), F(MC, dtmfMode), F(MC, audioAs),
      F(MC, audioRs), F(MC, audioRr), F(MC, amrModeChangeCapability), F(MC, amrMaxRed),
      F(MC, amrMode), F(MC, amrWbMode), F(MC, amrPayload), F(MC, amrbePayload), F(MC, amrWbPayload),
      F(MC, amrbeWbPayload), F(MC, amrOpenPayload), F(MC, dtmfPayload), F(MC, dtmfWbPayload),
      F(MC, pTime), F(MC, maxTime), F(MC, videoCodec), F(MC, videoPort), F(MC, frameRate),
      F(MC, displayFormat), F(MC, packetizationMode), F(MC, h264VgaPayload), F(MC, h264VgaLPayload),
      F(MC, h264QvgaPayload), F(MC, h264QvgaLPayload), F(MC, h264CifPayload),
      F(MC, h264CifLPayload), F(MC, h263QcifPayload), F(MC, videoAs), F(MC, videoRs),
      F(MC, videoRr), F(MC, audioAvpf), F(MC, audioSrtp), F(MC, videoAvpf), F(MC, videoSrtp),
      F(MC, videoCapabilities), F(MC, enableScr), F(MC, rtpTimeout), F(MC, rtcpTimeout),
      F(MC, audioRtcpXr), F(MC, videoRtcpXr), F(MC, enableEvsCodec),
      F(MC, evsDiscontinuousTransmission), F(MC, evsDtxRecv), F(MC, evsHeaderFull),
      F(MC, evsModeSwitch), F(MC, evsChannelSend), F(MC, evsChannelRecv),
      F(MC, evsChannelAwareReceive), F(MC, evsCodecModeRequest), F(MC, evsBitRateSend),
      F(MC, evsBitRateReceive), F(MC, evsBandwidthSend), F(MC, evsBandwidthReceive),
      F(MC, evsPayload), F(MC, evsDefaultBandwidth), F(MC, evsDefaultBitrate),
      F(MC, enableRtcpOnActiveCall), F(MC, ignoreRtcpTimeoutOnHoldCall), F(MC, amrbeMaxRed),
      F(MC, amrWbMaxRed), F(MC, amrbeWbMaxRed), F(MC, evsMaxRed), F(MC, enableAvSync),
      F(MC, displayFormatHevc), F(MC, h264720pPayload), F(MC, h264720pLPayload)
  };
}

// The names follow what a value is used for, which is not what some members are called:
// mProfileText1 is listed as "password" and hidden, while the member mPassword is listed as
// "realm" and shown. When moving an entry, keep the Hidden around the first of them, or the
// password would be printed.
std::vector<Field> UaProfileFields() {
  return {
      F(U, mProfileId), F(U, mInterface), F(U, mNetworkId), F(U, mPdn), F(U, mImpu), F(U, mImpi),
      // What the profile makes of three texts: its password, digest algorithm and realm.
      Hidden(FA("password", U, mProfileText1)), F(U, mDomain), F(U, mProfileFlag1),
      F(U, mQparam), F(U, mTransType), F(U, mIsEmergency), F(U, mIsIPSecEnabled),
      F(U, mVowifiQos), F(U, mUseUaAsServerHeader), F(U, mUseCompactHeaders), F(U, mEncrAlgo),
      F(U, mAuthAlgo), FA("digestAlgo", U, mProfileText2), F(U, mPrefId), F(U, mRemoteUriType),
      F(U, mPrecondition), F(U, mPrecondInitialSendrecv), F(U, mSessionExpires), F(U, mMinSe),
      F(U, mRefresher), F(U, mMno), F(U, mUserAgent), F(U, mDisplayName),
      F(U, mSoftphoneDisplayName), F(U, mProfileText3), F(U, mInstanceId),
      FA("realm", U, mPassword), F(U, mMessagingType), F(U, mIsSoftphoneEnabled),
      F(U, mRingbackTimer), F(U, mRingingTimer), F(U, mDeviceType), F(U, mGruuEnabled),
      F(U, mAudioInterface), F(U, mTtyType), F(U, mPani), F(U, mVceEnabled), F(U, mGcfMode),
      F(U, mSelfFork), F(U, mImDedicatedBearer), F(U, mProfileNumber1),
      F(U, mRegEventSubscription), F(U, mNoTcpKeepAlive), F(U, mSelfPort), F(U, mScmVersion),
      F(U, mMsrpTransport), F(U, mProfileText4), F(U, mProfileFlag2), F(U, mProfileFlag3),
      F(U, mIsXqEnabled), F(U, mRcsProfile), F(U, mServices), F(U, mFeatureIds), F(U, mRat),
      F(U, mDbrTimer), F(U, mTcpRstUacErrorcode), F(U, mTcpRstUasErrorcode), F(U, mProfileText5),
      F(U, mUsePemHeader), F(U, mSupportEct), F(U, mEarlyMediaRtpTimeoutTimer),
      F(U, mAddHistinfo), F(U, mSupportedGeolocationPhase),
      FA("use100rel", U, mUseProvisionalResponse100rel),
      FA("use183OnProgress", U, mUse183OnProgressIncoming),
      FA("precondition183", U, mSupport183ForIr92v9Precondition), F(U, mSupportVoLTE),
      F(U, mSupportLtePreferred), F(U, mProfileList), FA("t1", U, mTimer1),
      FA("t2", U, mTimer2), FA("t4", U, mTimer4), F(U, mTimerA), F(U, mTimerB), F(U, mTimerC),
      F(U, mTimerD), F(U, mTimerE), F(U, mTimerF), F(U, mTimerG), F(U, mTimerH), F(U, mTimerI),
      F(U, mTimerJ), F(U, mTimerK), F(U, mTimerStale), F(U, mMss),
      Inner("mMediaConfig", "ImsMediaConfig", &U::mMediaConfig, MediaFields(), "media")};
}

// Groups the members by the tag that says which block of settings changed. The tags reach mUpdated
// through the setters made by Block, so a member moved to another group also reports another block
// as changed.
std::vector<Field> ConfigFields() {
  // The three leading texts and mUpdated itself stand outside every Block, so setting them records
  // no tag. A record with only mImei given leaves the constructor's list of tags as it was.
  return Join({
      {F(C, mImei), F(C, mRegiText2), F(C, mRegiText3)},
      Block(C::UPDATED_XDM,
            {F(C, mXdmValue0), F(C, mXdmStr1), F(C, mXdmStr2), F(C, mXdmStr3), F(C, mXdmStr4),
             F(C, mXdmInt1), F(C, mXdmStr5), F(C, mXdmInt2), F(C, mXdmStr6), F(C, mXdmInt3),
             F(C, mXdmStr7), F(C, mXdmStr8), F(C, mXdmFlag)}),
      Block(C::UPDATED_SS,
            {F(C, mSsFlag1), F(C, mSsFlag2), F(C, mSsFlag3), F(C, mSsFlag4), F(C, mSsInt1),
             F(C, mSsInt2), F(C, mSsFlag5), F(C, mSsFlag6), F(C, mCFB), F(C, mCFNRy),
             F(C, mCFNoReplyTimer), F(C, mCFNL), F(C, mCFNRc), F(C, mCFU), F(C, mBAOC),
             F(C, mBOIC), F(C, mBOICexHC), F(C, mBAIC), F(C, mBICROAM), F(C, mACR),
             F(C, mSsFlag7), F(C, mSsFlag8), F(C, mSsFlag9)}),
      Block(C::UPDATED_CALL, {F(C, mCallFlag1), F(C, mCallFlag2), F(C, mCallFlag3)}),
      Block(C::UPDATED_SRVCC, {F(C, mSrvcc)}),
      Block(C::UPDATED_SCREEN, {F(C, mScreen)}),
      // The first RCS value is the MSRP chunk size.
      Block(C::UPDATED_RCS,
            {FA("rcsChunkSize", C, mRcsInt1), F(C, mRcsInt2), F(C, mRcsText1), F(C, mRcsFlag1),
             F(C, mRcsText2), F(C, mRcsFlag2), F(C, mRcsText3), F(C, mRcsInt3),
             F(C, mEndUserConfReqId), F(C, mRcsText4)}),
      Block(C::UPDATED_FEATURE, {F(C, mFeatures)}),
      {F(C, mUpdated)},
  });
}

// Runs the constructor with two empty texts and zeros. The temporary strings live until the call
// returns, which is long enough for parameters taken by reference. The parameter list has to match
// the Reason symbol named beside the only use of this function.
CallEndData::Reason* MakeReason(void* fn, void* memory) {
  reinterpret_cast<void (*)(void*, Text, int, Text, int)>(fn)(memory, std::string(), 0, std::string(), 0);
  // The object now stands at the start of the memory passed in, so the same address is returned
  // under its type. Built hands it to the unique_ptr, which from then on owns it.
  return static_cast<CallEndData::Reason*>(memory);
}

// The counterpart of MakeReason for an extra body, with two empty texts; the actual content type
// and content are filled in by the fields that caused it to be built.
AdditionalContents* MakeContents(void* fn, void* memory) {
  reinterpret_cast<void (*)(void*, Text, Text)>(fn)(memory, std::string(), std::string());
  return static_cast<AdditionalContents*>(memory);
}

// An extra body of a request, built on its first field.
template <typename T>
Field Contents() {
  // Works for any record with a unique_ptr member called mAdditionalContents. The constructors get
  // a null pointer for it, so a request whose script names none of these fields goes out without
  // the object, and naming one of the two creates it with the other left empty.
  return Struct<T, AdditionalContents>(
      "mAdditionalContents", "AdditionalContents",
      {F(AdditionalContents, mContentType), F(AdditionalContents, mContent)},
      Built(&T::mAdditionalContents, &MakeContents,
            "_ZN18AdditionalContentsC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_"));
}

// Built on the first call, which the language makes happen once even if several threads arrive
// together, and not changed after that. Pointers to its entries and their field lists therefore
// stay valid until the process ends. The order of entries matters where a type occurs twice:
// PresencePublishData is listed for publishing and again for removal, and a search by type takes
// the first.
const std::vector<RecordDef>& Table() {
  // Never destroyed: the library's threads may still report while the process exits.
  static const std::vector<RecordDef>& table = *new std::vector<RecordDef>{
      Rec<C>("ConfigData", {RequestId::REQUEST_UPDATE_COMMON_CONFIG}, Ctor::ById,
             "_ZN10ConfigDataC1Ei", ConfigFields()),
      Rec<U>("UAProfileData", {RequestId::REQUEST_UA_CREATION}, Ctor::UaProfile,
             "_ZN13UAProfileDataC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEiS7_S7_"
             "S7_S7_S7_biS7_bbbS7_S7_S7_S7_S7_bbiiS5_jS5_S7_S7_S7_S7_S7_S7_biiiibiiS7_bbbbbibbiiS7_"
             "S7_bbbS7_iiiiS7_bbibibbbbbRSt6vectorIS5_SaIS5_EERS8_IjSaIjEEbRNS0_4listIS5_S9_EE",
             UaProfileFields()),
      Rec<IntData>("PrimitiveData<int>", {RequestId::REQUEST_UA_DELETION}, Ctor::IdInts1,
                   "_ZN13PrimitiveDataIiEC1Eii", ValueFields<int>()),
      RecArgs<PrimitiveData<bool>, bool>("PrimitiveData<bool>",
                                         {RequestId::REQUEST_X509_CERT_VERIFY_RESULT},
                                         "_ZN13PrimitiveDataIbEC1Eib", ValueFields<bool>()),
      RecArgs<PrimitiveData<std::string>, std::string>(
          "PrimitiveData<std::__cxx11::basic_string<char, std::char_traits<char>, "
          "std::allocator<char> > >",
          {RequestId::REQUEST_MSG_SET_MSGAPP_INFO_TO_SIP_UA},
          "_ZN13PrimitiveDataINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEC1EiS5_",
          ValueFields<std::string>()),
      // A user agent's handle and its new value.
      RecPair<int, int>("PairData<int, int>", {RequestId::REQUEST_UPDATE_VCE_CONFIG},
                        "_ZN8PairDataIiiEC1Eii"),
      RecPair<int, std::vector<unsigned>>(
          "PairData<int, std::vector<unsigned int, std::allocator<unsigned int> > >",
          {RequestId::REQUEST_UPDATE_FEATURE_TAG}, "_ZN8PairDataIiSt6vectorIjSaIjEEEC1EiS2_"),
      Rec<RegiSetupData>(
          "RegiSetupData", {RequestId::REQUEST_REGISTRATION}, Ctor::ById, "_ZN13RegiSetupDataC1Ei",
          {F(RegiSetupData, mUaHandle), FA("pcscf", RegiSetupData, mPcscfList),
           F(RegiSetupData, mPcscfPort), F(RegiSetupData, mServices), F(RegiSetupData, mRegiExp),
           F(RegiSetupData, mPreferredAssociations), F(RegiSetupData, mFeatureIds),
           F(RegiSetupData, mFlag), F(RegiSetupData, mList), F(RegiSetupData, mText)}),
      // The AKA answer is a credential: printed only as set or empty.
      Rec<RegiAuth>("RegiAuth", {RequestId::REQUEST_UPDATE_AKA_RESPONSE}, Ctor::Default,
                    "_ZN8RegiAuthC1Ev",
                    {FA("receiver", RegiAuth, mRecvManager), F(RegiAuth, mHandle),
                     F(RegiAuth, mChallenge), Hidden(F(RegiAuth, mResponse))}),
      // The XDM client's AKA answer: the same record with the XDM handle; the library routes
      // it by its receiver like the registration's.
      RecArgs<XdmAuth, int, RegiAuth::AKA_RESP_RECV_MANAGER>(
          "XdmAuth", {RequestId::REQUEST_XDM_UPDATE_AKA_RESPONSE},
          "_ZN7XdmAuthC1EiiN8RegiAuth21AKA_RESP_RECV_MANAGERE",
          {FA("receiver", XdmAuth, mRecvManager), F(XdmAuth, mHandle), F(XdmAuth, mChallenge),
           Hidden(F(XdmAuth, mResponse)), F(XdmAuth, mXdmHandle)}),
      Rec<UpdatePreferredImpu>("UpdatePreferredImpu", {RequestId::REQUEST_SET_PREFERRED_IMPU},
                               Ctor::ById, "_ZN19UpdatePreferredImpuC1Ei",
                               {F(UpdatePreferredImpu, mUaHandle), F(UpdatePreferredImpu, mImpu)}),
      Rec<NetworkSuspended>("NetworkSuspended", {RequestId::REQUEST_NETWORK_SUSPENDED}, Ctor::ById,
                            "_ZN16NetworkSuspendedC1Ei",
                            {F(NetworkSuspended, mUaHandle), F(NetworkSuspended, mSuspended)}),
      Rec<SendMessageData>(
          "SendMessageData", {RequestId::REQUEST_SENDMSG}, Ctor::ById, "_ZN15SendMessageDataC1Ei",
          {F(SendMessageData, mUaHandle), F(SendMessageData, mSmsc), F(SendMessageData, mFrom),
           F(SendMessageData, mContentType), F(SendMessageData, mContentSubType),
           F(SendMessageData, mLength), F(SendMessageData, mPdu), F(SendMessageData, mInReplyTo)}),
      Rec<RpAckResponse>("RpAckResponse", {RequestId::REQUEST_SEND_RP_ACK_RESP}, Ctor::ById,
                         "_ZN13RpAckResponseC1Ei",
                         {F(RpAckResponse, mUaHandle), F(RpAckResponse, mCallId)}),
      Rec<SmsReceiveResponse>("SmsReceiveResponse", {RequestId::REQUEST_SEND_RECEIVED_SMS_RESP},
                              Ctor::ById, "_ZN18SmsReceiveResponseC1Ei",
                              {F(SmsReceiveResponse, mUaHandle), F(SmsReceiveResponse, mCallId),
                               F(SmsReceiveResponse, mStatusCode)}),
      Rec<PaniData>("PaniData", {RequestId::REQUEST_UPDATE_PANI}, Ctor::ById, "_ZN8PaniDataC1Ei",
                    {F(PaniData, mUaHandle), F(PaniData, mPani), F(PaniData, mLastPani)}),
      Rec<RatData>("RatData", {RequestId::REQUEST_UPDATE_RAT}, Ctor::Default, "_ZN7RatDataC1Ev",
                   {F(RatData, mUaHandle), F(RatData, mRat)}),
      Rec<AlarmData>("AlarmData", {RequestId::REQUEST_ALARM_WAKE_UP}, Ctor::ById,
                     "_ZN9AlarmDataC1Ei",
                     {F(AlarmData, mAlarmId), F(AlarmData, mName), F(AlarmData, mDelay)}),
      Rec<SendSipData>("SendSipData",
                       {RequestId::REQUEST_SIP_DIALOG_SEND_SIP, RequestId::REQUEST_SIP_DIALOG_OPEN},
                       Ctor::ById, "_ZN11SendSipDataC1Ei",
                       {F(SendSipData, mUaHandle), F(SendSipData, mMessage)}),
      Rec<DeleteTcpClientSocket>("DeleteTcpClientSocket",
                                 {RequestId::REQUEST_DELETE_TCP_CLIENT_SOCKET}, Ctor::ById,
                                 "_ZN21DeleteTcpClientSocketC1Ei",
                                 {F(DeleteTcpClientSocket, mUaHandle)}),
      // Call requests that name a session. A call's end may carry its Reason header.
      Rec<CallEndData>(
          "CallEndData", {RequestId::REQUEST_END_CALL}, Ctor::IdInts1, "_ZN11CallEndDataC1Eii",
          {F(CallEndData, mSessionId),
           Struct<CallEndData, Reason>(
               "mReason", "CallEndData::Reason",
               {F(Reason, mProtocol), F(Reason, mCause), F(Reason, mText), F(Reason, mParams),
                F(Reason, mExtraValue)},
               Built(&CallEndData::mReason, &MakeReason,
                     "_ZN11CallEndData6ReasonC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIc"
                     "EEEiS8_i"))}),
      Rec<CallHold>("CallHold", {RequestId::REQUEST_HOLD_CALL}, Ctor::IdInts1, "_ZN8CallHoldC1Eii",
                    {F(CallHold, mSessionId)}),
      Rec<CallResume>("CallResume", {RequestId::REQUEST_RESUME_CALL}, Ctor::IdInts1,
                      "_ZN10CallResumeC1Eii", {F(CallResume, mSessionId)}),
      Rec<VideoHold>("VideoHold", {RequestId::REQUEST_HOLD_VIDEO}, Ctor::IdInts1,
                     "_ZN9VideoHoldC1Eii", {F(VideoHold, mSessionId)}),
      Rec<VideoResume>("VideoResume", {RequestId::REQUEST_RESUME_VIDEO}, Ctor::IdInts1,
                       "_ZN11VideoResumeC1Eii", {F(VideoResume, mSessionId)}),
      Rec<CallSessionId>("CallSessionId", {RequestId::REQUEST_PROGRESS_INCOMING_CALL},
                         Ctor::IdInts1, "_ZN13CallSessionIdC1Eii",
                         {F(CallSessionId, mSessionId), F(CallSessionId, mExtraHeaders)}),
      Rec<CallTransferSessionData>(
          "CallTransferSessionData",
          {RequestId::REQUEST_ACCEPT_TRANSFER_CALL, RequestId::REQUEST_CANCEL_TRANSFER_CALL},
          Ctor::IdInts1, "_ZN23CallTransferSessionDataC1Eii", {F(CallTransferSessionData, mSessionId)}),
      Rec<CallAcceptData>("CallAcceptData", {RequestId::REQUEST_ACCEPT_CALL}, Ctor::IdInts2,
                          "_ZN14CallAcceptDataC1Eiii",
                          {F(CallAcceptData, mSessionId), F(CallAcceptData, mCallType)}),
      Rec<CallSendDtmf>("CallSendDtmf", {RequestId::REQUEST_SEND_DTMF}, Ctor::IdInts2,
                        "_ZN12CallSendDtmfC1Eiii",
                        {F(CallSendDtmf, mSessionId), F(CallSendDtmf, mCode)}),
      Rec<RejectModifyCallType>("RejectModifyCallType", {RequestId::REQUEST_REJECT_MODIFY_CALL_TYPE},
                                Ctor::IdInts2, "_ZN20RejectModifyCallTypeC1Eiii",
                                {F(RejectModifyCallType, mSessionId), F(RejectModifyCallType, mReason)}),
      Rec<ModifyCallTypeData>("ModifyCallTypeData", {RequestId::REQUEST_MODIFY_CALL_TYPE},
                              Ctor::IdInts3, "_ZN18ModifyCallTypeDataC1Eiiii",
                              {F(ModifyCallTypeData, mSessionId), F(ModifyCallTypeData, mModifyType),
                               F(ModifyCallTypeData, mOldCallType),
                               F(ModifyCallTypeData, mNewCallType)}),
      Rec<UpdateSimInfoData>("UpdateSimInfoData", {RequestId::REQUEST_UPDATE_SIM_INFO}, Ctor::IdInts1,
                             "_ZN17UpdateSimInfoDataC1Eii", {F(UpdateSimInfoData, mPhoneId)}),
      Rec<CS>("CallSetupData", {RequestId::REQUEST_MAKE_CALL}, Ctor::CallSetup,
              "_ZN13CallSetupDataC1EiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_S5_S5_"
              "S5_iiiiSt10unique_ptrI18AdditionalContentsSt14default_deleteIS7_EES5_S5_St3mapIS5_"
              "S5_St4lessIS5_ESaISt4pairIKS5_S5_EEES5_S5_b",
              {F(CS, mUaHandle), F(CS, mDestination), F(CS, mOrigUri), F(CS, mOrigDisplayName),
               F(CS, mDialNumber), F(CS, mReferredBy), F(CS, mCli), F(CS, mCallType),
               F(CS, mValue1), F(CS, mValue2), F(CS, mValue3), FA("pcscf", CS, mPcscfList),
               F(CS, mPcscfPort),
               Contents<CS>(),
               F(CS, mValue4), F(CS, mText1), F(CS, mEmergencyInfo), F(CS, mExtraHeaders),
               F(CS, mAlertInfo), F(CS, mText2), F(CS, mFlag)}),
      Rec<PresenceSubscribeData>(
          "PresenceSubscribeData",
          {RequestId::REQUEST_PRESENCE_SUBSCRIBE, RequestId::REQUEST_PRESENCE_UNSUBSCRIBE},
          Ctor::Subscribe,
          "_ZN21PresenceSubscribeDataC1EiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt6"
          "vectorIS5_SaIS5_EEbbbi",
          {FA("uaHandle", PresenceSubscribeData, mHandle), F(PresenceSubscribeData, mSubscriptionId),
           F(PresenceSubscribeData, mUris), F(PresenceSubscribeData, mAnonymous),
           F(PresenceSubscribeData, mList), F(PresenceSubscribeData, mGzip),
           F(PresenceSubscribeData, mExpires)}),
      // A publication carries a document of one open service tuple, its texts set here.
      Rec<PresencePublishData>(
          "PresencePublishData", {RequestId::REQUEST_PRESENCE_PUBLISH}, Ctor::Publish,
          "_ZN19PresencePublishDataC1EiiP10PresentityiNSt7__cxx1112basic_stringIcSt11char_traitsI"
          "cESaIcEEE",
          {FA("uaHandle", PresencePublishData, mHandle),
           FA("expires", PresencePublishData, mExpireTime),
           FA("etag", PresencePublishData, mEntityTag),
           Doc("entity", [](PresencePublishData& r) -> std::string* {
             // The entity belongs to the document itself, so this one needs a document but no
             // service tuple, unlike the three accessors below.
             return r.mPresentity ? &r.mPresentity->mEntity : nullptr;
           }),
           Doc("service", [](PresencePublishData& r) -> std::string* {
             ServiceTuple* t = TupleOf(r);
             // The address points into the tuple, so a value set through it changes the document
             // that the record refers to. It stays usable because documents made here are kept for
             // good.
             return t ? &t->mServiceId : nullptr;
           }),
           Doc("tupleId", [](PresencePublishData& r) -> std::string* {
             ServiceTuple* t = TupleOf(r);
             return t ? &t->mId : nullptr;
           }),
           Doc("basic", [](PresencePublishData& r) -> std::string* {
             ServiceTuple* t = TupleOf(r);
             // A new document starts with "open" in its status, so this field is needed only to
             // publish another state.
             return t ? &t->mStatus.mBasic : nullptr;
           })}),
      Rec<PresencePublishData>(
          "PresencePublishData", {RequestId::REQUEST_PRESENCE_UNPUBLISH}, Ctor::Unpublish,
          "_ZN19PresencePublishDataC1EiiP10PresentityiNSt7__cxx1112basic_stringIcSt11char_traitsI"
          "cESaIcEEE",
          {FA("uaHandle", PresencePublishData, mHandle),
           FA("expires", PresencePublishData, mExpireTime),
           FA("etag", PresencePublishData, mEntityTag)}),
      // Chat requests: a chat's parameters and first message, both owned by the record.
      Rec<Chat>("ImStartSessionData", {RequestId::REQUEST_IM_START_SESSION}, Ctor::Chat,
                "_ZN18ImStartSessionDataC1EiiP14ImSessionParamSt10unique_ptrI9ImMessageSt14default_"
                "deleteIS3_EE",
                {F(Chat, mUaHandle),
                 Struct<Chat, Param>("mParam", "ImSessionParam", ChatParamFields(),
                                     [](Chat& r, const SymbolLookup*) { return r.mParam; }),
                 MessageOf<Chat>()}),
      Rec<RequestAcceptImSession>(
          "RequestAcceptImSession", {RequestId::REQUEST_ACCEPT_IM_SESSION}, Ctor::IdIntText,
          "_ZN22RequestAcceptImSessionC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(RequestAcceptImSession, mSessionId), F(RequestAcceptImSession, mUserAlias)}),
      Rec<RequestCloseImSession>(
          "RequestCloseImSession",
          {RequestId::REQUEST_IM_CLOSE_SESSION, RequestId::REQUEST_REJECT_IM_SESSION,
           RequestId::REQUEST_SLM_CANCEL_SESSION, RequestId::REQUEST_REJECT_SLM_LMM_SESSION},
          Ctor::IdIntsText,
          "_ZN21RequestCloseImSessionC1EiiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(RequestCloseImSession, mSessionId), F(RequestCloseImSession, mReasonCause),
           F(RequestCloseImSession, mReasonText)}),
      Rec<ChatMessage>("RequestSendImMessage", {RequestId::REQUEST_IM_SENDMSG}, Ctor::ChatMessage,
                       "_ZN20RequestSendImMessageC1EiiSt10unique_ptrI9ImMessageSt14default_deleteIS1_EE",
                       {F(ChatMessage, mSessionId), MessageOf<ChatMessage>()}),
      Rec<Noti>("RequestSendImNotiStatus", {RequestId::REQUEST_IM_SEND_NOTI_STATUS}, Ctor::IdInts1,
                "_ZN23RequestSendImNotiStatusC1Eii",
                {F(Noti, mUaHandle),
                 StructList("mRecRoutes", "ImdnRecRoute", &Noti::mRecRoutes, RecRouteFields()),
                 F(Noti, mRemoteUri), F(Noti, mConversationId), F(Noti, mContributionId),
                 F(Noti, mServiceType), F(Noti, mAssociatedId), F(Noti, mSipInstance),
                 F(Noti, mMessageId), F(Noti, mDateTime), F(Noti, mStatus),
                 F(Noti, mOriginalRecipientUri), F(Noti, mSessionId), F(Noti, mSenderUri),
                 F(Noti, mClosing)}),
      Rec<UpdateEvsSettingEnabled>(
          "UpdateEvsSettingEnabled", {RequestId::REQUEST_UPDATE_EVS_SETTING_ENABLED}, Ctor::ById,
          "_ZN23UpdateEvsSettingEnabledC1Ei",
          {F(UpdateEvsSettingEnabled, mUaHandle), F(UpdateEvsSettingEnabled, mEnabled)}),
      // More call requests.
      RecArgs<CallUpdateData, int, int, int, int, std::string>(
          "CallUpdateData", {RequestId::REQUEST_UPDATE_CALL},
          "_ZN14CallUpdateDataC1EiiiiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(CallUpdateData, mSessionId), F(CallUpdateData, mAction), F(CallUpdateData, mCodec),
           F(CallUpdateData, mCause), F(CallUpdateData, mReasonText)}),
      Rec<ConfCallSetupData>(
          "ConfCallSetupData",
          {RequestId::REQUEST_MAKE_CONFCALL, RequestId::REQUEST_EXTEND_TO_CONFERENCE}, Ctor::ById,
          "_ZN17ConfCallSetupDataC1Ei",
          {F(ConfCallSetupData, mUaHandle), F(ConfCallSetupData, mConfUri),
           F(ConfCallSetupData, mCallType), F(ConfCallSetupData, mConfType),
           F(ConfCallSetupData, mStr1), F(ConfCallSetupData, mStr2), F(ConfCallSetupData, mOrigUri),
           F(ConfCallSetupData, mStr4), F(ConfCallSetupData, mStr5), F(ConfCallSetupData, mStr6),
           F(ConfCallSetupData, mSessionIds), F(ConfCallSetupData, mParticipants),
           F(ConfCallSetupData, mExtraHeaders)}),
      RecArgs<CallTransferData, int, std::string>(
          "CallTransferData", {RequestId::REQUEST_TRANSFER_CALL},
          "_ZN16CallTransferDataC1EiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(CallTransferData, mUaHandle), F(CallTransferData, mSessionId),
           F(CallTransferData, mReferredBy), F(CallTransferData, mTarget)}),
      RecArgs<CallRejectData, int, int, std::string>(
          "CallRejectData", {RequestId::REQUEST_REJECT_CALL},
          "_ZN14CallRejectDataC1EiiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(CallRejectData, mSessionId), F(CallRejectData, mStatusCode),
           F(CallRejectData, mReasonText)}),
      Rec<ConfCallUpdateSession>(
          "ConfCallUpdateSession", {RequestId::REQUEST_UPDATE_CONFCALL}, Ctor::ById,
          "_ZN21ConfCallUpdateSessionC1Ei",
          {F(ConfCallUpdateSession, mSessionId), F(ConfCallUpdateSession, mAction),
           F(ConfCallUpdateSession, mValue), F(ConfCallUpdateSession, mParticipant)}),
      RecArgs<ReplyModifyCallType, int, int, int, int>(
          "ReplyModifyCallType", {RequestId::REQUEST_REPLY_MODIFY_CALL_TYPE},
          "_ZN19ReplyModifyCallTypeC1Eiiiii",
          {F(ReplyModifyCallType, mSessionId), F(ReplyModifyCallType, mReqType),
           F(ReplyModifyCallType, mCurType), F(ReplyModifyCallType, mRepType)}),
      RecArgs<StartCamera, int, int>("StartCamera", {RequestId::REQUEST_START_CAMERA},
                                     "_ZN11StartCameraC1Eiii",
                                     {F(StartCamera, mCamera), F(StartCamera, mSessionId)}),
      RecArgs<CallPullingRequest, int, std::string, int, int, int, bool>(
          "CallPullingRequest", {RequestId::REQUEST_PULLING_CALL},
          "_ZN18CallPullingRequestC1EiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEiiib",
          {F(CallPullingRequest, mUaHandle), F(CallPullingRequest, mRequestUri),
           F(CallPullingRequest, mTarget), F(CallPullingRequest, mLocalUri),
           F(CallPullingRequest, mCallType), F(CallPullingRequest, mUnused1),
           F(CallPullingRequest, mUnused2), F(CallPullingRequest, mAudioDirection),
           F(CallPullingRequest, mVideoDirection), F(CallPullingRequest, mVideoPortZero),
           F(CallPullingRequest, mCallId), F(CallPullingRequest, mFromTag),
           F(CallPullingRequest, mToTag), F(CallPullingRequest, mToDisplayName)}),
      RecArgs<AudioInterfaceData, int, Text>(
          "AudioInterfaceData", {RequestId::REQUEST_UPDATE_AUDIO_INTERFACE},
          "_ZN18AudioInterfaceDataC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {FA("uaHandle", AudioInterfaceData, mHandle), F(AudioInterfaceData, mMode)}),
      Rec<StopCamera>("StopCamera", {RequestId::REQUEST_STOP_CAMERA}, Ctor::ById,
                      "_ZN10StopCameraC1Ei", {F(StopCamera, mSessionId)}),
      RecArgs<PublishDialogData, int, std::unique_ptr<AdditionalContents>>(
          "PublishDialogData", {RequestId::REQUEST_PUBLISH_DIALOG},
          "_ZN17PublishDialogDataC1EiiSt10unique_ptrI18AdditionalContentsSt14default_deleteIS1_EE",
          {F(PublishDialogData, mUaHandle), Contents<PublishDialogData>()}),
      RecArgs<CallSendInfo, int, int, int, int, std::unique_ptr<AdditionalContents>>(
          "CallSendInfo", {RequestId::REQUEST_SEND_INFO},
          "_ZN12CallSendInfoC1EiiiiiSt10unique_ptrI18AdditionalContentsSt14default_deleteIS1_EE",
          {F(CallSendInfo, mValue1), F(CallSendInfo, mSessionId), F(CallSendInfo, mCallType),
           F(CallSendInfo, mValue2), Contents<CallSendInfo>()}),
      RecArgs<ModifyVideoQualityData, int, int, int>(
          "ModifyVideoQualityData", {RequestId::REQUEST_MODIFY_VIDEO_QUALITY},
          "_ZN22ModifyVideoQualityDataC1Eiiii",
          {F(ModifyVideoQualityData, mSessionId), F(ModifyVideoQualityData, mModifyType),
           F(ModifyVideoQualityData, mOldQuality), F(ModifyVideoQualityData, mNewQuality)}),
      RecArgs<CallSendText, int, std::string>(
          "CallSendText", {RequestId::REQUEST_SEND_TEXT},
          "_ZN12CallSendTextC1EiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(CallSendText, mSessionId), F(CallSendText, mText)}),
      RecArgs<CallStartVideoEarlymedia, int, int>(
          "CallStartVideoEarlymedia", {RequestId::REQUEST_START_VIDEO_EARLYMEDIA},
          "_ZN24CallStartVideoEarlymediaC1Eiii",
          {F(CallStartVideoEarlymedia, mValue), F(CallStartVideoEarlymedia, mSessionId)}),
      RecArgs<CallUpdateLoretPcm, int, int, int, std::string>(
          "CallUpdateLoretPcm", {RequestId::REQUEST_UPDATE_LORET_PCM},
          "_ZN18CallUpdateLoretPcmC1EiiiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(CallUpdateLoretPcm, mSessionId), F(CallUpdateLoretPcm, mMode),
           F(CallUpdateLoretPcm, mEnable), F(CallUpdateLoretPcm, mPath)}),
      // Access network, DNS, capabilities, confirmation.
      Rec<DnsQueryData>("DnsQueryData", {RequestId::REQUEST_DNS_QUERY}, Ctor::ById,
                        "_ZN12DnsQueryDataC1Ei",
                        {F(DnsQueryData, mHandle), F(DnsQueryData, mInterface),
                         F(DnsQueryData, mHost), F(DnsQueryData, mDnsServers),
                         F(DnsQueryData, mQueryType), F(DnsQueryData, mTransport),
                         F(DnsQueryData, mService)}),
      Rec<GeolocationData>(
          "GeolocationData", {RequestId::REQUEST_UPDATE_GEOLOCATION}, Ctor::Default,
          "_ZN15GeolocationDataC1Ev",
          {F(GeolocationData, mUaHandle), F(GeolocationData, mLatitude),
           F(GeolocationData, mLongitude), F(GeolocationData, mGeoText3), F(GeolocationData, mRadius),
           F(GeolocationData, mMethod), F(GeolocationData, mGeoText6), F(GeolocationData, mSrsName),
           F(GeolocationData, mRadiusUom), F(GeolocationData, mGeoText9),
           F(GeolocationData, mGeoText10), F(GeolocationData, mCountry), F(GeolocationData, mA1),
           F(GeolocationData, mA3), F(GeolocationData, mA6), F(GeolocationData, mHno),
           F(GeolocationData, mPc), F(GeolocationData, mGeoText17)}),
      RecArgs<TimeInPlaniData, int, unsigned long long>(
          "TimeInPlaniData", {RequestId::REQUEST_UPDATE_TIME_IN_PLANI}, "_ZN15TimeInPlaniDataC1Eiiy",
          {F(TimeInPlaniData, mUaHandle), F(TimeInPlaniData, mTimeInPlani)}),
      Rec<OptionsData>("OptionsData",
                       {RequestId::REQUEST_OPTIONS_CAP_EXCHANGE, RequestId::REQUEST_OPTIONS_SEND_RESPONSE},
                       Ctor::Default, "_ZN11OptionsDataC1Ev",
                       {F(OptionsData, mUaHandle), F(OptionsData, mRemoteUri),
                        F(OptionsData, mCapabilities), F(OptionsData, mRequestKey),
                        F(OptionsData, mValue)}),
      Rec<EucResponseData>("EucResponseData", {RequestId::REQUEST_EUCR_SEND_RESPONSE}, Ctor::ById,
                           "_ZN15EucResponseDataC1Ei",
                           {F(EucResponseData, mUaHandle), F(EucResponseData, mAnswer),
                            F(EucResponseData, mConfirmationId), Hidden(F(EucResponseData, mPin)),
                            F(EucResponseData, mTargetUri)}),
      // More messaging requests.
      RecArgs<RequestSendImComposingStatus, int>(
          "RequestSendImComposingStatus", {RequestId::REQUEST_IM_SEND_COMPOSING_STATUS},
          "_ZN28RequestSendImComposingStatusC1Eii",
          {F(RequestSendImComposingStatus, mUaHandle), F(RequestSendImComposingStatus, mRemoteUri),
           Inner("mStatus", "ComposingStatus", &RequestSendImComposingStatus::mStatus,
                 {F(ComposingStatus, mContentType), F(ComposingStatus, mRefresh),
                  F(ComposingStatus, mActive)}),
           F(RequestSendImComposingStatus, mSessionId)}),
      RecArgs<RequestSendMsgRevokeRequest, int>(
          "RequestSendMsgRevokeRequest", {RequestId::REQUEST_SEND_MSG_REVOKE_REQUEST},
          "_ZN27RequestSendMsgRevokeRequestC1Eii",
          {F(RequestSendMsgRevokeRequest, mUaHandle), F(RequestSendMsgRevokeRequest, mRemoteUri),
           F(RequestSendMsgRevokeRequest, mMessageId), F(RequestSendMsgRevokeRequest, mAssociatedId),
           F(RequestSendMsgRevokeRequest, mConversationId),
           F(RequestSendMsgRevokeRequest, mContributionId),
           F(RequestSendMsgRevokeRequest, mServiceType)}),
      RecArgs<RequestSetMoreInfoToSipUA, Text>(
          "RequestSetMoreInfoToSipUA", {RequestId::REQUEST_IM_SET_MORE_INFO_TO_SIP_UA},
          "_ZN25RequestSetMoreInfoToSipUAC1EiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(RequestSetMoreInfoToSipUA, mText)}),
      // Built as a copy of no record (the unset one); the identifier is set after it.
      RecFrom<LocalRingBackToneData>(
          "LocalRingBackToneData", {RequestId::REQUEST_START_LOCAL_RING_BACK_TONE},
          "_ZN21LocalRingBackToneDataC1EPS_",
          {F(LocalRingBackToneData, mSessionId), F(LocalRingBackToneData, mStreamType),
           F(LocalRingBackToneData, mVolume), F(LocalRingBackToneData, mToneType)}),
      // Supplementary services: the plain gets carry only the base's text.
      Rec<SSInfo>("SSInfo",
                  {RequestId::REQUEST_SS_GET_OIPINFO, RequestId::REQUEST_SS_GET_OIRINFO,
                   RequestId::REQUEST_SS_GET_CWINFO, RequestId::REQUEST_SS_GET_SDINFO},
                  Ctor::ById, "_ZN6SSInfoC1Ei", {F(SSInfo, mText)}),
      Rec<SSGetDivInfo>("SSGetDivInfo", {RequestId::REQUEST_SS_GET_DIVINFO}, Ctor::ById,
                        "_ZN12SSGetDivInfoC1Ei",
                        {F(SSGetDivInfo, mText), F(SSGetDivInfo, mCondition), F(SSGetDivInfo, mMedia)}),
      Rec<SSGetBarrInfo>("SSGetBarrInfo",
                         {RequestId::REQUEST_SS_GET_ICBINFO, RequestId::REQUEST_SS_GET_OCBINFO},
                         Ctor::ById, "_ZN13SSGetBarrInfoC1Ei",
                         {F(SSGetBarrInfo, mText), F(SSGetBarrInfo, mCondition),
                          F(SSGetBarrInfo, mMedia)}),
      Rec<SSSetDivInfo>("SSSetDivInfo", {RequestId::REQUEST_SS_SET_DIVINFO}, Ctor::ById,
                        "_ZN12SSSetDivInfoC1Ei",
                        {F(SSSetDivInfo, mText), F(SSSetDivInfo, mActivation), F(SSSetDivInfo, mStr),
                         F(SSSetDivInfo, mCfType), F(SSSetDivInfo, mForwardTo),
                         F(SSSetDivInfo, mTarget), F(SSSetDivInfo, mMedia),
                         F(SSSetDivInfo, mNoReplyTimer), F(SSSetDivInfo, mDeleteRule)}),
      Rec<SSSetBarrInfo>("SSSetBarrInfo",
                         {RequestId::REQUEST_SS_SET_ICBINFO, RequestId::REQUEST_SS_SET_OCBINFO},
                         Ctor::ById, "_ZN13SSSetBarrInfoC1Ei",
                         {F(SSSetBarrInfo, mText), F(SSSetBarrInfo, mActivation),
                          F(SSSetBarrInfo, mStr), F(SSSetBarrInfo, mCondition),
                          F(SSSetBarrInfo, mMedia), F(SSSetBarrInfo, mFlag), F(SSSetBarrInfo, mStr2)}),
      Rec<SSSetOIRInfo>("SSSetOIRInfo", {RequestId::REQUEST_SS_SET_OIRINFO}, Ctor::ById,
                        "_ZN12SSSetOIRInfoC1Ei", {F(SSSetOIRInfo, mText), F(SSSetOIRInfo, mActivation)}),
      Rec<SSSetCommWaitInfo>("SSSetCommWaitInfo", {RequestId::REQUEST_SS_SET_CWINFO}, Ctor::ById,
                             "_ZN17SSSetCommWaitInfoC1Ei",
                             {F(SSSetCommWaitInfo, mText), F(SSSetCommWaitInfo, mActivation)}),
      // The GBA key is a credential: printed only as set or empty.
      RecArgs<SSGbaKeyData, Text>(
          "SSGbaKeyData", {RequestId::REQUEST_SS_UPDATE_GBA_KEY},
          "_ZN12SSGbaKeyDataC1EiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {Hidden(F(SSGbaKeyData, mKey))}),
      RecArgs<SSGetDns, std::list<std::string>, std::string, std::list<std::string>, int>(
          "SSGetDns", {RequestId::REQUEST_SS_UPDATE_DNS},
          "_ZN8SSGetDnsC1EiNSt7__cxx114listINS0_12basic_stringIcSt11char_traitsIcESaIcEEESaIS6_EEES6_"
          "S8_i",
          {F(SSGetDns, mDnsServers), F(SSGetDns, mIface), F(SSGetDns, mList2), F(SSGetDns, mNetId)}),
      RecArgs<SSResetData, bool>("SSResetData", {RequestId::REQUEST_SS_RESET_CONFIGURE},
                                 "_ZN11SSResetDataC1Eib", {F(SSResetData, mReset)}),
      // Image and video share.
      RecArgs<StartIshSession, int, Text, Text, int, Text>(
          "StartIshSession", {RequestId::REQUEST_ISH_START_SESSION},
          "_ZN15StartIshSessionC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_iS7_",
          {F(StartIshSession, mUaHandle), F(StartIshSession, mRemoteUri),
           F(StartIshSession, mFilePath), F(StartIshSession, mFileSize),
           F(StartIshSession, mContentType)}),
      RecArgs<AcceptIshSession, int, Text>(
          "AcceptIshSession", {RequestId::REQUEST_ISH_ACCEPT_SESSION},
          "_ZN16AcceptIshSessionC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(AcceptIshSession, mSessionId), F(AcceptIshSession, mFilePath)}),
      RecArgs<CshSessionRequest, int>(
          "CshSessionRequest",
          {RequestId::REQUEST_ISH_STOP_SESSION, RequestId::REQUEST_VSH_ACCEPT_SESSION,
           RequestId::REQUEST_VSH_STOP_SESSION},
          "_ZN17CshSessionRequestC1Eii", {F(CshSessionRequest, mSessionId)}),
      RecArgs<StartVshSession, int, Text>(
          "StartVshSession", {RequestId::REQUEST_VSH_START_SESSION},
          "_ZN15StartVshSessionC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(StartVshSession, mUaHandle), F(StartVshSession, mRemoteUri)}),
      // File transfer and standalone messages.
      RecArgs<FtStartSessionData, int, FtSessionParam*, std::unique_ptr<FtPayload>, const ReportData&>(
          "FtStartSessionData", {RequestId::REQUEST_FT_START_SESSION},
          "_ZN18FtStartSessionDataC1EiiP14FtSessionParamSt10unique_ptrI9FtPayloadSt14default_"
          "deleteIS3_EERK10ReportData",
          {F(FtStartSessionData, mUaHandle),
           Struct<FtStartSessionData, FtSessionParam>(
               "mParam", "FtSessionParam", FtParamFields(),
               [](FtStartSessionData& r, const SymbolLookup*) { return r.mParam; }),
           Struct<FtStartSessionData, FtPayload>(
               "mPayload", "FtPayload", PayloadFields(),
               [](FtStartSessionData& r, const SymbolLookup*) { return r.mPayload.get(); }),
           Inner("mReport", "ReportData", &FtStartSessionData::mReport, ReportFields())}),
      RecArgs<FtCancelSessionData, int, int, int, Text, Text>(
          "FtCancelSessionData", {RequestId::REQUEST_FT_CANCEL_SESSION},
          "_ZN19FtCancelSessionDataC1EiiiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_",
          {F(FtCancelSessionData, mSessionId), F(FtCancelSessionData, mStatusCode),
           F(FtCancelSessionData, mWarningCode), F(FtCancelSessionData, mWarningAgent),
           F(FtCancelSessionData, mWarningText)}),
      RecArgs<FtAcceptSessionData, int, int, int, Text>(
          "FtAcceptSessionData", {RequestId::REQUEST_FT_ACCEPT_SESSION},
          "_ZN19FtAcceptSessionDataC1EiiiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          {F(FtAcceptSessionData, mSessionId), F(FtAcceptSessionData, mRangeStart),
           F(FtAcceptSessionData, mRangeEnd), F(FtAcceptSessionData, mFilePath)}),
      RecArgs<RequestSendImSlmMessage, int>(
          "RequestSendImSlmMessage", {RequestId::REQUEST_SLM_SEND_MSG},
          "_ZN23RequestSendImSlmMessageC1Eii",
          {F(RequestSendImSlmMessage, mUaHandle),
           Inner("mParam", "FtSessionParam", &RequestSendImSlmMessage::mParam, FtParamFields()),
           Inner("mMessage", "ImMessage", &RequestSendImSlmMessage::mMessage, MessageFields()),
           F(RequestSendImSlmMessage, mBarCycle),
           Inner("mSpamReport", "ReportData", &RequestSendImSlmMessage::mSpamReport, ReportFields()),
           StructList("mRecipients", "ImParticipant", &RequestSendImSlmMessage::mRecipients,
                      ParticipantFields())}),
      RecArgs<RequestSlmSendFile, int>(
          "RequestSlmSendFile", {RequestId::REQUEST_SLM_SEND_FILE}, "_ZN18RequestSlmSendFileC1Eii",
          {F(RequestSlmSendFile, mUaHandle),
           Inner("mParam", "FtSessionParam", &RequestSlmSendFile::mParam, FtParamFields()),
           Inner("mPayload", "FtPayload", &RequestSlmSendFile::mPayload, PayloadFields()),
           F(RequestSlmSendFile, mFileSize), F(RequestSlmSendFile, mMessageId),
           StructList("mRecipients", "ImParticipant", &RequestSlmSendFile::mRecipients,
                      ParticipantFields()),
           F(RequestSlmSendFile, mFileUnsentSize), F(RequestSlmSendFile, mFileValue3),
           F(RequestSlmSendFile, mFileValue4)}),
      RecArgs<RequestAcceptSlmLMMSession, int, Text>(
          "RequestAcceptSlmLMMSession", {RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION},
          "_ZN26RequestAcceptSlmLMMSessionC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE"
          "E",
          {F(RequestAcceptSlmLMMSession, mSessionId), F(RequestAcceptSlmLMMSession, mUserAlias)}),
      RecArgs<RequestUpdateParticipants, int, Text>(
          "RequestUpdateParticipants", {RequestId::REQUEST_GC_UPDATE_PARTICIPANTS},
          "_ZN25RequestUpdateParticipantsC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE"
          "E",
          {F(RequestUpdateParticipants, mSessionId), F(RequestUpdateParticipants, mText),
           F(RequestUpdateParticipants, mParticipants), F(RequestUpdateParticipants, mType),
           F(RequestUpdateParticipants, mSubject), F(RequestUpdateParticipants, mAlias)}),
      // Group-chat subscriptions: the constructor's first value is the user agent, not the
      // identifier (set after it).
      RecArgs<GroupListSubscribeData, std::string, int>(
          "GroupListSubscribeData", {RequestId::REQUEST_GROUP_LIST_SUBSCRIBE},
          "_ZN22GroupListSubscribeDataC1EiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi",
          {FA("uaHandle", GroupListSubscribeData, mHandle), F(GroupListSubscribeData, mKey),
           F(GroupListSubscribeData, mVersion)}),
      RecArgs<GroupInfoSubscribeData, std::string, std::string>(
          "GroupInfoSubscribeData", {RequestId::REQUEST_GROUP_INFO_SUBSCRIBE},
          "_ZN22GroupInfoSubscribeDataC1EiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_",
          {FA("uaHandle", GroupInfoSubscribeData, mHandle), F(GroupInfoSubscribeData, mKey),
           F(GroupInfoSubscribeData, mGroupUri)}),
  };
  return table;
}

// Finds the entry for a request by a plain scan over all entries and their request numbers. If a
// number were listed in two entries, the earlier one would win and the later could not be built.
// The pointer refers into the permanent table.
const RecordDef* Find(int reqId) {
  for (const RecordDef& d : Table())
    for (int id : d.requests)
      if (id == reqId) return &d;
  // Null means the request is not in the table. The builder takes that as a record of the bare
  // base type, which is why it is no error here.
  return nullptr;
}

// The base record's own constructor, which takes only the identifier. It is used for requests
// without an entry, so a request that carries no data needs no line in the table.
constexpr const char* kPlainConstructor = "_ZN7ImsDataC1Ei";

// The documents handed to the library: a publication's document stays the host's, and the
// library may read it until the process ends. Host threads may build publications at once.
void KeepDocument(Presentity* doc) {
  // Both objects are created on the heap and bound to references, so no destructor runs for them
  // at exit, when library threads may still be reading a document.
  static std::mutex& lock = *new std::mutex;
  static std::vector<Presentity*>& kept = *new std::vector<Presentity*>;
  std::lock_guard<std::mutex> g(lock);
  // The list only grows, by one document for each one built. A record that is deleted later does
  // not take its document along, because the pointer is not removed here.
  kept.push_back(doc);
}

// A presentity with one open service tuple, built by the library's own constructors; null when
// one of them is missing.
Presentity* NewPresentity(const SymbolLookup& lookup) {
  // All three constructors are looked up before the first one is called. If any is missing, the
  // function can return with nothing half built and nothing to free.
  void* statusCtor = lookup("_ZN12ServiceTuple6StatusC1ERKNSt7__cxx1112basic_stringIcSt11char_"
                            "traitsIcESaIcEEE");
  void* tupleCtor = lookup("_ZN12ServiceTupleC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcES"
                           "aIcEEES7_S7_S7_RNS_6StatusERSt6vectorIP7ElementSaISC_EESF_SF_SF_S7_");
  void* docCtor = lookup("_ZN10PresentityC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE"
                         "ERSt6vectorIP11PersonTupleSaISA_EERS8_IP12ServiceTupleSaISF_EERS8_IP11"
                         "DeviceTupleSaISK_EERS8_IP7ElementSaISP_EES7_");
  // The caller turns this null into its own error text, since only it knows which request was
  // asked for.
  if (!statusCtor || !tupleCtor || !docCtor) return nullptr;
  using S = const std::string&;
  using Elements = std::vector<Element*>;
  // The status is needed only while the tuple is being built, so it lives in a buffer on the
  // stack. The alignas is needed because a plain byte array has no alignment of its own to suit
  // the type.
  alignas(ServiceTuple::Status) unsigned char statusMemory[sizeof(ServiceTuple::Status)];
  reinterpret_cast<void (*)(void*, S)>(statusCtor)(statusMemory, "open");
  auto* status = reinterpret_cast<ServiceTuple::Status*>(statusMemory);
  // Named, empty vectors, because the tuple's constructor takes them by non-const reference, to
  // which a temporary cannot bind.
  Elements capabilities, contacts, extensions, notes;
  // Allocated by hand because the constructor is called by address and a new expression cannot do
  // that. The block is as large as the header says the type is.
  void* tuple = ::operator new(sizeof(ServiceTuple));
  // The texts are starting values that let a publication go out with no document field given. The
  // "service", "tupleId" and "basic" fields of the table replace texts of this tuple after the
  // record has been built.
  reinterpret_cast<void (*)(void*, S, S, S, S, ServiceTuple::Status&, Elements&, Elements&,
                            Elements&, Elements&, S)>(tupleCtor)(
      tuple, "org.openmobilealliance:IM-session", "tuple-zel-1", "1.0", "", *status, capabilities,
      contacts, extensions, notes, "");
  // The buffer is only bytes to the compiler, so nothing destroys the object in it by itself. The
  // call comes after the tuple's constructor, which receives the status by reference and needs it
  // alive.
  status->~Status();  // through the library's virtual destructor
  std::vector<PersonTuple*> persons;
  // Exactly one tuple goes in, which is what TupleOf counts on when it takes the front of the
  // list.
  std::vector<ServiceTuple*> services{static_cast<ServiceTuple*>(tuple)};
  std::vector<DeviceTuple*> devices;
  Elements docNotes;
  void* doc = ::operator new(sizeof(Presentity));
  // The symbol, this cast and the order of the arguments describe the same parameter list three
  // times over. A change to one needs the other two changed as well, as the compiler does not
  // compare them.
  reinterpret_cast<void (*)(void*, S, std::vector<PersonTuple*>&, std::vector<ServiceTuple*>&,
                            std::vector<DeviceTuple*>&, Elements&, S)>(docCtor)(
      doc, "", persons, services, devices, docNotes, "");
  // Kept as soon as it is complete and before the caller sees it, so the document stays alive even
  // if a later field is refused and the record is deleted again.
  KeepDocument(static_cast<Presentity*>(doc));
  return static_cast<Presentity*>(doc);
}

}  // namespace

// Gives the type name under which the request's record is listed, spelled as a demangler prints
// it. Null stands for a request outside the table, which BuildRequestRecord serves with a plain
// ImsData. The text is a literal and need not be copied or freed.
const char* RequestRecordType(int reqId) {
  const RecordDef* d = Find(reqId);
  return d ? d->type : nullptr;
}

// Reads a record by its dynamic type and not by its request number, so it also works for a record
// whose number the table does not list. The caller has to pass the true type of the record,
// because the cast behind it is not checked. When the type is unknown the result is false and out
// is not touched.
bool ReadRequestRecordFields(const std::string& type, ImsData& record,
                             std::vector<RecordField>* out) {
  for (const RecordDef& d : Table()) {
    // The whole spelling has to match, blanks included: template names in the table end in "> >"
    // as demanglers write them, and "PairData<int,int>" would not find "PairData<int, int>".
    if (type != d.type) continue;
    // The first entry of the type decides on the fields. A record for removing a publication is
    // read with the publishing entry, whose document fields add nothing when there is no document.
    GetFields(d.fields, d.self(record), "", *out);
    return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> RequestRecordFields(int reqId) {
  std::vector<std::pair<std::string, std::string>> fields;
  // A request outside the table gives an empty list, since its plain record has no fields that
  // could be named.
  if (const RecordDef* d = Find(reqId)) ListFields(d->fields, "", &fields);
  return fields;
}

// Lists the whole table in its own order. A type with two entries appears twice, each time with
// its own requests and fields.
std::vector<RequestRecordInfo> RequestRecordTable() {
  std::vector<RequestRecordInfo> out;
  // The field list is handed out as a pointer into the table and not copied. That holds because
  // the table is neither changed nor destroyed once it is built.
  for (const RecordDef& d : Table()) out.push_back(RequestRecordInfo{d.type, d.requests, &d.fields});
  return out;
}

// Returns a finished record that the caller owns, or null with the reason in error, which must not
// be a null pointer. On success error is left alone. The steps run from cheap to costly: find the
// entry, check the names, look up the constructor, allocate, construct, set the values. Each
// failure thus has only the work done before it to undo.
ImsData* BuildRequestRecord(int reqId, const std::vector<std::pair<std::string, std::string>>& fields,
                            const SymbolLookup& lookup, std::string* error) {
  const RecordDef* d = Find(reqId);
  // A request without an entry is accepted only if no fields were given. Otherwise the values
  // would have nowhere to go, and the first name is reported instead of dropping them.
  if (!d && !fields.empty()) {
    *error = "request " + std::to_string(reqId) + " carries a plain record: no field " +
             fields.begin()->first;
    return nullptr;
  }
  // Every field name is checked before anything is built.
  if (d) {
    for (const auto& f : fields) {
      // Only the part before the first '.' or '[' is compared: "pcscf[0]" is checked as "pcscf",
      // and a name with neither is taken whole, because substr accepts npos as a length. Mistakes
      // further inside the name are found later by SetField.
      const std::string head = f.first.substr(0, f.first.find_first_of(".["));
      bool known = false;
      // Compared with the name in the table, which is the one given to FA where a member has its
      // own: "pcscf" is known and mPcscfList is not.
      for (const Field& def : d->fields) known = known || head == def.name;
      if (!known) {
        *error = std::string(d->type) + " has no field " + f.first;
        return nullptr;
      }
    }
  }
  const char* symbol = d ? d->symbol : kPlainConstructor;
  // Looked up by symbol for every record that is built, so the answer always comes from the lookup
  // passed in this time.
  void* fn = lookup(symbol);
  // Checked before allocating, so a library that lacks this one record type costs an error text
  // and nothing more.
  if (!fn) {
    *error = std::string("the library lacks the constructor of ") + (d ? d->type : "ImsData");
    return nullptr;
  }
  // Taken from the global operator new, because a finished record is later released with delete,
  // and that ends in the matching operator delete.
  void* memory = ::operator new(d ? d->size : sizeof(ImsData));
  // Nothing is constructed yet; this only names the address under the base type. It relies on
  // ImsData lying at the very start of each record type. Until a constructor has run, no member
  // may be used through this pointer.
  ImsData* record = static_cast<ImsData*>(memory);
  // A request outside the table goes the ById way with the plain constructor, so d is null in that
  // case alone and must not be used there. The other cases can count on an entry.
  switch (d ? d->kind : Ctor::ById) {
    case Ctor::ById:
      reinterpret_cast<void (*)(void*, int)>(fn)(memory, reqId);
      break;
    case Ctor::Default:
      reinterpret_cast<void (*)(void*)>(fn)(memory);
      // The constructor was given no number, so without this call the record would not carry the
      // number of the request it was built for.
      record->SetId(reqId);
      break;
    case Ctor::UaProfile:
      ConstructUaProfile(fn, memory, reqId);
      break;
    case Ctor::IdInts1:
      // Used, for example, by the record for ending a call, which is built with (reqId, -1) and
      // then gets its session from a field.
      reinterpret_cast<void (*)(void*, int, int)>(fn)(memory, reqId, -1);
      break;
    case Ctor::IdInts2:
      // Accepting a call, for example, constructs with (reqId, -1, 0): -1 for the session and 0
      // for the call type, until fields replace them.
      reinterpret_cast<void (*)(void*, int, int, int)>(fn)(memory, reqId, -1, 0);
      break;
    case Ctor::IdInts3:
      reinterpret_cast<void (*)(void*, int, int, int, int)>(fn)(memory, reqId, -1, 0, 0);
      break;
    case Ctor::Args:
      // The entry's own function knows the parameter types and fills them with empty values, so
      // ints start at 0 here and not at -1 as in the cases above.
      d->args(fn, memory, reqId);
      // Needed for pairs, for copies of no record and for the group-chat subscriptions, whose
      // constructors do not take the number as an identifier. For the rest it sets the same number
      // once more, which spares a flag in the table.
      record->SetId(reqId);
      break;
    case Ctor::CallSetup:
      // The types follow the CallSetupData symbol: an int, five texts, four ints, the extra body,
      // two texts, the map of headers, two texts and a flag. All are passed by value, and the
      // extra body is null, so it appears only when one of its fields is set.
      CallConstructor<int, std::string, std::string, std::string, std::string, std::string, int,
                      int, int, int, std::unique_ptr<AdditionalContents>, std::string,
                      std::string, std::map<std::string, std::string>, std::string, std::string,
                      bool>(fn, memory, reqId);
      break;
    case Ctor::Subscribe:
      // Subscribing and unsubscribing share this record and this constructor; only the identifier
      // differs. The list of addresses starts empty and the int values start at 0.
      CallConstructor<int, std::string, std::vector<std::string>, bool, bool, bool, int>(
          fn, memory, reqId);
      break;
    case Ctor::IdIntText:
      // The empty text is a temporary that lives until the call has returned, which suits a
      // parameter taken by constant reference.
      reinterpret_cast<void (*)(void*, int, int, std::string const&)>(fn)(memory, reqId, -1,
                                                                           std::string());
      break;
    case Ctor::IdIntsText:
      reinterpret_cast<void (*)(void*, int, int, int, std::string const&)>(fn)(
          memory, reqId, -1, -1, std::string());
      break;
    case Ctor::Chat:
      // Both objects are created empty here so that the nested fields have something to be set in;
      // the accessors for them in the table do not create anything. The parameters go over as a
      // bare pointer, the message as a unique_ptr.
      reinterpret_cast<void (*)(void*, int, int, ImSessionParam*, std::unique_ptr<ImMessage>)>(fn)(
          memory, reqId, -1, new ImSessionParam, std::make_unique<ImMessage>());
      break;
    case Ctor::ChatMessage:
      // As with a new chat, the message has to exist before the fields are applied, because
      // MessageOf only returns the one that is there.
      reinterpret_cast<void (*)(void*, int, int, std::unique_ptr<ImMessage>)>(fn)(
          memory, reqId, -1, std::make_unique<ImMessage>());
      break;
    case Ctor::Publish:
    // One constructor for both requests. They differ only in the document: publishing gets a new
    // one with one tuple, removal gets null.
    case Ctor::Unpublish: {
      Presentity* doc = d->kind == Ctor::Publish ? NewPresentity(lookup) : nullptr;
      // No constructor has run on the memory at this point, so it is given back as raw bytes. A
      // delete of the record would call a destructor on an object that does not exist. The null
      // has to be caught here, as the constructor itself is also called with null for a removal.
      if (d->kind == Ctor::Publish && !doc) {
        ::operator delete(memory);
        *error = "the library lacks the constructors of the presence document";
        return nullptr;
      }
      // The document is passed as a bare pointer and stays in the host's list of kept documents,
      // whatever happens to the record.
      reinterpret_cast<void (*)(void*, int, int, Presentity*, int, std::string)>(fn)(
          memory, reqId, -1, doc, 0, std::string());
      break;
    }
  }
  // A plain record has no fields to set, and a call that named some was turned away at the top.
  if (!d) return record;
  // Values are applied in the order given, so a later one works on what an earlier one left, and a
  // name given twice is simply set twice.
  for (const auto& f : fields) {
    std::string why;
    // The lookup goes along because setting a field may have to build an inner object first, as
    // with the reason of a call's end. A failure ends the whole build: a reason that starts with
    // "no field " is replaced by one with the full name as the caller wrote it, and other reasons
    // are kept behind the type and the field name.
    if (SetField(d->fields, d->self(*record), f.first, f.second, lookup, &why)) continue;
    *error = why.rfind("no field ", 0) == 0
                 ? std::string(d->type) + " has no field " + f.first
                 : std::string(d->type) + " field " + f.first + ": " + why;
    // Through the record's own deleting destructor.
    delete record;
    // The record is given up as a whole and not returned with some of its values set, so the
    // caller gets either all of its fields or none.
    return nullptr;
  }
  return record;
}

}  // namespace imshost

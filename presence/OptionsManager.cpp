/*
 * Runs both sides of the SIP OPTIONS capability exchange. Host requests and SIP messages enter
 * through HandleEvent; a host query is built and sent, and the final response later becomes a
 * notification. A peer's query is either answered at once or stored under its Call-ID until the
 * host supplies capabilities or a timer drops it. The map of stored queries ties these steps
 * together: ProcessReqMsg fills it, and SendOptionsResponse and OnPendingExpired empty it. Feature
 * ids come from Contact parameters, matched against the tag map in ImsUserProfile.
 */
#include "presence/OptionsManager.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>

#include "msgcreator/OptionsMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/StatusLine.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/SystemRecords.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"
#include "ua/UserAgentManager.h"

namespace {

// Inclusive id ranges in mFeatureTagMap. Ids 17 to 40 are searched for inside the iari-ref value,
// 9 to 16 inside the icsi-ref value, and 0 to 8 as parameter names of their own.
constexpr int kFirstIari = 17;
constexpr int kLastIari = 40;
constexpr int kFirstIcsi = 9;
constexpr int kLastIcsi = 16;
constexpr int kLastPlain = 8;
constexpr int kVideo = 6;
constexpr int kBarCycle = 33;
// Also the end of the IARI range: if that range were cut short, IsLastSeenIncluded would no longer
// find this id.
constexpr int kLastSeenActive = 40;

const resip::ExtensionParameter kIariRef("+g.3gpp.iari-ref");
const resip::ExtensionParameter kIcsiRef("+g.3gpp.icsi-ref");

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

// Gives an empty string for an id without a tag. Callers must test for that, because searching for
// an empty string succeeds in any value.
std::string TagOf(int id) {
  auto it = ImsUserProfile::mFeatureTagMap.find(static_cast<unsigned>(id));
  return it == ImsUserProfile::mFeatureTagMap.end() ? std::string() : it->second;
}

// Null covers both a missing request and one that carries another kind of data, so callers need a
// single check.
OptionsData* RecordOf(Request* request) {
  return request ? dynamic_cast<OptionsData*>(request->GetData()) : nullptr;
}

}  // namespace

OptionsManager::OptionsManager(ZelIms* root) : BaseManager(root) {}

OptionsManager::~OptionsManager() = default;

bool OptionsManager::HandleEvent(EventMessage& message) {
  IMS_LOG(2, "OptionsManager %s", "HandleEvent");
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case 100: {
      // The message is taken out of the event because a peer's query may have to outlive it in
      // mPendingOptions.
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      ProcessSipMessage(TransactionUserHandler::MoveSipMessage(payload));
      return true;
    }
    case EVENT_SEND_OPTIONS:
      TryOptionsExchange(request);
      return true;
    case EVENT_SEND_OPTIONS_RESPONSE:
      SendOptionsResponse(request);
      return true;
    case EVENT_PENDING_OPTIONS_EXPIRED:
      if (auto* key = dynamic_cast<PairData<int, std::string>*>(message.GetPayload())) {
        OnPendingExpired(key->GetValue().first, key->GetValue().second);
      }
      return true;
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

int OptionsManager::ProcessSipMessage(std::unique_ptr<resip::SipMessage> msg) {
  if (!msg) return 0;
  if (msg->isResponse()) {
    ProcessRespSipMessage(std::move(msg));
  } else if (msg->isRequest()) {
    ProcessReqMsg(std::move(msg));
  }
  return 0;
}

// The value goes out as unsigned, so the -1 used when there is no record to take a handle from
// arrives as the largest unsigned int.
void OptionsManager::Refuse(Request* request, int value) {
  if (!request || !mRoot) return;
  mRoot->OnResponse(request, static_cast<unsigned int>(value), GeneralRespData::FAILURE,
                    GeneralRespData::REASON_NOT_AVAILABLE);
}

// ---- our query ----

int OptionsManager::TryOptionsExchange(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "TryOptionsExchange");
  OptionsData* data = RecordOf(request);
  if (!data) {
    IMS_LOG(1, "%s:%s() no record", GetName(), "TryOptionsExchange");
    Refuse(request, -1);
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile(data->mUaHandle);
  if (!profile || !profile->mOptionsMsgCreator) {
    IMS_LOG(1, "%s:%s() ImsUserProfile not found.", GetName(), "TryOptionsExchange");
    Refuse(request, data->mUaHandle);
    return -1;
  }
  resip::SipMessage options;
  if (profile->mOptionsMsgCreator->MakeOptions(&options, data->mRemoteUri, data->mCapabilities) !=
      0) {
    IMS_LOG(1, "%s:%s() OPTIONS not built", GetName(), "TryOptionsExchange");
    mRoot->OnResponse(request, static_cast<unsigned int>(data->mUaHandle),
                      GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
    return -1;
  }
  SendSipToNW(options);
  // Success here means only that the query was handed over for sending. What the peer answers is
  // reported separately, through OnNotify.
  mRoot->OnResponse(request, static_cast<unsigned int>(data->mUaHandle), GeneralRespData::SUCCESS,
                    GeneralRespData::REASON_NONE);
  return 0;
}

int OptionsManager::ProcessRespSipMessage(std::unique_ptr<resip::SipMessage> response) {
  int code = 0;
  try {
    // Headers are parsed on access and may throw. Without a readable status there is nothing to
    // classify, so the response is dropped.
    code = response->header(resip::h_StatusLine).statusCode();
  } catch (const std::exception&) {
    return 0;
  }
  IMS_LOG(2, "%s, receive from resip-status code(%d)", GetName(), code);
  if (code < 200) {
    // Not the answer yet: the final response follows and is the one reported.
    return 0;
  }
  // Only 200 counts as an answer with capabilities. Other final codes, 2xx included, go the error
  // way: 202 is reported as kind 9.
  if (code == 200) {
    Process200OkResponse(response.get());
  } else {
    ProcessErrorMsg(response.get());
  }
  return 0;
}

int OptionsManager::Process200OkResponse(resip::SipMessage* response) {
  IMS_LOG(2, "%s, %s() Status code(%d)", GetName(), "Process200OkResponse", 200);
  NotifyOptionsReceivedInfo info;
  UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  ImsUserProfile* profile = ua ? ua->GetUserProfile(response->getSource(), "") : nullptr;
  // A response that matches no profile is still reported, with handle 0.
  info.mHandle = profile ? profile->mHandle : 0;
  info.mIsResponse = true;
  info.mIsCapable = true;
  info.mResultCode = 0;
  // -1 stands for "no last-seen value" and remains unless a Contact supplies one.
  info.mLastSeen = -1;
  try {
    // We sent the query, so the peer is in To; for a query we receive, ProcessReqMsg takes it from
    // From.
    info.mRemoteUri = Text(resip::Data::from(response->header(resip::h_To).uri()));
    info.mCallId = Text(response->header(resip::h_CallId).value());
    if (response->exists(resip::h_Contacts)) {
      const auto& contacts = response->header(resip::h_Contacts);
      // One Contact marked automata turns a 200 into "not capable" with result 6, though its
      // features are still listed.
      if (IsAutomataIncluded(contacts)) {
        info.mResultCode = 6;
        info.mIsCapable = false;
      }
      info.mFeatures = MakeFeature(response, CONTACT);
      // The duration is parsed only when id 40 was found, so a missing tag in the map also leaves
      // mLastSeen at -1.
      if (IsLastSeenIncluded(info.mFeatures)) {
        info.mLastSeen = extractLastSeenDuration(contacts);
        IMS_LOG(2, "%s:%s lastseenactive[%d]", GetName(), "Process200OkResponse", info.mLastSeen);
      }
    }
  } catch (const std::exception&) {
    // The notification below still goes out, with the fields that were filled before the failing
    // header.
    IMS_LOG(1, "%s, %s() headers do not parse", GetName(), "Process200OkResponse");
  }
  OnNotify(&info);
  return 0;
}

// Maps a SIP status to the result code of the notification. Unlisted codes share 9, so 486 and 503
// look the same to the host. Result 6 does not come from here: Process200OkResponse sets it for
// automata.
int OptionsManager::ErrorKind(int statusCode) {
  switch (statusCode) {
    case 404: return 1;
    case 604: return 2;
    case 480: return 3;
    case 408: return 4;
    case 400: return 7;
    case 403: return 8;
    default: return 9;
  }
}

int OptionsManager::ProcessErrorMsg(resip::SipMessage* response) {
  IMS_LOG(2, "%s, %s()", GetName(), "ProcessErrorMsg");
  NotifyOptionsReceivedInfo info;
  UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  ImsUserProfile* profile = ua ? ua->GetUserProfile(response->getSource(), "") : nullptr;
  info.mHandle = profile ? profile->mHandle : 0;
  info.mIsResponse = true;
  info.mIsCapable = false;
  info.mLastSeen = -1;
  try {
    // Read first, so that a To or Call-ID that does not parse still leaves the error kind in the
    // notification.
    info.mResultCode = ErrorKind(response->header(resip::h_StatusLine).statusCode());
    info.mRemoteUri = Text(resip::Data::from(response->header(resip::h_To).uri()));
    info.mCallId = Text(response->header(resip::h_CallId).value());
  } catch (const std::exception&) {
    IMS_LOG(1, "%s, %s() headers do not parse", GetName(), "ProcessErrorMsg");
  }
  OnNotify(&info);
  return 0;
}

// ---- a peer's query ----

int OptionsManager::ProcessReqMsg(std::unique_ptr<resip::SipMessage> request) {
  IMS_LOG(2, "%s, %s() req method(%d)", GetName(), "ProcessReqMsg",
          static_cast<int>(request->method()));
  UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  ImsUserProfile* profile =
      ua ? ua->GetUserProfile(request->getSource(), Text(request->getInterfaceName())) : nullptr;
  // Without a profile there is no message creator to answer with, and the query ends here with
  // neither a reply nor a notification.
  if (!profile || !profile->mOptionsMsgCreator) {
    IMS_LOG(1, "%s:%s() ImsUserProfile not found.", GetName(), "ProcessReqMsg");
    return -1;
  }
  NotifyOptionsReceivedInfo info;
  info.mHandle = profile->mHandle;
  info.mIsResponse = false;
  info.mIsCapable = true;
  info.mResultCode = 0;
  info.mLastSeen = -1;
  std::vector<int> peer;
  try {
    if (request->exists(resip::h_Contacts)) {
      peer = MakeFeature(request.get(), CONTACT);
      info.mFeatures = peer;
    }
    // The Call-ID and URI are copied before the request is moved into the map below. A parse
    // failure here returns before anything is stored, sent or reported.
    info.mCallId = Text(request->header(resip::h_CallId).value());
    info.mRemoteUri = Text(resip::Data::from(request->header(resip::h_From).uri()));
  } catch (const std::exception&) {
    IMS_LOG(1, "%s, %s() headers do not parse", GetName(), "ProcessReqMsg");
    return -1;
  }
  const bool waits = std::find(profile->mServiceList.begin(), profile->mServiceList.end(),
                               "options") != profile->mServiceList.end();
  // A Call-ID that already waits reuses its entry and needs no free place. With the default limit
  // of 64 reached, a repeat of a waiting Call-ID is kept, while a new one is answered immediately.
  const bool room =
      mPendingOptions.count(info.mCallId) != 0 || mPendingOptions.size() < mMaxPendingOptions;
  if (waits && room) {
    IMS_LOG(2, "%s, Wait for Fw to trigger 200OK", GetName());
    // For a repeated Call-ID this finds the existing entry, and the assignment below destroys the
    // older request.
    Pending& pending = mPendingOptions[info.mCallId];
    pending.request = std::move(request);
    // A fresh serial makes the timer of a replaced query harmless: it carries the old number, and
    // OnPendingExpired compares the two.
    pending.serial = ++mPendingSerial;
    // The peer's client transaction ends after 64 T1; an answer after that reaches no one.
    const long long lifetime =
        static_cast<long long>(kPendingLifetimeT1) * (profile->mTimer1 ? profile->mTimer1 : 500);
    // The timer is not cancelled when the host answers; the serial and Call-ID let the handler see
    // that the entry is gone. With mTimer1 zero, the lifetime is 64 * 500 = 32000.
    SendDelayedEventMessage(
        CreateEventMessage(this, EVENT_PENDING_OPTIONS_EXPIRED,
                           new PairData<int, std::string>(pending.serial, info.mCallId), 0, true),
        lifetime);
  } else {
    if (waits) {
      IMS_LOG(1, "%s, %zu queries wait already: answered now", GetName(), mPendingOptions.size());
    }
    IMS_LOG(2, "%s, Dont Wait for Fw to trigger 200OK", GetName());
    std::vector<int> features = peer;
    // The reply carries the ids read from the peer's Contact; only when there are none does it
    // list the profile's own.
    if (features.empty()) {
      for (unsigned id : profile->mFeatureList) features.push_back(static_cast<int>(id));
    }
    resip::SipMessage ok;
    if (profile->mOptionsMsgCreator->Make200Ok(&ok, request.get(), features) == 0) {
      SendSipToNW(ok);
    } else {
      IMS_LOG(1, "%s, 200 OK not built", GetName());
    }
  }
  // Reported on both paths, and after the query is stored, so a host that reacts to the
  // notification finds the entry. The request may have been moved away by now; only the copies in
  // info are used.
  OnNotify(&info);
  return 0;
}

// Suppose a query is stored with serial 1 and replaced under the same Call-ID with serial 2. The
// first timer finds 2 and leaves the entry alone; the second one removes it.
void OptionsManager::OnPendingExpired(int serial, const std::string& callId) {
  auto it = mPendingOptions.find(callId);
  // A query that replaced this one keeps its own time.
  if (it == mPendingOptions.end() || it->second.serial != serial) return;
  IMS_LOG(2, "%s:%s() no answer from the host in time, dropped", GetName(), "OnPendingExpired");
  mPendingOptions.erase(it);
}

int OptionsManager::SendOptionsResponse(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "SendOptionsResponse");
  OptionsData* data = RecordOf(request);
  if (!data) {
    IMS_LOG(1, "%s:%s()", GetName(), "SendOptionsResponse");
    Refuse(request, -1);
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile(data->mUaHandle);
  if (!profile || !profile->mOptionsMsgCreator) {
    IMS_LOG(1, "%s:%s() ImsUserProfile not found.", GetName(), "SendOptionsResponse");
    Refuse(request, data->mUaHandle);
    return -1;
  }
  if (data->mRequestKey.empty()) {
    IMS_LOG(1, "%s:%s()", GetName(), "SendOptionsResponse");
    Refuse(request, data->mUaHandle);
    return -1;
  }
  // The map is keyed by Call-ID, so mRequestKey has to be the mCallId given in the notification. A
  // query already answered or expired is not found, and the host's request is refused.
  auto it = mPendingOptions.find(data->mRequestKey);
  if (it == mPendingOptions.end()) {
    IMS_LOG(1, "%s:%s()", GetName(), "SendOptionsResponse");
    Refuse(request, data->mUaHandle);
    return -1;
  }
  // The query leaves the map before the reply is built. It is therefore used up even if Make200Ok
  // fails, and a second try with the same key is refused.
  std::unique_ptr<resip::SipMessage> kept = std::move(it->second.request);
  mPendingOptions.erase(it);
  std::vector<int> features;
  for (unsigned id : data->mCapabilities) features.push_back(static_cast<int>(id));
  resip::SipMessage ok;
  if (profile->mOptionsMsgCreator->Make200Ok(&ok, kept.get(), features, data->mValue) != 0) {
    IMS_LOG(1, "%s:%s() 200 OK not built", GetName(), "SendOptionsResponse");
    mRoot->OnResponse(request, static_cast<unsigned int>(data->mUaHandle),
                      GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
    return -1;
  }
  SendSipToNW(ok);
  mRoot->OnResponse(request, static_cast<unsigned int>(data->mUaHandle), GeneralRespData::SUCCESS,
                    GeneralRespData::REASON_NONE);
  return 0;
}

// ---- feature tags ----

std::vector<int> OptionsManager::MakeFeature(resip::SipMessage* msg, Htype type) {
  std::vector<int> list;
  UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  // The profile decides only whether the headers are read at all; ExtractFeature does not use it.
  ImsUserProfile* profile = ua && msg ? ua->GetUserProfile(msg->getSource(), "") : nullptr;
  if (!profile) {
    IMS_LOG(1, "%s: User profile not found.", GetName());
    return list;
  }
  try {
    if (type == CONTACT) {
      // A missing header is no error and gives an empty list, which ProcessReqMsg takes as the cue
      // to use the profile's features.
      if (!msg->exists(resip::h_Contacts)) return list;
      for (const resip::NameAddr& entry : msg->header(resip::h_Contacts)) {
        ExtractFeature(entry, profile, list);
      }
    } else {
      if (!msg->exists(resip::h_AcceptContacts)) return list;
      for (const resip::NameAddr& entry : msg->header(resip::h_AcceptContacts)) {
        ExtractFeature(entry, profile, list);
      }
    }
  } catch (const std::exception&) {
    // What was read before the bad entry stays.
    IMS_LOG(1, "%s: %s() a header does not parse", GetName(), "MakeFeature");
  }
  return list;
}

// Appends the ids found in one entry, in the order of the checks rather than by number. Nothing
// removes duplicates: two Contacts with the same tag put its id in the list twice.
void OptionsManager::ExtractFeature(const resip::NameAddr& entry, ImsUserProfile*,
                                    std::vector<int>& list) {
  auto addFrom = [&](const resip::ExtensionParameter& name, int first, int last) {
    if (!entry.exists(name)) return;
    const std::string value = Text(entry.param(name));
    for (int id = first; id <= last; ++id) {
      const std::string tag = TagOf(id);
      // A substring search, since one parameter value can hold several references; each tag found
      // in it adds its id.
      if (!tag.empty() && value.find(tag) != std::string::npos) {
        IMS_LOG(2, "%s::%s(): Add %s", GetName(), "ExtractFeature", tag.c_str());
        list.push_back(id);
      }
    }
  };
  addFrom(kIariRef, kFirstIari, kLastIari);
  addFrom(kIcsiRef, kFirstIcsi, kLastIcsi);
  for (int id = 0; id <= kLastPlain; ++id) {
    const std::string tag = TagOf(id);
    if (!tag.empty() && entry.exists(resip::ExtensionParameter(resip::Data(tag)))) {
      IMS_LOG(2, "%s::%s(): Add %s", GetName(), "ExtractFeature", tag.c_str());
      list.push_back(id);
    }
  }
  // resip parses the parameters it knows separately from extension parameters, so video is asked
  // for by its own type.
  if (entry.exists(resip::p_video)) {
    IMS_LOG(2, "%s::%s(): Add video", GetName(), "ExtractFeature");
    list.push_back(kVideo);
  }
  // Id 33 is also in the IARI range; this check catches its tag when it stands as a parameter name
  // instead of inside iari-ref.
  const std::string barCycle = TagOf(kBarCycle);
  if (!barCycle.empty() && entry.exists(resip::ExtensionParameter(resip::Data(barCycle)))) {
    list.push_back(kBarCycle);
  }
}

// A single matching Contact is enough, whatever the others carry.
bool OptionsManager::IsAutomataIncluded(const resip::ParserContainer<resip::NameAddr>& contacts) {
  for (const resip::NameAddr& entry : contacts) {
    if (entry.exists(resip::p_automata)) {
      IMS_LOG(2, "%s: automata found.", GetName());
      return true;
    }
  }
  return false;
}

bool OptionsManager::IsLastSeenIncluded(std::vector<int> features) {
  if (std::find(features.begin(), features.end(), kLastSeenActive) == features.end()) return false;
  IMS_LOG(2, "%s:%s Last Seen Information Available", GetName(), "IsLastSeenIncluded");
  return true;
}

// Returns the digits that follow "lastseenactive." in the first Contact that has them, or -1. A
// value containing "lastseenactive.120" gives 120, and parsing stops at the first character that
// is not a digit.
int OptionsManager::extractLastSeenDuration(
    const resip::ParserContainer<resip::NameAddr>& contacts) {
  IMS_LOG(2, "%s, %s() ", GetName(), "extractLastSeenDuration");
  static const std::string& kMark = *new std::string("lastseenactive.");
  for (const resip::NameAddr& entry : contacts) {
    if (!entry.exists(kIariRef)) continue;
    const std::string value = Text(entry.param(kIariRef));
    const size_t at = value.find(kMark);
    if (at == std::string::npos) continue;
    size_t pos = at + kMark.size();
    // A marker at the end of the value, or one followed by something other than a digit, moves the
    // search on to the next Contact.
    if (pos >= value.size() || !std::isdigit(static_cast<unsigned char>(value[pos]))) continue;
    long long number = 0;
    for (; pos < value.size() && std::isdigit(static_cast<unsigned char>(value[pos])); ++pos) {
      number = number * 10 + (value[pos] - '0');
      // Checked after every digit, so the long long cannot overflow however many follow.
      // 2147483647 is accepted; 2147483648 ends the whole search with -1, without trying later
      // Contacts.
      if (number > INT_MAX) {
        // Not a duration the host can hold.
        IMS_LOG(1, "%s, %s() last-seen value too large", GetName(), "extractLastSeenDuration");
        return -1;
      }
    }
    return static_cast<int>(number);
  }
  return -1;
}

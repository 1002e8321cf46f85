#pragma once
// Member definitions of CshSessionTable; included by the two managers that instantiate it.
#include <iterator>
#include <memory>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/records/ShareRecords.h"
#include "services/CshSessionTable.h"
#include "ua/ImsUserProfile.h"

template <typename Manager, typename Session, typename StartData>
CshSessionTable<Manager, Session, StartData>::~CshSessionTable() {
  // Only at process exit: a share still running or ringing then is ours to free.
  std::map<int, Session*> sessions;
  sessions.swap(mSessions);
  EventScheduler* scheduler = GetEventScheduler();
  for (auto& entry : sessions) {
    if (scheduler) scheduler->RemoveHandler(entry.second);
    // One whose release report is still queued is freed by that message.
    if (entry.second->GetRefCount() < 1) delete entry.second;
  }
}

template <typename Manager, typename Session, typename StartData>
Session* CshSessionTable<Manager, Session, StartData>::AllocateSession(int handle) {
  // Checked here as well: a session without profile could build nothing.
  if (GetUserProfile(handle) == nullptr) {
    IMS_LOG(1, "%s: profile not found!", GetName());
    return nullptr;
  }
  auto* session = new Session(handle, static_cast<Manager*>(this), mRoot);
  mSessions[session->GetSessionId()] = session;
  GetEventScheduler()->AddHandler(session);
  return session;
}

template <typename Manager, typename Session, typename StartData>
int CshSessionTable<Manager, Session, StartData>::DoStartSession(Request* request) {
  auto* data = request ? dynamic_cast<StartData*>(request->GetData()) : nullptr;
  Session* session = data ? AllocateSession(data->mUaHandle) : nullptr;
  if (session == nullptr) {
    IMS_LOG(1, "%s: session allocation failed!", GetName());
    // The host still gets its one answer.
    AnswerFailure(request, -1);
    return 0;
  }
  if (SendEventMessage(CreateEventMessage(session, EVENT_START_SESSION, request)) != 0) {
    AnswerFailure(request, session->GetSessionId());
  }
  return 0;
}

template <typename Manager, typename Session, typename StartData>
int CshSessionTable<Manager, Session, StartData>::ForwardToSession(Request* request, int event) {
  auto* data = request ? dynamic_cast<CshSessionRequest*>(request->GetData()) : nullptr;
  const int id = data ? data->mSessionId : -1;
  Session* session = data ? FindSession(id) : nullptr;
  if (session == nullptr) {
    IMS_LOG(1, "%s: Session not found %d", GetName(), id);
    AnswerFailure(request, id);
    return -1;
  }
  if (SendEventMessage(CreateEventMessage(session, event, request)) != 0) {
    AnswerFailure(request, id);
  }
  return 0;
}

template <typename Manager, typename Session, typename StartData>
int CshSessionTable<Manager, Session, StartData>::DoAcceptSession(Request* request) {
  return ForwardToSession(request, EVENT_ACCEPT_SESSION);
}

template <typename Manager, typename Session, typename StartData>
int CshSessionTable<Manager, Session, StartData>::DoStopSession(Request* request) {
  return ForwardToSession(request, EVENT_STOP_SESSION);
}

template <typename Manager, typename Session, typename StartData>
int CshSessionTable<Manager, Session, StartData>::ProcessInviteReq(SipMessagePtr invite) {
  ImsUserProfile* profile = invite ? FindProfile(*invite) : nullptr;
  if (profile == nullptr) {
    IMS_LOG(1, "%s: profile not found", GetName());
    return -1;
  }
  IMS_LOG(2, "%s: profile id = %d", GetName(), profile->mHandle);
  Session* session = AllocateSession(profile->mHandle);
  if (session == nullptr) {
    IMS_LOG(1, "%s: session allocation failed!", GetName());
    return 0;
  }
  const std::string key = OfferKey(*invite);
  if (!key.empty()) mOfferedSessions[key] = session->GetSessionId();
  SendEventMessage(CreateEventMessageUptr(
      session, EVENT_SIP_MESSAGE,
      std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(invite))));
  return 0;
}

template <typename Manager, typename Session, typename StartData>
std::string CshSessionTable<Manager, Session, StartData>::OfferKey(const resip::SipMessage& msg) {
  const resip::NameAddr& from = msg.header(resip::h_From);
  if (!from.exists(resip::p_tag)) return std::string();
  std::string key = msg.header(resip::h_CallID).value().c_str();
  key += '\n';
  key += from.param(resip::p_tag).c_str();
  return key;
}

template <typename Manager, typename Session, typename StartData>
int CshSessionTable<Manager, Session, StartData>::ProcessCancelReq(SipMessagePtr cancel) {
  Session* session = nullptr;
  auto it = mOfferedSessions.find(OfferKey(*cancel));
  if (it != mOfferedSessions.end()) session = FindSession(it->second);
  if (session) {
    // Posted after the INVITE: the session has its dialog when it reads this.
    SendEventMessage(CreateEventMessageUptr(
        session, EVENT_SIP_MESSAGE,
        std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(cancel))));
    return 0;
  }
  IMS_LOG(1, "%s: no session for the CANCEL", GetName());
  ImsUserProfile* profile = FindProfile(*cancel);
  resip::SipMessage response;
  if (profile && profile->MakeResponse(response, *cancel, 481, "Call/Transaction Does Not Exist") == 0)
    SendSipToNW(response);
  return 0;
}

template <typename Manager, typename Session, typename StartData>
void CshSessionTable<Manager, Session, StartData>::OnDeregistered(int profileHandle) {
  for (auto& entry : mSessions) {
    if (entry.second->GetHandle() != profileHandle) continue;
    IMS_LOG(2, "%s: session - 0x%p", GetName(), static_cast<void*>(entry.second));
    SendEventMessage(CreateEventMessage(entry.second, EVENT_DEREGISTERED));
  }
}

template <typename Manager, typename Session, typename StartData>
void CshSessionTable<Manager, Session, StartData>::OnSessionReleased(Object* payload) {
  auto* session = dynamic_cast<Session*>(payload);
  if (session == nullptr) return;
  // The release message holds the session's last reference and deletes it afterwards.
  if (mSessions.erase(session->GetSessionId()) == 0) return;
  for (auto it = mOfferedSessions.begin(); it != mOfferedSessions.end();) {
    it = it->second == session->GetSessionId() ? mOfferedSessions.erase(it) : std::next(it);
  }
  IMS_LOG(2, "%s: removing session - %d, 0x%p", GetName(), session->GetSessionId(),
          static_cast<void*>(session));
  GetEventScheduler()->RemoveHandler(session);
}

#include "services/IshManager.h"

#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/records/ShareRecords.h"
#include "services/IshSession.h"
#include "ua/ImsUserProfile.h"

IshManager::IshManager(ZelIms* root) : CshManager(root) {}

IshManager::~IshManager() {
  // Only at process exit: a share still running or ringing then is ours to free.
  std::map<int, IshSession*> sessions;
  sessions.swap(mSessions);
  EventScheduler* scheduler = GetEventScheduler();
  for (auto& entry : sessions) {
    if (scheduler) scheduler->RemoveHandler(entry.second);
    // One whose release report is still queued is freed by that message.
    if (entry.second->GetRefCount() < 1) delete entry.second;
  }
}

IshSession* IshManager::AllocateIshSession(int handle) {
  if (GetUserProfile(handle) == nullptr) {
    IMS_LOG(1, "%s: profile not found!", GetName());
    return nullptr;
  }
  auto* session = new IshSession(handle, this, mRoot);
  mSessions[session->GetSessionId()] = session;
  GetEventScheduler()->AddHandler(session);
  return session;
}

IshSession* IshManager::FindSession(int sessionId) const {
  auto it = mSessions.find(sessionId);
  return it == mSessions.end() ? nullptr : it->second;
}

int IshManager::DoStartSession(Request* request) {
  auto* data = request ? dynamic_cast<StartIshSession*>(request->GetData()) : nullptr;
  IshSession* session = data ? AllocateIshSession(data->mUaHandle) : nullptr;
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

int IshManager::DoAcceptSession(Request* request) {
  auto* data = request ? dynamic_cast<CshSessionRequest*>(request->GetData()) : nullptr;
  const int id = data ? data->mSessionId : -1;
  IshSession* session = data ? FindSession(id) : nullptr;
  if (session == nullptr) {
    IMS_LOG(1, "%s: Session not found %d", GetName(), id);
    AnswerFailure(request, id);
    return -1;
  }
  if (SendEventMessage(CreateEventMessage(session, EVENT_ACCEPT_SESSION, request)) != 0) {
    AnswerFailure(request, id);
  }
  return 0;
}

int IshManager::DoStopSession(Request* request) {
  auto* data = request ? dynamic_cast<CshSessionRequest*>(request->GetData()) : nullptr;
  const int id = data ? data->mSessionId : -1;
  IshSession* session = data ? FindSession(id) : nullptr;
  if (session == nullptr) {
    IMS_LOG(1, "%s: Session not found %d", GetName(), id);
    AnswerFailure(request, id);
    return -1;
  }
  if (SendEventMessage(CreateEventMessage(session, EVENT_STOP_SESSION, request)) != 0) {
    AnswerFailure(request, id);
  }
  return 0;
}

int IshManager::ProcessInviteReq(SipMessagePtr invite) {
  ImsUserProfile* profile = invite ? FindProfile(*invite) : nullptr;
  if (profile == nullptr) {
    IMS_LOG(1, "%s: profile not found", GetName());
    return -1;
  }
  IMS_LOG(2, "%s: profile id = %d", GetName(), profile->mHandle);
  IshSession* session = AllocateIshSession(profile->mHandle);
  if (session == nullptr) {
    IMS_LOG(1, "%s: session allocation failed!", GetName());
    return 0;
  }
  SendEventMessage(CreateEventMessageUptr(
      session, EVENT_SIP_MESSAGE,
      std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(invite))));
  return 0;
}

void IshManager::OnDeregistered(int profileHandle) {
  for (auto& entry : mSessions) {
    if (entry.second->GetHandle() != profileHandle) continue;
    IMS_LOG(2, "%s: session - 0x%p", GetName(), static_cast<void*>(entry.second));
    SendEventMessage(CreateEventMessage(entry.second, EVENT_DEREGISTERED));
  }
}

void IshManager::OnSessionReleased(Object* payload) {
  auto* session = dynamic_cast<IshSession*>(payload);
  if (session == nullptr) return;
  // The release message holds the session's last reference and deletes it afterwards.
  if (mSessions.erase(session->GetSessionId()) == 0) return;
  IMS_LOG(2, "%s: removing session - %d, 0x%p", GetName(), session->GetSessionId(),
          static_cast<void*>(session));
  GetEventScheduler()->RemoveHandler(session);
}

#include "services/VshManager.h"

#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/records/ShareRecords.h"
#include "services/VshSession.h"
#include "ua/ImsUserProfile.h"

VshManager::VshManager(ZelIms* root) : CshManager(root) {}

VshManager::~VshManager() {
  // Only at process exit: a share still running or ringing then is ours to free.
  std::map<int, VshSession*> sessions;
  sessions.swap(mSessions);
  EventScheduler* scheduler = GetEventScheduler();
  for (auto& entry : sessions) {
    if (scheduler) scheduler->RemoveHandler(entry.second);
    // One whose release report is still queued is freed by that message.
    if (entry.second->GetRefCount() < 1) delete entry.second;
  }
}

VshSession* VshManager::AllocateVshSession(int handle) {
  // Checked here as well: a session without profile could build nothing.
  if (GetUserProfile(handle) == nullptr) {
    IMS_LOG(1, "%s: profile not found!", GetName());
    return nullptr;
  }
  auto* session = new VshSession(handle, this, mRoot);
  mSessions[session->GetSessionId()] = session;
  GetEventScheduler()->AddHandler(session);
  return session;
}

VshSession* VshManager::FindSession(int sessionId) const {
  auto it = mSessions.find(sessionId);
  return it == mSessions.end() ? nullptr : it->second;
}

int VshManager::DoStartSession(Request* request) {
  auto* data = request ? dynamic_cast<StartVshSession*>(request->GetData()) : nullptr;
  VshSession* session = data ? AllocateVshSession(data->mUaHandle) : nullptr;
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

int VshManager::DoAcceptSession(Request* request) {
  auto* data = request ? dynamic_cast<CshSessionRequest*>(request->GetData()) : nullptr;
  const int id = data ? data->mSessionId : -1;
  VshSession* session = data ? FindSession(id) : nullptr;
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

int VshManager::DoStopSession(Request* request) {
  auto* data = request ? dynamic_cast<CshSessionRequest*>(request->GetData()) : nullptr;
  const int id = data ? data->mSessionId : -1;
  VshSession* session = data ? FindSession(id) : nullptr;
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

int VshManager::ProcessInviteReq(SipMessagePtr invite) {
  ImsUserProfile* profile = invite ? FindProfile(*invite) : nullptr;
  if (profile == nullptr) {
    IMS_LOG(1, "%s: profile not found", GetName());
    return -1;
  }
  IMS_LOG(2, "%s: profile id = %d", GetName(), profile->mHandle);
  VshSession* session = AllocateVshSession(profile->mHandle);
  if (session == nullptr) {
    IMS_LOG(1, "%s: session allocation failed!", GetName());
    return 0;
  }
  SendEventMessage(CreateEventMessageUptr(
      session, EVENT_SIP_MESSAGE,
      std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(invite))));
  return 0;
}

void VshManager::OnDeregistered(int profileHandle) {
  for (auto& entry : mSessions) {
    if (entry.second->GetHandle() != profileHandle) continue;
    IMS_LOG(2, "%s: session - 0x%p", GetName(), static_cast<void*>(entry.second));
    SendEventMessage(CreateEventMessage(entry.second, EVENT_DEREGISTERED));
  }
}

void VshManager::OnSessionReleased(Object* payload) {
  auto* session = dynamic_cast<VshSession*>(payload);
  if (session == nullptr) return;
  // The release message holds the session's last reference and deletes it afterwards.
  if (mSessions.erase(session->GetSessionId()) == 0) return;
  IMS_LOG(2, "%s: removing session - %d, 0x%p", GetName(), session->GetSessionId(),
          static_cast<void*>(session));
  GetEventScheduler()->RemoveHandler(session);
}

// What the call set-up needs of the modification and bearer handlers: the least of each,
// until those handlers are built here.
#include "call/CallSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"

bool CallSession::IsRetryAfterAllowedResp(int status) {
  // The statuses whose Retry-After RFC 3261 gives a meaning for a new call attempt.
  switch (status) {
    case 404:
    case 413:
    case 480:
    case 486:
    case 500:
    case 503:
    case 600:
    case 603: return true;
    default: return false;
  }
}

bool CallSession::HandleGlare(resip::SipMessage* /*msg*/) { return false; }

bool CallSession::RemoteMmtelCapa(resip::SipMessage* /*msg*/) { return mRemoteMmtelCapa; }

void CallSession::StartDbrTimer(int delayMs, int type) {
  IMS_LOG(2, "%s: :(%d) delay %d type %d", METHOD_NAME, mSessionId, delayMs, type);
}

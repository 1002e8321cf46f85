#pragma once
// What the registered state hands the host-driven dialog manager for a host SIP send: the
// host's request (its record a SendSipData), a copy of the registration's last REGISTER as the
// reference message, and the user agent's handle.
#include <memory>

#include "resip/stack/SipMessage.h"
#include "runtime/ImsData.h"

class Request;

class DizSipDialogSendEvent : public ImsData {
 public:
  DizSipDialogSendEvent(Request* request, const resip::SipMessage* reference, int handle)
      : ImsData(-1),
        mRequest(request),
        mReference(reference ? std::make_unique<resip::SipMessage>(*reference) : nullptr),
        mHandle(handle) {}
  ~DizSipDialogSendEvent() override = default;

  // Pending until the dialog manager answers it.
  Request* mRequest;
  std::unique_ptr<resip::SipMessage> mReference;
  int mHandle;
};

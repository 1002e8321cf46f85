#pragma once
// Builds the PUBLISH of the user's presence and of a call's dialog state, its refresh and its
// removal, for one profile; the profile owns it. Scheduler thread only. Each Make returns 0
// with out filled, or -1 with out untouched: send nothing then.
#include "msgcreator/BaseMsgCreator.h"

class CallPublishData;
class ImsUserProfile;
class PidfCreator;
class PresencePublishData;
class PublishDialog;

namespace resip {
class SipMessage;
}

enum PublishType : int { PUBLISH_TYPE_PRESENCE = 0, PUBLISH_TYPE_DIALOG = 1 };

class PublishMsgCreator : public BaseMsgCreator {
 public:
  explicit PublishMsgCreator(ImsUserProfile* profile);
  ~PublishMsgCreator() override;

  virtual const char* GetName() const { return "PUBLISH-MSG-CREATOR"; }

  int MakeBasePublish(resip::SipMessage* out, PublishDialog* dialog);
  // The presence document (type 0) or a call's dialog state (type 1); -1 when the document
  // cannot be written. Presence makes the presentity's entity the dialog's target.
  int MakePublish(resip::SipMessage* out, PublishDialog* dialog, PublishType type,
                  PresencePublishData* presence, CallPublishData* call);
  int MakeRepublish(resip::SipMessage* out, PublishDialog* dialog);
  int MakeUnpublish(resip::SipMessage* out, PublishDialog* dialog);

 private:
  PidfCreator* mPidfCreator;
};

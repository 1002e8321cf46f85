#pragma once
// Builds the SUBSCRIBE requests of the reg, dialog, conference, group-list, group-info and
// presence packages, their refresh and removal, and the 200 OK to a NOTIFY, for one profile;
// the profile owns it. Scheduler thread only. Each Make returns 0 with out filled, or -1 with
// out untouched (an input is missing or does not make a message): send nothing then.
#include <string>
#include <vector>

#include "msgcreator/BaseMsgCreator.h"

class BaseDialog;
class ConfSubscribeData;
class GroupInfoSubscribeData;
class GroupListSubscribeData;
class ImConferenceSubscribeData;
class ImsUserProfile;
class PresenceSubscribeData;
class SipMessageBuilder;

namespace resip {
class Contents;
class GenericContents;
class SipMessage;
}  // namespace resip

class SubscribeMsgCreator : public BaseMsgCreator {
 public:
  explicit SubscribeMsgCreator(ImsUserProfile* profile);
  ~SubscribeMsgCreator() override;

  // reg or dialog package with the profile's Expires, or with the Min-Expires of a 423.
  int MakeSubscribe(resip::SipMessage* out, const std::string& event, const std::string& type,
                    const std::string& subtype);
  int MakeSubscribe(resip::SipMessage* out, const std::string& event, const std::string& type,
                    const std::string& subtype, unsigned expires);
  int MakeSubscribe(resip::SipMessage* out, ImConferenceSubscribeData* data);
  // May rewrite the call dialog's local party and first remote Contact for some carriers.
  int MakeSubscribe(resip::SipMessage* out, ConfSubscribeData* data);
  int MakeSubscribe(resip::SipMessage* out, GroupListSubscribeData* data);
  int MakeSubscribe(resip::SipMessage* out, GroupInfoSubscribeData* data);
  // -1 with an empty URI list.
  int MakeSubscribe(resip::SipMessage* out, PresenceSubscribeData* data);
  void MakeListSubscribe(SipMessageBuilder& builder, PresenceSubscribeData* data);
  void MakeIndividualSubscribe(SipMessageBuilder& builder, PresenceSubscribeData* data);
  // The resource list of a presence list subscription, gzip-compressed when asked; owned by
  // the caller.
  resip::GenericContents* MakeSubscriptionListContents(const std::vector<std::string>& uris,
                                                      bool gzip);
  resip::Contents* CreateGroupListSubscribeXmlContents(int version);
  // Refresh and removal start from the previous SUBSCRIBE; cseq 0 takes the next number. The
  // removal needs the dialog.
  int MakeReSubscribe(resip::SipMessage* prev, resip::SipMessage* out, BaseDialog* dialog,
                      const std::string& target, int cseq);
  int MakeDeSubscribe(resip::SipMessage* prev, resip::SipMessage* out, BaseDialog* dialog,
                      const std::string& target, int cseq);
  int Make200OkForSubscribe(resip::SipMessage* out, resip::SipMessage* request);

 private:
  int Finish(SipMessageBuilder& builder, resip::SipMessage* out, bool force, const char* what);
};
